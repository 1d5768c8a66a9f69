// Node texts read back through the text model: every attribute code, tab
// stops gathered into one ruler, the wrapping margin that follows the view
// width, images moving links, finding the link under a click, a node
// without characters, stored values clipped, unusable or out of order, and
// a build that lays the text out the same number of times whatever its
// runs.
#include <climits>

#include "helpdoc/tests/node_text_fixture.h"
#include "runtime/vmem.h"

namespace helptexttest {
namespace {

using Strings = std::vector<std::string>;

// "one two\n" is line 1 (0-7), "three four\n" line 2 (8-18), "five" line 3.
const char *const kText = "one two\nthree four\nfive";

std::string units(int32_t fixed) {
  return fixed % 65536 ? std::to_string(fixed / 65536.0) : std::to_string(fixed / 65536);
}

class NodeTest : public NodeTextTest {
 protected:
  // The style at the position: Bold, Italic, Font, Size=n, Underline,
  // Dashed; empty without one.
  static std::string style(vhelpdocText *text, int32_t position) {
    vtextStyle *style = vtextCreateStyleAt(&text->text, position);
    if (!style) return "";
    std::string out;
    auto add = [&out](const std::string &part) { out += (out.empty() ? "" : " ") + part; };
    if (vtextStyleGetBoolean(style, vtextGetName(vtextNAME_BOLD)) == 1) add("Bold");
    if (vtextStyleGetBoolean(style, vtextGetName(vtextNAME_ITALIC)) == 1) add("Italic");
    if (vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_FONT))) add("Font");
    int32_t size = vtextAttributesGetInteger(&style->object, vtextGetName(vtextNAME_SIZE));
    if (size != -1) add("Size=" + std::to_string(size));
    if (vtextStyleGetBoolean(style, vtextGetName(vtextNAME_UNDERLINE)) == 1) add("Underline");
    if (vtextStyleGetBoolean(style, helpdocGetDashedUnderlineName()) == 1) add("Dashed");
    vinstanceDestroy(&style->object.instance);
    return out;
  }
  // The value stored under the name (a fixed 0x80000000 included), or null.
  static const vword *find(const vtextAttributeList *list, const vname *name) {
    for (int32_t i = 0; i < list->count; ++i)
      if (list->names[i]->name == name) return &list->values[i];
    return nullptr;
  }
  // The rulers of the line merged: each attribute set and each stop.
  static std::string ruler(vhelpdocText *text, int32_t line) {
    vtextRuler *ruler = vtextCreateRulerAt(&text->text, line);
    if (!ruler) return "";
    std::string out;
    auto add = [&out](const std::string &part) { out += (out.empty() ? "" : " ") + part; };
    const vtextAttributeList *list = &ruler->attributes;
    for (int name : {vtextNAME_FIRST_LINE_INDENT, vtextNAME_LEFT_INDENT, vtextNAME_RIGHT_INDENT, vtextNAME_TAB_WIDTH,
                     vtextNAME_SPACING_BEFORE, vtextNAME_SPACING_AFTER})
      if (const vword *value = find(list, vtextGetName(name))) {
        bool fixed = name != vtextNAME_SPACING_BEFORE && name != vtextNAME_SPACING_AFTER;
        add(std::string(vtextGetName(name)) + "=" +
            (fixed ? units(int32_t(*value)) : std::to_string(int32_t(*value))));
      }
    if (auto justification = vtextAttributesGet(list, vtextGetName(vtextNAME_JUSTIFICATION)))
      add(reinterpret_cast<const char *>(justification));
    if (vtextRulerGetBoolean(ruler, vtextGetName(vtextNAME_WRAP)) == 1) add("Wrap");
    for (int i = 0; i < ruler->tabCount; ++i)
      add("tab" + units(ruler->tabs[i].position) + ":" + std::to_string(ruler->tabs[i].type));
    vinstanceDestroy(&ruler->object.instance);
    return out;
  }
  // The style before and in the run [4, 12), the rulers of the three lines.
  static std::string readBack(vhelpdocText *text) {
    return style(text, 2) + "|" + style(text, 5) + "|" + ruler(text, 1) + "|" + ruler(text, 2) + "|" +
           ruler(text, 3);
  }
  static std::vector<vtextRuler *> rulerRuns(vhelpdocText *text) {
    std::vector<vtextRuler *> out;
    vtextRun **runs = vtextGetRulerTags(&text->text);
    for (vtextRun **run = runs; *run; ++run) out.push_back(static_cast<vtextRuler *>((*run)->data));
    vmemFree(runs);
    return out;
  }
  static int32_t rightIndent(vtextRuler *ruler) {
    const vword *value = find(&ruler->attributes, vtextGetName(vtextNAME_RIGHT_INDENT));
    return value ? int32_t(*value) : -1;
  }
};

TEST_F(NodeTest, EveryAttributeCodeReadsBackThroughTheTextModel) {
  struct Row {
    std::vector<StoredRun> runs;
    const char *expected;  // style at 2 | style at 5 | rulers of lines 1, 2, 3
  };
  const Row rows[] = {
      {{{1, 0, 0, 23}, {0, 0, 4, 8}}, "Bold||||"},
      {{{1, 0, 4, 8}}, "|Bold|||"},
      {{{2, 0, 4, 8}}, "|Italic|||"},
      {{{3, 1, 4, 8}}, "|Font|||"},
      {{{4, 14, 4, 8}}, "|Size=14|||"},
      {{{5, 12, 4, 8}}, "||FirstLineIndent=12|FirstLineIndent=12|"},
      {{{6, 7, 4, 8}}, "||LeftIndent=7|LeftIndent=7|"},
      {{{7, 20, 4, 8}}, "||Wrap|Wrap|"},
      {{{8, 0, 4, 8}}, "||Left|Left|"},
      {{{9, 0, 4, 8}}, "||Right|Right|"},
      {{{10, 0, 4, 8}}, "||Center|Center|"},
      {{{11, 0, 4, 8}}, "||Full|Full|"},
      {{{12, 30, 4, 8}}, "||TabWidth=30|TabWidth=30|"},
      {{{13, 40, 4, 8}}, "||tab40:0|tab40:0|"},
      {{{14, 40, 4, 8}}, "||tab40:1|tab40:1|"},
      {{{15, 40, 4, 8}}, "||tab40:2|tab40:2|"},
      {{{16, 40, 4, 8}}, "||tab40:3|tab40:3|"},
      {{{17, 5, 4, 8}}, "||SpacingBefore=5|SpacingBefore=5|"},
      {{{18, 6, 4, 8}}, "||SpacingAfter=6|SpacingAfter=6|"},
      // A later run overrides an earlier one where they overlap.
      {{{4, 14, 0, 8}, {4, 20, 4, 8}}, "Size=14|Size=20|||"},
      // A run that ends at a line end stays in its paragraph.
      {{{5, 3, 0, 8}}, "||FirstLineIndent=3||"},
      // A ruler run of length 0 takes the paragraph at its offset.
      {{{6, 9, 10, 0}}, "|||LeftIndent=9|"},
      {{{6, 9, 23, 0}}, "||||LeftIndent=9"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    vhelpdocText *text = build({kText, row.runs}, {"System-bold", "System-italic"});
    EXPECT_EQ(readBack(text), row.expected);
    EXPECT_EQ(contents(text), kText);
  }
  // Code 3 takes the font of its number.
  vhelpdocText *text = build({kText, {{3, 1, 4, 8}}}, {"System-bold", "System-italic"});
  vtextStyle *at = vtextCreateStyleAt(&text->text, 5);
  const vname *font = vtextGetName(vtextNAME_FONT);
  EXPECT_EQ(vtextAttributesGet(&at->attributes, font), vtextAttributesGet(&text->document->fonts[1]->attributes, font));
  vinstanceDestroy(&at->object.instance);
}

// Stops on exactly one range share one ruler; any other run between them
// or another range makes a ruler of its own.
TEST_F(NodeTest, TabStopsOnOneRangeShareOneRuler) {
  struct Row {
    std::vector<StoredRun> runs;
    Strings rulers;  // each ruler run's stops
  };
  const Row rows[] = {
      {{{13, 40, 4, 8}, {15, 80, 4, 8}}, {"40:0 80:2"}},
      {{{16, 80, 4, 8}, {14, 40, 4, 8}, {13, 60, 4, 8}}, {"40:1 60:0 80:3"}},
      {{{13, 40, 4, 8}, {15, 80, 4, 9}}, {"40:0", "80:2"}},
      {{{13, 40, 4, 8}, {15, 80, 5, 7}}, {"40:0", "80:2"}},
      {{{13, 40, 4, 8}, {1, 0, 4, 8}, {15, 80, 4, 8}}, {"40:0", "80:2"}},
      // A stop that cannot be laid out is left out of its ruler.
      {{{13, 40000, 4, 8}, {15, 80, 4, 8}}, {"80:2"}},
      {{{13, 40000, 4, 8}}, {}},
  };
  for (const Row &row : rows) {
    vhelpdocText *text = build({kText, row.runs});
    Strings got;
    for (vtextRuler *ruler : rulerRuns(text)) {
      std::string stops;
      for (int i = 0; i < ruler->tabCount; ++i)
        stops += (stops.empty() ? "" : " ") + units(ruler->tabs[i].position) + ":" +
                 std::to_string(ruler->tabs[i].type);
      got.push_back(stops);
    }
    EXPECT_EQ(got, row.rulers);
  }
}

// The default ruler and every code-7 ruler wrap at the view width less
// their offset; the width and the margins stay within 0..32767.
TEST_F(NodeTest, WrappingMarginsFollowTheViewWidth) {
  vhelpdocText *text = build({kText, {{7, 20, 0, 8}, {7, -20, 8, 8}, {7, 30, 19, 4}}});
  ASSERT_EQ(vdictCount(text->wrapRulers), 4u);
  vtextRuler *fallback = text->text.defaultRuler;
  EXPECT_EQ(vdictGetInteger(text->wrapRulers, fallback), 0);
  // The dictionary alone owns them.
  EXPECT_EQ(fallback->flags & vtextStyleOWNED, 0u);
  for (vtextRuler *ruler : rulerRuns(text)) {
    EXPECT_EQ(ruler->flags & vtextStyleOWNED, 0u);
    EXPECT_EQ(ruler->index, -1);
  }
  EXPECT_EQ(ruler(text, 1), "Wrap");
  // Narrow widths wrap the lines: the paragraphs are found by position.
  auto at = [text](int32_t position) { return ruler(text, vtextGetLineOfPosition(&text->text, position)); };
  struct Row {
    int32_t width;
    Strings margins;  // the three paragraphs and the default ruler
  };
  const Row rows[] = {
      {400, {"RightIndent=380 Wrap", "RightIndent=420 Wrap", "RightIndent=370 Wrap", "400"}},
      {0, {"RightIndent=380 Wrap", "RightIndent=420 Wrap", "RightIndent=370 Wrap", "400"}},
      {32767, {"RightIndent=32747 Wrap", "RightIndent=32767 Wrap", "RightIndent=32737 Wrap", "32767"}},
      {10, {"RightIndent=0 Wrap", "RightIndent=30 Wrap", "RightIndent=0 Wrap", "10"}},
      {1, {"RightIndent=0 Wrap", "RightIndent=21 Wrap", "RightIndent=0 Wrap", "1"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.width);
    helpdocSetTextWidth(text, row.width);
    EXPECT_EQ(text->width, row.width);
    EXPECT_EQ((Strings{at(0), at(8), at(19), units(rightIndent(fallback))}), row.margins);
  }
  for (int32_t width : {-1, 32768, INT32_MIN}) {
    const vexClass *raised = nullptr;
    raisedMessage([&] { helpdocSetTextWidth(text, width); }, &raised);
    EXPECT_EQ(raised, &vexArgRangeClass) << width;
    EXPECT_EQ(text->width, 1);
  }
}

// Each image is one placeholder before its character of Text; the links
// behind it move by one, a link it falls inside keeps its offset and
// length.
TEST_F(NodeTest, ImagesGoBeforeTheirCharacterAndMoveTheLinksBehind) {
  const std::string text = "0123456789abcdefghij";
  struct Row {
    std::vector<StoredImage> images;
    std::vector<StoredLink> links;
    const char *contents;
    Strings after;
  };
  const Row rows[] = {
      {{{10, "a"}}, {{0, 10, 3, "x"}}, "0123456789_abcdefghij", {"0:11/3 x"}},
      {{{12, "a"}}, {{0, 10, 5, "x"}}, "0123456789ab_cdefghij", {"0:10/5 x"}},
      {{{12, "a"}, {3, "b"}}, {{0, 2, 1, "x"}, {0, 5, 2, "y"}, {0, 15, 2, "z"}}, "012_3456789ab_cdefghij",
       {"0:2/1 x", "0:6/2 y", "0:17/2 z"}},
      {{{0, "a"}, {0, "b"}, {20, "c"}}, {{1, 0, 20, "all"}}, "__0123456789abcdefghij_", {"1:2/20 all"}},
      // Stored out of order: sorted first, equal offsets keep their order.
      {{}, {{0, 9, 2, "late"}, {2, 3, 2, "early", "Other"}, {1, 3, 4, "second"}}, "0123456789abcdefghij",
       {"2:3/2 early>Other", "1:3/4 second", "0:9/2 late"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.contents);
    vhelpdocText *built = build({text, {}, row.links, row.images});
    EXPECT_EQ(contents(built), row.contents);
    EXPECT_EQ(links(built), row.after);
    EXPECT_EQ(style(built, 0), "");
  }
  // The link style covers the characters of Text it was stored over.
  vhelpdocText *built = build({text, {}, {{0, 10, 3, "x"}, {1, 14, 2, "p"}}, {{10, "a"}}});
  Strings styles;
  for (int32_t at = 9; at < 17; ++at) styles.push_back(style(built, at));
  EXPECT_EQ(styles, (Strings{"", "", "Underline", "Underline", "Underline", "", "Dashed", "Dashed"}));
}

// A click on a link's first character misses it; one just after its last
// character hits it.
TEST_F(NodeTest, FindLinkHitsAfterTheOffsetThroughOffsetPlusLength) {
  vhelpdocText *text = build({"0123456789abcdefghij", {}, {{0, 2, 3, "a"}, {1, 5, 4, "b"}, {0, 12, 0, "c"}}});
  ASSERT_EQ(links(text), (Strings{"0:2/3 a", "1:5/4 b"}));
  const char *expected[] = {"-", "-", "-", "a", "a", "a", "b", "b", "b", "b", "-", "-", "-"};
  for (int32_t position = 0; position <= 12; ++position) {
    helpdocLink *link = helpdocFindLink(text, position);
    EXPECT_EQ(link ? link->context : "-", std::string(expected[position])) << position;
  }
  EXPECT_EQ(helpdocFindLink(text, INT32_MAX), nullptr);
  EXPECT_EQ(helpdocFindLink(text, INT32_MIN), nullptr);
}

TEST_F(NodeTest, ANodeWithoutTextIsEmptyAndReadOnly) {
  vhelpdocText *text = build({std::nullopt, {{1, 0, 0, 5}, {5, 3, 0, 0}}, {{0, 0, 3, "a"}}, {{0, "a"}}});
  EXPECT_EQ(text->text.length, 0);
  EXPECT_EQ(text->linkCount, 0);
  EXPECT_EQ(style(text, 0), "");
  EXPECT_EQ(ruler(text, 1), "");
  EXPECT_EQ(text->node, &text->document->nodes[0]);
  EXPECT_EQ(text->text.mode & vtextMODE_SUSPENDED, 0);
  vtextSelection *selection = vtextCreateSelection(&text->text);
  vtextReplaceSelection(&text->text, selection, "typed", 5);
  vtextTypeChar(&text->text, selection, 'x');
  vtextDestroySelection(&text->text, selection);
  EXPECT_EQ(text->text.length, 0);
}

// Positions outside the characters of Text are clipped, what is left empty
// is skipped; runs the text model cannot lay out are ignored, each limit
// tried on both sides.
TEST_F(NodeTest, StoredValuesAreClippedOrIgnored) {
  struct Row {
    StoredNode node;
    const char *expected;  // readBack, then the contents and the links
  };
  const Row rows[] = {
      {{kText, {{1, 0, -3, 7}}}, "Bold||||one two\nthree four\nfive"},
      {{kText, {{1, 0, 20, 100}, {2, 0, 2, -1}, {2, 0, 30, 4}}}, "||||one two\nthree four\nfive"},
      {{kText, {{1, 0, INT32_MAX, INT32_MAX}, {2, 0, INT32_MIN, INT32_MAX}}}, "||||one two\nthree four\nfive"},
      {{kText, {{2, 0, -10, 20}}}, "Italic|Italic|||one two\nthree four\nfive"},
      {{kText, {{6, 9, 30, 0}, {6, 9, -1, 0}, {6, 9, 23, 5}}}, "||||one two\nthree four\nfive"},
      {{kText, {{19, 0, 4, 8}, {-1, 0, 4, 8}, {INT32_MIN, 0, 4, 8}}}, "||||one two\nthree four\nfive"},
      {{kText, {{4, 1, 0, 4}, {4, 1000, 4, 8}}}, "Size=1|Size=1000|||one two\nthree four\nfive"},
      {{kText, {{4, 0, 0, 4}, {4, 1001, 4, 8}, {4, -5, 4, 8}}}, "||||one two\nthree four\nfive"},
      {{kText, {{5, -32768, 4, 8}}}, "||FirstLineIndent=-32768|FirstLineIndent=-32768|one two\nthree four\nfive"},
      {{kText, {{6, 32767, 4, 8}}}, "||LeftIndent=32767|LeftIndent=32767|one two\nthree four\nfive"},
      {{kText, {{5, -32769, 4, 8}, {6, 32768, 4, 8}, {7, 40000, 4, 8}, {13, -32769, 4, 8}}},
       "||||one two\nthree four\nfive"},
      {{kText, {{12, 1, 4, 8}}}, "||TabWidth=1|TabWidth=1|one two\nthree four\nfive"},
      {{kText, {{12, 0, 4, 8}, {12, -4, 4, 8}}}, "||||one two\nthree four\nfive"},
      {{kText, {{3, 1, 4, 8}, {3, 2, 0, 4}, {3, -1, 0, 4}}}, "|Font|||one two\nthree four\nfive"},
      {{kText, {{17, -2, 4, 8}}}, "||SpacingBefore=-2|SpacingBefore=-2|one two\nthree four\nfive"},
      {{kText, {{17, -32768, 0, 8}, {18, 32767, 8, 8}}},
       "||SpacingBefore=-32768|SpacingAfter=32767|one two\nthree four\nfive"},
      {{kText, {{18, -32768, 0, 8}, {17, 32767, 8, 8}}},
       "||SpacingAfter=-32768|SpacingBefore=32767|one two\nthree four\nfive"},
      {{kText, {{17, -32769, 4, 8}, {18, -32769, 4, 8}, {17, 32768, 4, 8}, {18, 32768, 4, 8}, {17, INT32_MIN, 4, 8}}},
       "||||one two\nthree four\nfive"},
      // Links: clipped, empty ones dropped (their strings freed).
      {{kText, {}, {{0, -2, 5, "a"}, {0, 20, 10, "b"}, {0, 23, 1, "c"}, {0, 5, 0, "d"}, {2, 5, -3, "e", "E"}}},
       "Underline||||one two\nthree four\nfive 0:0/3 a 0:20/3 b"},
      // Images: outside the characters of Text they are left out.
      {{kText, {}, {{0, 21, 2, "a"}}, {{-1, "x"}, {24, "y"}, {23, "z"}, {INT32_MIN, "w"}}},
       "||||one two\nthree four\nfive_ 0:21/2 a"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    vhelpdocText *text = build(row.node, {"System-bold", "System-italic"});
    std::string got = readBack(text) + contents(text);
    for (const std::string &link : links(text)) got += " " + link;
    EXPECT_EQ(got, row.expected);
  }
}

// A missing required value fails the build; nothing is returned.
TEST_F(NodeTest, AMissingRequiredValueFailsTheBuild) {
  helpdocDocument *document = open(storeDocument({{kText, {}, {{0, 1, 2, "a"}}}, {kText, {{1, 0, 0, 3}}}}));
  vresource stored = vresourceGet(vresourceGet(document->resource, helpdocGetTags()->NodeBlock),
                                  helpdocGetTags()->NodeTexts);
  vresourceRemove(vresourceGetElement(vresourceGet(vresourceGetElement(stored, 0), helpdocGetTags()->LinkList), 0),
                  helpdocGetTags()->Context);
  vresourceRemove(vresourceGet(vresourceGetElement(stored, 1), helpdocGetTags()->TextAttributes),
                  helpdocGetTags()->Extra);
  for (int32_t node : {0, 1}) {
    const vexClass *raised = nullptr;
    raisedMessage([&] { textOf(document, node); }, &raised);
    EXPECT_NE(raised, nullptr) << node;
  }
  EXPECT_TRUE(texts.empty());
  // A node that is not one of the document's.
  helpdocNode stranger = document->nodes[0];
  EXPECT_EQ(raisedMessage([&] { helpdocGetNodeText(document, &stranger); }),
            "the node is not one of the document's nodes");
}

// A node holds as many characters as a text can: here the limit is lowered
// to the 23 characters of kText. One more fails the build with a message of
// its own, before anything is copied; nothing is returned.
TEST_F(NodeTest, ANodesCharactersStopAtTheTextLimit) {
  struct LimitRestored {
    ~LimitRestored() { helpdocSetNodeTextLimitForTests(0); }
  } restored;
  helpdocSetNodeTextLimitForTests(23);
  struct Row {
    std::string text;
    const char *raised;  // "" when the build goes through
  };
  const Row rows[] = {
      {kText, ""},
      {std::string(kText) + "!", "the node's text is longer than a text can hold"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text.size());
    helpdocDocument *document = open(storeDocument({{row.text, {{1, 0, 0, 3}}}}));
    const size_t built = texts.size();
    const vexClass *raised = nullptr;
    EXPECT_EQ(raisedMessage([&] { textOf(document); }, &raised), row.raised);
    if (*row.raised) {
      EXPECT_EQ(raised, &vexModuleLimitClass);
      EXPECT_EQ(texts.size(), built);
    } else {
      ASSERT_EQ(texts.size(), built + 1);
      EXPECT_EQ(contents(texts.back()), kText);
      EXPECT_EQ(style(texts.back(), 0), "Bold");
    }
  }
}

int layouts = 0;
vtextLayoutLineFunc laidOut = nullptr;

// Recalculation is suspended through the runs, links and images: a build
// lays its lines out as often with a thousand of them as with none.
TEST_F(NodeTest, ABuildsLayoutsDoNotGrowWithItsRuns) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "a line of the node text, number " + std::to_string(line) + "\n";
  const int32_t length = int32_t(text.size());
  StoredNode many{text};
  for (int32_t i = 0; i < 1000; ++i) many.runs.push_back({i % 19, 1 + i % 7, (i * 37) % length, 1 + i % 50});
  for (int32_t i = 0; i < 100; ++i) many.links.push_back({i % 3, (i * 53) % length, 1 + i % 9, "c", "d"});
  vclass *cls = helpdocGetTextClass();
  laidOut = vclassGetSlot(cls, vtextSLOT_LAYOUT_LINE);
  vclassSetSlot(cls, vtextSLOT_LAYOUT_LINE,
                [](vtext *t, void *u, const char *c, int32_t *n, int32_t p, int k) {
                  ++layouts;
                  return laidOut(t, u, c, n, p, k);
                });
  layouts = 0;
  build({text});
  const int plain = layouts;
  layouts = 0;
  build(many);
  const int styled = layouts;
  vclassSetSlot(cls, vtextSLOT_LAYOUT_LINE, laidOut);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(styled, plain);
}

}  // namespace
}  // namespace helptexttest
