// The help text classes: a node text refuses edits once it belongs to a
// node and refuses copying, loading and storing always; the shared link
// and popup styles reach every open text; the popup style's class knows
// "Dashed Underline"; a help graphic draws its document's image through
// the native driver, through its transparency mask.
#include <functional>

#include "helpdoc/tests/node_text_fixture.h"
#include "runtime/vmem.h"
#include "window/draw/vdraw.h"

namespace helptexttest {
namespace {

class TextClassesTest : public NodeTextTest {
 protected:
  // Replaces, types and cuts through the text's slots at several places.
  static void edit(vtext *text) {
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, 0, 0);
    vtextReplaceSelection(text, selection, "new ", 4);
    vtextSetSelectionRange(text, selection, 2, 2);
    vtextTypeChar(text, selection, 'x');
    vtextTypeChar(text, selection, 8);
    vtextTypeChar(text, selection, 8);
    vtextSetSelectionRange(text, selection, 1, 1);
    vtextTypeChar(text, selection, 127);
    vtextSetSelectionRange(text, selection, 0, 3);
    vtextDeleteSelection(text, selection);
    vtextDestroySelection(text, selection);
  }
  // "Underline" or "Dashed Underline" of the style at the position: On,
  // Off or absent.
  static std::string flag(vhelpdocText *text, int32_t position, const vname *name) {
    vtextStyle *style = vtextCreateStyleAt(&text->text, position);
    if (!style) return "no style";
    int on = vtextStyleGetBoolean(style, name);
    vinstanceDestroy(&style->object.instance);
    return on == 1 ? "On" : on == 0 ? "Off" : "absent";
  }
};

// A text being filled takes every edit; one that has a document or a node
// takes none, quietly. The filled text keeps its characters and styles.
TEST_F(TextClassesTest, EditsReachOnlyATextThatIsBeingFilled) {
  helpdocDocument *document = open(storeDocument({{"Help text"}}));
  struct Row {
    bool document, node;
    const char *after;
  };
  const Row rows[] = {
      {false, false, "elp text"},  // "new " in, "x" in and out, "e", "w" and "n H" out
      {true, false, "Help text"},
      {false, true, "Help text"},
      {true, true, "Help text"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.document ? "document" : "-") + (row.node ? " node" : " -"));
    auto *text = reinterpret_cast<vhelpdocText *>(vtextCreate(helpdocGetTextClass()));
    texts.push_back(text);
    vtextSelection *fill = vtextCreateSelection(&text->text);
    vtextReplaceSelection(&text->text, fill, "Help text", 9);
    vtextDestroySelection(&text->text, fill);
    text->document = row.document ? document : nullptr;
    text->node = row.node ? &document->nodes[0] : nullptr;
    edit(&text->text);
    EXPECT_EQ(contents(text), row.after);
  }

  vhelpdocText *built = textOf(document);
  edit(&built->text);
  EXPECT_EQ(contents(built), "Help text");
  EXPECT_EQ(built->text.length, 9);
}

TEST_F(TextClassesTest, CopyingLoadingAndStoringRaiseAlways) {
  vhelpdocText *built = build({"Help text"});
  auto *empty = reinterpret_cast<vhelpdocText *>(vtextCreate(helpdocGetTextClass()));
  texts.push_back(empty);
  vresource dict = vresourceCreate(file, N("stored"), vresDICTIONARY);
  const std::pair<const char *, std::function<void(vhelpdocText *)>> operations[] = {
      {"copy", [](vhelpdocText *text) { vobjectCopy(&text->text.object, &text->text.object); }},
      {"copy to another", [empty](vhelpdocText *text) { vobjectCopy(&text->text.object, &empty->text.object); }},
      {"clone", [](vhelpdocText *text) { vobjectClone(&text->text.object); }},
      {"store", [dict](vhelpdocText *text) { vobjectStore(&text->text.object, dict); }},
      {"load", [dict](vhelpdocText *) {
         vresourceSetTag(dict, N("Class"), N("vhelpdocText"));
         vobjectLoadNew(dict);
       }},
  };
  for (vhelpdocText *text : {built, empty})
    for (const auto &[name, operation] : operations) {
      SCOPED_TRACE(name);
      const vexClass *raised = nullptr;
      EXPECT_EQ(raisedMessage([&] { operation(text); }, &raised), "i don't think so...");
      EXPECT_EQ(raised, &vexModuleClass);
    }
  EXPECT_EQ(contents(built), "Help text");
}

// The link and popup styles are the module's: a change of one shows in
// every text that uses it, and no text destroys them.
TEST_F(TextClassesTest, ASharedStyleChangeReachesEveryOpenText) {
  const vname *underline = vtextGetName(vtextNAME_UNDERLINE), *dashed = helpdocGetDashedUnderlineName();
  StoredNode node{"see here or there", {}, {{0, 4, 4, "here"}, {1, 12, 5, "there"}}};
  vhelpdocText *first = build(node), *second = build(node);
  vtextStyle *link = helpdocGetLinkStyle(), *popup = helpdocGetPopupLinkStyle();
  EXPECT_EQ(link->index, -1);
  EXPECT_EQ(popup->index, -1);
  for (vhelpdocText *text : {first, second}) {
    EXPECT_EQ(flag(text, 5, underline), "On");
    EXPECT_EQ(flag(text, 13, dashed), "On");
    EXPECT_EQ(flag(text, 13, underline), "absent");
    EXPECT_EQ(flag(text, 1, underline), "no style");
  }
  vtextAttributesSetBoolean(&link->object, underline, 0);
  vtextAttributesSetBoolean(&popup->object, dashed, 0);
  for (vhelpdocText *text : {first, second}) {
    EXPECT_EQ(flag(text, 5, underline), "Off");
    EXPECT_EQ(flag(text, 13, dashed), "Off");
  }
  // Destroying a text leaves the shared styles to the others.
  helpdocDestroyNodeText(first);
  texts.erase(texts.begin());
  vtextAttributesSetBoolean(&popup->object, dashed, 1);
  EXPECT_EQ(flag(second, 13, dashed), "On");
  EXPECT_EQ(flag(second, 5, underline), "Off");
}

// "Dashed Underline" belongs to the popup style's class alone.
TEST_F(TextClassesTest, OnlyTheDashedStyleClassKnowsDashedUnderline) {
  const vname *dashed = helpdocGetDashedUnderlineName();
  EXPECT_STREQ(dashed, "Dashed Underline");
  vclass *cls = helpdocGetDashedUnderLineStyleClass();
  EXPECT_TRUE(vclassIsSubclass(cls, vtextStyleGetClass()));
  EXPECT_STREQ(vclassGetName(cls), "vhelpdocDashedUnderLineStyle");
  EXPECT_EQ(vtextAttributeGetType(vclassGetSlot(cls, vtextWORD_REGISTRY), dashed), vtextATTR_NAME);
  EXPECT_EQ(vtextAttributeGetType(vclassGetSlot(vtextStyleGetClass(), vtextWORD_REGISTRY), dashed), 0);
  vinstanceGuard plain(vinstanceCreate(vtextStyleGetClass()));
  const vexClass *raised = nullptr;
  raisedMessage([&] { vtextAttributesSetBoolean(reinterpret_cast<vobject *>(plain.get()), dashed, 1); }, &raised);
  EXPECT_EQ(raised, &vtextAttributeNotRegisteredClass);
  // The registry keeps every attribute of a plain style.
  vinstanceGuard own(vinstanceCreate(cls));
  vtextAttributesSetBoolean(reinterpret_cast<vobject *>(own.get()), vtextGetName(vtextNAME_BOLD), 1);
  EXPECT_EQ(vtextStyleGetBoolean(reinterpret_cast<vtextStyle *>(own.get()), vtextGetName(vtextNAME_BOLD)), 1);
}

class GraphicDrawTest : public TextClassesTest {
 protected:
  // A 6 x 5 white 32-bit target.
  vimage *target() {
    vimage *image = vimageCreate(6, 5, 2);
    images.push_back(image);
    vpixmapSetDepth(&image->pixmap, 32);
    vimageSetNoPalette(image, 1);
    vpixmapFill(&image->pixmap, 0xFFFFFF);
    return image;
  }
  // Rows from the top: '.' white, 'r' red, 'b' blue, '?' anything else.
  static std::vector<std::string> rows(vimage *image) {
    std::vector<std::string> out;
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    for (int y = image->pixmap.height - 1; y >= 0; --y) {
      out.emplace_back();
      raster.ops.seek(&raster, 0, y);
      for (int x = 0; x < image->pixmap.width; ++x) {
        uint32_t v = raster.ops.getNext(&raster) & 0xFFFFFF;
        out.back() += v == 0xFFFFFF ? '.' : v == 0xFF0000 ? 'r' : v == 0x0000FF ? 'b' : '?';
      }
    }
    vpixmapCloseRaster(&raster);
    return out;
  }
  // The graphic drawn into a fresh target at (1, 1) through the image road
  // of the native driver.
  std::vector<std::string> drawn(vtextGraphic *graphic) {
    vimage *into = target();
    vdrawUseImageDevice(into, 0);
    vdrawCurrentPathOps->moveTo(1, 1);
    vtextGraphicDraw(graphic);
    vdrawUseNullDevice();
    return rows(into);
  }
};

// The document's image at the current point, transparent where its mask
// is clear; a graphic whose image is not found, or that has no document,
// draws nothing and keeps the default size.
TEST_F(GraphicDrawTest, AGraphicDrawsItsDocumentsImageThroughItsMask) {
  vimage *arrow = picture({{0, 1, 0}, {1, 1, 1}}, {0xFF0000, 0x0000FF}, {"##.", "###"});
  vhelpdocText *text = build({"ab", {}, {}, {{1, "arrow"}, {2, "missing"}}}, {}, {{"arrow", arrow}});
  ASSERT_EQ(contents(text), "a_b_");
  vtextRun **runs = vtextGetStyleTags(&text->text);
  std::vector<vtextGraphic *> graphics;
  for (vtextRun **run = runs; *run; ++run)
    if (auto *graphic = reinterpret_cast<vtextGraphic *>(vtextAttributesGet(
            &static_cast<vtextStyle *>((*run)->data)->attributes, vtextGetName(vtextNAME_GRAPHIC))))
      graphics.push_back(graphic);
  vmemFree(runs);
  ASSERT_EQ(graphics.size(), 2u);
  EXPECT_TRUE(vinstanceIsKindOf(&graphics[0]->object.instance, helpdocGetTextGraphicClass()));
  EXPECT_EQ(graphics[0]->width * 100 + graphics[0]->height, 302);
  EXPECT_EQ(graphics[1]->width * 100 + graphics[1]->height, 5050);

  using Rows = std::vector<std::string>;
  EXPECT_EQ(drawn(graphics[0]), (Rows{"......", "......", ".rb...", ".bbb..", "......"}));
  EXPECT_EQ(drawn(graphics[1]), (Rows(5, "......")));
  auto *loose = reinterpret_cast<vhelpdocTextGraphic *>(vinstanceCreate(helpdocGetTextGraphicClass()));
  EXPECT_EQ(loose->document, nullptr);
  EXPECT_EQ(loose->imageName, nullptr);
  EXPECT_EQ(drawn(&loose->graphic), (Rows(5, "......")));
  loose->document = text->document;
  loose->imageName = N("arrow");
  EXPECT_EQ(drawn(&loose->graphic), (Rows{"......", "......", ".rb...", ".bbb..", "......"}));
  vinstanceDestroy(&loose->graphic.object.instance);
}

}  // namespace
}  // namespace helptexttest
