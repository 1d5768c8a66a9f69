// The stored forms of styles, rulers, their attribute lists and graphics:
// each stored and loaded back equal, stores replacing what an earlier one
// left, the older flat forms read, tab stops sorted on load, and damaged
// dictionaries (objects of another class, unregistered names, sizes and
// counts out of bounds, missing fields) refused with nothing left behind.
#include <functional>
#include <string>
#include <vector>

#include "runtime/vname.h"
#include "text/tests/text_test.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"
#include "window/tests/support/window_test.h"

namespace texttest {
namespace {

using wintest::N;
using wintest::Scratch;

// Helpers for building objects, writing dictionaries by hand and reading results in a form that is
// easy to compare. Objects made by newStyle and newRuler belong to the test until it hands them to
// a text, so otherwise each needs a destroy.
class StoredTest : public TextTest {
 protected:
  static vtextStyle *newStyle() { return reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass())); }
  static vtextRuler *newRuler() { return reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass())); }
  // Takes any object pointer, so styles, rulers and cloned texts all go through the same call.
  static void destroy(void *object) { vinstanceDestroy(static_cast<vinstance *>(object)); }
  // Asks for presence and ignores the value, since an entry stored for a null value is present
  // without having a type.
  static bool has(vresource dict, const char *tag) {
    vresource ignored;
    return vresourceTestGet(dict, N(tag), &ignored);
  }
  // Pure red, interned (loaded colours are), released by the caller.
  static vcolorShared *sharedRed() {
    vcolor red;
    vcolorInit(&red);
    vcolorSetRGB(&red, 0xFFFF, 0, 0);
    return vcolorIntern(&red);
  }
  static vtextGraphic *graphicOf(vtextStyle *style) {
    return reinterpret_cast<vtextGraphic *>(vtextAttributesGet(&style->attributes, N("Graphic")));
  }
  // Stops as "position/type" in their order.
  static std::vector<std::string> stopsOf(const vtextRuler *ruler) {
    std::vector<std::string> out;
    // Positions are fixed-point with 16 fraction bits, so the shift leaves the whole part: a stop
    // at 36 of type 2 reads "36/2".
    for (int32_t i = 0; i < ruler->tabCount; ++i)
      out.push_back(std::to_string(ruler->tabs[i].position >> 16) + "/" + std::to_string(ruler->tabs[i].type));
    return out;
  }
  // Writes the stops in the order given, without sorting, so a test can store them out of order.
  static void addTabs(vresource dict, const std::vector<std::pair<int, int>> &stops) {
    vresource tabs = vresourceCreateArray(dict, N("Tabs"), vresDICTIONARY, static_cast<uint32_t>(stops.size()));
    for (uint32_t i = 0; i < stops.size(); ++i) {
      vresource element = vresourceCreateArrayElement(tabs, i, vresDICTIONARY);
      vresourceSetFixed(element, N("TabStop"), vfixedFromInt(stops[i].first));
      vresourceSetInteger(element, N("TabType"), stops[i].second);
    }
  }
  // A stored graphic of that box as the "Graphic" of a new "Attributes".
  static vresource storedGraphic(vresource dict, int width, int height, int descent) {
    // Creates the "Attributes" dictionary as well, so a caller that wants more entries beside the
    // graphic has to get that dictionary again rather than create it.
    vresource stored = vresourceCreate(vresourceCreate(dict, N("Attributes"), vresDICTIONARY), N("Graphic"),
                                       vresDICTIONARY);
    vresourceSetTag(stored, N("Class"), N("vtextGraphic"));
    vresourceSetInteger(stored, N("Width"), width);
    vresourceSetInteger(stored, N("Height"), height);
    vresourceSetInteger(stored, N("Descent"), descent);
    return stored;
  }
  // A member rather than a local, so the dictionaries last through the whole test and can be
  // stored to and loaded from repeatedly.
  Scratch scratch;
};

TEST_F(StoredTest, StylesAndTheirAttributesComeBackEqual) {
  vcolorShared *shared = sharedRed();
  vfont *font = vfontFind(vscribeLiteral("size:14"));
  // The fill functions are plain pointers and cannot capture, which is why the font and colour
  // come in as arguments.
  struct Row {
    const char *name;
    void (*fill)(vtextStyle *style, vfont *font, vcolor *colour);
  };
  const Row rows[] = {
      {"empty", [](vtextStyle *, vfont *, vcolor *) {}},
      {"every type",
       [](vtextStyle *s, vfont *f, vcolor *c) {
         vtextSetAttribute(&s->object, N("Font"), f, 0);
         vtextSetAttribute(&s->object, N("Color"), c, 0);
         vtextAttributesSetInteger(&s->object, N("Size"), 12);
         vtextAttributesSetInteger(&s->object, N("Ascent"), 0);
         vtextAttributesSetInteger(&s->object, N("Descent"), -4);
         vtextAttributesSetBoolean(&s->object, N("Bold"), 1);
         vtextAttributesSetBoolean(&s->object, N("Hidden"), 0);
       }},
      {"quiet flag is not stored", [](vtextStyle *s, vfont *, vcolor *) { s->flags |= vtextStyleQUIET; }},
  };
  for (const Row &row : rows) {
    vtextStyle *style = newStyle();
    row.fill(style, font, &shared->color);
    vresource dict = scratch.dict(row.name);
    vobjectStore(&style->object, dict);
    // Expected even for a style with no attributes. Dictionaries without this entry are read in
    // the older flat form, so leaving it out would change how the style loads.
    EXPECT_TRUE(has(dict, "Attributes")) << row.name;
    vtextStyle *loaded = vtextStyleLoad(dict);
    // Holds for the quiet row too, although the flags of the two styles differ there: equality
    // does not look at that flag.
    EXPECT_TRUE(vtextStyleEqual(loaded, style)) << row.name;
    EXPECT_EQ(loaded->flags, 0u) << row.name;
    // A loaded style belongs to no text yet, so it has neither an index nor a text.
    EXPECT_EQ(loaded->index, -1);
    EXPECT_EQ(loaded->text, nullptr);
    destroy(loaded);
    destroy(style);
  }
  // Released only after the last row, because the styles filled above refer to this colour.
  vcolorRelease(shared);

  // Data words are never written; a store replaces what an earlier store
  // left (a removed attribute does not come back).
  vtext *text = make("x");
  vtextStyle *style = newStyle();
  vtextSetAttribute(&style->object, N("Data"), text, 0);
  vtextAttributesSetBoolean(&style->object, N("Italic"), 1);
  vresource dict = scratch.dict("again");
  vobjectStore(&style->object, dict);
  // A value of -1 takes the attribute out, whereas 0 would keep it with the value Off.
  vtextAttributesSetBoolean(&style->object, N("Italic"), -1);
  vobjectStore(&style->object, dict);
  // Zero entries needs both rules at once: "Data" was skipped and the "Italic" of the first store
  // was cleared away.
  EXPECT_EQ(vresourceCount(vresourceGet(dict, N("Attributes"))), 0u);
  destroy(style);
}

// Every attribute of both registries comes back with its value word, null
// values included: a null value is present (it hides what older runs
// give), so it is stored as an entry without a type and read back as null,
// not left out.
TEST_F(StoredTest, EveryAttributeComesBackNullValuesIncluded) {
  vcolorShared *shared = sharedRed();
  vfont *font = vfontFind(vscribeLiteral("size:14"));
  // Boolean attributes hold one of these two names as their value word, not 0 or 1.
  const vname *on = vnameGetPredefined(vnameINDEX_On), *off = vnameGetPredefined(vnameINDEX_Off);
  // The pointer carries fonts, colours, On or Off and the justification's name; the integer
  // carries whole and fixed-point numbers. A row with neither means null or 0, depending on the
  // attribute's type.
  struct Row {
    bool ruler;
    const char *name;
    const void *pointer;
    vword integer;
  };
  const Row rows[] = {
      {false, "Font", font, 0},          {false, "Font", nullptr, 0},         {false, "Color", &shared->color, 0},
      {false, "Color", nullptr, 0},      {false, "Ascent", nullptr, 7},       {false, "Descent", nullptr, -3},
      {false, "Size", nullptr, 0},       {false, "Bold", on, 0},              {false, "Bold", nullptr, 0},
      {false, "Underline", off, 0},      {false, "Invert", on, 0},            {false, "Italic", nullptr, 0},
      {false, "Strikethru", off, 0},     {false, "Hidden", on, 0},            {false, "Hidden", nullptr, 0},
      {false, "Graphic", nullptr, 0},    {true, "LeftIndent", nullptr, vfixedFromInt(-2)},
      {true, "RightIndent", nullptr, vfixedFromDouble(0.5)},               {true, "FirstLineIndent", nullptr, 0},
      {true, "TabWidth", nullptr, vfixedFromInt(36)},                     {true, "Justification", N("Center"), 0},
      {true, "Justification", nullptr, 0}, {true, "Ascent", nullptr, -1}, {true, "Descent", nullptr, 2},
      {true, "SpacingBefore", nullptr, 6}, {true, "SpacingAfter", nullptr, 0}, {true, "Wrap", on, 0},
      {true, "Wrap", nullptr, 0},
  };
  for (const Row &row : rows) {
    const std::string what = std::string(row.name) + (row.pointer || row.integer ? "" : " null or 0");
    // Rulers are handled through a style pointer so that both kinds share one path. This relies on
    // the two structures having their object and attribute list in the same place, here and in the
    // casts below.
    vobject *object = &(row.ruler ? reinterpret_cast<vtextStyle *>(newRuler()) : newStyle())->object;
    vtextSetAttribute(object, N(row.name), row.pointer, row.integer);
    // The row's index goes into the name because several rows share an attribute name.
    vresource dict = scratch.dict(("every " + std::to_string(&row - rows)).c_str());
    vobjectStore(object, dict);
    // The type comes from the registry of the object's own class. "Ascent" and "Descent" are in
    // both registries, so the name alone would not tell which one to ask.
    const int type = vtextAttributeGetType(vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY), N(row.name));
    const vresource attributes = vresourceGet(dict, N("Attributes"));
    EXPECT_TRUE(has(attributes, row.name)) << what;
    // A 0 in an integer or fixed attribute is an ordinary typed value, so only the other types are
    // expected to be untyped when null. The presence test comes first so that the type of an
    // absent entry is not asked for.
    if (has(attributes, row.name) && !row.pointer && type != vtextATTR_INTEGER && type != vtextATTR_FIXED) {
      EXPECT_EQ(vresourceGetType(attributes, N(row.name)), vresUNTYPED) << what;
    }
    vobject *loaded = &(row.ruler ? reinterpret_cast<vtextStyle *>(vtextRulerLoad(dict)) : vtextStyleLoad(dict))->object;
    const vtextAttributeList &list = reinterpret_cast<vtextStyle *>(loaded)->attributes;
    EXPECT_EQ(list.count, 1) << what;
    // Guards the reads of element 0 below, because the check above reports a wrong count without
    // stopping the test.
    if (list.count == 1) {
      EXPECT_EQ(list.names[0]->name, N(row.name)) << what;
      // Compares the words themselves, so a loaded font or colour has to be the very same shared
      // object and not an equal copy. That is why the colour was interned first.
      EXPECT_EQ(list.values[0], reinterpret_cast<const vtextStyle *>(object)->attributes.values[0]) << what;
    }
    destroy(loaded);
    destroy(object);
  }
  vcolorRelease(shared);
}

TEST_F(StoredTest, AStoredGraphicStyleOwnsTheGraphicItLoads) {
  vtext *text = make("abc");
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 1, 1);
  vtextGraphic *graphic = reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
  graphic->flags |= vtextGraphicOWNED;
  // Width and descent sit at the ends of the accepted range; one step further, 32768 or -32769, is
  // refused when loading.
  vtextGraphicSetSize(graphic, 32767, 20, -32768);
  vtextInsertGraphic(text, selection, graphic);
  vtextDestroySelection(text, selection);
  vresource dict = scratch.dict("graphic style");
  // Stores the style that the graphic has once it is inserted, so the insertion has to come first.
  vobjectStore(&graphic->style->object, dict);
  // The style's data word is not part of the stored form, here as for plain styles.
  EXPECT_FALSE(has(vresourceGet(dict, N("Attributes")), "Data"));
  // The graphic is a dictionary of its own inside the attributes, with its own class tag and box.
  vresource stored = vresourceGet(vresourceGet(dict, N("Attributes")), N("Graphic"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vtextGraphic"));
  EXPECT_EQ(vresourceGetInteger(stored, N("Width")), 32767);
  EXPECT_EQ(vresourceGetInteger(stored, N("Height")), 20);
  EXPECT_EQ(vresourceGetInteger(stored, N("Descent")), -32768);

  vtextStyle *loaded = vtextStyleLoad(dict);
  vtextGraphic *own = graphicOf(loaded);
  ASSERT_NE(own, nullptr);
  // Loading makes a second graphic. Sharing the first would leave two styles owning one object.
  EXPECT_NE(own, graphic);
  EXPECT_EQ(loaded->flags, vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC);
  EXPECT_EQ(own->flags, vtextGraphicOWNED);
  // The link runs both ways: the style holds the graphic as an attribute, and the graphic points
  // back to its style.
  EXPECT_EQ(own->style, loaded);
  EXPECT_EQ(own->callback, nullptr);
  EXPECT_EQ(own->width, 32767);
  EXPECT_EQ(own->height, 20);
  EXPECT_EQ(own->descent, -32768);
  EXPECT_EQ(vtextAttributesGetInteger(&loaded->object, N("Descent")), -32768);
  // The ascent is the height less the descent, 20 - (-32768) = 32788. That is beyond a signed
  // 16-bit number, so the attribute must not be narrowed to one.
  EXPECT_EQ(vtextAttributesGetInteger(&loaded->object, N("Ascent")), 20 + 32768);
  destroy(loaded);  // and its graphic with it
}

TEST_F(StoredTest, RulersComeBackEqualWithTheirStopsSorted) {
  vtextRuler *ruler = newRuler();
  vtextSetAttribute(&ruler->object, N("LeftIndent"), nullptr, static_cast<vword>(vfixedFromInt(18)));
  vtextSetAttribute(&ruler->object, N("TabWidth"), nullptr, static_cast<vword>(vfixedFromInt(36)));
  vtextRulerSetJustification(ruler, 2);
  vtextAttributesSetInteger(&ruler->object, N("SpacingAfter"), 6);
  vtextAttributesSetBoolean(&ruler->object, N("Wrap"), 0);
  // Added out of order on purpose, with types 2, 1 and 3 derived from the positions, so a type
  // that came apart from its stop would show.
  for (int at : {72, 36, 108}) {
    int type = at / 36;
    // The ruler belongs to no text yet, so null is passed for the text.
    vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(at), vtextTAB_ADD, &type);
  }
  vresource dict = scratch.dict("ruler");
  vresourceSetBoolean(dict, N("Wrap"), 1);  // left by an older store
  vobjectStore(&ruler->object, dict);
  EXPECT_FALSE(has(dict, "Wrap")) << "a store with stops drops the older top-level Wrap";
  vtextRuler *loaded = vtextRulerLoad(dict);
  EXPECT_TRUE(vtextRulerEqual(loaded, ruler));
  // The last tab is the greatest position, not the one added or stored last.
  EXPECT_EQ(loaded->lastTab, vfixedFromInt(108));
  EXPECT_EQ(loaded->tabCapacity, 8) << "the count and room for five more";
  destroy(loaded);
  vtextRulerEditTabs(nullptr, ruler, 0, vtextTAB_CLEAR, nullptr);
  // Stores into the same dictionary again, which still holds the three stops of the first store.
  vobjectStore(&ruler->object, dict);
  EXPECT_FALSE(has(dict, "Tabs")) << "a ruler without stops removes them";
  destroy(ruler);

  // Stored stops out of order load sorted, equal positions in their order,
  // and store sorted; an empty array gives no stops.
  struct Row {
    std::vector<std::pair<int, int>> stored;
    std::vector<std::string> loaded;
  };
  const Row rows[] = {
      {{{108, 1}, {36, 2}, {72, 3}}, {"36/2", "72/3", "108/1"}},
      {{{72, 1}, {36, 2}, {72, 3}, {36, 4}}, {"36/2", "36/4", "72/1", "72/3"}},
      {{{-5, 0}}, {"-5/0"}},
      {{}, {}},
  };
  for (const Row &row : rows) {
    vresource unsorted = scratch.dict("unsorted");
    // An empty "Attributes" is enough to select the current form. Without it the dictionary would
    // be read as an older ruler, which has to have its measures.
    vresourceCreate(unsorted, N("Attributes"), vresDICTIONARY);
    addTabs(unsorted, row.stored);
    vtextRuler *sorted = vtextRulerLoad(unsorted);
    EXPECT_EQ(stopsOf(sorted), row.loaded);
    // The expected strings are sorted, so the last one has the greatest position, and the
    // conversion stops at the slash: "108/1" gives 108.
    EXPECT_EQ(sorted->lastTab, row.stored.empty() ? 0 : vfixedFromInt(std::stoi(row.loaded.back())));
    vresource again = scratch.dict("again");
    vobjectStore(&sorted->object, again);
    vtextRuler *reloaded = vtextRulerLoad(again);
    // A second store and load must keep the order, including that of stops at equal positions:
    // {72,1} {36,2} {72,3} {36,4} stays 36/2, 36/4, 72/1, 72/3.
    EXPECT_EQ(stopsOf(reloaded), row.loaded);
    destroy(reloaded);
    destroy(sorted);
  }
}

TEST_F(StoredTest, OlderStylesAreRead) {
  vfont *font = vfontFind(vscribeLiteral("size:9"));
  struct Row {
    int32_t flags;      // -1: absent
    int32_t attribute;  // -1: absent
    bool withFont;
    std::vector<std::string> attributes;  // "name=value"
    bool quiet;
  };
  // "Flags" chooses which attributes are set, and "Attribute" decides whether a chosen boolean is
  // On or Off. In the fourth row five bits are chosen and two of them are also in "Attribute", so
  // Hidden and Italic come out On and the other three Off. The third row has "Attribute" bits but
  // no "Flags", so nothing is set, not even the stored font.
  const Row rows[] = {
      // Without "Attribute" only the font is set, to null when none is stored.
      {0xFFFFF, -1, true, {"Font=font"}, false},
      {-1, -1, false, {"Font=null"}, false},
      {-1, 0xF2, true, {}, false},
      {0x2 | 0x10 | 0x20 | 0x40 | 0x80, 0x2 | 0x40, false,
       {"Hidden=On", "Bold=Off", "Underline=Off", "Italic=On", "Strikethru=Off"}, false},
      {0x8 | 0x400 | 0x10000 | 0x40000, 0, true, {"Font=font", "Size=11", "Descent=3"}, true},
      {0x20000, 0, false, {"Ascent=12"}, false},
  };
  for (const Row &row : rows) {
    vresource dict = scratch.dict("older");
    if (row.flags >= 0) vresourceSetInteger(dict, N("Flags"), row.flags);
    if (row.attribute >= 0) vresourceSetInteger(dict, N("Attribute"), row.attribute);
    if (row.withFont) vfontStore(font, vresourceMake(dict, N("Font")));
    // Stored for every row, so the rows that do not choose these measures show that their mere
    // presence sets nothing.
    vresourceSetInteger(dict, N("Size"), 11);
    vresourceSetInteger(dict, N("Ascent"), 12);
    vresourceSetInteger(dict, N("Descent"), 3);
    vtextStyle *style = vtextStyleLoad(dict);
    std::vector<std::string> got;
    for (int32_t i = 0; i < style->attributes.count; ++i) {
      const vname *name = style->attributes.names[i]->name;
      const vword value = style->attributes.values[i];
      std::string text = name;
      if (name == N("Font"))
        text += value == reinterpret_cast<vword>(font) ? "=font" : value ? "=other" : "=null";
      else if (style->attributes.names[i]->type == vtextATTR_BOOLEAN)
        text += std::string("=") + reinterpret_cast<const vname *>(value);
      else
        text += "=" + std::to_string(static_cast<int32_t>(value));
      got.push_back(text);
    }
    // The order of the list is compared as well as its values, so the expected names stand in the
    // order in which the loader sets them.
    EXPECT_EQ(got, row.attributes) << std::hex << row.flags << " " << row.attribute;
    EXPECT_EQ((style->flags & vtextStyleQUIET) != 0, row.quiet);
    destroy(style);
  }
}

TEST_F(StoredTest, OlderRulersAreRead) {
  // Holds every measure that an older ruler has to have, but no "Flags", which each case adds or
  // leaves out.
  auto older = [&](const char *tag) {
    vresource dict = scratch.dict(tag);
    vresourceSetInteger(dict, N("Ascent"), 10);
    vresourceSetInteger(dict, N("Descent"), 2);
    vresourceSetInteger(dict, N("Justification"), 1);
    vresourceSetFixed(dict, N("FirstLineIndent"), vfixedFromInt(4));
    vresourceSetFixed(dict, N("LeftIndent"), vfixedFromInt(8));
    vresourceSetFixed(dict, N("RightIndent"), vfixedFromInt(400));
    vresourceSetFixed(dict, N("DefaultTabWidth"), vfixedFromInt(24));
    return dict;
  };
  // "Flags" absent is 0x1FF7: every measure, justification, wrapping.
  vresource dict = older("all");
  vresourceSetInteger(dict, N("After"), 5);
  addTabs(dict, {{50, 1}, {20, 0}});
  vtextRuler *ruler = vtextRulerLoad(dict);
  // Captures the ruler variable by reference, so after the second load the same helper reads the
  // new ruler.
  auto integer = [&](const char *name) { return vtextAttributesGetInteger(&ruler->object, N(name)); };
  EXPECT_EQ(integer("Ascent"), 10);
  EXPECT_EQ(integer("Descent"), 2);
  // Only "After" was stored, so the spacing before reads as 0.
  EXPECT_EQ(integer("SpacingBefore"), 0);
  EXPECT_EQ(integer("SpacingAfter"), 5);
  EXPECT_EQ(integer("FirstLineIndent"), vfixedFromInt(4));
  EXPECT_EQ(integer("LeftIndent"), vfixedFromInt(8));
  EXPECT_EQ(integer("RightIndent"), vfixedFromInt(400));
  EXPECT_EQ(integer("TabWidth"), vfixedFromInt(24));
  EXPECT_EQ(vtextRulerGetJustification(ruler), 1);
  EXPECT_EQ(vtextRulerGetBoolean(ruler, N("Wrap")), 1);
  EXPECT_EQ(stopsOf(ruler), (std::vector<std::string>{"20/0", "50/1"}));
  EXPECT_EQ(ruler->flags & vtextStyleQUIET, 0u);
  destroy(ruler);

  // Only the flagged measures; wrapping always set; a justification
  // without a name left unset; the quiet flag.
  dict = older("some");
  vresourceSetInteger(dict, N("Flags"), 0x8 | 0x10 | 0x20);
  vresourceSetInteger(dict, N("Justification"), 4);
  ruler = vtextRulerLoad(dict);
  // These two are LeftIndent and Wrap. The other measures are in the dictionary but not flagged,
  // and justification 4 adds no attribute.
  EXPECT_EQ(ruler->attributes.count, 2);
  EXPECT_EQ(integer("LeftIndent"), vfixedFromInt(8));
  EXPECT_EQ(vtextRulerGetBoolean(ruler, N("Wrap")), 0);
  EXPECT_EQ(vtextRulerGetJustification(ruler), -1);
  EXPECT_TRUE(ruler->flags & vtextStyleQUIET);
  destroy(ruler);
}

TEST_F(StoredTest, DamagedDictionariesAreRefusedAndLeaveNothing) {
  enum Load { kStyle, kRuler };
  // Each damage function starts from an empty dictionary and builds one that is sound but for the
  // point its name gives, so the exception can be put down to that point.
  struct Row {
    const char *name;
    Load load;
    void (*damage)(vresource dict);
    const vexClass *raises;  // null: any exception but Arg/Range
  };
  const Row rows[] = {
      // Objects of another class, whole or as the "Graphic".
      {"a ruler as a style", kStyle,
       [](vresource d) {
         vresourceSetTag(d, N("Class"), N("vtextRuler"));
         // With its attributes in place the dictionary would load as a ruler, so the class is the
         // only reason to refuse it.
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
       },
       &vexArgClass},
      {"a style as a ruler", kRuler,
       [](vresource d) {
         vresourceSetTag(d, N("Class"), N("vtextStyle"));
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
       },
       &vexArgClass},
      {"a graphic styled", kStyle,
       [](vresource d) { vresourceSetTag(storedGraphic(d, 10, 10, 0), N("Class"), N("vtextStyle")); },
       &vexArgClass},
      {"a graphic ruled", kStyle,
       [](vresource d) {
         vresource g = storedGraphic(d, 10, 10, 0);
         // Replaces the graphic's own tag. The attributes added next make the nested dictionary a
         // well-formed ruler, so again only the class is wrong.
         vresourceSetTag(g, N("Class"), N("vtextRuler"));
         vresourceCreate(g, N("Attributes"), vresDICTIONARY);
       },
       &vexArgClass},
      // A graphic's box out of bounds.
      {"width 32768", kStyle, [](vresource d) { storedGraphic(d, 32768, 10, 0); }, &vexArgRangeClass},
      {"width -1", kStyle, [](vresource d) { storedGraphic(d, -1, 10, 0); }, &vexArgRangeClass},
      {"height 32768", kStyle, [](vresource d) { storedGraphic(d, 10, 32768, 0); }, &vexArgRangeClass},
      {"height -1", kStyle, [](vresource d) { storedGraphic(d, 10, -1, 0); }, &vexArgRangeClass},
      {"descent 32768", kStyle, [](vresource d) { storedGraphic(d, 10, 10, 32768); }, &vexArgRangeClass},
      {"descent -32769", kStyle, [](vresource d) { storedGraphic(d, 10, 10, -32769); }, &vexArgRangeClass},
      {"graphic without width", kStyle, [](vresource d) { vresourceRemove(storedGraphic(d, 1, 1, 0), N("Width")); },
       nullptr},
      // A graphic loaded, then an unregistered name after it: the graphic
      // goes again.
      {"unregistered after a graphic", kStyle,
       [](vresource d) {
         storedGraphic(d, 10, 10, 0);
         vresourceSetInteger(vresourceGet(d, N("Attributes")), N("Zoom"), 3);
       },
       &vtextAttributeNotRegisteredClass},
      {"a ruler's name in a style", kStyle,
       [](vresource d) { vresourceSetInteger(vresourceCreate(d, N("Attributes"), vresDICTIONARY), N("TabWidth"), 3); },
       &vtextAttributeNotRegisteredClass},
      {"older style Name", kStyle,
       [](vresource d) {
         // Without "Attribute" an older style sets its font and nothing else, so the entry is
         // stored here, with no bits set.
         vresourceSetInteger(d, N("Attribute"), 0);
         vresourceSetTag(d, N("Name"), N("Heading"));
       },
       &vtextAttributeNotRegisteredClass},
      {"older ruler Name", kRuler,
       [](vresource d) {
         // Supplies all the measures an older ruler needs, so that their absence, which the next
         // row tests, cannot be what raises here.
         for (const char *n : {"Ascent", "Descent", "Justification"}) vresourceSetInteger(d, N(n), 0);
         for (const char *n : {"FirstLineIndent", "LeftIndent", "RightIndent", "DefaultTabWidth"})
           vresourceSetFixed(d, N(n), 0);
         vresourceSetTag(d, N("Name"), N("Body"));
       },
       &vtextAttributeNotRegisteredClass},
      {"older ruler without its measures", kRuler, [](vresource d) { vresourceSetInteger(d, N("Ascent"), 1); },
       nullptr},
      // Tab stops that are not an array, not stops, or too many.
      {"tabs not an array", kRuler,
       [](vresource d) {
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
         // The right name holding a plain dictionary where an array is expected.
         vresourceCreate(d, N("Tabs"), vresDICTIONARY);
       },
       &vexArgClass},
      {"a stop without a type", kRuler,
       [](vresource d) {
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
         vresource tabs = vresourceCreateArray(d, N("Tabs"), vresDICTIONARY, 1);
         // The stop has its position but no "TabType".
         vresourceSetFixed(vresourceCreateArrayElement(tabs, 0, vresDICTIONARY), N("TabStop"), 0);
       },
       nullptr},
      {"65531 stops", kRuler,
       [](vresource d) {
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
         // One above the accepted count. The elements are not dictionaries either, so the expected
         // range error also shows that the count is checked before any element is read.
         vresourceCreateArray(d, N("Tabs"), vresINTEGER, 65531);
       },
       &vexArgRangeClass},
      {"65530 stops are read", kRuler,
       [](vresource d) {
         vresourceCreate(d, N("Attributes"), vresDICTIONARY);
         // The largest accepted count. The load still fails, as the elements are not stops, but
         // the error must not be the range error that a refused count gives.
         vresourceCreateArray(d, N("Tabs"), vresINTEGER, 65530);
       },
       nullptr},
  };
  for (const Row &row : rows) {
    vresource dict = scratch.dict(row.name);
    row.damage(dict);
    void *loaded = nullptr;
    // The variable is assigned only if the load returns, so it stays null when the load raises.
    const vexClass *got = raised([&] {
      loaded = row.load == kStyle ? static_cast<void *>(vtextStyleLoad(dict)) : vtextRulerLoad(dict);
    });
    EXPECT_EQ(loaded, nullptr) << row.name;
    if (row.raises) {
      EXPECT_EQ(got, row.raises) << row.name << ": " << (got ? got->name : "nothing");
    } else {
      EXPECT_NE(got, nullptr) << row.name;
      // Separates a failure on the contents from a refusal of the count. It matters for the 65530
      // row.
      EXPECT_NE(got, &vexArgRangeClass) << row.name;
    }
  }
  // The sanitizer's leak check at exit sees anything a refused load left.
}

// Each allocation of loading a graphic style and a ruler with stops, and of
// copying a text with styles, rulers and a graphic, failing in turn: Memory
// is raised, the source is untouched, and nothing made is left (the
// sanitizer's leak check at exit sees it otherwise).
TEST_F(StoredTest, FailedAllocationsLeaveNothingBehind) {
  vtext *text = make("one\ntwo\nthree\n");
  vtextStyle *bold = newStyle();
  // Style, ruler and graphic are all flagged as owned and then given to the text, and the test
  // does not destroy them itself.
  bold->flags |= vtextStyleOWNED;
  vtextAttributesSetBoolean(&bold->object, N("Bold"), 1);
  vtextAddStyle(text, bold);
  vtextApplyStyleToRange(text, 1, 9, bold);
  vtextRuler *ruler = newRuler();
  ruler->flags |= vtextStyleOWNED;
  int type = 1;
  vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(30), vtextTAB_ADD, &type);
  vtextAddRuler(text, ruler);
  vtextApplyRuler(text, ruler, 2, 3);
  vtextSelection *selection = vtextCreateSelection(text);
  // Position 5 lies inside the bold range, so the copied text has a graphic amid styled characters
  // and not only plain runs.
  vtextSetSelectionRange(text, selection, 5, 5);
  vtextGraphic *graphic = reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
  graphic->flags |= vtextGraphicOWNED;
  vtextInsertGraphic(text, selection, graphic);
  vtextDestroySelection(text, selection);
  // Both stores and the two snapshots are made before any fault is set, so the refused allocations
  // fall in the loads and the clone alone.
  vresource styleDict = scratch.dict("style"), rulerDict = scratch.dict("ruler");
  vobjectStore(&graphic->style->object, styleDict);
  vobjectStore(&ruler->object, rulerDict);
  const std::string before = contents(text);
  const std::vector<std::string> runsBefore = runRanges(text);

  // Each body destroys what it made. When the load or clone raises, there is no result to destroy,
  // so anything already made has to be released by the code that raised.
  const std::function<void()> bodies[] = {
      [&] { destroy(vtextStyleLoad(styleDict)); },
      [&] { destroy(vtextRulerLoad(rulerDict)); },
      [&] { destroy(vobjectClone(&text->object)); },
  };
  for (const auto &body : bodies) {
    bool failedOne = true;
    // Lets this many allocations through and refuses the next one. A body with 12 allocations
    // would fail for 0 to 11 and complete at 12, which ends the loop; 400 only bounds it.
    for (int skip = 0; failedOne && skip < 400; ++skip) {
      platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
      const vexClass *got = raised(body);
      // A fault that is still pending was not reached, so the body ran to its end with every
      // allocation granted.
      failedOne = !platformTestFaultPending("HeapAlloc");
      // Cleared before the checks so that a pending fault cannot strike an allocation outside the
      // body.
      platformTestClearFaults();
      if (failedOne) {
        EXPECT_NE(got, nullptr) << "allocation " << skip;
      } else {
        EXPECT_EQ(got, nullptr) << "allocation " << skip;
      }
    }
    // Fails if the bound ended the loop instead of a complete run, since some allocations would
    // then be untested.
    EXPECT_FALSE(failedOne) << "more allocations than the test tries";
  }
  // Checked once after all rounds, so it covers every failed and completed clone of this text
  // together.
  EXPECT_EQ(contents(text), before);
  EXPECT_EQ(runRanges(text), runsBefore);
}

}  // namespace
}  // namespace texttest
