// Text items: a new item's state, whole-string access, the real-number
// reading, read-only items refusing edits, Return and Tab, focus by key,
// the item-managed ruler and style, copies, and the stored item.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <string>

#include "resource/prefs/vnum.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vstr.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextviewedit.h"
#include "window/font/vfont.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace textviewtest;

// Fixture that owns the items a test makes. `keep` enters an item in `items` and TearDown destroys
// what is still listed there; an item handed to a dialog has to leave the list first, as `shown`
// does, or it would be destroyed from here as well.
class Textitem : public TextviewTest {
 protected:
  void TearDown() override {
    // The items go in reverse order of making, and before the base fixture takes down what it
    // holds.
    for (auto at = items.rbegin(); at != items.rend(); ++at) vtextitemDestroy(*at);
    items.clear();
    TextviewTest::TearDown();
  }
  vtextitem *keep(vtextitem *made) {
    items.push_back(made);
    return made;
  }
  // Makes a kept item with its rectangle set. Without `characters` no string is set at all, so the
  // test sees the item as its creation left it.
  vtextitem *item(const char *characters = nullptr, vrect rect = R(10, 10, 200, 60)) {
    vtextitem *made = keep(vtextitemCreate());
    vdialogItemSetRect(vtextitemItem(made), &rect);
    if (characters) vtextitemSetString(made, characters);
    return made;
  }
  // The string returned by the item belongs to the caller, so it is copied by its length and then
  // destroyed. Tests can compare the result without freeing anything.
  static std::string string(vtextitem *i) {
    vstr *s = vtextitemGetString(i);
    std::string out(s, vstrLength(s));
    vstrDestroy(s);
    return out;
  }
  // The item's own dialog, the item in it, open.
  vdialog *shown(vtextitem *i) {
    // From here on the dialog holds the item, and the dialog itself is listed in `dialogs`;
    // leaving the item in `items` too would give it two owners.
    std::erase(items, i);
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect frame = R(60, 200, 240, 160);
    vwindowSetRect(&d->window, &frame);
    vdialogAddItem(d, vtextitemItem(i));
    vwindowOpen(&d->window);
    settle();
    return d;
  }
  // Makes a key-down event with the code in the upper 16 bits of `keyWord`. The caller destroys it
  // after use.
  static vevent *key(int code) {
    vevent *e = veventCreate();
    e->type = veventKEY_DOWN;
    e->u.key.keyWord = code << 16;
    return e;
  }
  std::vector<vtextitem *> items;
};

// Pins the defaults that the other tests start from: they only switch off what they need off, such
// as editing, and rely on the rest being as checked here.
TEST_F(Textitem, ANewItemIsAnEditableSelectableBorderedMultiLineField) {
  vtextitem *i = item();
  EXPECT_TRUE(vtextitemIsEditable(i));
  EXPECT_TRUE(vtextitemIsSelectable(i));
  EXPECT_FALSE(vtextitemIsOneLine(i));
  const uint32_t flags = vdialogItemGetFlags(vtextitemItem(i));
  EXPECT_TRUE(flags & vdialogItemBORDER);
  EXPECT_TRUE(flags & vdialogItemFOCUSABLE);
  EXPECT_EQ(i->view.leftMargin, 2);
  EXPECT_EQ(i->view.rightMargin, 0);
  EXPECT_FALSE(vtextviewGetFlags(&i->view) & vtextviewNO_AUTO_HSCROLL);
  vtext *t = vtextitemGetText(i);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(vtextClassOf(t), vtextitemGetTextClass());
  // The text points back to its item. The copy and reload tests check the same link, since a text
  // made by cloning or loading must name its new item and not the source.
  EXPECT_EQ(t->owningView, static_cast<void *>(i));
  EXPECT_FALSE(t->mode & vtextMODE_SUSPENDED);
  ASSERT_NE(vtextviewGetSelection(&i->view), nullptr);
  EXPECT_EQ(vtextviewGetSelection(&i->view)->start, 0);
  EXPECT_EQ(vtextviewGetSelection(&i->view)->end, 0);
  // Its default ruler and style follow the item and are its text's own.
  ASSERT_NE(t->defaultRuler, nullptr);
  ASSERT_NE(t->defaultStyle, nullptr);
  // Masking with both flags and comparing with both makes the check fail if either one is missing;
  // a plain test for non-zero would pass with just one.
  EXPECT_EQ(t->defaultRuler->flags & (vtextitemMANAGED | vtextStyleOWNED), vtextitemMANAGED | vtextStyleOWNED);
  EXPECT_EQ(t->defaultStyle->flags & (vtextitemMANAGED | vtextStyleOWNED), vtextitemMANAGED | vtextStyleOWNED);
  EXPECT_EQ(vtextRulerGetBoolean(t->defaultRuler, N("Wrap")), 0);
  // The ruler and style classes are known by name only.
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vtextitemTextRuler")), vtextitemGetTextRulerClass());
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vtextitemTextStyle")), vtextitemGetTextStyleClass());
}

// Each row replaces a text and checks where the caret lands: behind the last character in an
// editable item ("a\nb" gives 3), at 0 in a read-only one. A null string and an empty one both
// leave an empty text.
TEST_F(Textitem, SetStringReplacesTheWholeTextAndPlacesTheCaret) {
  struct Case {
    const char *before;
    const char *set;  // null: empty
    bool editable;
    const char *after;
    int32_t caret;
  } const cases[] = {
      {"old text", "new", true, "new", 3},
      {"old text", "new", false, "new", 0},
      {"", "a\nb", true, "a\nb", 3},
      {"full", nullptr, true, "", 0},
      {"full", "", false, "", 0},
  };
  for (const Case &c : cases) {
    vtextitem *i = item(c.before);
    // Asks for a selection that matches none of the expected carets, so that the position checked
    // below has to come from vtextitemSetString.
    vtextSetSelectionRange(vtextitemGetText(i), vtextviewGetSelection(&i->view), 1, 2);
    // Set before the string, because the caret's place depends on whether the item is editable at
    // that moment.
    vtextitemSetEditable(i, c.editable);
    vtextitemSetString(i, c.set);
    EXPECT_EQ(string(i), c.after) << c.before << " -> " << (c.set ? c.set : "(none)");
    EXPECT_EQ(vtextviewGetSelection(&i->view)->start, c.caret) << c.after;
    EXPECT_EQ(vtextviewGetSelection(&i->view)->end, c.caret) << c.after;
    EXPECT_EQ(vtextitemIsEditable(i), c.editable);
    EXPECT_EQ(vtextviewGetNesting(&i->view), 0);
  }
}

// Covers a scribe made at run time, a literal one and null, which empties the text. The test
// destroys none of them, as the call takes over what it is given.
TEST_F(Textitem, SetScribeTakesItsCharactersAndConsumesIt) {
  vtextitem *i = item("x");
  vtextitemSetScribe(i, vscribeString("from a scribe"));
  EXPECT_EQ(string(i), "from a scribe");
  vtextitemSetScribe(i, vscribeLiteral("literal"));
  EXPECT_EQ(string(i), "literal");
  vtextitemSetScribe(i, nullptr);
  EXPECT_EQ(string(i), "");
}

// The size counts the closing zero, so 6 bytes hold only "abcde" of "abcdef" and 7 hold it all.
// The value returned is the number of characters copied, without the zero.
TEST_F(Textitem, CopyStringBoundsTheCopyAndEndsItWithAZero) {
  vtextitem *i = item("abcdef");
  struct Case {
    int32_t size;
    const char *expected;
  } const cases[] = {{1, ""}, {2, "a"}, {6, "abcde"}, {7, "abcdef"}, {100, "abcdef"}};
  for (const Case &c : cases) {
    char buffer[128];
    // Filled with a letter first, so that a missing closing zero shows up as extra characters in
    // the string comparison.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(vtextitemCopyString(i, buffer, c.size), static_cast<int32_t>(std::strlen(c.expected))) << c.size;
    EXPECT_STREQ(buffer, c.expected) << c.size;
  }
  // With a size of 0 there is no room even for the zero, so the byte must keep its value and the
  // count is 0.
  char untouched = 'X';
  EXPECT_EQ(vtextitemCopyString(i, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'X');
}

// Blanks, tabs and line ends may follow the number; anything else raises a syntax error, even
// after a blank as in "2.5 x".
TEST_F(Textitem, GetRealAllowsTrailingBlanksOnly) {
  struct Case {
    const char *text;
    double value;  // NAN: raises
    const vexClass *raises;
  } const cases[] = {
      {"2.5", 2.5, nullptr},      {"2.5  ", 2.5, nullptr},       {"-7\t\n", -7.0, nullptr},
      {"2.5x", NAN, &vnumSyntaxClass}, {"2.5 x", NAN, &vnumSyntaxClass},
  };
  for (const Case &c : cases) {
    vtextitem *i = item(c.text);
    double got = 0;
    const char *message = nullptr;
    // Stays null when nothing is raised, so one comparison with `c.raises` covers both kinds of
    // row. The NAN in the raising rows is never compared, which matters because NAN is not equal
    // to itself.
    const vexClass *kind = nullptr;
    vexWITH_HANDLING {
      got = vtextitemGetReal(i);
    } vexON_EXCEPTION {
      kind = vexGetCurrentException()->exClass;
      message = vexGetCurrentException()->message;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_EQ(kind, c.raises) << c.text;
    if (c.raises)
      EXPECT_STREQ(message, "Extra text after float.") << c.text;
    else
      EXPECT_EQ(got, c.value) << c.text;
  }
}

// Tries each way of editing through the text (replace, delete, type, process lines) on a read-only
// item, then shows that vtextitemSetString still works. At the end one of the same edits succeeds
// on the item made editable again, which proves that the refusals came from the setting and not
// from the calls.
TEST_F(Textitem, AReadOnlyItemRefusesEditsThroughItsTextButNotSetString) {
  vtextitem *i = item("one\ntwo");
  vtextitemSetEditable(i, 0);
  vtext *t = vtextitemGetText(i);
  // Selections of the item's text go with it.
  vtextSelection *s = vtextCreateSelection(t);
  vtextSetSelectionRange(t, s, 0, 3);
  vtextReplaceSelection(t, s, "X", 1);
  vtextDeleteSelection(t, s);
  // Typing is tried at a caret, whereas the replace and delete above had the three letters of
  // "one" selected.
  vtextSetSelectionRange(t, s, 1, 1);
  vtextTypeChar(t, s, 'Q');
  // Line processing (shifting lines) is refused as well.
  vtextSelection *all = vtextCreateSelection(t);
  vtextSetSelectionRange(t, all, 0, t->length);
  vtextProcessLines(
      t, all, [](const char *, int32_t, char *, int32_t *, vtextProcessState *) { return 0; }, vtextPROCESS_WHOLE_LINES, 0);
  EXPECT_EQ(string(i), "one\ntwo");
  vtextitemSetString(i, "replaced");
  EXPECT_EQ(string(i), "replaced");
  // The string was replaced without switching the item to editable on the way and leaving it so.
  EXPECT_FALSE(vtextitemIsEditable(i));
  // Editable again, the same edits go through.
  vtextitemSetEditable(i, 1);
  // Covers all eight characters of "replaced", so the result is exactly "ok".
  vtextSetSelectionRange(t, s, 0, 8);
  vtextReplaceSelection(t, s, "ok", 2);
  EXPECT_EQ(string(i), "ok");
}

// The notification looked for is code 3. It must come for both key codes when the item is one-line
// and editable, and must be absent as soon as either condition fails.
TEST_F(Textitem, TabIsNotHandledAndReturnNotifiesAOneLineEditableItem) {
  struct Case {
    int code;
    bool oneLine, editable;
    bool notified;
  } const cases[] = {
      {0xFC0D, true, true, true},
      {0xFC8D, true, true, true},
      {0xFC0D, false, true, false},
      {0xFC0D, true, false, false},
  };
  for (const Case &c : cases) {
    vtextitem *i = item("ab");
    vtextitemSetOneLine(i, c.oneLine);
    vtextitemSetEditable(i, c.editable);
    vtextviewSetNotify(&i->view, record);
    // Cleared after the item is set up, so that only codes sent for the key itself are counted.
    codes().clear();
    vevent *e = key(c.code);
    const int handled = vdialogItemKeyDown(vtextitemItem(i), e);
    if (c.notified) {
      EXPECT_EQ(handled, 1) << std::hex << c.code;
      // Here the key must send 3 and nothing else. The other rows only rule out a 3, because a
      // multi-line or read-only item may answer the key in some other way, and its return value is
      // not checked either.
      EXPECT_EQ(codes(), std::vector<int>{3}) << std::hex << c.code;
    } else {
      EXPECT_EQ(std::count(codes().begin(), codes().end(), 3), 0) << std::hex << c.code;
    }
    veventDestroy(e);
  }
  vtextitem *i = item("ab");
  vevent *tab = key(0xFC09);
  // A return of 0 tells the caller that the key was not used, and the text must not have gained a
  // tab.
  EXPECT_EQ(vdialogItemKeyDown(vtextitemItem(i), tab), 0);
  veventDestroy(tab);
  EXPECT_EQ(string(i), "ab");
}

// Puts two items in one dialog and compares focus given directly with focus moved by key. Only the
// move by key selects the text, so the two steps need separate checks on the same pair of items.
TEST_F(Textitem, FocusByKeySelectsTheWholeTextAndLeavingCollapsesIt) {
  vtextitem *first = keep(vtextitemCreate());
  vtextitem *second = keep(vtextitemCreate());
  vrect a = R(10, 100, 150, 30), b = R(10, 40, 150, 30);
  vdialogItemSetRect(vtextitemItem(first), &a);
  vdialogItemSetRect(vtextitemItem(second), &b);
  vtextitemSetString(first, "first");
  vtextitemSetString(second, "second");
  std::erase(items, first);
  vdialog *d = shown(first);
  // The second item joins the dialog made for the first, so it too must leave the fixture's list.
  std::erase(items, second);
  vdialogAddItem(d, vtextitemItem(second));
  // The native window needs the keyboard focus before the focus is moved among the items inside
  // it.
  SetFocus(nativetest::hwndOf(&d->window));
  vdialogItemListFocusNested(vdialogGetItemList(d), vtextitemItem(first));
  settle();
  vtextSelection *s1 = vtextviewGetSelection(&first->view), *s2 = vtextviewGetSelection(&second->view);
  // Focused directly: the caret stays where SetString put it.
  EXPECT_EQ(s1->start, 5);
  EXPECT_EQ(s1->end, 5);
  // Moved to by key: the whole text is selected; the one left collapses.
  vdialogItemListMoveFocus(vdialogGetItemList(d), 1, 0);
  settle();
  ASSERT_EQ(vdialogGetFocus(d), vtextitemItem(second));
  // 0..6 spans the six letters of "second".
  EXPECT_EQ(s2->start, 0);
  EXPECT_EQ(s2->end, 6);
  // The item left behind does not go back to its old caret at 5: its selection collapses to 0.
  EXPECT_EQ(s1->start, 0);
  EXPECT_EQ(s1->end, 0);
  EXPECT_EQ(vtextviewGetNesting(&first->view), 0);
  EXPECT_EQ(first->view.hideCount, 0);
}

// Checks that the ruler's right indent is derived from the item's width and the style's font from
// the item's font, both after the item was made and after it changed.
TEST_F(Textitem, TheManagedRulerFollowsTheWidthAndTheStyleTheFont) {
  vtextitem *i = item("text", R(10, 10, 200, 60));
  vtext *t = vtextitemGetText(i);
  auto indent = [&] { return static_cast<int32_t>(vtextAttributesGet(&t->defaultRuler->attributes, N("RightIndent"))); };
  // The content width less the left margin, shifted by 16 bits into fixed point. It is worked out
  // anew at each call, so it moves along with the rectangle set below.
  auto expected = [&] { return (vtextviewGetContentRect(&i->view)->width - i->view.leftMargin) << 16; };
  vtextRecalc(t);
  EXPECT_EQ(indent(), expected());
  vrect wider = R(10, 10, 320, 60);
  vdialogItemSetRect(vtextitemItem(i), &wider);
  // The indent is read after a recalculation of the text, the same as in the first check above.
  vtextRecalc(t);
  EXPECT_EQ(indent(), expected());
  // Without this the equality above could hold with both sides stale: the first item was only 200
  // wide, so a value over 300 proves that the new width arrived.
  EXPECT_GT(expected(), 300 << 16);
  vfont *font = vfontFind(vscribeLiteral("family:DejaVu Sans-size:18"));
  ASSERT_NE(font, nullptr);
  vdialogItemSetFont(vtextitemItem(i), font);
  EXPECT_EQ(reinterpret_cast<vfont *>(vtextAttributesGet(&t->defaultStyle->attributes, N("Font"))), font);
  // A text that is not the item's keeps its own defaults.
  vtext *other = text("other");
  EXPECT_EQ(other->defaultRuler, nullptr);
}

// Clones an item with several settings changed from their defaults, so that a copy which merely
// started afresh would fail. Text, selection, one-line and read-only state must carry over, while
// the text object and its link to the item must be the copy's own.
TEST_F(Textitem, ACopyHasATextOfItsOwn) {
  vtextitem *source = item("copied text");
  vtextitemSetOneLine(source, 1);
  vtextitemSetEditable(source, 0);
  vtextSetSelectionRange(vtextitemGetText(source), vtextviewGetSelection(&source->view), 2, 6);
  // The clone comes back as a plain object and is cast to the item type; it is a full item of its
  // own, so the fixture has to keep and destroy it.
  auto *copy = keep(reinterpret_cast<vtextitem *>(vobjectClone(vtextviewObject(&source->view))));
  ASSERT_NE(vtextitemGetText(copy), vtextitemGetText(source));
  EXPECT_EQ(vtextitemGetText(source)->owningView, static_cast<void *>(source));
  EXPECT_EQ(vtextitemGetText(copy)->owningView, static_cast<void *>(copy));
  EXPECT_EQ(vtextClassOf(vtextitemGetText(copy)), vtextitemGetTextClass());
  EXPECT_EQ(string(copy), "copied text");
  EXPECT_EQ(vtextviewGetSelection(&copy->view)->start, 2);
  EXPECT_EQ(vtextviewGetSelection(&copy->view)->end, 6);
  EXPECT_TRUE(vtextitemIsOneLine(copy));
  EXPECT_FALSE(vtextitemIsEditable(copy));
  // Each edits its own text.
  vtextitemSetString(copy, "changed");
  EXPECT_EQ(string(source), "copied text");
}

// Stores an item with all three settings off their defaults, looks at the entries written, loads a
// new item from them, and then repeats this with a changed ruler to show when the ruler is
// written.
TEST_F(Textitem, TheStoredItemReloadsWithoutDerivedAttributesOrAnEqualDefaultRuler) {
  wintest::Scratch file;
  vtextitem *i = item("stored\ntext");
  vtextitemSetOneLine(i, 1);
  vtextitemSetEditable(i, 0);
  vtextitemSetSelectable(i, 0);
  // Brings the derived right indent up to date before storing. The missing ruler entry below thus
  // shows that this attribute does not count as a difference from the plain ruler.
  vtextRecalc(vtextitemGetText(i));
  vresource dict = file.dict("item");
  vobjectStore(vtextviewObject(&i->view), dict);
  EXPECT_EQ(vresourceGetBoolean(dict, N("OneLine")), 1);
  EXPECT_EQ(vresourceGetBoolean(dict, N("Modifyable")), 0);
  EXPECT_EQ(vresourceGetBoolean(dict, N("Selectable")), 0);
  vresource entry;
  EXPECT_FALSE(vresourceTestGet(dict, N("DefaultRuler"), &entry));
  ASSERT_TRUE(vresourceTestGet(dict, N("Text"), &entry));
  // The derived attributes came back after storing.
  EXPECT_NE(vtextAttributesGet(&vtextitemGetText(i)->defaultRuler->attributes, N("RightIndent")), 0u);

  auto *loaded = keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(dict)));
  ASSERT_TRUE(vtextitemIsTextitem(vtextviewObject(&loaded->view)));
  EXPECT_EQ(string(loaded), "stored\ntext");
  EXPECT_TRUE(vtextitemIsOneLine(loaded));
  EXPECT_FALSE(vtextitemIsEditable(loaded));
  EXPECT_FALSE(vtextitemIsSelectable(loaded));
  // With neither editing nor selecting allowed, the loaded item must not take the focus, unlike a
  // new one.
  EXPECT_FALSE(vdialogItemGetFlags(vtextitemItem(loaded)) & vdialogItemFOCUSABLE);
  vtext *t = vtextitemGetText(loaded);
  EXPECT_EQ(t->owningView, static_cast<void *>(loaded));
  EXPECT_FALSE(t->mode & vtextMODE_SUSPENDED);
  EXPECT_EQ(t->defaultRuler->flags & vtextitemMANAGED, vtextitemMANAGED);
  EXPECT_EQ(vtextviewGetSelection(&loaded->view)->end, 0);

  // A ruler that differs from the plain one is written, and read back.
  vtextRulerSetJustification(vtextitemGetText(i)->defaultRuler, 2);
  vresource centred = file.dict("centred");
  vobjectStore(vtextviewObject(&i->view), centred);
  ASSERT_TRUE(vresourceTestGet(centred, N("DefaultRuler"), &entry));
  // Copied out because `entry` is the output argument of the next lookup and could be overwritten
  // there.
  vresource ruler = entry;
  // Even when the ruler is written, its derived right indent stays out of the file.
  EXPECT_FALSE(vresourceTestGet(ruler, N("RightIndent"), &entry));
  auto *again = keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(centred)));
  EXPECT_EQ(vtextRulerGetJustification(vtextitemGetText(again)->defaultRuler), 2);
}

// Adds the two settings by hand at the item's own level, next to its other entries, and expects
// them in the ruler of the loaded item. That ruler must still be a managed one.
TEST_F(Textitem, StoredJustificationAndWrapMakeTheManagedRuler) {
  wintest::Scratch file;
  vtextitem *i = item("x");
  vresource dict = file.dict("item");
  vobjectStore(vtextviewObject(&i->view), dict);
  vresourceSetInteger(dict, N("Justification"), 1);
  vresourceSetInteger(dict, N("Wrap"), 1);
  auto *loaded = keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(dict)));
  vtextRuler *ruler = vtextitemGetText(loaded)->defaultRuler;
  EXPECT_EQ(vtextRulerGetJustification(ruler), 1);
  EXPECT_EQ(vtextRulerGetBoolean(ruler, N("Wrap")), 1);
  EXPECT_TRUE(ruler->flags & vtextitemMANAGED);
}

// Zero means off and any other integer means on. INT32_MIN is a telling row: its low 16 bits are
// all zero, so a loader that narrowed the value before testing it would read it as off.
TEST_F(Textitem, StoredSettingsMayBeIntegersAndOfNoOtherKind) {
  wintest::Scratch file;
  vtextitem *i = item("x");
  vresource dict = file.dict("item");
  vobjectStore(vtextviewObject(&i->view), dict);
  struct Case {
    int32_t value;
    bool on;
  } const cases[] = {{0, false}, {1, true}, {-1, true}, {INT32_MIN, true}, {INT32_MAX, true}};
  for (const Case &c : cases) {
    for (const char *name : {"OneLine", "Modifyable", "Selectable"}) vresourceSetInteger(dict, N(name), c.value);
    auto *loaded = keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(dict)));
    EXPECT_EQ(vtextitemIsOneLine(loaded), c.on) << c.value;
    EXPECT_EQ(vtextitemIsEditable(loaded), c.on) << c.value;
    EXPECT_EQ(vtextitemIsSelectable(loaded), c.on) << c.value;
  }
  // A name in place of a number or boolean is refused with an argument error, even one that reads
  // like a setting.
  vresourceSetTag(dict, N("OneLine"), N("On"));
  EXPECT_EQ(raised([&] { keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(dict))); }), &vexArgClass);
}

TEST_F(Textitem, AStoredTextOfAnotherClassIsRefusedAndNothingKept) {
  wintest::Scratch file;
  vtextitem *i = item("x");
  vresource dict = file.dict("item");
  vobjectStore(vtextviewObject(&i->view), dict);
  // The stored text is taken out first, so that the entry created next under the same name is the
  // only one. It receives a whole stored item, which is an object but not of the class a text
  // needs.
  vresourceRemoveIfPresent(dict, N("Text"));
  vobjectStore(vtextviewObject(&item("other")->view), vresourceCreate(dict, N("Text"), vresDICTIONARY));
  EXPECT_EQ(raised([&] { keep(reinterpret_cast<vtextitem *>(vobjectLoadNew(dict))); }), &vexArgClass);
}

}  // namespace

namespace {

using namespace textviewtest;

// The selectors that reached the text view's dispatcher.
std::vector<int> &reached() {
  static std::vector<int> heard;
  return heard;
}
// Stands in for the text view's dispatcher. It notes the number and reports it as handled, so in
// the test below a result of 1 means that the item passed the selector on, and 0 that it stopped
// it. It touches neither the object nor the arguments, so a null dictionary is fine.
int recordSelector(vobject *, int selector, vdict *) {
  reached().push_back(selector);
  return 1;
}

class TextitemSelectorFilter : public TextviewTest {};

TEST_F(TextitemSelectorFilter, EachCombinationOfEditableAndSelectablePassesItsSelectors) {
  // The selectors each combination lets through to the view, written out
  // from what each kind of field allows.
  auto range = [](int first, int last) {
    std::vector<int> out;
    for (int s = first; s <= last; ++s) out.push_back(s);
    return out;
  };
  auto without = [](std::vector<int> all, std::vector<int> gone) {
    // Removes by value and keeps the order, so the lists stay ascending like the loop that issues
    // the selectors.
    std::erase_if(all, [&](int s) { return std::find(gone.begin(), gone.end(), s) != gone.end(); });
    return all;
  };
  const std::vector<int> every = range(0, 80);
  // Refused when the item is not selectable. The last two rows use this same list, so being
  // editable makes no difference there.
  std::vector<int> selecting = {3};
  for (int s : range(8, 17)) selecting.push_back(s);
  for (int s : range(21, 24)) selecting.push_back(s);
  for (int s : range(29, 67)) selecting.push_back(s);
  // Written as the range 21 to 65 less those a read-only field still lets through. What remains
  // includes 53 to 56, the case changes, while 52 and 57 are not refused.
  std::vector<int> readOnlyRefused = without(range(21, 65), {22, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 39,
                                                            41, 46, 47, 49, 52, 57, 58, 59});
  struct Case {
    bool editable, selectable;
    std::vector<int> passes;
  } const cases[] = {
      {true, true, every},
      {false, true, without(every, readOnlyRefused)},
      {true, false, without(every, selecting)},
      {false, false, without(every, selecting)},
  };
  vclass *viewClass = vtextviewGetClass();
  auto saved = vclassGetSlot(viewClass, vobjectSLOT_ISSUE_SELECTOR);
  // The slot belongs to the class, so every text view is affected until it is restored at the end.
  // The loop uses only EXPECT checks, which do not leave the test; an ASSERT failing in between
  // would return with the recorder still in place.
  vclassSetSlot(viewClass, vobjectSLOT_ISSUE_SELECTOR, recordSelector);
  for (const Case &c : cases) {
    vtextitem *i = vtextitemCreate();
    vtextitemSetString(i, "text");
    vtextitemSetEditable(i, c.editable);
    vtextitemSetSelectable(i, c.selectable);
    // Emptied after the setters, so that only the selectors issued in the loop below are compared.
    reached().clear();
    for (int s : every) {
      const int handled = vobjectIssueSelector(vtextviewObject(&i->view), s, nullptr);
      const bool passes = std::find(c.passes.begin(), c.passes.end(), s) != c.passes.end();
      EXPECT_EQ(handled, passes ? 1 : 0) << "editable " << c.editable << " selectable " << c.selectable << " selector "
                                         << s;
    }
    // Adds to the return values checked above that each selector arrived once and in order, and
    // that no refused one reached the view.
    EXPECT_EQ(reached(), c.passes) << "editable " << c.editable << " selectable " << c.selectable;
    vtextitemDestroy(i);
  }
  vclassSetSlot(viewClass, vobjectSLOT_ISSUE_SELECTOR, saved);
}

}  // namespace

namespace {

using namespace textviewtest;

class TextitemEditing : public TextviewTest {
 protected:
  // Sends a key-down with the character in its own field as well as in the upper bits of
  // `keyWord`, then destroys the event and returns the item's answer.
  static int typed(vtextitem *i, int character) {
    vevent *e = veventCreate();
    e->type = veventKEY_DOWN;
    e->u.key.keyWord = character << 16;
    e->u.key.character = static_cast<uint8_t>(character);
    const int handled = vdialogItemKeyDown(vtextitemItem(i), e);
    veventDestroy(e);
    return handled;
  }
  // Issues the shift selector with its arguments in a dictionary. The amount is stored as the
  // pointer value itself, not as an address, so nothing has to outlive the call.
  static int shifted(vtextitem *i, int amount) {
    vdict *args = vdictCreate(vdictHashPointer);
    vdictSet(args, N("Direction"), N("Right"));
    vdictSet(args, N("Amount"), reinterpret_cast<const void *>(static_cast<intptr_t>(amount)));
    const int handled = vobjectIssueSelector(vtextviewObject(&i->view), vtextviewSELECT_SHIFT, args);
    vdictDestroy(args);
    return handled;
  }
  // Reads through a 64-byte buffer, so a text of more than 63 characters would come back cut; the
  // texts here are far shorter.
  static std::string whole(vtextitem *i) {
    char buffer[64];
    vtextitemCopyString(i, buffer, sizeof buffer);
    return buffer;
  }
};

// Runs the same steps on an editable and a read-only item. The first gains the typed letter and
// then two blanks on both lines; the second must keep "ab\ncd" throughout.
TEST_F(TextitemEditing, TypingShiftAndPasteChangeOnlyAnEditableItem) {
  struct Case {
    bool editable;
    const char *afterTyping, *afterShift;
  } const cases[] = {
      {true, "xab\ncd", "  xab\n  cd"},
      {false, "ab\ncd", "ab\ncd"},
  };
  for (const Case &c : cases) {
    vtextitem *i = vtextitemCreate();
    vtextitemSetString(i, "ab\ncd");
    vtextitemSetEditable(i, c.editable);
    vtext *t = vtextitemGetText(i);
    // The string was set while the item was still editable, which left the caret at the end.
    // Moving it to 0 makes the typed letter come first, as in "xab\ncd".
    vtextSetSelectionRange(t, vtextviewGetSelection(&i->view), 0, 0);
    typed(i, 'x');
    EXPECT_EQ(whole(i), c.afterTyping) << c.editable;
    // The length is read again here, as the editable text has grown by one, and the whole of it is
    // selected so that the shift covers both lines.
    vtextSetSelectionRange(t, vtextviewGetSelection(&i->view), 0, t->length);
    shifted(i, 2);
    EXPECT_EQ(whole(i), c.afterShift) << c.editable;
    // Paste is refused before it asks any clipboard.
    if (!c.editable) {
      EXPECT_EQ(vobjectIssueSelector(vtextviewObject(&i->view), vdialogItemPASTE, nullptr), 0);
    }
    EXPECT_EQ(whole(i), c.afterShift) << c.editable;
    vtextitemDestroy(i);
  }
}

}  // namespace
