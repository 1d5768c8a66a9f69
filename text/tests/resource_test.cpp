// The stored form of a text: characters as "Text" or "TextData" on both
// sides of 256 and with a zero inside, styles, rulers, defaults and runs
// stored and loaded back, the older "StyleChanges" and "RulerChanges"
// read (ruler lines against the loaded lines, widened to paragraphs), and
// damaged dictionaries refused with the entry named and nothing left behind.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "text/tests/text_shown.h"
#include "text/tests/text_test.h"
#include "window/font/vfont.h"
#include "window/tests/support/window_test.h"

namespace texttest {
namespace {

using wintest::N;
using wintest::Scratch;

// A text class whose lines also break after every 10 characters, so that a
// paragraph spans several lines.
vtextLayoutEntry *shortLines(vtext *text, void *unused, const char *characters, int32_t *count, int32_t position,
                             int continuation) {
  // The count is both input and output: it arrives as the number of characters offered and is cut
  // before the inherited layout sees it. A paragraph of 25 letters and a line end is therefore
  // laid out as lines of 10, 10 and 6 characters, while shorter lines pass through unchanged.
  if (*count > 10) *count = 10;
  // The slot is read from the base class, not from the class of the text. For a text of the
  // derived class that slot holds this very function, and the call would never end.
  return vclassGetSlot(vtextGetClass(), vtextSLOT_LAYOUT_LINE)(text, unused, characters, count, position,
                                                               continuation);
}
vclass *shortLineClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextGetClass, 0, 0, "texttestShortLines",
                         vclassSlot(vtextSLOT_LAYOUT_LINE, shortLines));
}

// Tests get their dictionaries in two ways. Either a live text is stored, as in roundTrip, or bare
// writes the least a load needs and the set functions add entries by hand, which allows older
// forms and damaged values that a store would not produce. Both ways end in a load, and the result
// is compared through strings such as those of indexedRuns.
class ResourceTest : public TextTest {
 protected:
  static bool has(vresource dict, const char *tag) {
    vresource ignored;
    return vresourceTestGet(dict, N(tag), &ignored);
  }
  // Stores the text into a new dictionary and loads a text back from it.
  vtext *roundTrip(vtext *text, vresource *stored = nullptr) {
    // The counter gives each call a dictionary of its own name, so no entry of an earlier store
    // can be mistaken for one of this store. Tests that want a dictionary reused make it
    // themselves.
    vresource dict = scratch.dict(("t" + std::to_string(count++)).c_str());
    vobjectStore(&text->object, dict);
    if (stored) *stored = dict;
    return load(dict);
  }
  vtext *load(vresource dict) {
    vtext *loaded = reinterpret_cast<vtext *>(vobjectLoadNew(dict));
    // If the load raises, this line is not reached and made keeps no null entry. Cases that expect
    // a refusal call vobjectLoadNew directly instead, so that they can look at the pointer
    // afterwards.
    made.push_back(loaded);
    return loaded;
  }
  // A dictionary of a text of that class with "Mode" and "View".
  vresource bare(const char *cls = "vtext") {
    vresource dict = scratch.dict(("d" + std::to_string(count++)).c_str());
    vresourceSetTag(dict, N("Class"), N(cls));
    vresourceSetInteger(dict, N("Mode"), 0);
    vresourceSetInteger(dict, N("View"), 0);
    return dict;
  }
  static void setStrings(vresource dict, const std::vector<std::string> &strings) {
    // Each string stands for one stored chunk. Lengths are passed explicitly, so zeros inside a
    // string and empty strings are written as they are, and an empty vector gives an array of no
    // elements.
    vresource array = vresourceCreateArray(dict, N("TextData"), vresSTRING, static_cast<uint32_t>(strings.size()));
    for (uint32_t i = 0; i < strings.size(); ++i)
      vresourceSetElementString(array, i, strings[i].data(), static_cast<uint32_t>(strings[i].size()));
  }
  static void setIntegers(vresource dict, const char *tag, const std::vector<int32_t> &values) {
    vresource array = vresourceCreateArray(dict, N(tag), vresINTEGER, static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i) vresourceSetElementInteger(array, i, values[i]);
  }
  // "n" stored styles (or rulers), the first bold (the first with a left
  // indent).
  static void setTable(vresource dict, const char *tag, int n) {
    // Element 0 is bold and the later ones are explicitly not bold. Rulers get left indents of 10,
    // 20 and so on, so two entries of one table never compare equal and a wrong index can be
    // noticed.
    vresource array = vresourceCreateArray(dict, N(tag), vresDICTIONARY, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
      vresource element = vresourceCreateArrayElement(array, static_cast<uint32_t>(i), vresDICTIONARY);
      vresource attributes = vresourceCreate(element, N("Attributes"), vresDICTIONARY);
      if (std::string(tag) == "Styles")
        vresourceSetBoolean(attributes, N("Bold"), i == 0);
      else
        vresourceSetFixed(attributes, N("LeftIndent"), vfixedFromInt(10 * (i + 1)));
    }
  }
  static vtextStyle *newStyle(bool bold) {
    auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    // The flag is set before the style is handed to a text. Tests never destroy styles made here
    // themselves, whereas styles and rulers without the flag have to be destroyed by the test that
    // made them, after the texts using them.
    style->flags |= vtextStyleOWNED;
    vtextAttributesSetBoolean(&style->object, N("Bold"), bold ? 1 : 0);
    return style;
  }
  static vtextRuler *newRuler(int indent) {
    auto *ruler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
    ruler->flags |= vtextStyleOWNED;
    // A plain number travels in the last argument with the pointer argument null. Attributes that
    // hold an object, such as "Font" below, use the pointer argument and leave the number 0.
    vtextSetAttribute(&ruler->object, N("LeftIndent"), nullptr, static_cast<vword>(vfixedFromInt(indent)));
    return ruler;
  }
  // The runs with the table index of their style or ruler: "[s,e)#i".
  static std::vector<std::string> indexedRuns(vtext *text, bool rulers = false) {
    std::vector<std::string> out;
    vtextRun **runs = rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text);
    for (vtextRun **r = runs; *r; ++r) {
      // Rulers are read through the style type too, so both types must keep their text and index
      // members at the same places.
      const auto *style = static_cast<const vtextStyle *>((*r)->data);
      // The index counts only when the style belongs to this text's own table. A run with null
      // data, or one pointing at a style of no table or of another text, shows as -1, because its
      // index would say nothing about this text.
      out.push_back("[" + std::to_string(vtextGetTagStart(&(*r)->tag)) + "," +
                    std::to_string(vtextGetTagEnd(&(*r)->tag)) + ")#" +
                    std::to_string(style && style->text == text ? style->index : -1));
    }
    // The caller owns the array, which ends with a null pointer, but not the runs it points at.
    // Only the array is freed here.
    vmemFree(runs);
    return out;
  }
  Scratch scratch;
  int count = 0;
};

TEST_F(ResourceTest, CharactersGoIntoTextOrTextDataAndComeBack) {
  struct Row {
    const char *name;
    std::string characters;
    bool asText;
  };
  // Two things decide the form: the length, with 256 still going into "Text", and the presence of
  // a zero. The row of 255 characters and a zero has a length that would fit "Text", so there the
  // zero alone forces "TextData". The explicit length 5 is needed because a string built from the
  // bare literal would end at its zero.
  const Row rows[] = {
      {"empty", "", true},
      {"one line", "abc\n", true},
      {"256 characters", lines(256), true},
      {"257 characters", lines(257), false},
      {"a zero inside a short text", std::string("ab\0cd", 5), false},
      {"a zero at the end of 256", lines(255) + std::string(1, '\0'), false},
      {"20,000 characters", lines(20000), false},
  };
  for (const Row &row : rows) {
    vtext *text = make(row.characters);
    vresource dict;
    vtext *loaded = roundTrip(text, &dict);
    EXPECT_EQ(has(dict, "Text"), row.asText) << row.name;
    EXPECT_EQ(has(dict, "TextData"), !row.asText) << row.name;
    EXPECT_EQ(contents(loaded), row.characters) << row.name;
    EXPECT_EQ(loaded->lineCount, text->lineCount) << row.name;
    // "TextData" keeps the chunks as they stood.
    if (!row.asText) {
      // Chunks are compared only for "TextData", which holds one string per chunk. "Text" is a
      // single string, so the division into chunks is lost there, as the next test shows.
      EXPECT_EQ(chunkLengths(loaded), chunkLengths(text)) << row.name;
    }
  }
}

TEST_F(ResourceTest, AShortTextOfSeveralChunksIsStoredWhole) {
  vresource dict = bare();
  // The empty string makes no chunk, so four strings load as three chunks of 4, 4 and 5
  // characters. Their sum, 13, is small enough for "Text", and the second load finds one string
  // and makes one chunk of 13.
  setStrings(dict, {"one\n", "", "two\n", "three"});
  vtext *text = load(dict);
  EXPECT_EQ(chunkLengths(text), (std::vector<int32_t>{4, 4, 5}));
  vresource stored;
  vtext *again = roundTrip(text, &stored);
  EXPECT_TRUE(has(stored, "Text"));
  EXPECT_EQ(contents(again), "one\ntwo\nthree");
  EXPECT_EQ(chunkLengths(again), std::vector<int32_t>{13});
}

TEST_F(ResourceTest, EmptyTextDataStillGivesOneChunk) {
  vresource dict = bare();
  setStrings(dict, {});
  vtext *text = load(dict);
  // Even without a single stored string the loaded text has a chunk to hold positions and one
  // empty line, the same shape as an empty text.
  EXPECT_EQ(chunkLengths(text), std::vector<int32_t>{0});
  EXPECT_EQ(text->lineCount, 1);
}

TEST_F(ResourceTest, ModeViewStylesRulersDefaultsAndRunsComeBack) {
  vtext *text = make("alpha beta\ngamma\ndelta\n");
  vtextStyle *bold = newStyle(true), *plain = newStyle(false);
  vtextAddStyle(text, bold);
  // The order of adding fixes the table indexes: bold is 0 and plain is 1. The runs are applied
  // the other way round, so an index taken from the order of the runs instead of the table would
  // show up in the comparison.
  vtextAddStyle(text, plain);
  vtextRuler *ruler = newRuler(20);
  vtextAddRuler(text, ruler);
  vtextApplyStyleToRange(text, 6, 10, plain);
  vtextApplyStyleToRange(text, 0, 5, bold);
  vtextApplyRuler(text, ruler, 2, 3);
  text->mode = vtextMODE_AUTO_INDENT;
  vtextSetView(text, 1);

  struct Row {
    const char *name;
    std::function<void()> setDefaults;
    const char *defaultStyleType;  // "integer", "dictionary" or "absent"
  };
  // The rows work on one text and each default replaces the one before, so the row without
  // defaults has to come first. A default found in the table is stored as its index, while one
  // outside the table needs its attributes written out as a dictionary.
  const Row rows[] = {
      {"no defaults", [] {}, "absent"},
      {"a default from the table", [&] { vtextSetDefaultStyle(text, plain); }, "integer"},
      {"a stand-alone default", [&] { vtextSetDefaultStyle(text, newStyle(true)); }, "dictionary"},
  };
  for (const Row &row : rows) {
    row.setDefaults();
    vresource dict;
    vtext *loaded = roundTrip(text, &dict);
    // The entry's type is asked for only once the entry is known to exist, and whatever is neither
    // absent nor an integer counts as a dictionary.
    const std::string type = !has(dict, "DefaultStyle")                                      ? "absent"
                             : vresourceGetType(dict, N("DefaultStyle")) == vresINTEGER ? "integer"
                                                                                          : "dictionary";
    EXPECT_EQ(type, row.defaultStyleType) << row.name;
    EXPECT_EQ(loaded->mode, vtextMODE_AUTO_INDENT) << row.name;
    EXPECT_EQ(loaded->view, 1) << row.name;
    EXPECT_EQ(contents(loaded), contents(text)) << row.name;
    EXPECT_EQ(indexedRuns(loaded), indexedRuns(text)) << row.name;
    EXPECT_EQ(indexedRuns(loaded, true), indexedRuns(text, true)) << row.name;
    ASSERT_EQ(loaded->styleRuler->styleCount, 2) << row.name;
    EXPECT_TRUE(vtextStyleEqual(loaded->styleRuler->styles[0], bold)) << row.name;
    EXPECT_TRUE(vtextRulerEqual(loaded->styleRuler->rulers[0], ruler)) << row.name;
    if (text->defaultStyle) {
      ASSERT_NE(loaded->defaultStyle, nullptr) << row.name;
      EXPECT_TRUE(vtextStyleEqual(loaded->defaultStyle, text->defaultStyle)) << row.name;
      // A style's text member tells whether it sits in that text's table. Equal attributes are not
      // enough here: a default from the table must come back as the table's own style, and a
      // stand-alone one must stay outside it.
      EXPECT_EQ(loaded->defaultStyle->text == loaded, text->defaultStyle->text == text) << row.name;
    } else {
      EXPECT_EQ(loaded->defaultStyle, nullptr) << row.name;
    }
  }
}

// A default set to none leaves its runs on the module's default; a default
// set after that takes them over, so that they store as the default they
// lay out with and load back the same.
TEST_F(ResourceTest, RunsLeftOnTheModuleDefaultTakeTheNextDefault) {
  for (bool rulers : {false, true}) {
    vtext *text = make("abc\ndef\n");
    // Styles and rulers go through the same checks below, so both are kept as untyped pointers,
    // which is also how a run holds its data.
    void *first, *second;
    if (rulers) {
      vtextRuler *a = newRuler(4), *b = newRuler(8);
      vtextAddRuler(text, a);
      vtextAddRuler(text, b);
      vtextSetDefaultRuler(text, a);
      vtextApplyRuler(text, a, 1, 1);
      // The order matters. The run is applied while its style or ruler is the default, so clearing
      // the default moves the run to the module's default, and setting the second one must then
      // carry the run along. Without the step through null, the case named by this test would not
      // arise.
      vtextSetDefaultRuler(text, nullptr);
      vtextSetDefaultRuler(text, b);
      first = a, second = b;
    } else {
      vtextStyle *a = newStyle(false), *b = newStyle(true);
      vtextAddStyle(text, a);
      vtextAddStyle(text, b);
      vtextSetDefaultStyle(text, a);
      vtextApplyStyleToRange(text, 0, 2, a);
      vtextSetDefaultStyle(text, nullptr);
      vtextSetDefaultStyle(text, b);
      first = a, second = b;
    }
    // The guard frees the array of runs at the end of each pass, also when the ASSERT below leaves
    // the test early.
    vmemGuard<vtextRun *> runs(rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text));
    ASSERT_NE(runs.get()[0], nullptr) << rulers;
    EXPECT_EQ(runs.get()[0]->data, second) << rulers << " not " << (runs.get()[0]->data == first ? "the first" : "the module's");
    vtext *loaded = roundTrip(text);
    EXPECT_EQ(indexedRuns(loaded, rulers), indexedRuns(text, rulers)) << rulers;
  }
}

// What a text shows comes back from a store and load, and a copy shows it
// too: the styles and rulers in force over every stretch and the laid-out
// lines, whatever the runs point at: a style or ruler in no table (used by
// reference), the module's default beside a default of the text's, a
// default from another text's table, a null value that hides what an
// older run gives.
TEST_F(ResourceTest, WhatATextShowsComesBack) {
  vtext *other = make("other");
  vtextStyle *elsewhere = newStyle(true);
  vtextAddStyle(other, elsewhere);
  vfont *large = vfontFind(vscribeLiteral("size:14"));
  // Free styles and rulers the rows use by reference, destroyed at the end.
  std::vector<vobject *> free;
  // These styles lack the owned flag, so the texts only refer to them. They are collected in free
  // and must outlive every text that has a run pointing at them.
  auto freeStyle = [&](const char *boolean) {
    auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    vtextAttributesSetBoolean(&style->object, N(boolean), 1);
    free.push_back(&style->object);
    return style;
  };
  struct Row {
    const char *name;
    std::function<void(vtext *)> build;
  };
  const Row rows[] = {
      {"a style in no table", [&](vtext *text) { vtextApplyStyleToRange(text, 0, 5, freeStyle("Bold")); }},
      {"one style in no table on two runs",
       [&](vtext *text) {
         // The overlap gives five stretches: italic over 0 to 2, both over 2 to 3, underline alone
         // over 3 to 11, both over 11 to 12, and italic over 12 to 14. The italic style is one
         // object behind two runs, so storing it has to serve both.
         vtextStyle *style = freeStyle("Italic");
         vtextApplyStyleToRange(text, 0, 3, style);
         vtextApplyStyleToRange(text, 11, 14, style);
         vtextApplyStyleToRange(text, 2, 12, freeStyle("Underline"));
       }},
      {"a ruler in no table",
       [&](vtext *text) {
         vtextRuler *ruler = newRuler(30);
         // newRuler marks its ruler as owned. The mark is taken off again because this ruler is
         // destroyed by hand through free, and two owners would destroy it twice.
         ruler->flags &= ~vtextStyleOWNED;
         free.push_back(&ruler->object);
         vtextApplyRulerToLines(text, 2, 2, ruler);
       }},
      {"the module's default beside the text's",
       [&](vtext *text) {
         vtextSetDefaultStyle(text, newStyle(true));
         vtextApplyStyleToRange(text, 6, 10, vtextGetModuleDefaultStyle());
         vtextSetDefaultRuler(text, newRuler(12));
         vtextApplyRulerToLines(text, 3, 3, vtextGetModuleDefaultRuler());
       }},
      {"a default from another text's table", [&](vtext *text) { vtextSetDefaultStyle(text, elsewhere); }},
      {"a null Font over an older Font",
       [&](vtext *text) {
         vtextStyle *sized = newStyle(false), *unsized = newStyle(false);
         vtextSetAttribute(&sized->object, N("Font"), large, 0);
         vtextSetAttribute(&unsized->object, N("Font"), nullptr, 0);
         vtextAddStyle(text, sized);
         vtextAddStyle(text, unsized);
         // The younger run covers 3 to 8 inside the older one over 0 to 10. Its null "Font" is a
         // value in its own right: if storing dropped it as absent, the large font would show
         // through in the middle.
         vtextApplyStyleToRange(text, 0, 10, sized);
         vtextApplyStyleToRange(text, 3, 8, unsized);
       }},
      {"the module's default ruler copied as the text's",
       [&](vtext *text) {
         vtextRuler *centred = newRuler(0), *copied = vtextRulerCopy(vtextGetModuleDefaultRuler());
         vtextRulerSetJustification(centred, 2);
         vtextAddRuler(text, centred);
         vtextApplyRulerToLines(text, 1, 3, centred);
         copied->flags |= vtextStyleOWNED;
         vtextAddRuler(text, copied);
         vtextApplyRulerToLines(text, 2, 2, copied);  // its null "Justification" hides "Center"
         vtextSetDefaultRuler(text, vtextRulerCopy(vtextGetModuleDefaultRuler()));
         text->defaultRuler->flags |= vtextStyleOWNED;
       }},
  };
  for (const Row &row : rows) {
    vtext *text = make("alpha beta\ngamma\ndelta\n");
    row.build(text);
    // The shown state is taken before storing, and its three parts are compared separately so that
    // a failure tells whether styles, rulers or laid-out lines differ.
    const textshown::Shown before = textshown::shown(text);
    vtext *loaded = roundTrip(text);
    const textshown::Shown after = textshown::shown(loaded);
    EXPECT_EQ(after.styles, before.styles) << row.name;
    EXPECT_EQ(after.rulers, before.rulers) << row.name;
    EXPECT_EQ(after.lines, before.lines) << row.name;
    // And once more: the loaded text stores what it loaded.
    const textshown::Shown again = textshown::shown(roundTrip(loaded));
    EXPECT_TRUE(again == before) << row.name;
    // A copy shows it too.
    vtext *copy = reinterpret_cast<vtext *>(vobjectClone(&text->object));
    made.push_back(copy);
    const textshown::Shown copied = textshown::shown(copy);
    EXPECT_EQ(copied.styles, before.styles) << row.name;
    EXPECT_EQ(copied.rulers, before.rulers) << row.name;
    EXPECT_EQ(copied.lines, before.lines) << row.name;
  }
  // The order of this clean-up matters. Defaults are dropped from every text first, since one
  // text's default may live in another text's table. Then the texts go, newest first, and the free
  // styles and rulers last, when no run refers to them any more.
  for (vtext *text : made) {
    vtextSetDefaultStyle(text, nullptr);
    vtextSetDefaultRuler(text, nullptr);
  }
  // The loop runs over a copy because it erases from made as it goes; erasing from the list being
  // walked would invalidate the iterators. The text named other stays in made, with the style its
  // table holds.
  for (vtext *text : std::vector<vtext *>(made.rbegin(), made.rend())) {
    if (text == other) continue;
    vtextDestroy(text);
    made.erase(std::find(made.begin(), made.end(), text));
  }
  for (vobject *object : free) vinstanceDestroy(&object->instance);
}

TEST_F(ResourceTest, StoringReplacesWhatAnEarlierStoreLeft) {
  vtext *styled = make("abc");
  vtextStyle *bold = newStyle(true);
  vtextAddStyle(styled, bold);
  vtextApplyStyleToRange(styled, 0, 2, bold);
  vtextAddRuler(styled, newRuler(5));
  vtextSetDefaultStyle(styled, bold);
  vresource dict = scratch.dict("again");
  vobjectStore(&styled->object, dict);
  // These two arrays are written by hand to stand for a dictionary left in the older form. A load
  // prefers "StyleChanges" to "Style Tags", so a leftover one would override the runs of the new
  // store.
  vresourceCreateArray(dict, N("StyleChanges"), vresDICTIONARY, 0);
  vresourceCreateArray(dict, N("RulerChanges"), vresDICTIONARY, 0);
  // Checks that the first store really wrote these entries. Otherwise their absence after the
  // second store would prove nothing.
  for (const char *tag : {"Styles", "Rulers", "Style Tags", "DefaultStyle"}) EXPECT_TRUE(has(dict, tag)) << tag;
  vobjectStore(&make("plain")->object, dict);
  for (const char *tag : {"Styles", "Rulers", "Style Tags", "Ruler Tags", "DefaultStyle", "DefaultRuler",
                          "StyleChanges", "RulerChanges", "TextData"})
    EXPECT_FALSE(has(dict, tag)) << tag;
  EXPECT_EQ(contents(load(dict)), "plain");
}

TEST_F(ResourceTest, EveryFormOfStoredRunsLoadsTheSameRuns) {
  // Both table indexes, an overlap, an empty run and the index -1 for no table entry appear here,
  // so each stored form has to carry all of them. The first form ends with a lone 7, an incomplete
  // triple that adds no run.
  const std::vector<std::string> expected = {"[0,3)#0", "[2,6)#1", "[5,5)#-1"};
  const std::function<void(vresource)> forms[] = {
      [&](vresource d) { setIntegers(d, "Style Tags", {0, 3, 0, 2, 6, 1, 5, 5, -1, 7}); },
      [&](vresource d) {
        vresource array = vresourceCreateArray(d, N("Style Tags"), vresDICTIONARY, 3);
        const int32_t runs[3][3] = {{0, 3, 0}, {2, 6, 1}, {5, 5, -1}};
        for (uint32_t i = 0; i < 3; ++i) {
          vresource element = vresourceCreateArrayElement(array, i, vresDICTIONARY);
          vresourceSetInteger(element, N("Start"), runs[i][0]);
          vresourceSetInteger(element, N("End"), runs[i][1]);
          vresourceSetInteger(element, N("StyleIndex"), runs[i][2]);
        }
      },
      // The older pairs; a trailing odd element is ignored.
      [&](vresource d) {
        vresource array = vresourceCreateArray(d, N("StyleChanges"), vresDICTIONARY, 7);
        const int32_t runs[3][3] = {{0, 3, 0}, {2, 6, 1}, {5, 5, -1}};
        for (uint32_t i = 0; i < 7; ++i) {
          vresource element = vresourceCreateArrayElement(array, i, vresDICTIONARY);
          // Two neighbouring elements make one run: elements 2 and 3 give positions 2 and 6, both
          // with index 1. The division picks the run and the remainder picks start or end. The
          // seventh element has no partner.
          vresourceSetInteger(element, N("StylePosition"), i < 6 ? runs[i / 2][i % 2] : 0);
          vresourceSetInteger(element, N("StyleIndex"), i < 6 ? runs[i / 2][2] : 0);
        }
        // Style Tags beside them are not read.
        setIntegers(d, "Style Tags", {0, 1, 0});
      },
  };
  for (const auto &form : forms) {
    vresource dict = bare();
    vresourceSetString(dict, N("Text"), "abcdefgh", 8);
    setTable(dict, "Styles", 2);
    form(dict);
    vtext *text = load(dict);
    // Empty runs are applied as pending styles and kept where they are.
    std::vector<std::string> runs = indexedRuns(text);
    EXPECT_EQ(runs, expected);
  }
}

// "RulerChanges" name lines: they are read against the lines of all the
// loaded chunks, and each pair is widened to whole paragraphs.
TEST_F(ResourceTest, RulerChangesAreReadAgainstTheLoadedLines) {
  struct Row {
    const char *name;
    const char *cls;
    std::vector<std::string> strings;
    int32_t first, last;
    const char *run;
  };
  const Row rows[] = {
      // Three chunks of three lines: line 5 is the second line of the
      // second chunk.
      {"a line of a later chunk", "vtext", {"a\nbb\nccc\n", "dddd\neeeee\nf\n", "g\nh\ni"}, 5, 5, "[14,19)#0"},
      {"lines of two chunks", "vtext", {"a\nbb\nccc\n", "dddd\neeeee\nf\n", "g\nh\ni"}, 3, 7, "[5,23)#0"},
      // Lines of 10 characters: line 3 continues the paragraph that starts
      // on line 2.
      {"a continued paragraph", "texttestShortLines", {"abc\n0123456789012345678901234\nxyz\nlast"}, 3, 5,
       "[4,33)#0"},
  };
  for (const Row &row : rows) {
    // A dictionary gives its class only by name, so the class has to be built before the load
    // looks for it. Repeating the call in each row costs nothing, since the class is built once.
    shortLineClass();
    vresource dict = bare(row.cls);
    setStrings(dict, row.strings);
    setTable(dict, "Rulers", 1);
    vresource array = vresourceCreateArray(dict, N("RulerChanges"), vresDICTIONARY, 2);
    vresource first = vresourceCreateArrayElement(array, 0, vresDICTIONARY);
    vresourceSetInteger(first, N("RulerIndex"), 0);
    vresourceSetInteger(first, N("RulerLines"), row.first);
    // Only the first element of a pair carries the index; the second one adds just the last line.
    vresourceSetInteger(vresourceCreateArrayElement(array, 1, vresDICTIONARY), N("RulerLines"), row.last);
    vtext *text = load(dict);
    EXPECT_EQ(indexedRuns(text, true), std::vector<std::string>{row.run}) << row.name;
  }
}

// Each bound of the loader on both sides: the inside value loads, the
// outside one raises its class with the entry named, and the refused load
// leaves nothing (the sanitizer's leak check at exit sees it otherwise).
TEST_F(ResourceTest, DamagedDictionariesAreRefusedNamingTheEntry) {
  // With a limit of 20 the boundary can be tested with short literals. The text of the other rows
  // has 14 characters and stays below it, so the limit cannot be what refuses them.
  _vtextSetLengthLimitForTests(20);
  struct Row {
    const char *name;
    std::function<void(vresource)> fill;
    const vexClass *raises;  // null: loads
    const char *entry;
  };
  auto text = [](vresource d) { vresourceSetString(d, N("Text"), "one\ntwo\nthree\n", 14); };  // 4 lines
  auto styled = [=](vresource d) {
    text(d);
    setTable(d, "Styles", 2);
    setTable(d, "Rulers", 2);
  };
  auto tags = [=](const char *tag, std::vector<int32_t> values) {
    // Everything is captured by value, because the returned function runs long after the
    // parameters of this call are gone.
    return [=](vresource d) {
      styled(d);
      setIntegers(d, tag, values);
    };
  };
  auto changes = [=](const char *tag, const char *index, const char *position, int32_t i, int32_t a, int32_t b) {
    return [=](vresource d) {
      styled(d);
      vresource array = vresourceCreateArray(d, N(tag), vresDICTIONARY, 2);
      vresource first = vresourceCreateArrayElement(array, 0, vresDICTIONARY);
      vresourceSetInteger(first, N(index), i);
      vresourceSetInteger(first, N(position), a);
      vresourceSetInteger(vresourceCreateArrayElement(array, 1, vresDICTIONARY), N(position), b);
    };
  };
  auto defaultIndex = [=](const char *tag, int32_t index) {
    return [=](vresource d) {
      styled(d);
      vresourceSetInteger(d, N(tag), index);
    };
  };
  // In the row with a partial triple the two left-over values of 99 would be out of range if they
  // were read, so a load without an error shows that they are skipped. Index -1 is accepted as no
  // table entry, and -2 is the first value refused below it.
  const Row rows[] = {
      {"style index 1 of 2", tags("Style Tags", {0, 1, 1}), nullptr, ""},
      {"style index 2 of 2", tags("Style Tags", {0, 1, 2}), &vexArgRangeClass, "Style Tags"},
      {"style index -1", tags("Style Tags", {0, 1, -1}), nullptr, ""},
      {"style index -2", tags("Style Tags", {0, 1, -2}), &vexArgRangeClass, "Style Tags"},
      {"style run from 0", tags("Style Tags", {0, 14, 0}), nullptr, ""},
      {"style run from -1", tags("Style Tags", {-1, 3, 0}), &vexArgRangeClass, "Style Tags"},
      {"style run past the end", tags("Style Tags", {2, 15, 0}), &vexArgRangeClass, "Style Tags"},
      {"style run backwards", tags("Style Tags", {3, 2, 0}), &vexArgRangeClass, "Style Tags"},
      {"an empty style run", tags("Style Tags", {3, 3, 0}), nullptr, ""},
      {"a partial triple", tags("Style Tags", {0, 1, 0, 99, 99}), nullptr, ""},
      {"ruler index 1 of 2", tags("Ruler Tags", {0, 4, 1}), nullptr, ""},
      {"ruler index 2 of 2", tags("Ruler Tags", {0, 4, 2}), &vexArgRangeClass, "Ruler Tags"},
      {"ruler run past the end", tags("Ruler Tags", {0, 15, 0}), &vexArgRangeClass, "Ruler Tags"},
      {"ruler run from -1", tags("Ruler Tags", {-1, 4, 0}), &vexArgRangeClass, "Ruler Tags"},
      {"older style index 2", changes("StyleChanges", "StyleIndex", "StylePosition", 2, 0, 1), &vexArgRangeClass,
       "StyleChanges"},
      {"older style run to the end", changes("StyleChanges", "StyleIndex", "StylePosition", 1, 0, 14), nullptr, ""},
      {"older style run past the end", changes("StyleChanges", "StyleIndex", "StylePosition", 1, 0, 15),
       &vexArgRangeClass, "StyleChanges"},
      {"ruler lines 1 to 4", changes("RulerChanges", "RulerIndex", "RulerLines", 0, 1, 4), nullptr, ""},
      {"ruler line 0", changes("RulerChanges", "RulerIndex", "RulerLines", 0, 0, 2), &vexArgRangeClass,
       "RulerChanges"},
      {"ruler line 5", changes("RulerChanges", "RulerIndex", "RulerLines", 0, 2, 5), &vexArgRangeClass,
       "RulerChanges"},
      {"ruler lines backwards", changes("RulerChanges", "RulerIndex", "RulerLines", 0, 3, 2), &vexArgRangeClass,
       "RulerChanges"},
      {"older ruler index 2", changes("RulerChanges", "RulerIndex", "RulerLines", 2, 1, 1), &vexArgRangeClass,
       "RulerChanges"},
      {"default style 1 of 2", defaultIndex("DefaultStyle", 1), nullptr, ""},
      {"default style 2 of 2", defaultIndex("DefaultStyle", 2), &vexArgRangeClass, "DefaultStyle"},
      {"default ruler 2 of 2", defaultIndex("DefaultRuler", 2), &vexArgRangeClass, "DefaultRuler"},
      {"a default style of another type", [=](vresource d) {
         // The tables are in place, so only the type is wrong: a string is neither an index nor a
         // dictionary.
         styled(d);
         vresourceSetString(d, N("DefaultStyle"), "x", 1);
       },
       &vexArgClass, "DefaultStyle"},
      // The most a text may hold (20 here) on both sides, in one string
      // and over several.
      {"20 characters", [](vresource d) { vresourceSetString(d, N("Text"), "01234567890123456789", 20); }, nullptr,
       ""},
      {"21 characters", [](vresource d) { vresourceSetString(d, N("Text"), "012345678901234567890", 21); },
       &vexModuleLimitClass, "Text"},
      {"20 characters in strings", [](vresource d) { setStrings(d, {"0123456789", "", "0123456789"}); }, nullptr,
       ""},
      {"21 characters in strings", [](vresource d) { setStrings(d, {"0123456789", "0123456789", "0"}); },
       &vexModuleLimitClass, "TextData"},
  };
  for (const Row &row : rows) {
    vresource dict = bare();
    row.fill(dict);
    vtext *loaded = nullptr;
    // The assignment happens only if the load returns, so after an error the pointer keeps its
    // null, which the refused rows check below.
    auto [got, message] = raisedWithMessage([&] { loaded = reinterpret_cast<vtext *>(vobjectLoadNew(dict)); });
    if (loaded) made.push_back(loaded);
    if (!row.raises) {
      EXPECT_EQ(got, nullptr) << row.name << ": " << message;
      continue;
    }
    EXPECT_EQ(loaded, nullptr) << row.name;
    EXPECT_EQ(got, row.raises) << row.name << ": " << (got ? got->name : "nothing");
    // The entry is searched for with its quotation marks, so a message that names "TextData" does
    // not pass for one that names "Text".
    EXPECT_NE(message.find(std::string("\"") + row.entry + "\""), std::string::npos) << row.name << ": " << message;
  }
}

TEST_F(ResourceTest, MissingEntriesRaiseFromTheResourceLayer) {
  const std::function<void(vresource)> damages[] = {
      [](vresource d) { vresourceRemove(d, N("Mode")); },
      [](vresource d) { vresourceRemove(d, N("View")); },
      [](vresource d) { vresourceRemove(d, N("Text")); },
  };
  for (const auto &damage : damages) {
    // The dictionary is complete before the damage, so the one removed entry is the only reason
    // for the load to fail. With "Text" gone there is no "TextData" to take its place either.
    vresource dict = bare();
    vresourceSetString(dict, N("Text"), "abc", 3);
    setTable(dict, "Styles", 1);
    damage(dict);
    vobject *loaded = nullptr;
    EXPECT_NE(raised([&] { loaded = vobjectLoadNew(dict); }), nullptr);
    EXPECT_EQ(loaded, nullptr);
  }
}

// Each allocation of a load failing in turn: Memory is raised and nothing
// made is left behind.
TEST_F(ResourceTest, FailedAllocationsLeaveNothingBehind) {
  vtext *text = make(lines(9000));
  vtextStyle *bold = newStyle(true);
  vtextAddStyle(text, bold);
  vtextApplyStyleToRange(text, 1, 8000, bold);
  vtextRuler *ruler = newRuler(30);
  vtextAddRuler(text, ruler);
  vtextApplyRuler(text, ruler, 2, 3);
  vtextSetDefaultRuler(text, newRuler(4));
  vresource dict = scratch.dict("stored");
  vobjectStore(&text->object, dict);
  bool failedOne = true;
  for (int skip = 0; failedOne && skip < 2000; ++skip) {
    // The first skip allocations succeed and the next one fails, so successive passes move the
    // failure through the load one allocation at a time, starting with the very first.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    vobject *loaded = nullptr;
    const vexClass *got = raised([&] { loaded = vobjectLoadNew(dict); });
    // A fault still pending means that the load needed no more than skip allocations and ran to
    // its end undisturbed, which finishes the loop. This must be read before the faults are
    // cleared, and clearing keeps a pending fault from striking an allocation outside the load.
    failedOne = !platformTestFaultPending("HeapAlloc");
    platformTestClearFaults();
    if (loaded) vinstanceDestroy(&loaded->instance);
    if (failedOne) {
      EXPECT_NE(got, nullptr) << "allocation " << skip;
    } else {
      EXPECT_EQ(got, nullptr) << "allocation " << skip;
    }
  }
  // If the loop stopped at its bound of 2000, the last pass still had a failing allocation and the
  // complete load was never reached.
  EXPECT_FALSE(failedOne) << "more allocations than the test tries";
}

}  // namespace
}  // namespace texttest
