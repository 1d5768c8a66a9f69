// Laying out one line: tabs and stops, wrap, justification, the invisible
// and key-code views, hidden text, styles that change mid-line, the glyph
// rings, the cache, the limits of x and of the line's metrics; the
// character tests and the images of invisible characters.
#include <functional>
#include <optional>

#include "text/tests/layout_test.h"
#include "window/raster/vimage.h"

namespace texttest {
namespace {

using layoutfont::metrics;
using layoutfont::px;

// One row of the tab test. An empty optional leaves that attribute off the ruler, which is not the
// same as setting it to 0: the rows with a tab width of 0 or -12 do set it and expect the fallback
// of 48. Empty stops mean a ruler without tab stops.
struct TabCase {
  const char *name;
  const char *characters;
  std::optional<double> firstIndent, leftIndent, tabWidth;
  std::vector<double> stops;
  int32_t position;  // of the character whose x is checked
  double x;
};

// The rows encode the order of choice for a tab at x: the first stop strictly above x, on a first
// line the left indent if it comes sooner, otherwise the next multiple of the tab width strictly
// above x. In "aaaa\t\tb" the letters end at 40, the first tab goes to 48, and the second, already
// on a multiple, goes on to 96. With first indent 5, left indent 30 and a stop at 50, the indent
// wins; with the stop at 20, the stop does.
TEST_F(LayoutTest, TabsGoToStopsThenToMultiplesOfTheWidth) {
  const TabCase cases[] = {
      {"no stops: width 48", "a\tb", {}, {}, {}, {}, 2, 48},
      {"a tab at 48 goes on to 96", "aaaa\t\tb", {}, {}, {}, {}, 6, 96},
      {"below the last stop: the first stop above x", "\tb", 25, {}, {}, {20, 60}, 1, 60},
      {"at a stop: the next one", "\tb", 20, {}, {}, {20, 60}, 1, 60},
      {"just below a stop: that stop", "\tb", 19.5, {}, {}, {20, 60}, 1, 20},
      {"at the last stop: the next multiple", "\tb", 60, {}, {}, {20, 60}, 1, 96},
      {"beyond the last stop: the next multiple", "\tb", 70, {}, {}, {20, 60}, 1, 96},
      {"on a multiple: the next one", "\tb", 96, {}, {}, {20, 60}, 1, 144},
      {"first line, left indent before the first stop above", "\tb", 5, 30, {}, {50}, 1, 30},
      {"first line, a stop before the left indent", "\tb", 5, 30, {}, {20}, 1, 20},
      {"first line, left indent beyond the stops", "\tb", 25, 30, {}, {20}, 1, 30},
      {"first line, left indent not above x", "\tb", 30, 30, {}, {}, 1, 48},
      {"first line, left indent without stops", "\tb", 0, 30, {}, {}, 1, 30},
      {"a tab width of 10", "a\tb", {}, {}, 10, {}, 2, 20},
      {"a tab width of 0 is taken as 48", "a\tb", {}, {}, 0, {}, 2, 48},
      {"a negative tab width is taken as 48", "a\tb", {}, {}, -12, {}, 2, 48},
      {"the smallest tab width steps", "a\tb", {}, {}, 1.0 / 65536, {}, 2, 10 + 1.0 / 65536},
      {"x < 0 without stops: the next multiple", "\tb", -10, {}, {}, {}, 1, 0},
      {"x < 0 on a multiple: the next one", "\tb", -48, {}, {}, {}, 1, 0},
      {"x < 0 below a multiple", "\tb", -60, {}, {}, {}, 1, -48},
      {"x < 0 below the stops: the first stop", "\tb", -10, {}, {}, {20, 60}, 1, 20},
      {"x < 0, first line, left indent", "\tb", -10, 30, {}, {50}, 1, 30},
  };
  for (const TabCase &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = newRuler();
    // The first-line indent is where the tab starts in the rows that begin with "\t", so it serves
    // to place x just below, on or above a stop, negative values included.
    if (c.firstIndent) setFixed(ruler, vtextNAME_FIRST_LINE_INDENT, *c.firstIndent);
    if (c.leftIndent) setFixed(ruler, vtextNAME_LEFT_INDENT, *c.leftIndent);
    if (c.tabWidth) setFixed(ruler, vtextNAME_TAB_WIDTH, *c.tabWidth);
    for (double stop : c.stops) addStop(ruler, stop);
    vtext *text = make(c.characters);
    vtextSetDefaultRuler(text, ruler);
    Line line = layOut(text, 1);
    // Exact comparison of doubles is sound here: x is a fixed-point number whose smallest step is
    // 1/65536, which a double holds without rounding. The row with the smallest tab width relies
    // on it, expecting exactly one step past 10.
    EXPECT_EQ(line.x[static_cast<size_t>(c.position)], c.x);
  }
}

// With a line end of 13 the tab and the blank are plain glyphs of 10 and 6 pixels: the line is 36
// wide, all of it counts, and it shifts by 64. With a line end of 10 the tab steps from 10 to 48,
// "b" ends at 58 and the blank does not count, so the shift is 42 and the blank hangs past the
// margin, to 106.
TEST_F(LayoutTest, TheTabAndBlankAreOrdinaryCharactersWhenLinesDoNotEndWithTheLineFeed) {
  // Right-justified at 100: the shift shows where the last non-blank x is.
  vtextRuler *ruler = newRuler();
  setFixed(ruler, vtextNAME_RIGHT_INDENT, 100);
  vtextRulerSetJustification(ruler, 1);
  vtext *text = make("a\tb ");
  vtextSetDefaultRuler(text, ruler);
  // Written straight into the field, so no setter runs; the full layout that follows is what picks
  // the value up. The text itself holds neither character 13 nor 10, so the field changes how the
  // tab and blank are treated and not where the line stops.
  _vtextStyleRulerOf(text)->lineEnd = 13;
  EXPECT_EQ(layOut(text, 1).x, (std::vector<double>{64, 74, 84, 94, 100}));
  _vtextStyleRulerOf(text)->lineEnd = 10;
  EXPECT_EQ(layOut(text, 1).x, (std::vector<double>{42, 52, 90, 100, 106}));
}

// One row of the wrap test. The vector holds the start of each line of the text, so its size pins
// the number of lines as well as the breaks.
struct WrapCase {
  const char *name;
  const char *characters;
  std::vector<int32_t> lineStarts;
  double lastEndX;  // of the first line
};

// The margin is 100. "aaa bbb ccc" reaches 72 after the second blank and would reach 102 with the
// third word, so the line ends at 72 and the next starts at 8. A word with no break before the
// overflow is cut where it overflows, after ten letters, and a line takes at least one character
// even if that alone is too wide, as "W" at 150. Reaching 100 exactly is not an overflow, and
// blanks past the margin stay on the line: 100 plus five of 6 gives 130.
TEST_F(LayoutTest, WrapBreaksAfterTheLastBlankBeforeTheOverflow) {
  metrics().advance['W'] = px(150);
  const WrapCase cases[] = {
      {"the third word overflows", "aaa bbb ccc", {0, 8}, 72},
      {"inside the margin", "aaa bbb cc", {0}, 92},
      {"a word longer than the margin", "aaaaaaaaaaaa", {0, 10}, 100},
      {"a word reaching the margin", "aaaaaaaaaa", {0}, 100},
      {"a first character wider than the margin", "Wab", {0, 1}, 150},
      {"blanks after the margin stay at the line's end", "aaaaaaaaaa     b", {0, 15}, 130},
      {"a break after a hyphen-like character", "aaaa\x01" "aaaaaaa", {0, 5}, 50},
      {"the no-break space does not break", "aaaa\xA0" "aaaaaaa", {0, 10}, 100},
      {"a line end inside the margin", "aaa\naaa", {0, 4}, 33},
  };
  for (const WrapCase &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = wrapRuler(100);
    vtext *text = make(c.characters);
    vtextSetDefaultRuler(text, ruler);
    EXPECT_EQ(lineStarts(text), c.lineStarts);
    layOut(text, 1);
    EXPECT_EQ(endX(), c.lastEndX);
  }
}

// Eleven letters are 110 pixels. At 100 they take two lines; at 1/65536 each letter overflows at
// once, and as a line keeps at least one character there are eleven lines. A right indent of 0 or
// less means no margin to wrap at, even with wrapping on.
TEST_F(LayoutTest, WrapNeedsOnAndAPositiveRightIndent) {
  const struct {
    const char *name;
    int wrap;
    double right;
    size_t lines;
  } cases[] = {{"on, 100", 1, 100, 2}, {"on, 1/65536", 1, 1.0 / 65536, 11}, {"on, 0", 1, 0, 1},
               {"on, -10", 1, -10, 1}, {"off, 100", 0, 100, 1},             {"absent, 100", -1, 100, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = newRuler();
    setFixed(ruler, vtextNAME_RIGHT_INDENT, c.right);
    // The row called absent passes -1 here, and it must behave as wrapping off, not as a true
    // value because it is nonzero.
    vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), c.wrap);
    vtext *text = make("aaaaaaaaaaa");
    vtextSetDefaultRuler(text, ruler);
    EXPECT_EQ(lineStarts(text).size(), c.lines);
  }
}

// "aaaa." is 41 pixels wide, so against a margin of 100 the whole shift is 59 and the centred one
// 29.5. Full justification moves the line by the whole shift like right justification and does not
// stretch the blanks. Trailing blanks are left out of the width, so "aaaa.  " shifts by 59 too.
TEST_F(LayoutTest, JustificationShiftsEveryEntryButNotTheEndX) {
  metrics().advance['.'] = px(1);
  const struct {
    const char *name;
    int justification;  // -1 absent
    const char *characters;
    double shift;
  } cases[] = {
      {"center halves the shift", 2, "aaaa.", 29.5},  {"right", 1, "aaaa.", 59},
      {"full", 3, "aaaa.", 59},                       {"left", 0, "aaaa.", 0},
      {"absent", -1, "aaaa.", 0},                     {"trailing blanks do not count", 1, "aaaa.  ", 59},
      {"at the margin: no shift", 1, "aaaaaaaaaa", 0}, {"just below the margin", 1, "aaaaaaaaa.", 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = newRuler();
    setFixed(ruler, vtextNAME_RIGHT_INDENT, 100);
    if (c.justification >= 0) vtextRulerSetJustification(ruler, c.justification);
    vtext *text = make(c.characters);
    vtextSetDefaultRuler(text, ruler);
    Line line = layOut(text, 1);
    // The same characters in a text without the ruler give the unshifted positions, so the loop
    // below can check that one constant is added to each entry, the first and the last included.
    Line plain = layOut(make(c.characters), 1);
    ASSERT_EQ(line.x.size(), plain.x.size());
    for (size_t i = 0; i < line.x.size(); ++i) EXPECT_EQ(line.x[i], plain.x[i] + c.shift) << i;
    EXPECT_EQ(endX(), plain.x.back());
  }
}

TEST_F(LayoutTest, AnUnknownJustificationNameUsesTheWholeShift) {
  vtextRuler *ruler = newRuler();
  setFixed(ruler, vtextNAME_RIGHT_INDENT, 100);
  // The attribute is set by name because vtextRulerSetJustification takes a number and so could
  // not store an unknown name. "aaaa" is 40 wide; the first x of 60 shows the whole shift, as for
  // right justification, and not the 0 of an absent attribute.
  vtextSetAttribute(&ruler->object, vtextGetName(vtextNAME_JUSTIFICATION), vnameInternLiteral("Odd"), 0);
  vtext *text = make("aaaa");
  vtextSetDefaultRuler(text, ruler);
  EXPECT_EQ(layOut(text, 1).x.front(), 60);
}

// In the invisible view the images set the widths: 7 for the line end, 5 for the blank, 6 for a
// control character or one without advance. In the key-code view a character takes a blank and its
// two hexadecimal digits: "a" is 6 + 4 + 10 = 20 with the narrowed "6", and the tab, 09, is 6 + 10
// + 10 = 26. There the tab no longer steps to a stop.
TEST_F(LayoutTest, ViewsGiveLineEndsBlanksAndControlCharactersTheirWidths) {
  metrics().advance['z'] = 0;
  metrics().advance['6'] = px(4);  // "a" is 61: a blank, "6" and "1" measured alone
  const struct {
    const char *name;
    int view;
    const char *characters;
    std::vector<double> x;
  } cases[] = {
      {"plain: the line end is 3 pixels", 0, "a\n", {0, 10, 13}},
      {"invisible: the line end's image", 1, "a\n", {0, 10, 17}},
      {"plain: a blank is its advance", 0, "a b", {0, 10, 16, 26}},
      {"invisible: the blank's image", 1, "a b", {0, 10, 15, 25}},
      {"invisible: a control character's image", 1, "\x01" "a", {0, 6, 16}},
      {"invisible: a character without advance", 1, "za", {0, 6, 16}},
      {"plain: a character without advance", 0, "za", {0, 0, 10}},
      {"invisible: a tab still steps", 1, "a\tb", {0, 10, 48, 58}},
      {"key codes: blank and two digits", 2, "ab", {0, 20, 40}},
      {"key codes: tab and line end too", 2, "\t\n", {0, 26, 52}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtext *text = make(c.characters);
    vtextSetView(text, c.view);
    EXPECT_EQ(layOut(text, 1).x, c.x);
  }
}

TEST_F(LayoutTest, KeyCodesEndTheLineAfterTheLineEndAndWrapAtBlanks) {
  // The line end is drawn as a code in this view but still closes its line, so the second line
  // starts at 3, after it.
  vtext *text = make("ab\ncd");
  vtextSetView(text, 2);
  EXPECT_EQ(lineStarts(text), (std::vector<int32_t>{0, 3}));
  vtextRuler *ruler = wrapRuler(60);
  vtext *wrapped = make("a b c");
  vtextSetView(wrapped, 2);
  vtextSetDefaultRuler(wrapped, ruler);
  // Each character is 26 pixels: "a" and the blank fit, "b" overflows.
  EXPECT_EQ(lineStarts(wrapped), (std::vector<int32_t>{0, 2, 4}));
}

// The run covers positions 1 and 2, its end being exclusive. Hidden characters keep their entries,
// with an x that does not move, so indexes into the line still match positions in the text. The
// style marks sit at the line's start, where the run begins and at 3, where it ends.
TEST_F(LayoutTest, HiddenTextTakesNoWidthUnlessShown) {
  vtext *text = make("abcd");
  vtextStyle *hidden = newStyle(text);
  vtextAttributesSetBoolean(&hidden->object, vtextGetName(vtextNAME_HIDDEN), 1);
  vtextApplyStyleToRange(text, 1, 3, hidden);
  Line line = layOut(text, 1);
  EXPECT_EQ(line.x, (std::vector<double>{0, 10, 10, 10, 20}));
  EXPECT_EQ(line.styled, (std::vector<bool>{true, true, false, true, false}));
  vtextSetShowHiddenText(text, 1);
  EXPECT_EQ(layOut(text, 1).x, (std::vector<double>{0, 10, 20, 30, 40}));
}

// At 24 points the advances and the height double: the two characters in the run take 20 pixels
// each, and the ascent and descent become 20 and 6. One larger character is enough to raise the
// whole line, but the next line, outside the run, keeps 10 and 3.
TEST_F(LayoutTest, AStyleRunChangesTheFontAndTheLinesHeight) {
  // "a" and "b" in both sizes: each is measured in the font in force.
  vtext *text = make("abab\nef");
  vtextStyle *big = newStyle(text);
  vtextStyleSetInteger(big, vtextGetName(vtextNAME_SIZE), 24);
  vtextApplyStyleToRange(text, 1, 3, big);
  Line line = layOut(text, 1);
  EXPECT_EQ(line.x, (std::vector<double>{0, 10, 30, 50, 60, 63}));
  EXPECT_EQ(line.styled, (std::vector<bool>{true, true, false, true, false, false}));
  EXPECT_EQ(line.ascent, 20);
  EXPECT_EQ(line.descent, 6);
  Line second = layOut(text, 2);
  EXPECT_EQ(second.ascent, 10);
  // The line table holds what the layout measured.
  vtextLineInfo info;
  vtextGetLineInfo(text, 1, &info);
  EXPECT_EQ(info.height, 26);
  vtextGetLineInfo(text, 2, &info);
  EXPECT_EQ(info.height, 13);
}

// The line takes the largest value found among the ruler and the visible characters. That is why a
// style asking for 2 and 1 on "b" changes nothing: "a" and "c" still bring the font's 10 and 3.
// The results are 16-bit, so 32768 must come out as 32767; a plain narrowing would turn it
// negative.
TEST_F(LayoutTest, AscentAndDescentComeFromTheRulerAndTheVisibleStyles) {
  const struct {
    const char *name;
    int32_t rulerAscent, rulerDescent, styleAscent, styleDescent;
    bool hideStyled;
    int16_t ascent, descent;
  } cases[] = {
      {"the font's", -1, -1, -1, -1, false, 10, 3},
      {"the ruler's when larger", 30, 7, -1, -1, false, 30, 7},
      {"the style's when larger", -1, -1, 40, 9, false, 40, 9},
      {"the style's even when smaller", -1, -1, 2, 1, false, 10, 3},
      {"a hidden style does not count", -1, -1, 40, 9, true, 10, 3},
      {"16 bits hold 32767", 32767, 32767, -1, -1, false, 32767, 32767},
      {"beyond 16 bits: saturated (ruler)", 32768, 70000, -1, -1, false, 32767, 32767},
      {"beyond 16 bits: saturated (style)", -1, -1, 0x7FFFFFF0, 40000, false, 32767, 32767},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = newRuler();
    // The ruler's attributes are left unset for -1, while the style's are set even then; the first
    // row shows that a style value of -1 gives way to the font's own.
    if (c.rulerAscent >= 0) vtextAttributesSetInteger(&ruler->object, vtextGetName(vtextNAME_ASCENT), c.rulerAscent);
    if (c.rulerDescent >= 0) vtextAttributesSetInteger(&ruler->object, vtextGetName(vtextNAME_DESCENT), c.rulerDescent);
    vtext *text = make("abc");
    vtextSetDefaultRuler(text, ruler);
    vtextStyle *style = newStyle(text);
    vtextStyleSetInteger(style, vtextGetName(vtextNAME_ASCENT), c.styleAscent);
    vtextStyleSetInteger(style, vtextGetName(vtextNAME_DESCENT), c.styleDescent);
    if (c.hideStyled) vtextAttributesSetBoolean(&style->object, vtextGetName(vtextNAME_HIDDEN), 1);
    vtextApplyStyleToRange(text, 1, 2, style);
    Line line = layOut(text, 1);
    EXPECT_EQ(line.ascent, c.ascent);
    EXPECT_EQ(line.descent, c.descent);
  }
}

// An empty line still has one entry, the x where the caret would stand, followed by the end mark
// in entry 1. Its height comes from the style in force, as there is no glyph to measure.
TEST_F(LayoutTest, AnEmptyLineHasTheHeightOfItsStyle) {
  vtext *text = make("");
  Line line = layOut(text, 1);
  EXPECT_EQ(line.count, 0);
  EXPECT_EQ(line.x, std::vector<double>{0});
  EXPECT_EQ(line.ascent, 10);
  EXPECT_EQ(line.descent, 3);
  EXPECT_EQ(module()->layout[1].x, vtextLAYOUT_END_X);
}

// Advances and glyph boxes measured for one line serve the lines after it
// in the same font, until the font layer says metrics changed: a line laid
// out after a change measures again, however the change was announced.
TEST_F(LayoutTest, ALineLaidOutAfterMetricsChangedMeasuresAgain) {
  const struct {
    const char *name;
    void (*announce)();
  } cases[] = {
      {"the test's values changed", [] { (void)metrics(); }},
      {"the font layer told", [] { vfontMetricsChanged(); }},
      {"a metric table installed", [] { vfontSetMetrics(&layoutfont::table); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes new values for "w", so the font has to be put back before the next one
    // expects an advance of 10 again.
    layoutfont::reset();
    // Three equal lines, so that the second can be served by what the first measured, and the
    // third, not laid out here before, shows whether those measurements outlived the change.
    vtext *text = make("ww\nww\nww\n");
    EXPECT_EQ(layOut(text, 1).x, (std::vector<double>{0, 10, 20, 23}));
    // Unchanged, the next line measures nothing.
    layoutfont::values().calls = 0;
    EXPECT_EQ(layOut(text, 2).x, (std::vector<double>{0, 10, 20, 23}));
    EXPECT_EQ(layoutfont::values().calls, 0);
    // Changed behind the layout's back, then announced.
    layoutfont::values().advance['w'] = px(7);
    layoutfont::values().glyph['w'] = vrectFixed{0, px(-3), px(7), px(20)};  // top 17
    // The font's box has to reach above the ascent of 10, here to 27, for the layout to look at
    // single glyphs at all; without it the new top of 17 would not show in the ascent.
    layoutfont::values().box = vrectFixed{0, px(-3), px(10), px(30)};
    c.announce();
    Line line = layOut(text, 3);
    EXPECT_EQ(line.x, (std::vector<double>{0, 7, 14, 17}));
    EXPECT_EQ(line.ascent, 17);
  }
}

// An x that reached the end mark's value would be read as the end of the line, and a sum past the
// fixed-point range would wrap to a negative x. Sums are therefore held at vtextLAYOUT_MAX_X: with
// 30000 pixels a character, the second would end at 60000, and the entries stay at the limit while
// the count is still 3.
TEST_F(LayoutTest, XSaturatesBelowTheEndMarkInsteadOfWrapping) {
  const struct {
    const char *name;
    vfixed advance;
    std::vector<vfixed> x;
  } cases[] = {
      {"16383 pixels", px(16383), {0, px(16383), vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X}},
      {"just below the limit", vtextLAYOUT_MAX_X - 1, {0, vtextLAYOUT_MAX_X - 1, vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X}},
      {"at the limit", vtextLAYOUT_MAX_X, {0, vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X}},
      {"past 32767 pixels", px(30000), {0, vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    metrics().advance['w'] = c.advance;
    vtext *text = make("www");
    Line line = layOut(text, 1);
    EXPECT_EQ(line.count, 3);
    EXPECT_EQ(line.fixed, c.x);
    // Three characters fill entries 0 to 3, the last being the x after the third, so the mark is
    // in entry 4.
    EXPECT_EQ(module()->layout[4].x, vtextLAYOUT_END_X);
    EXPECT_EQ(module()->lineEndX, vtextLAYOUT_MAX_X);
  }
  // A right-justified line does not push x past the limit either.
  metrics().advance['w'] = px(1);
  vtextRuler *ruler = newRuler();
  setFixed(ruler, vtextNAME_RIGHT_INDENT, 32767);
  vtextRulerSetJustification(ruler, 1);
  // The "w" runs from -32768 to -32767, so the shift to the margin is 65534 pixels, more than a
  // 32-bit fixed-point number with 16 fraction bits can hold. The end would land on 32767 and has
  // to be held at the limit.
  setFixed(ruler, vtextNAME_FIRST_LINE_INDENT, -32768);
  vtext *text = make("w");
  vtextSetDefaultRuler(text, ruler);
  Line line = layOut(text, 1);
  EXPECT_EQ(line.fixed[1], vtextLAYOUT_MAX_X);
}

TEST_F(LayoutTest, ASecondLayoutOfTheSameLineMeasuresNothingUntilAnEdit) {
  vtext *text = make("abc\ndef");
  vtextStyle *style = newStyle(text);
  vtextStyleSetInteger(style, vtextGetName(vtextNAME_SIZE), 24);
  vtextApplyStyleToRange(text, 1, 2, style);
  Line first = layOut(text, 1);
  int calls = metrics().calls;
  // The false argument lets the layout kept from the call before serve this one; without it
  // layOut() starts afresh and the count of measurements would say nothing.
  Line again = layOut(text, 1, false);
  EXPECT_EQ(metrics().calls, calls);
  EXPECT_EQ(again.count, first.count);
  EXPECT_EQ(again.x, first.x);
  // The same characters at another position are laid out again.
  layOut(text, 2, false);
  EXPECT_GT(metrics().calls, calls);
  // An edit, a style change or a change of view leaves no stale layout:
  // the line laid out again as the cache allows equals a fresh layout.
  const std::vector<std::function<void()>> changes = {
      [&] { paste(text, 0, "x"); },
      [&] { vtextStyleSetInteger(style, vtextGetName(vtextNAME_SIZE), 12); },
      [&] { vtextSetView(text, 2); },
      [&] { vtextSetShowHiddenText(text, 1); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Lays the line out just before the change so that a layout is there to go stale. The result
    // after the change is then compared with a fresh one.
    Line before = layOut(text, 1, false);
    changes[i]();
    Line after = layOut(text, 1, false);
    EXPECT_EQ(after.x, layOut(text, 1).x) << i;
    EXPECT_EQ(after.count, layOut(text, 1).count) << i;
    // The last change shows hidden text, and this text has none, so its positions rightly stay as
    // they were.
    if (i < 3) {
      EXPECT_NE(after.x, before.x) << i;
    }
  }
}

// A glyph's box is given as left, bottom, width and height relative to the baseline, so "T", from
// -3 and 15 high, has its top at 12, and "g" reaches 5 below. The largest top and bottom count,
// and they may come from different characters, as in "Hg".
TEST_F(LayoutTest, GlyphsAboveTheAscentOrBelowTheDescentRaiseTheLine) {
  // The font's box reaches 14 above the baseline and 5 below it, so the
  // glyphs are looked at.
  metrics().box = vrectFixed{0, px(-5), px(10), px(19)};
  metrics().glyph['T'] = vrectFixed{0, px(-3), px(10), px(15)};   // top 12
  metrics().glyph['H'] = vrectFixed{0, px(-3), px(10), px(17)};   // top 14
  metrics().glyph['g'] = vrectFixed{0, px(-5), px(10), px(15)};   // bottom 5
  const struct {
    const char *name;
    const char *characters;
    int16_t ascent, descent;
  } cases[] = {
      {"none reaches out", "abc", 10, 3}, {"a top", "aTa", 12, 3},       {"the highest top", "HT", 14, 3},
      {"a bottom", "ag", 10, 5},          {"both", "Hg", 14, 5},          {"a top of exactly the ascent", "\x01", 10, 3},
  };
  // A top of exactly 10 equals the ascent and does not rise above it, so the row with "\x01" stays
  // at 10.
  metrics().glyph[1] = vrectFixed{0, 0, px(10), px(10)};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Line line = layOut(make(c.characters), 1);
    EXPECT_EQ(line.ascent, c.ascent);
    EXPECT_EQ(line.descent, c.descent);
  }
  // A style's own "Ascent" turns the tracking of tops off.
  vtext *text = make("H");
  vtextStyle *style = newStyle(text);
  vtextStyleSetInteger(style, vtextGetName(vtextNAME_ASCENT), 11);
  vtextApplyStyleToRange(text, 0, 1, style);
  EXPECT_EQ(layOut(text, 1).ascent, 11);
}

// Tops are gathered as characters are measured, before it is known where the line breaks. At a
// margin of 60, "h kkkkT" gets to 56 with the last "k" and to 66 with "T", so the line falls back
// to "h " and the tops behind the break must not count: its ascent is 11, not 27. The second line
// then holds "kkkkT" and gets the 27.
TEST_F(LayoutTest, GlyphRingsAreRebuiltWhenABreakDropsAllTheirEntries) {
  metrics().box = vrectFixed{0, px(-3), px(10), px(30)};
  metrics().glyph['h'] = vrectFixed{0, px(-3), px(10), px(14)};  // top 11
  metrics().glyph['k'] = vrectFixed{0, px(-3), px(10), px(15)};  // top 12
  metrics().glyph['T'] = vrectFixed{0, px(-3), px(10), px(30)};  // top 27
  const struct {
    const char *name;
    const char *characters;
    std::vector<int16_t> ascents;  // per line
  } cases[] = {
      // The tops after the break (k, k, k, k, T) filled the ring: the kept
      // "h" is measured again.
      {"every entry dropped", "h kkkkT", {11, 27}},
      // "k" stays in the ring: nothing to rebuild, the dropped T does not count.
      {"some entries kept", "k hhhhT", {12, 27}},
      {"no break", "hkT", {27}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtextRuler *ruler = wrapRuler(60);
    vtext *text = make(c.characters);
    vtextSetDefaultRuler(text, ruler);
    std::vector<int16_t> ascents;
    for (int32_t line = 1; line <= text->lineCount; ++line) ascents.push_back(layOut(text, line).ascent);
    EXPECT_EQ(ascents, c.ascents);
  }
  // The rings after the first line of the first case: one entry, "h" at 0.
  vtextRuler *ruler = wrapRuler(60);
  vtext *text = make("h kkkkT");
  vtextSetDefaultRuler(text, ruler);
  layOut(text, 1);
  const vtextGlyphRing &tops = module()->glyphTops;
  ASSERT_EQ(tops.count, 1);
  EXPECT_EQ(tops.value[tops.index], px(11));
  EXPECT_EQ(tops.offset[tops.index], 0);
}

// The graphic stands for one character, between "a" and "b", so its width is the distance from
// entry 1 to entry 2. It is 20 high with 4 below the baseline, which gives 16 and 4, both beyond
// the font's 10 and 3. The views that replace characters by images or digits must leave it alone.
TEST_F(LayoutTest, AGraphicIsAsWideAsItsBoxInEveryView) {
  for (int view : {0, 1, 2}) {
    SCOPED_TRACE(view);
    vtext *text = make("ab");
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, 1, 1);
    vtextGraphic *graphic = reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
    graphic->flags |= vtextGraphicOWNED;
    vtextGraphicSetSize(graphic, 33, 20, 4);
    vtextInsertGraphic(text, selection, graphic);
    vtextDestroySelection(text, selection);
    vtextSetView(text, view);
    Line line = layOut(text, 1);
    EXPECT_EQ(line.x[2] - line.x[1], 33);
    EXPECT_EQ(line.ascent, 16);
    EXPECT_EQ(line.descent, 4);
  }
}

TEST_F(LayoutTest, WordAndBreakCharactersOfTheCharacterSet) {
  vtext *text = make();
  auto isWord = vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_WORD_CHAR);
  auto isBreak = vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_BREAK_CHAR);
  std::string words, breaks;
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    if (isWord(text, &ch)) words += ch;
    // The break slot answers zero for a character a line may break after, hence the negation. This
    // agrees with the wrap test, where a line breaks after "\x01" but not after "\xA0".
    if (!isBreak(text, &ch, 1)) breaks += ch;
  }
  std::string expectedWords = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\x83\x8A\x8C\x9A\x9C\x9F\xB2\xB3\xB9\xBC\xBD\xBE";
  for (int c = 0xC0; c <= 0xFF; ++c)
    if (c != 0xD7 && c != 0xF7) expectedWords += static_cast<char>(c);
  EXPECT_EQ(words, expectedWords);
  std::string expectedBreaks;
  // Appended one at a time because code 0 is among them, and a string literal would end there. The
  // comparison of two std::string objects covers embedded zeros.
  for (int c = 0; c <= 0x20; ++c) expectedBreaks += static_cast<char>(c);
  expectedBreaks += "\x7F\x80\x81\x8D\x8E\x8F\x90\x9D\x9E";
  EXPECT_EQ(breaks, expectedBreaks);
  EXPECT_EQ(vclassGetSlot(vtextClassOf(text), vtextSLOT_KEEP_TAB_HOOK)(text), 0);
}

// Index 0 is the line end's image, 1 the tab's, 2 the one shared by control characters and 3 the
// blank's. The lookup by code alone and the one that also takes a font agree for the codes in the
// table.
TEST_F(LayoutTest, InvisibleImagesByCodeByFontAndByIndex) {
  metrics().advance['z'] = 0;
  vfont *font = vtextGetDefaultFont(make());
  const struct {
    int code;
    int index;  // -1: none
  } cases[] = {
      {10, 0},   {9, 1},     {32, 3},    {0, 2},     {0x1F, 2},   {'a', -1},  {'~', -1},  {0x7F, 2},
      {0x81, 2}, {0x82, -1}, {0x8C, -1}, {0x8D, 2},  {0x90, 2},   {0x91, -1}, {0x9C, -1}, {0x9D, 2},
      {0x9E, 2}, {0x9F, -1}, {0xA0, -1}, {0xFF, -1}, {0x100, 2},  {-1, -1},
  };
  for (const auto &c : cases) {
    vimage *expected = c.index < 0 ? nullptr : vtextGetInvisibleImageByIndex(c.index);
    EXPECT_EQ(vtextGetInvisibleImage(c.code), expected) << c.code;
    EXPECT_EQ(vtextGetInvisibleImageAt(c.code, font), expected) << c.code;
  }
  // "z" is an ordinary letter by its code and gets an image here because its advance in this font
  // is 0; otherwise it would be invisible in the view that shows invisible characters.
  EXPECT_EQ(vtextGetInvisibleImageAt('z', font), vtextGetInvisibleImageByIndex(2));
  for (int index = 0; index < 4; ++index) EXPECT_NE(vtextGetInvisibleImageByIndex(index), nullptr) << index;
  EXPECT_EQ(vtextGetInvisibleImageByIndex(-1), nullptr);
  EXPECT_EQ(vtextGetInvisibleImageByIndex(4), nullptr);
}

TEST_F(LayoutTest, ARulerRunOverridesTheDefaultRulerForItsLines) {
  vtext *text = make("\tx\n\tx\n");
  vtextRuler *ruler = newRuler();
  setFixed(ruler, vtextNAME_TAB_WIDTH, 30);
  addStop(ruler, 12);
  vtextAddRuler(text, ruler);
  vtextApplyRulerToLines(text, 2, 2, ruler);
  EXPECT_EQ(layOut(text, 1).x[1], 48);
  EXPECT_EQ(layOut(text, 2).x[1], 12);
  EXPECT_EQ(layOut(text, 3).x, std::vector<double>{0});
}

// The line tables measure lines without keeping each character's x; what
// they hold of a line must be what its full layout gives, whatever the
// line holds and however it is laid out.
TEST_F(LayoutTest, TheLineTablesHoldWhatTheLayoutOfEachLineGives) {
  const struct {
    const char *name;
    const char *characters;
    std::function<void(vtext *)> set;
  } cases[] = {
      {"letters and blanks", "abc def  \nxyz\n", [](vtext *) {}},
      {"tabs", "a\tb\t\tc\n\td\n\t", [](vtext *) {}},
      {"characters first measured inside a line",
       "qQ!~ \xe9\xe8\n~~~~~~~~qqqqqqqqqqqq\xff", [](vtext *) { metrics().advance[0xE9] = px(3); }},
      {"right-justified with trailing blanks", "aa a  \n b\n",
       [](vtext *t) {
         vtextRuler *ruler = newRuler();
         setFixed(ruler, vtextNAME_RIGHT_INDENT, 100);
         vtextRulerSetJustification(ruler, 1);
         vtextSetDefaultRuler(t, ruler);
       }},
      {"centred, with first-line and left indents", "aaaa\nbb\n",
       [](vtext *t) {
         vtextRuler *ruler = newRuler();
         setFixed(ruler, vtextNAME_RIGHT_INDENT, 100);
         setFixed(ruler, vtextNAME_FIRST_LINE_INDENT, 7);
         setFixed(ruler, vtextNAME_LEFT_INDENT, 3);
         vtextRulerSetJustification(ruler, 2);
         vtextSetDefaultRuler(t, ruler);
       }},
      {"wrapped", "aaa bbb ccc ddd eeeeeeeeeee\nf", [](vtext *t) { vtextSetDefaultRuler(t, wrapRuler(55, 5)); }},
      {"invisible characters shown", "a b\tc\x01\n", [](vtext *t) { vtextSetView(t, 1); }},
      {"key codes shown", "a b\n", [](vtext *t) { vtextSetView(t, 2); }},
      {"hidden text", "abcdef\nghi",
       [](vtext *t) {
         vtextStyle *hidden = newStyle(t);
         vtextAttributesSetBoolean(&hidden->object, vtextGetName(vtextNAME_HIDDEN), 1);
         vtextApplyStyleToRange(t, 1, 8, hidden);
       }},
      {"a larger size in a run", "abab\nabab",
       [](vtext *t) {
         vtextStyle *big = newStyle(t);
         vtextStyleSetInteger(big, vtextGetName(vtextNAME_SIZE), 24);
         vtextApplyStyleToRange(t, 1, 7, big);
       }},
      {"a ruler run", "\tx\n\tx\n\tx",
       [](vtext *t) {
         vtextRuler *ruler = newRuler();
         setFixed(ruler, vtextNAME_TAB_WIDTH, 30);
         vtextAddRuler(t, ruler);
         vtextApplyRulerToLines(t, 2, 2, ruler);
       }},
      {"a default style of another size", "ab\ncd",
       [](vtext *t) {
         vtextStyle *style = newStyle(t);
         vtextStyleSetInteger(style, vtextGetName(vtextNAME_SIZE), 24);
         vtextSetDefaultStyle(t, style);
       }},
      {"x past what an entry holds", "wwww\nw", [](vtext *) { metrics().advance['w'] = px(16383); }},
      {"lines that end with the carriage return", "a\tb \rc\td\r",
       [](vtext *t) { _vtextStyleRulerOf(t)->lineEnd = 13; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases change the advance of a character, which would carry over into the ones after
    // them.
    layoutfont::reset();
    vtext *text = make(c.characters);
    c.set(text);
    // Rebuilds the tables under the state the case has set. This matters for the case that writes
    // lineEnd directly, since no setter is called there that could lay the lines out again.
    vtextRecalc(text);
    // Makes sure that the loop compares more than one line, including one that is not the first
    // and so takes the left indent or continues a paragraph.
    ASSERT_GT(text->lineCount, 1);
    for (int32_t number = 1; number <= text->lineCount; ++number) {
      SCOPED_TRACE(number);
      vtextLineInfo info;
      vtextGetLineInfo(text, number, &info);
      // endX() and the line's metrics belong to this layout, so it has to come before the
      // comparisons; the table's values in info were copied out beforehand.
      Line line = layOut(text, number);
      EXPECT_EQ(info.startX, line.fixed.front());
      EXPECT_EQ(vfixedToDouble(info.endX), endX());
      EXPECT_EQ(info.height, line.ascent + line.descent);
      EXPECT_EQ(info.descent, line.descent);
      // The table's line ends where the layout stopped (the text's extra
      // empty last line has nothing to lay out).
      if (info.length > 0) {
        EXPECT_EQ(info.length, line.count);
      }
    }
  }
}

// Lines laid out one after another take what the default style and ruler
// give them from the line before while nothing changed; any change in
// between shows in the next line.
TEST_F(LayoutTest, ConsecutiveLinesFollowChangesOfTheDefaultStyleAndRuler) {
  // A ruler's attribute set in its list alone, as a stored form is read:
  // nothing is announced, nothing laid out again before line 2.
  auto quietly = [](vtextRuler *ruler, int name, double pixels) {
    // Stores the fixed-point value in the ruler's list without going through the object. The cast
    // by way of uint32_t keeps a negative value from spreading its sign into the upper part of a
    // wider word.
    vtextAttributesSet(vclassGetSlot(vobjectClassOf(&ruler->object), vtextWORD_REGISTRY), &ruler->attributes,
                       vtextGetName(name), nullptr, static_cast<vword>(static_cast<uint32_t>(vfixedFromDouble(pixels))));
  };
  // Unchanged, the tab goes to 48 and the letters add 10 each. Right-justified at 100, the line's
  // 68 pixels shift by 32. At 24 points the letters double but the tab still ends at 48, as its
  // width comes from the ruler. Showing hidden text changes nothing here, since none is hidden.
  const struct {
    const char *name;
    std::function<void(vtext *)> change;
    std::vector<double> x;  // of line 2, "\tab"
    int16_t ascent;
  } cases[] = {
      {"nothing", [](vtext *) {}, {0, 48, 58, 68}, 10},
      {"the ruler's tab width", [](vtext *t) { setFixed(t->defaultRuler, vtextNAME_TAB_WIDTH, 20); }, {0, 20, 30, 40}, 10},
      {"the ruler's tab width, quietly", [&](vtext *t) { quietly(t->defaultRuler, vtextNAME_TAB_WIDTH, 20); },
       {0, 20, 30, 40}, 10},
      {"the ruler's first-line indent, quietly",
       [&](vtext *t) { quietly(t->defaultRuler, vtextNAME_FIRST_LINE_INDENT, 5); }, {5, 48, 58, 68}, 10},
      {"the ruler's justification",
       [](vtext *t) {
         setFixed(t->defaultRuler, vtextNAME_RIGHT_INDENT, 100);
         vtextRulerSetJustification(t->defaultRuler, 1);
       },
       {32, 80, 90, 100}, 10},
      {"the ruler's ascent",
       [](vtext *t) { vtextAttributesSetInteger(&t->defaultRuler->object, vtextGetName(vtextNAME_ASCENT), 15); },
       {0, 48, 58, 68}, 15},
      {"the default style's size",
       [](vtext *t) { vtextStyleSetInteger(t->defaultStyle, vtextGetName(vtextNAME_SIZE), 24); }, {0, 48, 68, 88}, 20},
      {"another default ruler",
       [](vtext *t) {
         vtextRuler *ruler = newRuler();
         setFixed(ruler, vtextNAME_TAB_WIDTH, 30);
         vtextSetDefaultRuler(t, ruler);
       },
       {0, 30, 40, 50}, 10},
      {"hidden text shown", [](vtext *t) { vtextSetShowHiddenText(t, 1); }, {0, 48, 58, 68}, 10},
      {"the font layer's metrics", [](vtext *) { metrics().advance['a'] = px(4); }, {0, 48, 52, 62}, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    layoutfont::reset();
    vtext *text = make("\tab\n\tab");
    // A default style naming its font: all a line takes from it lies in
    // its attributes.
    vtextStyle *style = newStyle(text);
    vtextSetAttribute(&style->object, vtextGetName(vtextNAME_FONT), vtextGetDefaultFont(text), 0);
    vtextSetDefaultStyle(text, style);
    vtextRuler *ruler = newRuler();
    vtextSetDefaultRuler(text, ruler);
    EXPECT_EQ(layOut(text, 1).x, (std::vector<double>{0, 48, 58, 68, 71}));
    c.change(text);
    Line line = layOut(text, 2);
    EXPECT_EQ(line.x, c.x);
    EXPECT_EQ(line.ascent, c.ascent);
  }
}

// A text with style runs laid out between two plain lines reuses the
// scratch style the plain lines name: the second plain line names a style
// with the default style's attributes alone again.
TEST_F(LayoutTest, APlainLineAfterAStyledOneNamesTheDefaultStylesAttributes) {
  // The second row keeps the font, so its positions equal the plain ones and a leftover style
  // would show only in the attribute and the ascent, 30 in place of 10.
  const struct {
    const char *name;
    int attribute;
    int32_t value;
    std::vector<double> styledX;
  } cases[] = {
      {"another size", vtextNAME_SIZE, 24, {0, 20, 40}},
      {"an ascent, in the same font", vtextNAME_ASCENT, 30, {0, 10, 20}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtext *plain = make("ab\ncd");
    vtext *styled = make("ab");
    vtextStyle *run = newStyle(styled);
    vtextStyleSetInteger(run, vtextGetName(c.attribute), c.value);
    vtextApplyStyleToRange(styled, 0, 2, run);
    // Looks in the style named by an entry of the layout, not in the run's own style. The search
    // gives an index, negative when the attribute is absent.
    auto has = [&](const vtextLayoutEntry &entry) {
      return _vtextAttributesFind(&entry.style->attributes, vtextGetName(c.attribute)) >= 0;
    };
    layOut(plain, 1);
    EXPECT_FALSE(has(module()->layout[0]));
    EXPECT_EQ(layOut(styled, 1).x, c.styledX);
    EXPECT_TRUE(has(module()->layout[0]));
    Line line = layOut(plain, 2);
    EXPECT_EQ(line.x, (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(line.ascent, 10);
    EXPECT_FALSE(has(module()->layout[0]));
  }
}

// 1022 characters need exactly 1024 entries and fit, while one more needs 1025 and brings 1536;
// 1534 and 1535 repeat this at the next step. The rows go from short to long because the buffer
// belongs to the module and not to the text, so a long line first could leave more room than a
// shorter one expects.
TEST_F(LayoutTest, TheBufferGrowsBy512EntriesWhenALineWouldFillIt) {
  // n characters take n + 2 entries; the buffer starts with 1024.
  const struct {
    int32_t characters, capacity;
  } cases[] = {{1022, 1024}, {1023, 1536}, {1534, 1536}, {1535, 2048}};
  for (const auto &c : cases) {
    vtext *text = make(std::string(static_cast<size_t>(c.characters), 'a'));
    Line line = layOut(text, 1);
    EXPECT_EQ(line.count, c.characters);
    EXPECT_EQ(module()->layoutCapacity, c.capacity) << c.characters;
    EXPECT_EQ(line.x.back(), 10.0 * c.characters);
    // With 1022 or 1534 characters this is the very last entry of the buffer, so the check also
    // covers a line that fills it completely.
    EXPECT_EQ(module()->layout[c.characters + 1].x, vtextLAYOUT_END_X);
  }
}

}  // namespace
}  // namespace texttest
