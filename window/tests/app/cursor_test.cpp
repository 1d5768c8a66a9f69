// Cursors: the hot spot through copies, the stored form both ways and its
// edge cases, and the classes a stored cursor may name.
#include "runtime/vguard.h"
#include "runtime/vpool.h"
#include "window/raster/vcursor.h"
#include "window/tests/app/app_test.h"

namespace {

using wintest::N;
using wintest::Scratch;

using CursorGuard = vinstanceGuard;

// Steps down through the nested image, pixmap and object to the vinstance that guards and
// vinstanceDestroy take. The tests cast back from vinstance to vcursor, which holds only while
// that instance sits at the very start of the cursor.
vinstance *instanceOf(vcursor *cursor) { return &cursor->image.pixmap.object.instance; }

// A 3 x 2 two-colour cursor whose pixels count 0, 1, 0, 1 ... and whose
// hot spot is (2, 1).
vcursor *sample() {
  vcursor *cursor = vcursorCreate(3, 2, 2);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &cursor->image.pixmap);
  // Six values fill the 3 x 2 pixels, and i & 1 keeps each below the two colours the cursor was
  // created with.
  for (int i = 0; i < 6; ++i) raster.ops.setNext(&raster, i & 1);
  vpixmapCloseRaster(&raster);
  // The two coordinates differ, so a load or copy that swapped them would show.
  vcursorSetHotSpot(cursor, 2, 1);
  return cursor;
}

// Reads width times height pixels with getNext, in the same running order in which sample() wrote
// them, so the result can be compared with the written sequence directly.
std::vector<uint32_t> pixelsOf(vcursor *cursor) {
  std::vector<uint32_t> pixels;
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &cursor->image.pixmap);
  for (int i = 0; i < cursor->image.pixmap.width * cursor->image.pixmap.height; ++i)
    pixels.push_back(raster.ops.getNext(&raster));
  vpixmapCloseRaster(&raster);
  return pixels;
}

// Counts the live instances in the cursor class's pool. The figure is useful as a difference
// between two moments, since other cursors may be alive.
int cursorsInUse() { return static_cast<int>(vpoolCountInUse(vclassGetInstancePool(vcursorGetClass()))); }

TEST(Cursor, StoredAndLoadedItKeepsTheImageTheHotSpotAndItsType) {
  Scratch file;
  CursorGuard cursor(instanceOf(sample()));
  auto *original = reinterpret_cast<vcursor *>(cursor.get());
  vobjectSetTag(&original->image.pixmap.object, N("Busy"));
  vresource stored = file.dict("cursor");
  vobjectStore(&original->image.pixmap.object, stored);
  EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vcursor"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vcursor"));
  EXPECT_EQ(vresourceGetInteger(stored, N("HotX")), 2);
  EXPECT_EQ(vresourceGetInteger(stored, N("HotY")), 1);
  vresource image = vresourceGet(stored, N("Image"));
  vresource found;
  EXPECT_FALSE(vresourceTestGet(image, N("Class"), &found)) << "the image part names no class";
  EXPECT_EQ(vresourceGetTag(image, N("Type")), N("vimage"));

  // The pass with the class tag has to come first: removing it changes the stored dictionary for
  // good. The second pass shows that the load still arrives at vcursor without it.
  for (bool withClass : {true, false}) {
    if (!withClass) vresourceRemove(stored, N("Class"));
    CursorGuard loaded(instanceOf(vcursorLoad(stored)));
    auto *again = reinterpret_cast<vcursor *>(loaded.get());
    EXPECT_EQ(vcursorClassOf(again), vcursorGetClass());
    EXPECT_EQ(vcursorGetHotX(again), 2);
    EXPECT_EQ(vcursorGetHotY(again), 1);
    EXPECT_EQ(again->image.pixmap.width, 3);
    EXPECT_EQ(again->image.colorCount, 2u);
    EXPECT_EQ(pixelsOf(again), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(vobjectGetTag(&again->image.pixmap.object), N("Busy"));
  }
}

// Each row changes a stored cursor and tells what loading it gives.
struct StoredCase {
  const char *label;
  // A plain function pointer, so the lambdas in the table may not capture anything; they get what
  // they need through the arguments.
  void (*change)(vresource stored, Scratch &file);
  const vexClass *raises;  // null: loads, with the hot spot below
  // Compared only after a successful load; rows that raise fill in 0, 0.
  int hotX, hotY;
};
// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes of the
// row.
void PrintTo(const StoredCase &c, std::ostream *out) { *out << c.label; }

class StoredCursor : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredCursor, LoadsOrRaisesWithNothingLeftOver) {
  const StoredCase &c = GetParam();
  Scratch file;
  vresource stored = file.dict("cursor");
  {
    // The source cursor dies with this block, before the count below is taken, so it cannot
    // disturb the comparison.
    CursorGuard cursor(instanceOf(sample()));
    vobjectStore(&reinterpret_cast<vcursor *>(cursor.get())->image.pixmap.object, stored);
  }
  c.change(stored, file);
  int before = cursorsInUse();
  // Stays null when the load raises, because the assignment is then never reached; the checks and
  // the destroy below rely on that.
  vcursor *loaded = nullptr;
  const vexClass *got = raised([&] { loaded = vcursorLoad(stored); });
  EXPECT_EQ(got != nullptr, c.raises != nullptr);
  if (got && c.raises) {
    EXPECT_TRUE(vexClassIsSubclass(got, c.raises)) << got->name;
  }
  if (loaded) {
    EXPECT_EQ(vcursorGetHotX(loaded), c.hotX);
    EXPECT_EQ(vcursorGetHotY(loaded), c.hotY);
    vinstanceDestroy(instanceOf(loaded));
  }
  // Holds on both paths: a loaded cursor has just been destroyed, and a load that raised must have
  // given back whatever it had taken from the pool.
  EXPECT_EQ(cursorsInUse(), before);

  // The same into memory of the caller's.
  alignas(vcursor) unsigned char memory[sizeof(vcursor)];
  got = raised([&] { vcursorLoadInit(memory, stored); });
  EXPECT_EQ(got != nullptr, c.raises != nullptr);
  if (got && c.raises) {
    EXPECT_TRUE(vexClassIsSubclass(got, c.raises)) << got->name;
  }
  // After a raise there is no finished cursor in the buffer, so it is destroyed only when the load
  // succeeded.
  if (!got) vinstanceDestroy(reinterpret_cast<vinstance *>(memory));
}

void moveImageIntoOwnDictionary(vresource stored, Scratch &) {
  vresource image = vresourceGet(stored, N("Image"));
  // Testing before the decrement lets the unsigned index stop at 0: a count of 3 visits 2, 1, 0,
  // and an empty dictionary visits nothing.
  for (uint32_t n = vresourceCount(image); n-- > 0;) {
    const vname *tag = vresourceGetNthTag(image, n);
    // The cursor's dictionary has its own Type, "vcursor"; copying the image's entry would put
    // "vimage" over it.
    if (tag == N("Type") || tag == N("Tag")) continue;
    vresourceCopyTree(vresourceGet(image, tag), vresourceMake(stored, tag));
  }
  // Comes last, since the loop reads from this dictionary; afterwards the load can find the image
  // only among the cursor's own entries.
  vresourceRemove(stored, N("Image"));
}

const StoredCase kStored[] = {
    {"AsStored", [](vresource, Scratch &) {}, nullptr, 2, 1},
    {"ImageInTheCursorsOwnDictionary", moveImageIntoOwnDictionary, nullptr, 2, 1},
    {"NoClassTag", [](vresource s, Scratch &) { vresourceRemove(s, N("Class")); }, nullptr, 2, 1},
    {"SmallestHotSpot",
     [](vresource s, Scratch &) {
       vresourceSetInteger(s, N("HotX"), -32768);
       vresourceSetInteger(s, N("HotY"), -32768);
     },
     nullptr, -32768, -32768},
    {"LargestHotSpot",
     [](vresource s, Scratch &) {
       vresourceSetInteger(s, N("HotX"), 32767);
       vresourceSetInteger(s, N("HotY"), 32767);
     },
     nullptr, 32767, 32767},
    {"HotXPastSixteenBits", [](vresource s, Scratch &) { vresourceSetInteger(s, N("HotX"), 32768); },
     &vexArgRangeClass, 0, 0},
    {"HotYBelowSixteenBits", [](vresource s, Scratch &) { vresourceSetInteger(s, N("HotY"), -32769); },
     &vexArgRangeClass, 0, 0},
    {"NoHotY", [](vresource s, Scratch &) { vresourceRemove(s, N("HotY")); }, &vexArgClass, 0, 0},
    {"ClassOfAnImage", [](vresource s, Scratch &) { vresourceSetTag(s, N("Class"), N("vimage")); }, &vexArgClass, 0,
     0},
    {"ClassNobodyBuilt", [](vresource s, Scratch &) { vresourceSetTag(s, N("Class"), N("nosuchcursor")); },
     &vobjectUndefinedClassClass, 0, 0},
    {"NoPixmapAnywhere", [](vresource s, Scratch &) { vresourceRemove(s, N("Image")); }, &vexArgClass, 0, 0},
};
// The label becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, StoredCursor, ::testing::ValuesIn(kStored),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Cursor, CopiesKeepTheHotSpotAndItMustFitSixteenBits) {
  CursorGuard cursor(instanceOf(sample()));
  auto *original = reinterpret_cast<vcursor *>(cursor.get());
  CursorGuard clone(&vobjectClone(&original->image.pixmap.object)->instance);
  auto *copy = reinterpret_cast<vcursor *>(clone.get());
  EXPECT_EQ(vcursorGetHotX(copy), 2);
  EXPECT_EQ(vcursorGetHotY(copy), 1);
  EXPECT_EQ(pixelsOf(copy), pixelsOf(original));

  // Starts with another size and without the sample's hot spot, so the 2 read below can only have
  // come from the copy.
  CursorGuard other(instanceOf(vcursorCreate(1, 1, 2)));
  vobjectCopy(&original->image.pixmap.object, &reinterpret_cast<vcursor *>(other.get())->image.pixmap.object);
  EXPECT_EQ(vcursorGetHotX(reinterpret_cast<vcursor *>(other.get())), 2);
  // Source and target are the same object here, and the copy must leave it intact.
  vobjectCopy(&original->image.pixmap.object, &original->image.pixmap.object);
  EXPECT_EQ(vcursorGetHotY(original), 1);

  EXPECT_EQ(raised([&] { vcursorSetHotSpot(original, 32768, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vcursorSetHotSpot(original, 0, -32769); }), &vexArgRangeClass);
  // The second call pairs a valid x of 0 with a y out of range, so reading 0 here would mean x had
  // been written before y was checked.
  EXPECT_EQ(vcursorGetHotX(original), 2) << "nothing changed";
  vcursorSetHotSpot(original, -32768, 32767);
  EXPECT_EQ(vcursorGetHotX(original), -32768);
  EXPECT_EQ(vcursorGetHotY(original), 32767);
}

// A stored image names its own class, so a cursor stored as an image comes
// back as a cursor.
TEST(Cursor, LoadedAsAnImageAStoredCursorIsACursor) {
  Scratch file;
  vresource stored = file.dict("cursor");
  {
    CursorGuard cursor(instanceOf(sample()));
    vobjectStore(&reinterpret_cast<vcursor *>(cursor.get())->image.pixmap.object, stored);
  }
  // The result is typed as an image, but its class decides what it is; reading the hot spot
  // through the cast below makes sense only for a real vcursor.
  vimage *image = vimageLoad(stored);
  EXPECT_EQ(vimageClassOf(image), vcursorGetClass());
  EXPECT_EQ(vcursorGetHotX(reinterpret_cast<vcursor *>(image)), 2);
  vinstanceDestroy(&image->pixmap.object.instance);
}

}  // namespace
