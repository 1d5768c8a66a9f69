// Styles on text: the table, applying and removing runs (splits, graphic
// styles kept, unchecked ranges refused), deleting a style that runs still
// use, hidden text kept in one chunk, the style at a position, fonts and
// the attribute helpers.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vfixed.h"
#include "runtime/vname.h"
#include "text/tests/text_test.h"
#include "window/font/vfont.h"

namespace texttest {
namespace {

const vname *N(const char *text) { return vnameInternLiteral(text); }

// The two helpers differ in who destroys the style. One from newStyle() belongs to the test, which
// ends with vinstanceDestroy unless a text takes it over; one from owned() is left to its text and
// never destroyed by the test.
class StylesTest : public TextTest {
 protected:
  static vtextStyle *newStyle() { return reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass())); }
  // A style owned by the text, in its table.
  static vtextStyle *owned(vtext *text, const char *boolean = nullptr) {
    vtextStyle *style = newStyle();
    style->flags |= vtextStyleOWNED;
    // A null name leaves the style without attributes, which is enough for tests that look only at
    // runs and the table.
    if (boolean) vtextAttributesSetBoolean(&style->object, vnameInternLiteral(boolean), 1);
    vtextAddStyle(text, style);
    return style;
  }
};

// Builds a style from each row and compares its font with one derived from the base font by a
// modifier string. Fonts are compared as pointers, so deriving the same modifiers twice has to
// give the same vfont. An explicit 0 for bold or italic adds no term, just as an absent value adds
// none: {0, 0, 9} gives only "size:9".
TEST_F(StylesTest, TheFontCarriesTheModifiers) {
  struct Row {
    int bold, italic, size;  // -1: absent
    const char *modifier;
  };
  const Row rows[] = {
      {-1, -1, -1, ""},          {1, -1, 12, "bold-size:12"}, {-1, 1, -1, "italic"},
      {1, 1, -1, "bold-italic"}, {0, 0, 9, "size:9"},         {0, -1, -1, ""},
      // A negative size makes no size term ("size:-2" parses as no number).
      {-1, -1, 0, "size:0"},     {-1, -1, -2, ""},            {1, -1, -5, "bold"},
  };
  for (const Row &row : rows) {
    vtextStyle *style = newStyle();
    // All three setters run for every row; -1 passes through them as "absent", so no row needs a
    // branch of its own.
    vtextAttributesSetBoolean(&style->object, vnameInternLiteral("Bold"), row.bold);
    vtextAttributesSetBoolean(&style->object, vnameInternLiteral("Italic"), row.italic);
    vtextAttributesSetInteger(&style->object, vnameInternLiteral("Size"), row.size);
    vfont *font = vtextStyleDetermineFont(style);
    // An empty modifier expects the base font itself, so vfontDerive is called only with a string
    // that has terms in it.
    vfont *expected = *row.modifier ? vfontDerive(vfontFind(vscribeLiteral("")), vscribeLiteral(row.modifier))
                                    : vfontFind(vscribeLiteral(""));
    EXPECT_EQ(font, expected) << row.modifier;
    vinstanceDestroy(&style->object.instance);
  }
}

// Booleans have three states: 1, 0 and -1 for absent. Setting -1 takes the attribute away again,
// so 0 and -1 must stay distinct when read back.
TEST_F(StylesTest, AttributeHelpersAnswerAbsentValues) {
  vtextStyle *style = newStyle();
  const vname *bold = vnameInternLiteral("Bold"), *size = vnameInternLiteral("Size");
  EXPECT_EQ(vtextStyleGetBoolean(style, bold), -1);
  vtextAttributesSetBoolean(&style->object, bold, 0);
  EXPECT_EQ(vtextStyleGetBoolean(style, bold), 0);
  vtextAttributesSetBoolean(&style->object, bold, 1);
  EXPECT_EQ(vtextStyleGetBoolean(style, bold), 1);
  vtextAttributesSetBoolean(&style->object, bold, -1);
  EXPECT_EQ(vtextStyleGetBoolean(style, bold), -1);
  // Size was never set here, so this removes something that is not there. It must pass without
  // raising, and the attribute still reads as -1.
  EXPECT_EQ(raised([&] { vtextAttributesSetInteger(&style->object, size, -1); }), nullptr);
  EXPECT_EQ(vtextAttributesGetInteger(&style->object, size), -1);
  vtextStyleSetInteger(style, size, 14);
  EXPECT_EQ(vtextAttributesGetInteger(&style->object, size), 14);
  vinstanceDestroy(&style->object.instance);
}

// Capacity goes up in steps of four: the first four styles fit in 4 entries and the fifth raises
// it to 8. Deletion fills the gap with the last entry instead of shifting the rest, so table order
// is not kept and an index may change when another style is deleted.
TEST_F(StylesTest, TheTableGrowsByFourAndDeletingMovesTheLastEntry) {
  vtext *text = make("hello");
  std::vector<vtextStyle *> styles;
  for (int i = 0; i < 5; ++i) {
    styles.push_back(owned(text));
    EXPECT_EQ(text->styleRuler->styleCapacity, i < 4 ? 4 : 8);
  }
  vtextDeleteStyle(text, styles[1]);
  EXPECT_EQ(text->styleRuler->styleCount, 4);
  // The local vector is not reordered, so styles[4] still means the fifth style. It now sits in
  // slot 1, and its own index must say so, or later lookups by index would reach the wrong entry.
  EXPECT_EQ(text->styleRuler->styles[1], styles[4]);
  EXPECT_EQ(styles[4]->index, 1);
  // A style that was never added to this text is refused with vexArgClass. It is not destroyed by
  // the refused call, so the test still has to do that.
  vtextStyle *loose = newStyle();
  EXPECT_EQ(raised([&] { vtextDeleteStyle(text, loose); }), &vexArgClass);
  vinstanceDestroy(&loose->object.instance);
}

// Each row applies one style to a fresh text, removes it over a second range, then checks the
// exception class, the remaining runs and the run count. Ranges are half-open.
TEST_F(StylesTest, ApplyingAndRemovingStyles) {
  struct Row {
    int32_t applyStart, applyEnd;
    bool graphic;
    bool removeAll;  // remove null instead of the style
    int32_t removeStart, removeEnd;
    std::vector<std::string> runs;
    const vexClass *raises;
  };
  // The text has 16 characters, so 16 is the largest valid end and 17 is refused. Removing [5,8)
  // from [2,12) leaves [2,5) and [8,12). A named style with no run in the range raises, whereas
  // null, meaning every style, does not raise even where only a graphic run is found and kept.
  const Row rows[] = {
      // The middle of a longer run: two runs around the range.
      {2, 12, false, false, 5, 8, {"[2,5)", "[8,12)"}, nullptr},
      {2, 12, false, false, 0, 5, {"[5,12)"}, nullptr},
      {2, 12, false, false, 8, 16, {"[2,8)"}, nullptr},
      {2, 12, false, false, 0, 16, {}, nullptr},
      {2, 12, false, true, 5, 8, {"[2,5)", "[8,12)"}, nullptr},
      // Removing every style keeps the runs of embedded graphics.
      {2, 12, true, true, 0, 16, {"[2,12)"}, nullptr},
      // A given style without a run in the range.
      {2, 5, false, false, 8, 12, {"[2,5)"}, &vtextNoAppliedStyleClass},
      // An empty range reaches no run that is not empty there.
      {2, 12, false, false, 5, 5, {"[2,12)"}, &vtextNoAppliedStyleClass},
      {4, 4, false, false, 4, 4, {}, nullptr},
      // Ranges outside the text are refused, nothing changed.
      {2, 12, false, false, 5, 17, {"[2,12)"}, &vexArgRangeClass},
      {2, 12, false, false, -1, 3, {"[2,12)"}, &vexArgRangeClass},
      {2, 12, false, false, 8, 5, {"[2,12)"}, &vexArgRangeClass},
  };
  for (const Row &row : rows) {
    vtext *text = make("0123456789abcdef");
    vtextStyle *style = owned(text);
    if (row.graphic) style->flags |= vtextStyleGRAPHIC;
    vtextApplyStyleToRange(text, row.applyStart, row.applyEnd, style);
    // The flag is expected even in the row that applies to the empty range [4,4), so it does not
    // show that any character is styled.
    EXPECT_TRUE(style->flags & vtextStyleAPPLIED);
    const vexClass *got = raised([&] {
      vtextRemoveStyleFromRange(text, row.removeStart, row.removeEnd, row.removeAll ? nullptr : style);
    });
    EXPECT_EQ(got, row.raises) << row.removeStart << "," << row.removeEnd;
    // Checked after a raise as well: a refused or fruitless removal must leave the runs exactly as
    // they were.
    EXPECT_EQ(runRanges(text), row.runs) << row.removeStart << "," << row.removeEnd;
    EXPECT_EQ(text->styleRuler->styleRunCount, static_cast<int32_t>(row.runs.size()));
  }
  // vtextApplyStyle checks its range too. The three pairs are a negative start, an end past 16 and
  // an end before the start; none may leave a run behind.
  vtext *text = make("0123456789abcdef");
  vtextStyle *style = owned(text);
  for (auto range : {std::pair{-1, 2}, std::pair{3, 17}, std::pair{5, 4}})
    EXPECT_EQ(raised([&] { vtextApplyStyle(text, style, range.first, range.second); }), &vexArgRangeClass);
  EXPECT_EQ(runRanges(text), std::vector<std::string>{});
}

// Line two starts at offset 5, so the selection 1 to 7 runs from column 1 of the first line to
// column 2 of the second. As a rectangle it covers [1,2) and [6,7), where plain text order would
// cover [1,7).
TEST_F(StylesTest, ARectangularSelectionGoesThroughTheLineProcessing) {
  vtext *text = make("0123\n4567\n");
  vtextStyle *style = owned(text);
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 1, 7);
  selection->mode = vtextSELECTION_RECTANGULAR;
  // Columns 1 to 2 of each line: from the selection's start on the first
  // line, to its end on the last.
  vtextApplyStyleToSelection(text, selection, style);
  EXPECT_EQ(runRanges(text), (std::vector<std::string>{"[1,2)", "[6,7)"}));
  // The same selection reaches the same piece of each line, so removal undoes the application
  // completely.
  vtextRemoveStyleFromSelection(text, selection, style);
  EXPECT_TRUE(runRanges(text).empty());
  vtextDestroySelection(text, selection);
}

// The deleted style has two runs, [1,4) and [6,8), and the other style's run overlaps the first.
// Both runs must go with the style, since a run points at its style through data, while [2,5)
// stays untouched.
TEST_F(StylesTest, DeletingAStyleRemovesItsRunsFirst) {
  vtext *text = make("0123456789");
  vtextStyle *style = owned(text, "Bold");
  vtextStyle *other = owned(text, "Italic");
  vtextApplyStyleToRange(text, 1, 4, style);
  vtextApplyStyleToRange(text, 6, 8, style);
  vtextApplyStyleToRange(text, 2, 5, other);
  vtextDeleteStyle(text, style);
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[2,5)"});
  EXPECT_EQ(text->styleRuler->styleRunCount, 1);
  // Editing afterwards touches no freed style.
  paste(text, 3, "xx");
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[2,7)"});
}

TEST_F(StylesTest, HiddenTextNeverStraddlesAChunkBoundary) {
  for (bool later : {false, true}) {
    vtext *text = make(lines(20000));
    // The length of the first chunk is also the offset of the first character in the second, so a
    // run from boundary - 10 to boundary + 10 would lie in both.
    const int32_t boundary = chunkLengths(text)[0];
    ASSERT_GE(chunkLengths(text).size(), 3u);
    vtextStyle *style = owned(text);
    if (!later) vtextAttributesSetBoolean(&style->object, vtextGetName(vtextNAME_HIDDEN), 1);
    vtextApplyStyleToRange(text, boundary - 10, boundary + 10, style);
    // "Hidden" set on a style already applied joins its runs' chunks too.
    if (later) vtextAttributesSetBoolean(&style->object, vtextGetName(vtextNAME_HIDDEN), 1);
    // The array belongs to the caller, who releases it with vmemFree; the runs in it still belong
    // to the text.
    vtextRun **runs = vtextGetStyleTags(text);
    EXPECT_EQ(runs[0]->tag.startChunk, runs[0]->tag.endChunk) << (later ? "set later" : "hidden first");
    vmemFree(runs);
    // The range is half-open: the character at boundary is hidden, the one at boundary + 10 is the
    // first visible one after it.
    EXPECT_EQ(_vtextIsHidden(text, boundary), 1);
    EXPECT_EQ(_vtextIsHidden(text, boundary + 10), 0);
  }
}

// Every way hidden text can come to lie over a chunk boundary: each leaves
// the characters of every hidden run in one chunk, and a hidden run ending
// at a chunk's start leaves that chunk alone.
TEST_F(StylesTest, HiddenTextStaysInOneChunkWhateverMakesIt) {
  // The function brings hidden text into being near the boundary in its own way; the loop below
  // then makes the same checks for every row.
  struct Row {
    const char *name;
    void (*act)(vtext *text, vtextStyle *hidden, int32_t boundary);
    int32_t chunksLost;  // chunks joined
  };
  const Row rows[] = {
      {"applied up to a chunk's start",
       [](vtext *t, vtextStyle *h, int32_t b) { vtextApplyStyleToRange(t, b - 10, b, h); }, 0},
      {"typed into a pending hidden run",
       [](vtext *t, vtextStyle *h, int32_t b) {
         // The empty run has to exist before the paste, so that the large insertion lands in it.
         // The chunk count must not change.
         vtextApplyStyleToRange(t, b - 10, b - 10, h);
         paste(t, b - 10, lines(9000));
       },
       0},
      {"a run moved over the boundary",
       [](vtext *t, vtextStyle *h, int32_t b) {
         vtextApplyStyleToRange(t, 5, 10, h);
         // The run is taken from the module's lastStyleRun, so nothing that could replace that
         // entry may come between the application above and this line.
         vtextSetTagRange(&_vtextModule()->lastStyleRun->tag, b - 10, b + 10);
       },
       1},
      {"a run added over the boundary",
       [](vtext *t, vtextStyle *h, int32_t b) {
         // Here the run is built by hand and already spans the boundary when it is added, so
         // vtextAddTag has to join the chunks; no apply call does it.
         vtextRun *run = _vtextNewRun(t, vtextStyleKind());
         run->data = h;
         vtextSetTagRange(&run->tag, b - 10, b + 10);
         vtextAddTag(t, &run->tag);
       },
       1},
      {"a hidden default style",
       [](vtext *t, vtextStyle *h, int32_t b) {
         // The plain style may straddle the boundary while it is visible. Replacing the default
         // hands its runs to the hidden style, and that is the moment the chunks have to be
         // joined.
         vtextStyle *plain = owned(t);
         vtextSetDefaultStyle(t, plain);
         vtextApplyStyleToRange(t, b - 10, b + 10, plain);
         vtextSetDefaultStyle(t, h);
       },
       1},
      {"a deletion across chunks",
       [](vtext *t, vtextStyle *h, int32_t b) {
         // The hidden run ends 50 characters before the deleted range, which takes 50 characters
         // from each side of the boundary. The hidden text is not involved, so both chunks must
         // survive.
         vtextApplyStyleToRange(t, b - 3000, b - 100, h);
         vtextSelection *s = vtextCreateSelection(t);
         vtextSetSelectionRange(t, s, b - 50, b + 50);
         vtextDeleteSelection(t, s);
         vtextDestroySelection(t, s);
       },
       0},
  };
  for (const Row &row : rows) {
    vtext *text = make(lines(20000));
    // Count and boundary are read before the row acts, because joining or editing changes both.
    const size_t chunks = chunkLengths(text).size();
    const int32_t boundary = chunkLengths(text)[0];
    vtextStyle *hidden = owned(text, "Hidden");
    row.act(text, hidden, boundary);
    EXPECT_EQ(chunkLengths(text).size(), chunks - row.chunksLost) << row.name;
    vtextRun **runs = vtextGetStyleTags(text);
    // The array ends with a null pointer. Runs of other styles may straddle a boundary, so only
    // those of the hidden style are checked.
    for (vtextRun **run = runs; *run; ++run) {
      const int32_t start = vtextGetTagStart(&(*run)->tag), end = vtextGetTagEnd(&(*run)->tag);
      // Empty runs are skipped as well: they hold no characters, and end - 1 would lie before
      // their start.
      if ((*run)->data != hidden || end == start) continue;
      // The last character, end - 1, is looked up instead of end, since a run may stop exactly
      // where the next chunk starts. In the first row end equals the boundary and already belongs
      // to the second chunk.
      EXPECT_EQ(vtextFindChunk(text, start), vtextFindChunk(text, end - 1)) << row.name << " [" << start << "," << end << ")";
    }
    vmemFree(runs);
  }
}

// Typing after hidden text that ends where an appended block starts joins
// the two chunks: the typed text becomes hidden with it.
TEST_F(StylesTest, TypingAfterHiddenTextAtAnAppendedBlockJoinsTheChunks) {
  vtext *text = make("abc\n");
  vtextStyle *hidden = owned(text, "Hidden");
  vtextApplyStyleToRange(text, 1, 4, hidden);
  // The block holds 4 characters with no terminator in 8 allocated bytes, and both numbers are
  // passed on. The test does not free it after appending.
  char *block = static_cast<char *>(vmemAlloc(8));
  std::memcpy(block, "defg", 4);
  vtextAppendBlock(text, block, 4, 8);
  vtextRecalc(text);
  EXPECT_EQ(chunkLengths(text), (std::vector<int32_t>{4, 4}));
  // Position 4 is both the end of the hidden run [1,4) and the start of the second chunk. The run
  // takes in the two characters and becomes [1,6), and the chunks of 4 and 4 join into one of 4 +
  // 4 + 2 = 10.
  paste(text, 4, "XY");
  EXPECT_EQ(chunkLengths(text), std::vector<int32_t>{10});
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[1,6)"});
  EXPECT_EQ(contents(text), "abc\nXYdefg");
}

// Hiding is called through the class slots. The second call reuses the style made by the first, so
// the table holds one entry for two runs.
TEST_F(StylesTest, HideAndUnhideShareOneOwnedStyle) {
  vtext *text = make("0123456789");
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 2, 4);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_HIDE_RANGE)(text, selection);
  vtextSetSelectionRange(text, selection, 6, 8);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_HIDE_RANGE)(text, selection);
  EXPECT_EQ(text->styleRuler->styleCount, 1);
  EXPECT_EQ(runRanges(text), (std::vector<std::string>{"[2,4)", "[6,8)"}));
  // Unhiding 0 to 7 removes [2,4) whole and cuts [6,8) down to [7,8).
  vtextSetSelectionRange(text, selection, 0, 7);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_UNHIDE_RANGE)(text, selection);
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[7,8)"});
  vtextDestroySelection(text, selection);
}

// At position 3 both runs apply. The newer style supplies size 20, and bold, which it does not
// set, still comes from the older one. Where no run lies, the answer is null, not an empty style.
TEST_F(StylesTest, TheStyleAtAPositionMergesItsRunsNewestFirst) {
  vtext *text = make("0123456789");
  EXPECT_EQ(vtextCreateStyleAt(text, 3), nullptr);
  vtextStyle *a = owned(text), *b = owned(text);
  const vname *size = vnameInternLiteral("Size"), *bold = vnameInternLiteral("Bold");
  vtextStyleSetInteger(a, size, 10);
  vtextAttributesSetBoolean(&a->object, bold, 1);
  vtextStyleSetInteger(b, size, 20);
  vtextApplyStyleToRange(text, 0, 6, a);
  vtextApplyStyleToRange(text, 2, 4, b);
  vtextStyle *at = vtextCreateStyleAt(text, 3);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(vtextAttributesGetInteger(&at->object, size), 20);
  EXPECT_EQ(vtextStyleGetBoolean(at, bold), 1);
  // The merged style is a loose one that belongs to no text, so the caller destroys it.
  EXPECT_EQ(at->text, nullptr);
  vinstanceDestroy(&at->object.instance);
  EXPECT_EQ(vtextCreateStyleAt(text, 8), nullptr);
}

// For an insertion, position is where the text goes in; for a deletion it is the end of the
// deleted text, so 7 with -4 removes [3,7) and turns [5,8) into [3,4). Inserting exactly at the
// start widens the range, 5 with 3 giving [5,11), while inserting before it moves both ends.
TEST_F(StylesTest, ClientRangesFollowEdits) {
  struct Row {
    int32_t start, end, position, delta;
    int32_t newStart, newEnd;
    int collapsed;
  };
  const Row rows[] = {
      {5, 8, 12, -10, 2, 2, 1},  // swallowed by the deletion
      {5, 8, 5, 3, 5, 11, 0},    {5, 8, 4, 3, 8, 11, 0},  {5, 8, 9, 3, 5, 8, 0},
      {5, 8, 7, -4, 3, 4, 0},    {5, 8, 10, -2, 5, 8, 0}, {5, 8, 6, -3, 3, 5, 0},
  };
  for (const Row &row : rows) {
    int32_t start = row.start, end = row.end;
    EXPECT_EQ(vtextAdjustRangeForEdit(&start, &end, row.position, row.delta), row.collapsed);
    EXPECT_EQ(start, row.newStart) << row.position << " " << row.delta;
    EXPECT_EQ(end, row.newEnd) << row.position << " " << row.delta;
  }
}

TEST_F(StylesTest, ANewDefaultStyleTakesOverTheOldDefaultsRuns) {
  vtext *text = make("0123456789");
  vtextStyle *first = newStyle(), *second = newStyle();
  first->flags |= vtextStyleOWNED;
  vtextSetDefaultStyle(text, first);
  vtextApplyStyle(text, first, 2, 5);
  // The spy starts after the first default and its run are in place, so the log holds only what
  // the replacement causes.
  Spy spy(text);
  vtextSetDefaultStyle(text, second);  // the owned first one is destroyed
  vtextRun **runs = vtextGetStyleTags(text);
  EXPECT_EQ(runs[0]->data, second);
  vmemFree(runs);
  EXPECT_EQ(spy.log, (std::vector<std::string>{"recalculated", "style -1 -1"}));
  spy.log.clear();
  // Hidden text is not shown to begin with, so setting 0 is no change.
  vtextSetShowHiddenText(text, 0);
  EXPECT_TRUE(spy.log.empty()) << "no change, no announcement";
  vtextSetShowHiddenText(text, 1);
  EXPECT_TRUE(text->mode & vtextMODE_SHOW_HIDDEN);
  EXPECT_EQ(spy.log, (std::vector<std::string>{"recalculated", "style -1 -1"}));
  // The second style is not owned by the text, so it must stop being the default before the test
  // destroys it.
  vtextSetDefaultStyle(text, nullptr);
  vinstanceDestroy(&second->object.instance);
}

// Whether a copy is announced depends on two things: the target must be in use by a run, and the
// quiet bit, which comes over from the source, must be clear.
TEST_F(StylesTest, CopyingIntoAnAppliedStyleOfATextAnnouncesTheChange) {
  vtext *text = make("0123456789");
  vtextStyle *applied = owned(text), *unused = owned(text), *source = newStyle();
  vtextAttributesSetBoolean(&source->object, vnameInternLiteral("Bold"), 1);
  vtextApplyStyle(text, applied, 2, 5);
  Spy spy(text);
  vobjectCopy(&source->object, &unused->object);
  EXPECT_TRUE(spy.log.empty()) << "a style no run uses changes nothing to see";
  source->flags |= vtextStyleQUIET;
  vobjectCopy(&source->object, &applied->object);
  EXPECT_TRUE(spy.log.empty()) << "a quiet style is not announced";
  source->flags &= ~vtextStyleQUIET;
  // The quiet copy above already brought Bold over, so this one changes no attribute value. It
  // clears the quiet bit and is announced all the same.
  vobjectCopy(&source->object, &applied->object);
  EXPECT_EQ(spy.log, (std::vector<std::string>{"recalculated", "style -1 -1"}));
  EXPECT_EQ(vtextStyleGetBoolean(applied, vnameInternLiteral("Bold")), 1);
  EXPECT_EQ(applied->flags & (vtextStyleOWNED | vtextStyleQUIET), vtextStyleOWNED) << "own flags, the source's quiet bit";
  // Equality looks past the place in a table: the copy has no text and index -1, yet compares
  // equal to the applied style.
  vtextStyle *copy = vtextStyleCopy(applied);
  EXPECT_TRUE(vtextStyleEqual(copy, applied));
  EXPECT_EQ(copy->text, nullptr);
  EXPECT_EQ(copy->index, -1);
  vinstanceDestroy(&copy->object.instance);
  vinstanceDestroy(&source->object.instance);
}

// A text's default style or ruler that is in no table is the default of
// every text it was set on (a copy shares a default it does not own): a
// change of its attributes, a removal among them, reaches each of those
// texts as a change of a table's applied style does (recalculated, the
// change announced), so their line tables follow it.
TEST_F(StylesTest, ChangesOfADefaultInNoTableReachItsTexts) {
  struct Row {
    const char *name;
    bool ruler;
    const char *attribute;
    int32_t value;
    const char *heard;
  };
  const Row rows[] = {
      {"style", false, "Ascent", 40, "style -1 -1"},
      {"ruler", true, "LeftIndent", vfixedFromInt(30), "ruler 0 0"},
  };
  for (const Row &row : rows) {
    vtext *text = make("one\ntwo\n");
    vobject *object = row.ruler ? reinterpret_cast<vobject *>(vinstanceCreate(vtextRulerGetClass()))
                                : reinterpret_cast<vobject *>(vinstanceCreate(vtextStyleGetClass()));
    if (row.ruler)
      vtextSetDefaultRuler(text, reinterpret_cast<vtextRuler *>(object));
    else
      vtextSetDefaultStyle(text, reinterpret_cast<vtextStyle *>(object));
    // Cloning shares the default object instead of duplicating it, so one change must now reach
    // two texts. The clone goes into made with the other texts and is not destroyed here.
    vtext *copy = reinterpret_cast<vtext *>(vobjectClone(&text->object));
    made.push_back(copy);
    ASSERT_EQ(row.ruler ? static_cast<void *>(copy->defaultRuler) : copy->defaultStyle, object) << row.name;
    const std::vector<std::string> expected{"recalculated", row.heard};
    {
      Spy spy(copy);
      // The first pass sets the attribute, the second removes it with -1; both must be heard as
      // changes.
      for (int32_t value : {row.value, -1}) {
        spy.log.clear();
        vtextAttributesSetInteger(object, N(row.attribute), value);
        EXPECT_EQ(spy.log, expected) << row.name << " " << value;
        // The spy hears only the copy, so the line tables of both texts are checked to show that
        // the original was reached too.
        expectTablesRebuilt(copy);
        expectTablesRebuilt(text);
      }
    }
    for (vtext *user : {text, copy}) {
      EXPECT_EQ(vtextGetLineStart(user, 2), 4) << row.name;
      if (row.ruler)
        vtextSetDefaultRuler(user, nullptr);
      else
        vtextSetDefaultStyle(user, nullptr);
    }
    // No longer a default: a change reaches no text.
    Spy spy(text);
    vtextAttributesSetInteger(object, N(row.attribute), row.value);
    EXPECT_TRUE(spy.log.empty()) << row.name;
    vinstanceDestroy(&object->instance);
  }
}

// Integer and fixed words hold their 32 bits sign-extended however they
// were passed, and booleans "On" or "Off": equal values are equal words,
// so equal styles and rulers compare equal and are shared.
TEST_F(StylesTest, EqualValuesAreEqualWords) {
  const vword minusOne = vfixedFromInt(-1);
  // Has the same low 32 bits as minusOne but zeros above them, so as a full word it is a
  // different, positive number. Stored under LeftIndent it must read back as minusOne.
  const vword wide = static_cast<vword>(static_cast<uint32_t>(minusOne));  // the high half cleared
  vtextRuler *a = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  vtextRuler *b = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  vtextSetAttribute(&a->object, N("LeftIndent"), nullptr, minusOne);
  vtextSetAttribute(&b->object, N("LeftIndent"), nullptr, wide);
  EXPECT_TRUE(vtextRulerEqual(a, b));
  EXPECT_EQ(vtextAttributesGet(&b->attributes, N("LeftIndent")), minusOne);
  vinstanceDestroy(&a->object.instance);
  vinstanceDestroy(&b->object.instance);

  vtext *text = make("abc");
  vtextStyle *kept = owned(text);
  vtextAttributesSetInteger(&kept->object, N("Size"), 20);
  vtextSetAttribute(&kept->object, N("Bold"), nullptr, 1);  // neither "On" nor "Off": reads as "Off"
  EXPECT_EQ(vtextStyleGetBoolean(kept, N("Bold")), 0);
  vtextStyle *probe = newStyle();
  // Only the low 32 bits count, so the extra bit 32 is dropped and this equals a size of 20. With
  // Bold "Off" on both sides the probe matches the kept style, and the lookup returns that one.
  vtextSetAttribute(&probe->object, N("Size"), nullptr, (vword{1} << 32) | 20);
  vtextAttributesSetBoolean(&probe->object, N("Bold"), 0);
  EXPECT_EQ(vtextFindEqualStyle(text, probe), kept);
  vinstanceDestroy(&probe->object.instance);
}

}  // namespace
}  // namespace texttest
