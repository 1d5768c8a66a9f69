// Dialog items: a new item, attributes by name, the stored form, copies,
// the damage each attribute change sends to the window, and what items
// refuse.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog/tests/item/item_test.h"
#include "resource/objects/vcommandspace.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "window/app/vapp.h"
#include "window/tests/app/app_test.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace itemtest;
using apptest::rgb;

// Most generic calls here (vobjectSetAttribute, vobjectStore, vobjectCopy, vobjectClone) work on a
// vobject, so items pass through this shorthand first.
vobject *O(vdialogItem *i) { return vdialogItemObject(i); }

vcursor *newCursor() { return vcursorCreate(8, 8, 2); }
vimage *newImage(int width = 6, int height = 4) { return vimageCreate(width, height, 2); }
// Takes void * so that cursors, images and command spaces can all be passed without a cast at the
// call. The static_cast does no adjustment, so the pointer has to be the address of an object that
// starts with its vinstance.
void destroyObject(void *object) { vinstanceDestroy(static_cast<vinstance *>(object)); }

class Item : public ItemTest {};

// Pins the defaults the later tests build on: shown, enabled and bordered, with an empty title
// rather than a null one. A label starts with its own smaller rectangle of 12 by 12.
TEST_F(Item, ANewItemAndANewLabel) {
  vdialogItem *made = vdialogItemCreateOfClass(vdialogItemGetClass());
  // Made directly instead of through item(), which would overwrite the default rectangle; pushing
  // it to items has TearDown destroy it.
  items.push_back(made);
  EXPECT_EQ(made->rect.x, 0);
  EXPECT_EQ(made->rect.y, 0);
  EXPECT_EQ(made->rect.width, 100);
  EXPECT_EQ(made->rect.height, 100);
  EXPECT_EQ(made->flags, vdialogItemSHOWN | vdialogItemENABLED | vdialogItemBORDER);
  EXPECT_STREQ(made->title, "");
  EXPECT_EQ(made->attributes, nullptr);
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  items.push_back(label);
  EXPECT_EQ(label->rect.width, 12);
  EXPECT_EQ(label->rect.height, 12);
  // raised answers the class of the exception, or null if nothing was raised. A class outside the
  // dialog items, here the window class, is refused as a bad argument.
  EXPECT_EQ(raised([] { vdialogItemCreateOfClass(vwindowGetClass()); }), &vexArgClass);
}

// Attributes by name: what each name sets and answers.
TEST_F(Item, AttributesByName) {
  vdialogItem *i = item();
  // This reference belongs to the test and is released at its end; the rows only borrow the
  // pointer.
  vcolorShared *red = rgb(0xFFFF, 0, 0);
  // The value is an untyped pointer because its meaning depends on the name: a plain number for
  // Data, a C string for Title and Mnemonic, an interned name for Border and ImageMask, a colour
  // for the two colours.
  struct Row {
    const char *name;
    const void *value;
    std::function<bool()> changed;
  };
  const Row rows[] = {
      {"Data", reinterpret_cast<const void *>(42), [&] { return i->data == reinterpret_cast<const void *>(42); }},
      {"Title", "Named", [&] { return std::strcmp(i->title, "Named") == 0; }},
      {"Foreground", red, [&] { return vdialogItemGetForeground(i) == red; }},
      {"Background", red, [&] { return vdialogItemGetBackground(i) == red; }},
      {"Mnemonic", "xyz", [&] { return i->mnemonic == 'x'; }},
      {"Border", N("False"), [&] { return !(i->flags & vdialogItemBORDER); }},
      {"ImageMask", N("True"), [&] { return (i->flags & vdialogItemIMAGE_MASK) != 0; }},
  };
  // The rows run on one item. Border starts set and is turned off, ImageMask starts clear and is
  // turned on, so both rows show a real change.
  for (const Row &row : rows) {
    vobjectSetAttribute(O(i), N(row.name), row.value);
    EXPECT_TRUE(row.changed()) << row.name;
  }
  EXPECT_EQ(vobjectGetAttribute(O(i), N("Foreground")), red);
  // A mnemonic is set from a string but answered as a pointer to a 16-bit character. From "xyz"
  // only the first character, 'x', is kept.
  EXPECT_EQ(*static_cast<const uint16_t *>(vobjectGetAttribute(O(i), N("Mnemonic"))), 'x');
  EXPECT_EQ(vobjectGetAttribute(O(i), N("Border")), N("False"));
  // The answer is the address of the item's own field, not a copy, so it follows later changes and
  // is valid only while the item lives.
  EXPECT_EQ(vobjectGetAttribute(O(i), N("Rect")), &i->rect);
  vrect rect = R(1, 2, 3, 4);
  vobjectSetAttribute(O(i), N("Rect"), &rect);
  EXPECT_TRUE(vrectEqual(&i->rect, &rect));

  // Names that set nothing; "Menu" answers none.
  uint16_t before = i->flags;
  // Copied by value, because a pointer to the field would compare equal to itself whatever the
  // calls below did.
  vrect kept = i->rect;
  for (const char *name : {"Menu", "ForegroundHilite", "LineWidth", "Bounds", "MinSize", "ShadowTop"})
    vobjectSetAttribute(O(i), N(name), red);
  EXPECT_EQ(i->flags, before);
  EXPECT_TRUE(vrectEqual(&i->rect, &kept));
  EXPECT_EQ(vdialogItemGetMenu(i), nullptr);
  EXPECT_EQ(vobjectGetAttribute(O(i), N("Menu")), nullptr);
  vcolorRelease(red);
}

// The two attributes treat unknown values differently. Shown clears its bit for anything but
// "True", while State leaves its bit as it was for anything but "Enabled" or "Disabled".
TEST_F(Item, ShownTakesOnlyTrueAndStateOnlyEnabledOrDisabled) {
  vdialogItem *i = item();
  struct Row {
    const char *attribute;
    const char *value;
    uint16_t bit;
    bool set;
  };
  // The order matters, since each row starts from the bit the previous one left. "Yes" follows
  // "True" so that there is a set bit to clear; "Off" follows "Disabled" and stays clear, "Other"
  // follows "Enabled" and stays set.
  const Row rows[] = {
      {"Shown", "False", vdialogItemSHOWN, false}, {"Shown", "True", vdialogItemSHOWN, true},
      {"Shown", "Yes", vdialogItemSHOWN, false},   {"Shown", "True", vdialogItemSHOWN, true},
      {"State", "Disabled", vdialogItemENABLED, false}, {"State", "Off", vdialogItemENABLED, false},
      {"State", "Enabled", vdialogItemENABLED, true},   {"State", "Other", vdialogItemENABLED, true},
  };
  for (const Row &row : rows) {
    vobjectSetAttribute(O(i), N(row.attribute), N(row.value));
    EXPECT_EQ((i->flags & row.bit) != 0, row.set) << row.attribute << " = " << row.value;
  }
  EXPECT_EQ(vobjectGetAttribute(O(i), N("State")), N("Enabled"));
  EXPECT_EQ(vobjectGetAttribute(O(i), N("Shown")), N("True"));
}

// ---- the stored form ------------------------------------------------------------------------------

vdialogItem *roundTrip(vdialogItem *source, vresource into) {
  vobjectStore(O(source), into);
  // The loaded item is a new one that the caller must destroy or put into items.
  return vdialogItemLoad(into);
}

TEST_F(Item, StoreAndLoadTable) {
  wintest::Scratch file;
  // Each row prepares a new item with set, stores and loads it, and then has check look at both
  // the loaded item and the stored dictionary.
  struct Row {
    const char *what;
    std::function<void(vdialogItem *)> set;
    std::function<void(vdialogItem *, vresource)> check;
  };
  // Looked up once and captured by reference, so the font row can compare pointers: loading must
  // find this same font, not make another.
  vfont *font = vfontFind(vscribeLiteral("family:System-size:12"));
  const Row rows[] = {
      {"flags masked to 0x38F",
       [](vdialogItem *i) { i->flags = 0xFFFF & ~(vdialogItemOWNS_TITLE | vdialogItemOWNS_CURSOR | vdialogItemOWNS_IMAGE | vdialogItemOWNS_SPACE); },
       [](vdialogItem *i, vresource r) {
         // The row sets every flag except the four ownership bits, since the item owns nothing. Of
         // these only the bits in 0x38F are written, so the loaded item has exactly that value and
         // no state such as vdialogItemOPEN leaks through the file unless it is in the mask.
         EXPECT_EQ(vresourceGetInteger(r, N("Flags")), 0x38F);
         EXPECT_EQ(i->flags, 0x38F);
       }},
      {"an empty title is not written", [](vdialogItem *) {},
       [](vdialogItem *i, vresource r) {
         vresource found;
         EXPECT_FALSE(vresourceTestGet(r, N("Title"), &found));
         EXPECT_FALSE(vresourceTestGet(r, N("Mnemonic"), &found));
         EXPECT_STREQ(i->title, "");
         EXPECT_EQ(i->mnemonic, 0);
       }},
      {"title and mnemonic",
       [](vdialogItem *i) {
         vdialogItemSetTitle(i, vscribeLiteral("Save as"));
         vdialogItemSetMnemonic(i, 'a');
       },
       [](vdialogItem *i, vresource) {
         EXPECT_STREQ(i->title, "Save as");
         EXPECT_EQ(i->mnemonic, 'a');
         // The source was given a literal, but the loaded item holds text read from the resource
         // and therefore has to own it.
         EXPECT_TRUE(i->flags & vdialogItemOWNS_TITLE);
       }},
      {"rectangle with negative fields",
       [](vdialogItem *i) {
         // An odd rectangle must come back field by field: negative position, largest signed
         // 16-bit value, zero width and negative height, with no clamping or normalising.
         vrect r = R(-5, 32767, 0, -1);
         vdialogItemSetRect(i, &r);
       },
       [](vdialogItem *i, vresource) {
         vrect r = R(-5, 32767, 0, -1);
         EXPECT_TRUE(vrectEqual(&i->rect, &r));
       }},
      {"a shared cursor and image are not written",
       [](vdialogItem *i) {
         // Setting a cursor or image does not by itself make the item its owner, so both count as
         // shared here. The owned row below adds the ownership bits by hand.
         vdialogItemSetCursor(i, newCursor());
         vdialogItemSetImage(i, newImage());
       },
       [](vdialogItem *i, vresource r) {
         vresource found;
         EXPECT_FALSE(vresourceTestGet(r, N("Cursor"), &found));
         EXPECT_FALSE(vresourceTestGet(r, N("Image"), &found));
         EXPECT_EQ(vdialogItemGetCursor(i), nullptr);
         EXPECT_EQ(vdialogItemGetImage(i), nullptr);
       }},
      {"owned cursor, image and space come back owned",
       [](vdialogItem *i) {
         vdialogItemSetCursor(i, newCursor());
         i->flags |= vdialogItemOWNS_CURSOR;
         vdialogItemSetImage(i, newImage());
         i->flags |= vdialogItemOWNS_IMAGE;
         vdialogItemSetSpaceOwned(i, vcommandSpaceCreate());
       },
       [](vdialogItem *i, vresource) {
         ASSERT_NE(vdialogItemGetCursor(i), nullptr);
         ASSERT_NE(vdialogItemGetImage(i), nullptr);
         ASSERT_NE(vdialogItemGetSpace(i), nullptr);
         // 0x3800 is the cursor, image and space ownership bits together. They lie outside the
         // stored mask 0x38F, so loading has to set them again from the objects it finds.
         EXPECT_EQ(i->flags & 0x3800, 0x3800);
         EXPECT_EQ(vdialogItemGetImage(i)->pixmap.width, 6);
         // The one observer is the loaded item, which has to register with its space while
         // loading.
         EXPECT_EQ(vcommandSpaceObserverCount(vdialogItemGetSpace(i)), 1u);
       }},
      {"font and colours",
       [&](vdialogItem *i) {
         vdialogItemSetFont(i, font);
         vcolorShared *blue = rgb(0, 0, 0xFFFF), *green = rgb(0, 0xFFFF, 0);
         vdialogItemSetForeground(i, blue);
         vdialogItemSetBackground(i, green);
         // The item keeps its own references to the colours, so the test can drop its own before
         // the item is stored.
         vcolorRelease(blue);
         vcolorRelease(green);
       },
       [&](vdialogItem *i, vresource) {
         EXPECT_EQ(vdialogItemGetFont(i), font);
         // Compared by components, not by pointer, because the test no longer holds the colours it
         // created.
         EXPECT_EQ(apptest::rgbOf(vdialogItemGetForeground(i)), (apptest::RGB{0, 0, 0xFFFF}));
         EXPECT_EQ(apptest::rgbOf(vdialogItemGetBackground(i)), (apptest::RGB{0, 0xFFFF, 0}));
       }},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vdialogItem *source = item();
    row.set(source);
    // Each row gets its own dictionary (item0, item1 and so on), so a tag written by one row
    // cannot satisfy or break the check of another.
    vresource dict = file.dict(("item" + std::to_string(n++)).c_str());
    vdialogItem *loaded = roundTrip(source, dict);
    items.push_back(loaded);
    row.check(loaded, dict);
    // A shared object stays the caller's.
    if (!(source->flags & vdialogItemOWNS_CURSOR) && vdialogItemGetCursor(source)) {
      vcursor *shared = vdialogItemGetCursor(source);
      vimage *image = vdialogItemGetImage(source);
      // The source lives until TearDown, so it must let go of the shared objects before they are
      // destroyed. Only the cursor is tested above, which means a row that shares a cursor has to
      // share an image too.
      vdialogItemSetCursor(source, nullptr);
      vdialogItemSetImage(source, nullptr);
      destroyObject(shared);
      destroyObject(image);
    }
  }
}

// Storing twice into the same dictionary must not leave tags from the first store, or a later load
// would bring back objects the item no longer owns.
TEST_F(Item, StoringWithoutAnOwnedObjectRemovesTheOldTag) {
  wintest::Scratch file;
  vresource dict = file.dict("item");
  vdialogItem *i = item();
  vdialogItemSetCursor(i, newCursor());
  i->flags |= vdialogItemOWNS_CURSOR;
  vdialogItemSetImage(i, newImage());
  i->flags |= vdialogItemOWNS_IMAGE;
  vdialogItemSetSpaceOwned(i, vcommandSpaceCreate());
  vobjectStore(O(i), dict);
  vresource found;
  // Shows that the first store did write a tag; without this the absence checked later would prove
  // nothing.
  ASSERT_TRUE(vresourceTestGet(dict, N("Cursor"), &found));
  // Shared objects replace the owned ones: the next store removes the tags.
  vcursor *cursor = newCursor();
  vimage *image = newImage();
  vcommandSpace *space = vcommandSpaceCreate();
  vdialogItemSetCursor(i, cursor);
  vdialogItemSetImage(i, image);
  vdialogItemSetSpace(i, space);
  vobjectStore(O(i), dict);
  for (const char *tag : {"Cursor", "Image", "Space"}) EXPECT_FALSE(vresourceTestGet(dict, N(tag), &found)) << tag;
  vdialogItemDestroy(i);
  // The item is destroyed early so that its effect on the shared space can be seen; leaving it in
  // items would have TearDown destroy it a second time.
  std::erase(items, i);
  // The item let go of the shared ones.
  EXPECT_EQ(vcommandSpaceObserverCount(space), 0u);
  // Destroying the item did not destroy these three, since it only shared them, so the test has
  // to.
  destroyObject(cursor);
  destroyObject(image);
  destroyObject(space);
}

TEST_F(Item, StoredObjectsOfTheWrongClassAreRefused) {
  wintest::Scratch file;
  // What is stored under the tag: a command space or a dialog item.
  struct Row {
    const char *tag;
    bool storeItem;
    bool refused;
  };
  const Row rows[] = {
      {"Cursor", false, true}, {"Image", false, true}, {"Space", true, true},
      // Only a menu stands as a menu: neither a command space nor a dialog
      // item is one.
      {"Menu", false, true},   {"Menu", true, true},
  };
  int n = 0;
  for (const Row &row : rows) {
    vdialogItem *source = item();
    vresource dict = file.dict(("bad" + std::to_string(n++)).c_str());
    // A complete, valid item is stored first, so the object put under the tag below is the only
    // thing wrong with the dictionary.
    vobjectStore(O(source), dict);
    vresource wrong = vresourceCreate(dict, N(row.tag), vresDICTIONARY);
    // The wrong object must be of a class the tag does not accept: a command space under Cursor or
    // Image, but a dialog item under Space, where a command space would be right.
    if (row.storeItem) {
      vobjectStore(O(source), wrong);
    } else {
      vcommandSpace *space = vcommandSpaceCreate();
      vobjectStore(&space->object, wrong);
      destroyObject(space);
    }
    // Stays null when the load raises, because the assignment inside the lambda is then never
    // reached.
    vdialogItem *loaded = nullptr;
    const vexClass *got = raised([&] { loaded = vdialogItemLoad(dict); });
    EXPECT_EQ(got != nullptr, row.refused) << row.tag;
    if (loaded) {
      EXPECT_NE(vdialogItemGetMenu(loaded), nullptr);
      vdialogItemDestroy(loaded);
    }
  }
  // A stored object that is not a dialog item at all.
  vresource other = file.dict("window");
  vwindow *w = vwindowCreate();
  vwindowStore(w, other);
  vwindowDestroy(w);
  EXPECT_EQ(raised([&] { vdialogItemLoad(other); }), &vexArgClass);
}

// ---- copies ------------------------------------------------------------------------------------------

TEST_F(Item, ACopyKeepsItsOwnC430BitsAndTakesTheSource3BCFBits) {
  struct Row {
    uint16_t source, target;
  };
  // The masks 0xC430 and 0x3BCF are complements, so each bit comes from exactly one side. In the
  // last row each side holds only bits of its own mask and the result is their union; in the first
  // the source is zero, so the target loses all its 0x3BCF bits.
  const Row rows[] = {{0x0000, 0xFFFF}, {0xFFFF, 0x0000}, {0x5555, 0xAAAA}, {0x3BCF, 0xC430}};
  for (const Row &row : rows) {
    vdialogItem *source = item();
    vdialogItem *target = item();
    // The ownership bits describe what is held; none is held here.
    source->flags = row.source & ~(vdialogItemOWNS_TITLE | 0x3800 | vdialogItemOPEN);
    target->flags = row.target & ~(vdialogItemOWNS_TITLE | 0x3800 | vdialogItemOPEN);
    // Saved before the copy, which overwrites the target's flags, and after the masking above, so
    // the expected value uses what the items really held.
    uint16_t s = source->flags, t = target->flags;
    vobjectCopy(O(source), O(target));
    EXPECT_EQ(target->flags, (t & 0xC430) | (s & 0x3BCF)) << std::hex << row.source << " onto " << row.target;
  }
}

TEST_F(Item, ACopyClonesOwnedObjectsAndSharesTheOthers) {
  vdialogItem *source = item();
  vdialogItemSetTitle(source, vscribeString("Owned title"));
  vdialogItemSetCursor(source, newCursor());
  source->flags |= vdialogItemOWNS_CURSOR;
  vimage *shared = newImage();
  // No ownership bit is set for the image, so the clone is expected to point to this same image,
  // unlike the cursor and the space.
  vdialogItemSetImage(source, shared);
  vdialogItemSetSpaceOwned(source, vcommandSpaceCreate());
  vcolorShared *red = rgb(0xFFFF, 0, 0);
  vdialogItemSetForeground(source, red);
  vdialogItem *copy = reinterpret_cast<vdialogItem *>(vobjectClone(O(source)));
  // The clone is in no list even if it is shown and enabled, so the test has to destroy it itself.
  items.push_back(copy);
  EXPECT_STREQ(copy->title, "Owned title");
  EXPECT_NE(copy->title, source->title);
  EXPECT_NE(vdialogItemGetCursor(copy), vdialogItemGetCursor(source));
  EXPECT_NE(vdialogItemGetSpace(copy), vdialogItemGetSpace(source));
  EXPECT_EQ(vdialogItemGetImage(copy), shared);
  EXPECT_EQ(vdialogItemGetForeground(copy), red);
  EXPECT_EQ(copy->list, nullptr);
  vcolorRelease(red);
  // Destroying both frees each owned object once (ASan would tell).
  vdialogItemSetImage(source, nullptr);
  // Both items must drop the image before it is destroyed, since both outlive this test body and
  // are destroyed in TearDown.
  vdialogItemSetImage(copy, nullptr);
  destroyObject(shared);
}

// ---- the damage of attribute changes -------------------------------------------------------------------

// Each change of an open, shown item in a window's list, with the flags of
// the damage the window's slot 63 receives.
TEST_F(Item, EachAttributeChangeInvalidatesWithItsFlag) {
  vdialogItemList *l = list();
  vdialogItem *i = item(vdialogLabelItemGetClass(), R(10, 20, 30, 12));
  adopt(l, i);
  vcolorShared *red = rgb(0xFFFF, 0, 0);
  vimage *masked = newImage();
  masked->mask = nullptr;
  // flags holds the expected damage calls in order, one entry per call. An empty vector means that
  // the change must send none.
  struct Row {
    const char *what;
    std::function<void()> change;
    std::vector<int> flags;
  };
  vfont *font = vfontFind(vscribeLiteral("family:System-size:12"));
  // All rows change the same item, so their order counts: the item is hidden and then shown again
  // before the Rect row, and "unchanged font" sends nothing only because the Font row already set
  // that font.
  const Row rows[] = {
      {"Title", [&] { vdialogItemSetTitle(i, vscribeLiteral("Text")); }, {0}},
      {"Font", [&] { vdialogItemSetFont(i, font); }, {0}},
      {"Border", [&] { vdialogItemSetBorder(i, 0); }, {0}},
      {"Foreground", [&] { vdialogItemSetForeground(i, red); }, {1}},
      {"Background", [&] { vdialogItemSetBackground(i, red); }, {1}},
      {"State", [&] { vdialogItemDisable(i); }, {1}},
      {"Mnemonic", [&] { vdialogItemSetMnemonic(i, 't'); }, {0}},
      {"ImageMask", [&] { vdialogItemSetImageMask(i, 1); }, {0}},
      {"Image without a mask (none before)", [&] { vdialogItemSetImage(i, masked); }, {0, 1}},
      {"Shown, hidden", [&] { vdialogItemHide(i); }, {0}},
      {"Shown, shown again", [&] { vdialogItemShow(i); }, {1}},
      {"Rect", [&] { vrect r = R(12, 20, 30, 12); vdialogItemSetRect(i, &r); }, {0, 0}},
      {"Data", [&] { vdialogItemSetData(i, i); }, {}},
      {"unchanged font", [&] { vdialogItemSetFont(i, font); }, {}},
  };
  for (const Row &row : rows) {
    // Drops what setup and earlier rows sent, so each row is compared with its own calls only.
    Recording::damage().clear();
    row.change();
    std::vector<int> flags;
    for (const Damage &d : Recording::damage()) flags.push_back(d.flags);
    EXPECT_EQ(flags, row.flags) << row.what;
  }
  // Damage is in window coordinates: the rectangle moved and the old one.
  Recording::damage().clear();
  vrect r = R(40, 50, 10, 10);
  vdialogItemSetRect(i, &r);
  // Stops the test here if a call is missing, because the two lines below index the log.
  ASSERT_EQ(Recording::damage().size(), 2u);
  // The old rectangle, left by the Rect row, is sent first and the new one second. The cast to a
  // const reference lets the address of the temporary be taken; it lives until the comparison is
  // done.
  EXPECT_TRUE(vrectEqual(&Recording::damage()[0].rect, &(const vrect &)R(12, 20, 30, 12)));
  EXPECT_TRUE(vrectEqual(&Recording::damage()[1].rect, &r));
  // The item still holds the image and is destroyed only in TearDown with its list, so it has to
  // let go first.
  vdialogItemSetImage(i, nullptr);
  destroyObject(masked);
  vcolorRelease(red);
}

TEST_F(Item, AClosedOrHiddenItemSendsNoDamage) {
  // The list has its window as owner but is not open, so only the closed state can be what holds
  // the damage back.
  vdialogItemList *l = list(false);
  vdialogItem *i = item();
  adopt(l, i);
  vdialogItemSetTitle(i, vscribeLiteral("closed"));
  EXPECT_TRUE(Recording::damage().empty());
  vdialogItemListOpen(l);
  vdialogItemHide(i);
  // Hiding an open item sends damage of its own, which has to be dropped before testing that the
  // title change adds none.
  Recording::damage().clear();
  vdialogItemSetTitle(i, vscribeLiteral("hidden"));
  EXPECT_TRUE(Recording::damage().empty());
}

}  // namespace
