// The user's preferences as the chooser reads them: user colours of any
// shape (missing or unreadable entries white, entries past 16 ignored),
// named colours (non-colours skipped, deltas 511 and dither 64), their
// orders by name and by hue, the name panel's rows and double click, and
// a failed flush that keeps the old file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "view/list/vlist.h"
#include "view/listview/vlistitem.h"
#include "view/tests/color/items_fixture.h"

namespace {

using namespace itemstest;

// Full scale in each 16-bit channel. Doubles as the filler in withWhite and as the value expected
// for a single unreadable entry.
constexpr RGB kWhite = {65535, 65535, 65535};

// Goes through vcolorStore, so the entries made for a test have the form in which the library
// itself writes a colour. A test that needs a damaged entry changes it afterwards.
void storeRGB(vresource dict, uint16_t r, uint16_t g, uint16_t b) {
  vcolor c = rgb(r, g, b);
  vcolorStore(&c, dict);
}

// What a user file's "vcolorchsr" may hold, written by `shape` into a
// scratch dictionary, and the 16 colours it reads as.
struct Shape {
  const char *label;
  // A plain function pointer, so the lambdas in the table must not capture: each builds its shape
  // from the dictionary it is given and nothing else.
  void (*write)(vresource prefs);
  // An empty list also tells the test that no entry is readable, which switches on the check of
  // the default deltas and dither.
  std::vector<RGB> expected;  // the first entries; the rest white
};

// Takes its argument by value, so padding leaves the table alone. The result has exactly 16
// entries, which lets the test index it with the same i as the colours read: {1,2,3} and {4,5,6}
// are followed by 14 whites.
std::vector<RGB> withWhite(std::vector<RGB> first) {
  first.resize(16, kWhite);
  return first;
}

// Each row damages a different level, from the chooser's dictionary through the container of the
// colours to a single entry. The lambdas run only when the test calls them with its scratch
// dictionary.
const Shape kShapes[] = {
    {"no chooser dictionary", [](vresource) {}, {}},
    {"the chooser entry a string",
     [](vresource p) { vresourceSetString(p, N("vcolorchsr"), "x", 1); }, {}},
    {"no userColors", [](vresource p) { vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY); }, {}},
    {"userColors an integer",
     [](vresource p) { vresourceSetInteger(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"), 3); },
     {}},
    {"userColors a dictionary",
     [](vresource p) {
       // The colour inside is a good one, so the white result comes from the container being a
       // dictionary where an array belongs, not from its content.
       vresource c = vresourceCreate(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"), vresDICTIONARY);
       storeRGB(vresourceCreate(c, N("a"), vresDICTIONARY), 1, 2, 3);
     },
     {}},
    {"two colours",
     [](vresource p) {
       vresource a = vresourceCreateArray(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"),
                                          vresDICTIONARY, 2);
       storeRGB(vresourceGetElement(a, 0), 1, 2, 3);
       storeRGB(vresourceGetElement(a, 1), 4, 5, 6);
     },
     {{1, 2, 3}, {4, 5, 6}}},
    {"integers where colours belong",
     [](vresource p) {
       // Here the array is right and its elements are wrong: three integers, which must read as
       // white and not as colours made from 7.
       vresource a = vresourceCreateArray(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"),
                                          vresINTEGER, 3);
       for (uint32_t i = 0; i < 3; ++i) vresourceSetElementInteger(a, i, 7);
     },
     {}},
    {"twenty colours: past 16 ignored",
     [](vresource p) {
       // Red equals the index, so a skipped or shifted entry shows at once. Entry 0 is black,
       // which can't be mistaken for the white filler, and entries 16 to 19 must not be written
       // past the caller's 16 colours.
       vresource a = vresourceCreateArray(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"),
                                          vresDICTIONARY, 20);
       for (uint32_t i = 0; i < 20; ++i) storeRGB(vresourceGetElement(a, i), static_cast<uint16_t>(i), 0, 0);
     },
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0},
      {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0}, {15, 0, 0}}},
    {"a colour of a bad model between good ones",
     [](vresource p) {
       vresource a = vresourceCreateArray(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"),
                                          vresDICTIONARY, 3);
       storeRGB(vresourceGetElement(a, 0), 1, 1, 1);
       storeRGB(vresourceGetElement(a, 1), 2, 2, 2);
       // The colour is stored whole first and then only its model number is overwritten, so the
       // components 2, 2, 2 are still there. White is expected nevertheless, and 3, 3, 3 must stay
       // at index 2: a bad entry keeps its place and doesn't end the reading.
       vresourceSetInteger(vresourceGetElement(a, 1), N("vcolorClass"), 9);
       storeRGB(vresourceGetElement(a, 2), 3, 3, 3);
     },
     {{1, 1, 1}, kWhite, {3, 3, 3}}},
};

// Every shape gets a scratch dictionary of its own, closed after the checks, so nothing written
// for one shape can reach the next.
TEST(UserColours, PreferencesOfAnyShapeReadAsColoursOrWhite) {
  for (const Shape &shape : kShapes) {
    vresource scratch = vresourceCreateScratch();
    shape.write(scratch);
    vcolor colours[16];
    _vcolorchsrUserColorsFrom(scratch, colours);
    const std::vector<RGB> expected = withWhite(shape.expected);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(rgbOf(colours[i]), expected[static_cast<size_t>(i)]) << shape.label << ", colour " << i;
      ASSERT_NE(colours[i].spec, nullptr);
    }
    // Only here is colour 0 sure to be a filler and not a stored colour, so only here are its
    // defaults compared. The spec pointer has been asserted in the loop above, which makes the
    // dereference valid.
    if (shape.expected.empty()) {
      EXPECT_EQ(colours[0].spec->delta[0], 511) << shape.label;
      EXPECT_EQ(colours[0].spec->maxDotDither, 64) << shape.label;
    }
    vresourceCloseFile(scratch);
  }
}

class Prefs : public ItemsTest {
 protected:
  vresource prefs() { return vapplicationGetUserPrefDict(vapplicationGetCurrent()); }
  // "namedcolordict" with the entries given as (name, hue, lightness,
  // saturation).
  void writeNamed(std::initializer_list<std::tuple<const char *, uint16_t, uint16_t, uint16_t>> entries) {
    // Each colour gets its own dictionary inside "namedcolordict", and the key of that dictionary
    // is the colour's name. The values are stored as HLS, so a test can set the hue that it sorts
    // by directly.
    vresource dict = vresourceCreate(prefs(), N("namedcolordict"), vresDICTIONARY);
    for (const auto &[name, h, l, s] : entries) {
      vcolor c = hls(h, l, s);
      vcolorStore(&c, vresourceCreate(dict, N(name), vresDICTIONARY));
    }
  }
  // _vcolorchsrNameOrder yields indexes into module->named, not names, so each row is looked up
  // there. With no colours the count is 0 and the returned pointer is never read.
  std::vector<std::string> order(int by) {
    int count = 0;
    const int *rows = _vcolorchsrNameOrder(by, &count);
    std::vector<std::string> names;
    for (int r = 0; r < count; ++r) names.push_back(module->named[rows[r]].name);
    return names;
  }
};

// Hues tie at 0 for pink, Red, rose and maroon: lightness decides, then
// saturation (Red and rose share lightness 32767).
TEST_F(Prefs, NamedColoursSkipWhatIsNotAColourAndSortByNameAndByHue) {
  vresource dict = vresourceCreate(prefs(), N("namedcolordict"), vresDICTIONARY);
  const struct {
    const char *name;
    uint16_t r, g, b;
  } colours[] = {{"blue", 0, 0, 65535},        {"Red", 65535, 0, 0},        {"maroon", 32768, 0, 0},
                 {"green", 0, 65535, 0},       {"pink", 65535, 32768, 32768}, {"rose", 49151, 16383, 16383}};
  for (const auto &c : colours) storeRGB(vresourceCreate(dict, N(c.name), vresDICTIONARY), c.r, c.g, c.b);
  // Three entries of other kinds join the six colours. The count of 6 below shows that they are
  // dropped and don't take up a slot.
  vresourceSetString(dict, N("string"), "red", 3);
  vresourceSetInteger(dict, N("integer"), 255);
  vresourceCreateArray(dict, N("array"), vresINTEGER, 3);
  _vcolorchsrReadNamedColors(module);
  ASSERT_EQ(module->namedCount, 6);
  for (int i = 0; i < module->namedCount; ++i) {
    EXPECT_EQ(module->named[i].colour.spec->delta[0], 511) << module->named[i].name;
    EXPECT_EQ(module->named[i].colour.spec->maxDotDither, 64) << module->named[i].name;
  }
  // Case is ignored: a comparison of bytes would put "Red" before "blue", but it is expected
  // between "pink" and "rose".
  EXPECT_EQ(order(vcolorchsrSORT_NAME), (std::vector<std::string>{"blue", "green", "maroon", "pink", "Red", "rose"}));
  // All three keys run downwards. Blue's hue is about 43690 and green's about 21845, then come the
  // hues of 0: pink with lightness 49151, Red and rose with 32767, maroon with 16384. Red precedes
  // rose because it is fully saturated and rose only about half.
  EXPECT_EQ(order(vcolorchsrSORT_HUE), (std::vector<std::string>{"blue", "green", "pink", "Red", "rose", "maroon"}));
}

TEST_F(Prefs, NoNamedColoursGiveAnEmptyList) {
  // An integer stands where the dictionary belongs, so this covers a wrong kind of entry as well
  // as an empty result.
  vresourceSetInteger(prefs(), N("namedcolordict"), 5);
  EXPECT_TRUE(order(vcolorchsrSORT_NAME).empty());
  EXPECT_TRUE(order(vcolorchsrSORT_HUE).empty());
}

// The name panel made from a loaded container: its list shows a row per
// named colour in the chosen order, the first selected; a double click on
// a row takes its colour, a single one does not.
using PrefsInLooks = InEveryLook<Prefs>;

TEST_P(PrefsInLooks, TheNamePanelFollowsTheSortOrderAndADoubleClickTakesTheColour) {
  writeNamed({{"teal", 32000, 20000, 40000}, {"Amber", 8000, 30000, 65535}, {"navy", 43000, 10000, 65535}});
  d = dialogtest::newDialog(300, 240);
  vcontainer *loaded = vcontainerCreate();
  vrect whole = R(0, 0, 280, 200), at = R(10, 10, 200, 120);
  vdialogItemSetRect(vcontainerItem(loaded), &whole);
  vlistitem *made = vlistitemCreate();
  vdialogItemSetRect(vlistitemItem(made), &at);
  // The tag is how the panel's maker finds the list; a container without it is refused, as
  // APanelWithoutItsTaggedItemIsRefused shows.
  vobjectSetTag(&vlistitemItem(made)->object, N("ListItem"));
  vcontainerAddItem(loaded, vlistitemItem(made));
  vcontainer *panel = _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_NAME, vcontainerItem(loaded));
  EXPECT_EQ(vcontainerClassOf(panel), module->panelClass);
  EXPECT_EQ(chooser->panels[vcolorchsrPANEL_NAME], panel);
  vlistitem *list = chooser->names;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(vdialogItemGetData(vlistitemItem(list)), chooser);
  vdialogAddItem(d, vcontainerItem(panel));
  // Reads the cells anew on each call, so the same lambda serves before and after the sort order
  // changes.
  auto texts = [&] {
    std::vector<std::string> out;
    vlist *l = vlistitemGetList(list);
    for (int32_t r = 0; r < vlistGetRowCount(l); ++r) out.push_back(vlistGetCellText(l, r, 0));
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"Amber", "navy", "teal"}));
  EXPECT_EQ(vlistitemGetSelectedRow(list), 0);
  vcolorchsrSetSortOrder(chooser, vcolorchsrSORT_HUE);
  // By falling hue: 43000, 32000, 8000.
  EXPECT_EQ(texts(), (std::vector<std::string>{"navy", "teal", "Amber"}));
  // The selection returns to the top row and doesn't follow the colour: Amber was selected in row
  // 0 and now stands in row 2.
  EXPECT_EQ(vlistitemGetSelectedRow(list), 0);
  // An order outside the known ones raises before anything is stored, so the hue order set above
  // must survive.
  EXPECT_EQ(raised([&] { vcolorchsrSetSortOrder(chooser, 3); }), &vexArgRangeClass);
  EXPECT_EQ(chooser->sortOrder, vcolorchsrSORT_HUE);

  open();
  // A colour that is not in the list, so any change made by a click can be seen.
  chooser->current = rgb(9, 9, 9);
  // The list covers y from 10 to 130 and y grows upwards, so 122 is 8 below its top edge.
  const int x = 60, y = 10 + 120 - 8;  // in the first row
  moveTo(x, y);
  // The main loop runs after each press and release so that the event is handled before the next.
  // The runs are short because the second press below must still count as a double click with this
  // one.
  platformTestMouseButton(0, true);
  dialogtest::runMainFor(5);
  platformTestMouseButton(0, false);
  dialogtest::runMainFor(5);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{9, 9, 9})) << "a single click only selects";
  platformTestMouseButton(0, true);
  dialogtest::runMainFor(5);
  platformTestMouseButton(0, false);
  dialogtest::runMainFor(5);
  // Both sides pass through rgbOf, so the stored HLS colour and the expected one are converted the
  // same way before they are compared.
  EXPECT_EQ(rgbOf(chooser->current), rgbOf(hls(43000, 10000, 65535))) << "navy, first by hue";
}

TEST_F(Prefs, ANamePanelWithoutNamedColoursIsEmptyAndIgnoresADoubleClick) {
  d = dialogtest::newDialog(300, 240);
  vcontainer *loaded = vcontainerCreate();
  vrect whole = R(0, 0, 280, 200), at = R(10, 10, 200, 120);
  vdialogItemSetRect(vcontainerItem(loaded), &whole);
  vlistitem *made = vlistitemCreate();
  vdialogItemSetRect(vlistitemItem(made), &at);
  vobjectSetTag(&vlistitemItem(made)->object, N("ListItem"));
  vcontainerAddItem(loaded, vlistitemItem(made));
  vcontainer *panel = _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_NAME, vcontainerItem(loaded));
  vdialogAddItem(d, vcontainerItem(panel));
  EXPECT_EQ(vlistGetRowCount(vlistitemGetList(chooser->names)), 0);
  // -1 stands for no selection. Sorting again below must cope with it, having no first row to
  // select.
  EXPECT_EQ(vlistitemGetSelectedRow(chooser->names), -1);
  vcolorchsrSetSortOrder(chooser, vcolorchsrSORT_HUE);
  open();
  chooser->current = rgb(9, 9, 9);
  // Two full clicks on one spot make the double click. With no row beneath it the current colour
  // has to stay 9, 9, 9.
  for (int click = 0; click < 2; ++click) {
    moveTo(60, 10 + 120 - 8);
    platformTestMouseButton(0, true);
    dialogtest::runMainFor(5);
    platformTestMouseButton(0, false);
    dialogtest::runMainFor(5);
  }
  EXPECT_EQ(rgbOf(chooser->current), (RGB{9, 9, 9}));
}

// Storing a user colour makes the chooser's dictionary and its array
// whatever stood at their names before.
TEST_F(Prefs, StoringReplacesEntriesOfAnyOtherShape) {
  const struct {
    const char *label;
    void (*write)(vresource prefs);
  } cases[] = {
      {"the chooser entry a string", [](vresource p) { vresourceSetString(p, N("vcolorchsr"), "x", 1); }},
      {"userColors an integer",
       [](vresource p) { vresourceSetInteger(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"), 3); }},
      {"userColors a short array of strings",
       [](vresource p) {
         // Wrong in kind and in length: the colour goes to index 4, past the end of these two
         // strings, so the array can't be reused.
         vresourceCreateArray(vresourceCreate(p, N("vcolorchsr"), vresDICTIONARY), N("userColors"), vresSTRING, 2);
       }},
  };
  vcolor c = rgb(7, 8, 9);
  // The cases share one chooser. From the second on it is asked to set the colour it was already
  // given, and the store must still rebuild the array that write() has just spoilt.
  for (const auto &k : cases) {
    k.write(prefs());
    vcolorchsrSetUserColor(chooser, 4, &c);
    vcolor read[16];
    _vcolorchsrUserColorsFrom(prefs(), read);
    // All 16 are compared with the chooser's own, since the new array has to hold every colour and
    // not just the one being set.
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(rgbOf(read[i]), rgbOf(*vcolorchsrGetUserColor(chooser, i))) << k.label << ", colour " << i;
    EXPECT_EQ(rgbOf(read[4]), (RGB{7, 8, 9})) << k.label;
  }
}

TEST_F(Prefs, APanelWithoutItsTaggedItemIsRefused) {
  for (int which : {vcolorchsrPANEL_WHEEL, vcolorchsrPANEL_TOLERANCE, vcolorchsrPANEL_NAME}) {
    vcontainer *loaded = vcontainerCreate();
    EXPECT_EQ(raised([&] { _vcolorchsrMakePanel(chooser, which, vcontainerItem(loaded)); }), &vexArgClass) << which;
    // A refusal leaves no half-made panel behind, and the loaded container still belongs to the
    // caller, who destroys it below.
    EXPECT_EQ(chooser->panels[which], nullptr);
    vcontainerDestroy(loaded);
  }
  vdialogItem *notAContainer = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  EXPECT_EQ(raised([&] { _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_WHEEL, notAContainer); }), &vexArgClass);
  vdialogItemDestroy(notAContainer);
}

// A failed flush leaves the old file on disk as it was; the colour is
// kept in memory and the next store writes all 16.
TEST_F(Prefs, AFailedFlushKeepsTheOldFileAndTheNextStoreWritesAll) {
  vcolor first = rgb(1, 1, 1), second = rgb(2, 2, 2);
  vcolorchsrSetUserColor(chooser, 0, &first);
  const std::string before = apptest::fileBytes(userFile());
  // Guards the comparison after the failure, which would prove nothing if both files were empty.
  ASSERT_FALSE(before.empty());
  // One rename fails with EIO. That the fault is used up, as checked below, shows the flush got as
  // far as replacing the file; an earlier stop would also leave the old bytes.
  platformTestFailNext("crtRename", 1, EIO);
  vcolorchsrSetUserColor(chooser, 1, &second);
  EXPECT_FALSE(platformTestFaultPending("crtRename")) << "the flush reached the rename";
  platformTestClearFaults();
  EXPECT_EQ(apptest::fileBytes(userFile()), before);
  EXPECT_EQ(rgbOf(*vcolorchsrGetUserColor(chooser, 1)), (RGB{2, 2, 2}));
  vcolorchsrSetUserColor(chooser, 2, &first);
  vcolor disk[16];
  {
    // Opens the file separately and read-only, so the colours checked are those on disk and not
    // the ones the chooser keeps in memory.
    vfsPathGuard at(vfsPathCreateFromHost(userFile().c_str()));
    vresource root = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
    vresource apps = vresourceGet(root, N("ApplicationPreferences"));
    _vcolorchsrUserColorsFrom(vresourceGetNth(apps, 0, nullptr), disk);
    vresourceCloseFile(root);
  }
  EXPECT_EQ(rgbOf(disk[0]), (RGB{1, 1, 1}));
  // Set while the rename failed and never set again, so it can only have reached the disk with the
  // store of colour 2.
  EXPECT_EQ(rgbOf(disk[1]), (RGB{2, 2, 2}));
  EXPECT_EQ(rgbOf(disk[2]), (RGB{1, 1, 1}));
  EXPECT_EQ(rgbOf(disk[3]), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Looks, PrefsInLooks, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
