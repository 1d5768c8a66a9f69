// The stored view: the ten entries reload as stored, bit 0x2000 is never
// stored, each entry is required and must fit its field (Arg/Range,
// nothing kept), ScrollX and ScrollY are clamped, and the bars follow the
// stored flags.
#include <climits>
#include <string>

#include "view/tests/textview/textview_test.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace textviewtest;

// Round-trips text views through a resource dictionary, then reloads dictionaries in which
// something has been removed or overwritten. For the altered cases stored() fills a scratch
// dictionary from a customised view, the test changes an entry, and vtextviewLoad either returns a
// view to inspect or raises. A view that loads is passed to keep(), which puts it on the same list
// as those from view(), so TearDown destroys both kinds. Scratch files are local to a test or a
// loop pass, so an altered entry does not carry over into the next case.
class Store : public TextviewTest {
 protected:
  vtextview *keep(vtextview *v) {
    views.push_back(v);
    return v;
  }
  // A view with every stored field away from its default, stored.
  vresource stored(wintest::Scratch &file) {
    vtextview *v = view();
    // Written straight to the fields, so exactly 300 and 7 reach the store, with no setter in
    // between.
    v->scrollX = 300;
    v->scrollY = 7;
    vtextviewSetMargins(v, 4, 6);
    vtextviewSetScrollToMode(v, 2);
    vtextviewSetUnfocusHilite(v, 5);
    vtextviewSetFocusHilite(v, 3);
    vtextviewSetHiliteTo(v, 1);
    vtextviewSetScrollBarMargin(v, -3);
    // The request is 0xB049 and the first test expects 0x9049 in the dictionary: the difference is
    // just the 0x2000 bit.
    vtextviewSetFlags(v, 0x1 | 0x8 | 0x40 | 0x1000 | 0x8000 | 0x2000);
    vresource dict = file.dict("view");
    vobjectStore(vtextviewObject(v), dict);
    return dict;
  }
};

// Both the second store and the removal test walk this list, so an entry added to the stored form
// must be added here to be covered by them.
const char *const kEntries[] = {"TextViewFlags", "ScrollX",     "ScrollY",  "LeftMargin", "RightMargin",
                                "ScrollTo",      "UnfocusHilite", "FocusHilite", "HiliteTo", "ScrollBarMargin"};

TEST_F(Store, TheTenEntriesReloadAndTrackingIsNeverStored) {
  wintest::Scratch file;
  vresource dict = stored(file);
  EXPECT_EQ(vresourceGetInteger(dict, N("TextViewFlags")), 0x1 | 0x8 | 0x40 | 0x1000 | 0x8000);
  vtextview *loaded = keep(vtextviewLoad(dict));
  EXPECT_EQ(vtextviewGetFlags(loaded), 0x1 | 0x8 | 0x40 | 0x1000 | 0x8000);
  EXPECT_EQ(vtextviewGetScrollX(loaded), 300);
  EXPECT_EQ(vtextviewGetScrollY(loaded), 7);
  EXPECT_EQ(loaded->leftMargin, 4);
  EXPECT_EQ(loaded->rightMargin, 6);
  EXPECT_EQ(vtextviewGetScrollToMode(loaded), 2);
  EXPECT_EQ(vtextviewGetUnfocusHilite(loaded), 5);
  EXPECT_EQ(vtextviewGetFocusHilite(loaded), 3);
  EXPECT_EQ(vtextviewGetHiliteTo(loaded), 1);
  EXPECT_EQ(loaded->scrollBarMargin, -3);
  // The observer class is not among the ten entries, so loading has to supply it by itself.
  EXPECT_EQ(loaded->observerClass, vtextviewObserverGetClass());
  EXPECT_TRUE(vdialogItemGetFlags(vtextviewItem(loaded)) & vdialogItemTEXT_FOCUSABLE);
  // Stored again, the same ten values.
  vresource again = file.dict("again");
  vobjectStore(vtextviewObject(loaded), again);
  for (const char *entry : kEntries)
    EXPECT_EQ(vresourceGetInteger(again, N(entry)), vresourceGetInteger(dict, N(entry))) << entry;
}

TEST_F(Store, StoredBarFlagsMakeTheBarsWithTheStoredMargin) {
  wintest::Scratch file;
  vtextview *v = view(R(10, 10, 200, 100));
  vtextviewSetHorizontalBar(v, 1);
  vtextviewSetVerticalBar(v, 1);
  vtextviewSetScrollBarMargin(v, 5);
  vresource dict = file.dict("view");
  vobjectStore(vtextviewObject(v), dict);
  vtextview *loaded = keep(vtextviewLoad(dict));
  ASSERT_NE(vtextviewGetHorizontalBar(loaded), nullptr);
  ASSERT_NE(vtextviewGetVerticalBar(loaded), nullptr);
  EXPECT_EQ(loaded->scrollBarMargin, 5);
  // The loaded view is compared with the original, not with fixed numbers. The original got its
  // margin after its bars, so both ways of arriving at the layout must agree.
  EXPECT_EQ(*vtextviewGetTextRect(loaded), *vtextviewGetTextRect(v));
  EXPECT_EQ(*vdialogItemGetRect(&vtextviewGetVerticalBar(loaded)->item),
            *vdialogItemGetRect(&vtextviewGetVerticalBar(v)->item));
}

TEST_F(Store, EveryEntryIsRequired) {
  for (const char *entry : kEntries) {
    wintest::Scratch file;
    vresource dict = stored(file);
    vresourceRemove(dict, N(entry));
    // Assigned inside the lambda, so it stays null only if the load raised before returning.
    vtextview *loaded = nullptr;
    EXPECT_EQ(raised([&] { loaded = vtextviewLoad(dict); }), &vexArgArgTagClass) << entry;
    EXPECT_EQ(loaded, nullptr);
  }
}

// Each entry on both sides of the edge of its field.
TEST_F(Store, EntriesMustFitTheirFields) {
  // The rows imply these ranges: flags 0 to 0xFFFF, margins 16 bits signed, ScrollTo and HiliteTo
  // 0 to 3, both hilites 0 to 7, and the bar margin 8 bits signed.
  struct Row {
    const char *entry;
    int32_t value;
    bool fits;
  } const rows[] = {
      {"TextViewFlags", 0xFFFF, true},  {"TextViewFlags", 0x10000, false}, {"TextViewFlags", -1, false},
      {"LeftMargin", 32767, true},      {"LeftMargin", 32768, false},      {"LeftMargin", -32768, true},
      {"LeftMargin", -32769, false},    {"RightMargin", 32767, true},      {"RightMargin", 32768, false},
      {"ScrollTo", 3, true},            {"ScrollTo", 4, false},            {"ScrollTo", -1, false},
      {"UnfocusHilite", 7, true},       {"UnfocusHilite", 8, false},       {"FocusHilite", 7, true},
      {"FocusHilite", 8, false},        {"FocusHilite", -1, false},        {"HiliteTo", 3, true},
      {"HiliteTo", 4, false},           {"ScrollBarMargin", 127, true},    {"ScrollBarMargin", 128, false},
      {"ScrollBarMargin", -128, true},  {"ScrollBarMargin", -129, false},
  };
  for (const Row &row : rows) {
    wintest::Scratch file;
    vresource dict = stored(file);
    vresourceSetInteger(dict, N(row.entry), row.value);
    vtextview *loaded = nullptr;
    const vexClass *got = nullptr;
    std::string message;
    // Handled by hand because the message is needed as well as the class; the text is copied into
    // a std::string before the exception is discarded.
    vexWITH_HANDLING {
      loaded = vtextviewLoad(dict);
    } vexON_EXCEPTION {
      got = vexGetCurrentException()->exClass;
      if (const char *text = vexGetCurrentException()->message) message = text;
      vexDISCARD();
    } vexEND_HANDLING;
    if (row.fits) {
      EXPECT_EQ(got, nullptr) << row.entry << " " << row.value;
      // A null result must not reach the list, since TearDown hands its entries to
      // vtextviewDestroy.
      if (loaded) keep(loaded);
    } else {
      EXPECT_EQ(got, &vexArgRangeClass) << row.entry << " " << row.value;
      EXPECT_EQ(loaded, nullptr);
      // The message outlives the raise and names the entry.
      EXPECT_NE(message.find(std::string("\"") + row.entry + "\""), std::string::npos) << message;
    }
  }
}

TEST_F(Store, ScrollOffsetsAreClamped) {
  // X is held to 0 through 20479, so -1 loads as 0 and 20480 as 20479. Y has a lower bound of 1
  // and keeps INT32_MAX.
  struct Row {
    int32_t x, y;
    int32_t loadedX, loadedY;
  } const rows[] = {
      {-1, 0, 0, 1}, {20479, 1, 20479, 1}, {20480, INT32_MIN, 20479, 1}, {INT32_MAX, INT32_MAX, 20479, INT32_MAX},
  };
  for (const Row &row : rows) {
    wintest::Scratch file;
    vresource dict = stored(file);
    vresourceSetInteger(dict, N("ScrollX"), row.x);
    vresourceSetInteger(dict, N("ScrollY"), row.y);
    vtextview *loaded = keep(vtextviewLoad(dict));
    EXPECT_EQ(vtextviewGetScrollX(loaded), row.loadedX);
    EXPECT_EQ(vtextviewGetScrollY(loaded), row.loadedY);
  }
}

TEST_F(Store, AStoredObjectOfAnotherClassIsRefused) {
  wintest::Scratch file;
  vresource dict = file.dict("item");
  vdialogItem *item = vdialogItemCreateOfClass(vdialogItemGetClass());
  vobjectStore(vdialogItemObject(item), dict);
  vdialogItemDestroy(item);
  // The expected class is vexArgClass, not the tag class that a missing entry raises. The item is
  // already destroyed, so the dictionary alone decides.
  EXPECT_EQ(raised([&] { vtextviewLoad(dict); }), &vexArgClass);
}

}  // namespace
