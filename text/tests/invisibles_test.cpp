// The images of invisible characters the text module loads at its start:
// from the toolkit's resource file, or from the application's own file when
// it has a "vtext" entry.
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vmodule.h"
#include "text/tests/text_test.h"
#include "window/raster/vimage.h"

namespace texttest {
namespace {

using wintest::N;

// The application started, the text module not yet.
class InvisiblesTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    apptest::AppTest::SetUp();
    testfont::install();
    startAs("texttest");
    application = vapplicationGetCurrent();
  }
  // The application's own resource file, holding "vtext" "Invisibles" with
  // the `count` first images of the toolkit's file, the one at `replaced`
  // (when below count) replaced by a 3 x 2 image with a palette.
  vresource ownFileWith(uint32_t count, uint32_t replaced) {
    vresource toolkit = vresourceGet(vapplicationGetToolkitResource(application, N("vtext")), N("Invisibles"));
    vresource own = vresourceCreateScratch();
    vresource array = vresourceCreateArray(vresourceCreate(own, N("vtext"), vresDICTIONARY), N("Invisibles"),
                                           vresDICTIONARY, count);
    for (uint32_t i = 0; i < count; ++i) {
      vimage *image = i == replaced ? vimageCreate(3, 2, 4) : vimageLoad(vresourceGetElement(toolkit, i % 4));
      if (i == replaced) vimageGetPalette(image);
      vobjectStore(&image->pixmap.object, vresourceCreateArrayElement(array, i, vresDICTIONARY));
      vinstanceDestroy(&image->pixmap.object.instance);
    }
    vapplicationSetResourceFile(application, own);
    return own;
  }
  static std::vector<std::pair<int, int>> sizes() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < vtextINVISIBLE_COUNT; ++i) {
      vimage *image = _vtextInvisibleImage(i);
      out.push_back(image ? std::pair<int, int>{image->pixmap.width, image->pixmap.height} : std::pair{0, 0});
    }
    return out;
  }
  vapplication *application = nullptr;
};

using Sizes = std::vector<std::pair<int, int>>;
// Line end, tab, other, blank as the toolkit file has them.
const Sizes kToolkitSizes = {{7, 10}, {9, 7}, {6, 9}, {5, 9}};

TEST_F(InvisiblesTest, TheModuleLoadsTheToolkitFilesFourImagesAtItsStart) {
  EXPECT_EQ(sizes(), Sizes(4, {0, 0}));
  vtextInitModule();
  EXPECT_EQ(sizes(), kToolkitSizes);
  for (int i = 0; i < vtextINVISIBLE_COUNT; ++i) {
    EXPECT_EQ(_vtextInvisibleImage(i)->imageFlags & vimageNO_PALETTE, vimageNO_PALETTE) << i;
    ASSERT_NE(_vtextInvisibleImage(i)->mask, nullptr) << i;
  }
  EXPECT_EQ(_vtextInvisibleImage(4), nullptr);
  EXPECT_EQ(_vtextInvisibleImage(-1), nullptr);
}

TEST_F(InvisiblesTest, AnApplicationFileOverridesTheImages) {
  vresource own = ownFileWith(5, 2);  // a fifth image is not used
  vtextInitModule();
  EXPECT_EQ(sizes(), (Sizes{{7, 10}, {9, 7}, {3, 2}, {5, 9}}));
  EXPECT_NE(_vtextInvisibleImage(2)->palette, nullptr);
  vapplicationSetResourceFile(application, vresourceCreateScratch());
  vresourceCloseFile(own);
}

// Too few images, or none: the module does not start, and starts once the
// file is mended.
TEST_F(InvisiblesTest, AFileWithoutFourImagesStopsTheModuleStart) {
  struct Case {
    const char *what;
    std::function<vresource()> file;
    const vexClass *raises;  // null: anything
  } cases[] = {
      {"three images", [&] { return ownFileWith(3, 3); }, &vexModuleStartupClass},
      {"no Invisibles",
       [] {
         vresource own = vresourceCreateScratch();
         vresourceCreate(own, N("vtext"), vresDICTIONARY);
         return own;
       },
       nullptr},
  };
  for (const Case &c : cases) {
    vresource own = c.file();
    vapplicationSetResourceFile(application, own);
    const vexClass *got = raised([] { vtextInitModule(); });
    ASSERT_NE(got, nullptr) << c.what;
    if (c.raises) {
      EXPECT_EQ(got, c.raises) << c.what;
    }
    EXPECT_EQ(sizes(), Sizes(4, {0, 0})) << c.what;
    vapplicationSetResourceFile(application, vresourceCreateScratch());
    vresourceCloseFile(own);
  }
  vresource four = ownFileWith(4, 4);
  vtextInitModule();
  EXPECT_EQ(sizes(), kToolkitSizes);
  vtext *text = vtextCreate(vtextGetClass());
  EXPECT_EQ(text->lineCount, 1);
  vtextDestroy(text);
  vapplicationSetResourceFile(application, vresourceCreateScratch());
  vresourceCloseFile(four);
}

// A stored image's palette lives in the pools of the module that loaded it:
// the images are the module's and go with it, before the pools do, so
// nothing is left pointing into them.
TEST_F(InvisiblesTest, TheImagesGoWithTheModuleThatLoadedThem) {
  vresource own = ownFileWith(4, 2);
  vtextInitModule();
  ASSERT_NE(_vtextInvisibleImage(2)->palette, nullptr);
  vmoduleDestroy(vmoduleGetMain());
  EXPECT_EQ(sizes(), Sizes(4, {0, 0}));
  vresourceCloseFile(own);
}

}  // namespace
}  // namespace texttest
