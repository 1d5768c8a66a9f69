// The help document reader over writer-made documents in both formats: the
// tables, the open refusals, loads out of order, damaged tables refused
// with each bound tried on both sides (the document left as it was and
// nothing leaked), keyword lists sorted, and images by look, Default and
// the shared dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "resource/objects/vobject.h"

namespace {

using namespace helpdoctest;

// The five topics become nodes 0 to 4 in source order: intro, child1, child2, grand, last. The
// number after @topic is the level, so child1 and child2 hang under intro, and grand under child2.
// child2 has a second context, Child2, and intro and last list the same two keywords in opposite
// order. The indexes expected below are worked out from this text, so a topic added or moved here
// changes them.
const char kGuide[] = R"(@document Reader Guide
@font family:System
@font family:System-size:14
@topic 1 intro Introduction
@keywords start; shared
Some text.
@topic 2 child1 First Child
@keywords shared
@topic 2 child2 Second Child
@context Child2
@topic 3 grand Grandchild
@topic 1 last Last
@keywords shared; start
)";

std::string title(const helpdocNode &node) { return std::string(node.title, vstrLength(node.title)); }

// The count starts at -1 so that a lookup that returns null without setting it fails the check:
// null has to come with exactly 0. The list is copied, so the result does not depend on the
// document staying open.
std::vector<int32_t> keywordNodes(helpdocDocument *document, const char *keyword) {
  int32_t count = -1;
  const int32_t *nodes = helpdocFindKeyword(document, keyword, &count);
  EXPECT_EQ(nodes == nullptr, count == 0) << keyword;
  return nodes ? std::vector<int32_t>(nodes, nodes + count) : std::vector<int32_t>{};
}

// Each test runs once per resource format. GetParam() is the format, and the guide is written in
// it before the test body, so a test that uses it undamaged just opens guide.vhd.
class Reader : public HelpdocFormatTest {
 protected:
  void SetUp() override {
    HelpdocFormatTest::SetUp();
    write(kGuide, "guide.vhd", GetParam());
  }
};

TEST_P(Reader, TablesOfAWriterMadeDocument) {
  // Font families are registered when first asked for and stay for the
  // process: a first opening asks before anything is counted.
  {
    Opened file("guide.vhd");
    helpdocDocument *document = helpdocOpen(file.root);
    helpdocLoadFonts(document);
    helpdocClose(document);
  }
  Live before;
  {
    // The inner scope destroys the opened file before the final comparison, so what the open file
    // itself holds is not counted as a leak.
    Opened file("guide.vhd");
    helpdocDocument *document = helpdocOpen(file.root);
    EXPECT_STREQ(document->title, "Reader Guide");
    EXPECT_EQ(document->version, 256);
    // A count of -1 marks a table that has not been loaded, as against 0 for one that was loaded
    // and is empty. Opening leaves both tables to their own load calls.
    EXPECT_EQ(document->nodeCount, -1);
    EXPECT_EQ(document->fontCount, -1);
    helpdocLoadNodes(document);
    helpdocNode *nodes = document->nodes;
    helpdocLoadNodes(document);  // a second load changes nothing
    EXPECT_EQ(document->nodes, nodes);
    // This stops the test on a wrong count, since the loop below indexes five nodes.
    ASSERT_EQ(document->nodeCount, 5);
    // Each row is parent, first child, next sibling, with -1 for none. Node 0 leads down to 1 and
    // across to 4, node 1 across to 2, and node 2 down to 3, which reaches all five nodes once.
    const std::vector<std::vector<int32_t>> links = {{-1, 1, 4}, {0, -1, 2}, {0, 3, -1}, {2, -1, -1}, {-1, -1, -1}};
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ((std::vector<int32_t>{nodes[i].parent, nodes[i].firstChild, nodes[i].nextSibling}), links[i]) << i;
    }
    EXPECT_EQ(title(nodes[3]), "Grandchild");
    // Direct children are counted, not all descendants: node 0 has nodes 1 and 2, and the
    // grandchild, node 3, counts for node 2 alone.
    EXPECT_EQ(helpdocCountChildren(document, &nodes[0]), 2);
    EXPECT_EQ(helpdocCountChildren(document, &nodes[2]), 1);
    EXPECT_EQ(helpdocCountChildren(document, &nodes[4]), 0);

    // The nodes have to be loaded by now, because a context resolves to a pointer into
    // document->nodes.
    helpdocLoadContexts(document);
    EXPECT_EQ(helpdocFindContext(document, "intro"), &nodes[0]);
    // child2 and Child2 are separate names given to one topic, so both lead to node 2. Neither is
    // found by ignoring case, as the failing lookup of Intro shows.
    EXPECT_EQ(helpdocFindContext(document, "child2"), &nodes[2]);
    EXPECT_EQ(helpdocFindContext(document, "Child2"), &nodes[2]);
    EXPECT_EQ(helpdocFindContext(document, "last"), &nodes[4]);
    EXPECT_EQ(helpdocFindContext(document, "Intro"), nullptr);  // case-sensitive
    EXPECT_EQ(helpdocFindContext(document, "nothing"), nullptr);

    helpdocLoadKeywords(document);
    EXPECT_EQ(document->keywordCount, 2);
    // The nodes come in ascending order of index, whatever the order of the keywords within a
    // topic: last names shared before start, and node 4 still ends both lists.
    EXPECT_EQ(keywordNodes(document, "start"), (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(keywordNodes(document, "shared"), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(keywordNodes(document, "Shared"), (std::vector<int32_t>{}));

    helpdocLoadFonts(document);
    ASSERT_EQ(document->fontCount, 2);
    EXPECT_NE(document->fonts[0], nullptr);
    EXPECT_NE(document->fonts[1], nullptr);
    helpdocClose(document);
  }
  EXPECT_EQ(Live(), before);
}

// The dash gives the topic no context, and the source names no keywords or fonts, so three of the
// four loads find nothing to read and must still succeed.
TEST_P(Reader, OpeningTwiceGivesTwoRecordsAndAbsentBlocksGiveEmptyTables) {
  write("@document Bare\n@topic 1 - Only\n", "bare.vhd", GetParam());
  Opened file("bare.vhd");
  helpdocDocument *first = helpdocOpen(file.root);
  helpdocDocument *second = helpdocOpen(file.root);
  EXPECT_NE(first, second);
  helpdocLoadNodes(first);
  // Two openings of one root share no tables: loading the nodes of the first leaves the second
  // unloaded.
  EXPECT_EQ(second->nodes, nullptr);
  helpdocLoadContexts(first);
  helpdocLoadKeywords(first);
  helpdocLoadFonts(first);
  EXPECT_EQ(first->nodeCount, 1);
  EXPECT_EQ(helpdocFindContext(first, "anything"), nullptr);
  EXPECT_EQ(keywordNodes(first, "anything"), (std::vector<int32_t>{}));
  // The count is 0 here and not -1, because the load took place and found no fonts.
  EXPECT_EQ(first->fontCount, 0);
  // The count covers both records though they come from one file, and each needs its own close to
  // bring it back to 0.
  EXPECT_EQ(helpdocCountDocuments(), 2u);
  helpdocClose(first);
  helpdocClose(second);
  EXPECT_EQ(helpdocCountDocuments(), 0u);
}

// Loading contexts or keywords before the nodes is a caller's error, raised as an argument
// exception. It leaves both tables null, so the document can still be searched, without a match,
// and closed.
TEST_P(Reader, ContextsAndKeywordsWaitForTheNodes) {
  Opened file("guide.vhd");
  helpdocDocument *document = helpdocOpen(file.root);
  const vexClass *raisedClass = nullptr;
  EXPECT_EQ(raisedMessage([&] { helpdocLoadContexts(document); }, &raisedClass), "nodes aren't loaded");
  EXPECT_EQ(raisedClass, &vexArgClass);
  EXPECT_EQ(raisedMessage([&] { helpdocLoadKeywords(document); }, &raisedClass), "nodes aren't loaded");
  EXPECT_EQ(raisedClass, &vexArgClass);
  EXPECT_EQ(document->contexts, nullptr);
  EXPECT_EQ(document->keywords, nullptr);
  // Lookups before the tables answer none.
  EXPECT_EQ(helpdocFindContext(document, "intro"), nullptr);
  EXPECT_EQ(keywordNodes(document, "start"), (std::vector<int32_t>{}));
  helpdocClose(document);
}

// Root changes that open must refuse, before taking anything.
TEST_P(Reader, OpenRefusesWhatIsNotACurrentDocument) {
  struct Case {
    const char *name;
    std::function<void(vresource)> change;
    const char *message;  // null: the resource layer's own exception
  };
  // The versions 255 and 257 lie on either side of the accepted 256, so a newer document is
  // refused as well as an older one.
  const Case cases[] = {
      {"no Type", [](vresource r) { vresourceRemove(r, N("Type")); }, "this is not a help document resource"},
      {"a set's Type", [](vresource r) { vresourceSetTag(r, N("Type"), N("vhelpDocumentSet")); },
       "this is not a help document resource"},
      {"Version 255", [](vresource r) { vresourceSetInteger(r, N("Version"), 255); },
       "this isn't the current version for help documents"},
      {"Version 257", [](vresource r) { vresourceSetInteger(r, N("Version"), 257); },
       "this isn't the current version for help documents"},
      {"no NodeBlock", [](vresource r) { vresourceRemove(r, N("NodeBlock")); }, "help document has no nodes"},
      {"no Version", [](vresource r) { vresourceRemove(r, N("Version")); }, nullptr},
      {"no Title", [](vresource r) { vresourceRemove(r, N("Title")); }, nullptr},
  };
  for (const Case &c : cases) {
    // The file is written afresh for each case, so one change does not carry over to the next, and
    // it is opened for writing because the change is made in the open resource.
    write(kGuide, "damaged.vhd", GetParam());
    Opened file("damaged.vhd", vfsOPEN_READ_WRITE);
    c.change(file.root);
    // This is taken after the file is open and changed, so the comparison covers the refused open
    // alone.
    Live before;
    const vexClass *raisedClass = nullptr;
    std::string message = raisedMessage([&] { helpdocOpen(file.root); }, &raisedClass);
    if (c.message) {
      EXPECT_EQ(message, c.message) << c.name;
      EXPECT_EQ(raisedClass, &vexArgClass) << c.name;
    } else {
      // The resource layer's own exception, whatever the format makes it.
      EXPECT_NE(raisedClass, nullptr) << c.name;
      // The reader's own three refusals all contain "help document", so its absence shows that the
      // exception came from the layer below.
      EXPECT_EQ(message.find("help document"), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_EQ(Live(), before) << c.name;
  }
}

// One change to a table, the load that reads it, and what it gives: the
// message of the refusal, or null when the table is taken.
struct Damage {
  const char *name;
  std::function<void(vresource)> change;
  int load;  // 0 nodes, 1 contexts, 2 keywords
  const char *refusal;
};

vresource block(vresource root, const char *name) { return vresourceGet(root, N(name)); }
void setElement(vresource root, const char *blockName, const char *array, uint32_t i, int32_t value) {
  vresourceSetElementInteger(vresourceGet(block(root, blockName), N(array)), i, value);
}
// The arguments are captured by value because the function runs long after this call has returned.
// The two names are kept as pointers, so they must be string literals or live as long. N() and the
// resource are used when the function runs inside a test, not while the table of damages is being
// built.
std::function<void(vresource)> element(const char *blockName, const char *array, uint32_t i, int32_t value) {
  return [=](vresource root) { setElement(root, blockName, array, i, value); };
}
// Only the stored Count changes and the arrays keep their size, which makes the two disagree.
std::function<void(vresource)> count(const char *blockName, int32_t value) {
  return [=](vresource root) { vresourceSetInteger(block(root, blockName), N("Count"), value); };
}

// Indexes out of range and links that form no tree are told apart. A next sibling of 5 among five
// nodes gives the first message; a last node whose next sibling is node 0 stays in range but
// closes a loop, and gives the second.
const char kOutside[] = "help document node table is damaged: a node index lies outside the nodes";
const char kNotATree[] = "help document node table is damaged: its links do not make a tree";
const char kContext[] = "help document context table is damaged: a context names no node";
// The counts are laid end to end over NodeData, which has five elements in the guide: 2 and 3 fill
// it exactly, while 2 and 4 need six and are refused. INT32_MAX for one keyword has to be refused
// too, although adding 3 to it would overflow 32 bits.
const char kFit[] = "help document keyword table is damaged: a keyword's node count does not fit";
const char kKeyword[] = "help document keyword table is damaged: a keyword names no node";

// Node i's fields are NodeData elements 3i (parent), 3i+1 (first child)
// and 3i+2 (next sibling); the guide's nodes are listed in the test above.
const Damage kDamages[] = {
    {"a sibling at the last node", element("NodeBlock", "NodeData", 2, 4), 0, nullptr},
    {"a sibling past the last node", element("NodeBlock", "NodeData", 2, 5), 0, kOutside},
    {"a parent of -1", element("NodeBlock", "NodeData", 12, -1), 0, nullptr},
    {"a parent of -2", element("NodeBlock", "NodeData", 12, -2), 0, kOutside},
    {"a child of -2", element("NodeBlock", "NodeData", 1, -2), 0, kOutside},
    {"Count one short of a link", count("NodeBlock", 4), 0, kOutside},
    {"Count far past the arrays", count("NodeBlock", 1000), 0, nullptr},
    {"a negative Count", count("NodeBlock", -1), 0, nullptr},
    {"a top-level cycle", element("NodeBlock", "NodeData", 14, 0), 0, kNotATree},
    {"a node its own child", element("NodeBlock", "NodeData", 10, 3), 0, kNotATree},
    {"a node its own sibling", element("NodeBlock", "NodeData", 11, 3), 0, kNotATree},
    {"a node reached twice", element("NodeBlock", "NodeData", 13, 3), 0, kNotATree},
    {"a parent that disagrees", element("NodeBlock", "NodeData", 9, 1), 0, kNotATree},
    {"a top-level node with a parent", element("NodeBlock", "NodeData", 12, 0), 0, kNotATree},
    {"a child that calls itself top-level", element("NodeBlock", "NodeData", 9, -1), 0, kNotATree},
    // Contexts: intro child1 child2 Child2 grand last -> 0 1 2 2 3 4.
    {"a context of node 0", element("ContextBlock", "NodeData", 5, 0), 1, nullptr},
    {"a context of node -1", element("ContextBlock", "NodeData", 5, -1), 1, kContext},
    {"a context of the last node", element("ContextBlock", "NodeData", 0, 4), 1, nullptr},
    {"a context past the last node", element("ContextBlock", "NodeData", 0, 5), 1, kContext},
    {"a context Count far past the arrays", count("ContextBlock", 1000), 1, nullptr},
    {"a negative context Count", count("ContextBlock", -7), 1, nullptr},
    // Keywords: start shared, Counts 2 3, NodeData 0 4 0 1 4.
    {"a keyword owning no node", element("KeywordBlock", "Counts", 0, 0), 2, nullptr},
    {"a keyword owning -1 nodes", element("KeywordBlock", "Counts", 0, -1), 2, kFit},
    {"counts filling NodeData", element("KeywordBlock", "Counts", 1, 3), 2, nullptr},
    {"counts one past NodeData", element("KeywordBlock", "Counts", 1, 4), 2, kFit},
    {"a count past the whole of NodeData", element("KeywordBlock", "Counts", 0, INT32_MAX), 2, kFit},
    {"a keyword of node 0", element("KeywordBlock", "NodeData", 4, 0), 2, nullptr},
    {"a keyword of node -1", element("KeywordBlock", "NodeData", 4, -1), 2, kKeyword},
    {"a keyword of the last node", element("KeywordBlock", "NodeData", 0, 4), 2, nullptr},
    {"a keyword past the last node", element("KeywordBlock", "NodeData", 0, 5), 2, kKeyword},
    {"one keyword used of two", count("KeywordBlock", 1), 2, nullptr},
    {"a negative keyword Count", count("KeywordBlock", -1), 2, nullptr},
};

// Each row is applied to a fresh copy of the guide. The open must succeed despite the damage,
// since tables are checked when they are loaded, and then one load is expected to raise the row's
// message or nothing.
TEST_P(Reader, DamagedTablesAreRefusedAndLeaveTheDocumentAsBefore) {
  for (const Damage &damage : kDamages) {
    write(kGuide, "damaged.vhd", GetParam());
    Opened file("damaged.vhd", vfsOPEN_READ_WRITE);
    damage.change(file.root);
    Live before;
    helpdocDocument *document = helpdocOpen(file.root);
    // Contexts and keywords refer to nodes, and their rows damage no node table, so this load
    // succeeds and leaves the one under test to decide the result.
    if (damage.load > 0) helpdocLoadNodes(document);
    auto load = [&] {
      if (damage.load == 0) helpdocLoadNodes(document);
      if (damage.load == 1) helpdocLoadContexts(document);
      if (damage.load == 2) helpdocLoadKeywords(document);
    };
    const vexClass *raisedClass = nullptr;
    std::string message = raisedMessage(load, &raisedClass);
    if (damage.refusal) {
      EXPECT_EQ(message, damage.refusal) << damage.name;
      EXPECT_EQ(raisedClass, &vexArgClass) << damage.name;
      // As before the load: the table is still not loaded.
      bool unloaded = damage.load == 0   ? document->nodes == nullptr && document->nodeCount == -1
                      : damage.load == 1 ? document->contexts == nullptr && !document->contextNames
                                         : document->keywords == nullptr && !document->keywordRecords;
      EXPECT_TRUE(unloaded) << damage.name;
    } else {
      // An empty message means that nothing was raised.
      EXPECT_EQ(message, "") << damage.name;
    }
    // Closing must work after a refused load too, and the count that follows shows whether the
    // failed load kept something it had allocated.
    helpdocClose(document);
    EXPECT_EQ(Live(), before) << damage.name;
  }
}

TEST_P(Reader, ArraysDecideTheCountsAndKeywordListsAreSortedOnce) {
  write(kGuide, "short.vhd", GetParam());
  Opened file("short.vhd", vfsOPEN_READ_WRITE);
  // Seven NodeData elements hold two whole nodes; the seventh is ignored.
  vresource nodes = block(file.root, "NodeBlock");
  vresource data = vresourceGet(nodes, N("NodeData"));
  vresourceSetArraySize(data, 7);
  // Node 0 is {-1, 1, -1} and node 1 is {0, -1, -1}, a parent with one child. The 99 would be out
  // of range if it were read as the parent of a third node. The stored Count still says five, so
  // the size of the array sets the limit: 7 / 3 gives 2.
  const int32_t values[] = {-1, 1, -1, 0, -1, -1, 99};
  for (uint32_t i = 0; i < 7; i++) vresourceSetElementInteger(data, i, values[i]);
  // The contexts keep to the two nodes; a repeated name keeps the later one.
  vresource contexts = block(file.root, "ContextBlock");
  // child2 pointed at node 2, which is gone, so it moves to node 1. The fourth entry, Child2,
  // becomes a second intro at node 0.
  vresourceSetElementInteger(vresourceGet(contexts, N("NodeData")), 2, 1);
  vresourceSetElementInteger(vresourceGet(contexts, N("NodeData")), 3, 0);
  vresourceSetElementScribe(vresourceGet(contexts, N("Titles")), 3, vscribeLiteral("intro"));
  // The last two entries, grand and last, still name nodes 3 and 4. A Count of 4 leaves them out;
  // with them the load would be refused for naming no node.
  vresourceSetInteger(contexts, N("Count"), 4);
  // Keywords: "start" owns 1 0 1 (sorted, the repeat dropped); a second
  // "shared" replaces the first in lookups.
  vresource keywords = block(file.root, "KeywordBlock");
  vresource counts = vresourceGet(keywords, N("Counts"));
  vresource kdata = vresourceGet(keywords, N("NodeData"));
  vresource ktitles = vresourceGet(keywords, N("Titles"));
  // The three arrays grow together: a third keyword needs a count and a title, and NodeData must
  // hold the sum of the counts, 3 + 1 + 2 = 6.
  vresourceSetArraySize(counts, 3);
  vresourceSetArraySize(ktitles, 3);
  vresourceSetArraySize(kdata, 6);
  const int32_t owned[] = {3, 1, 2};
  // Split by the counts this reads 1 0 1 for start, 0 for the first shared and 1 1 for the second.
  // The lookups must therefore give {0, 1} for start and {1} for shared; {0} would mean that the
  // first shared had won.
  const int32_t indexes[] = {1, 0, 1, 0, 1, 1};
  for (uint32_t i = 0; i < 3; i++) vresourceSetElementInteger(counts, i, owned[i]);
  for (uint32_t i = 0; i < 6; i++) vresourceSetElementInteger(kdata, i, indexes[i]);
  vresourceSetElementScribe(ktitles, 2, vscribeLiteral("shared"));
  vresourceSetInteger(keywords, N("Count"), 3);

  helpdocDocument *document = helpdocOpen(file.root);
  helpdocLoadNodes(document);
  EXPECT_EQ(document->nodeCount, 2);
  helpdocLoadContexts(document);
  EXPECT_EQ(helpdocFindContext(document, "intro"), &document->nodes[0]);
  EXPECT_EQ(helpdocFindContext(document, "child2"), &document->nodes[1]);
  // grand is still stored in Titles but lies beyond Count, so it is not found.
  EXPECT_EQ(helpdocFindContext(document, "grand"), nullptr);
  helpdocLoadKeywords(document);
  EXPECT_EQ(keywordNodes(document, "start"), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(keywordNodes(document, "shared"), (std::vector<int32_t>{1}));
  helpdocClose(document);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Reader, testing::Values(vresourceFORMAT_CHUNK, vresourceFORMAT_BTREE),
                         [](const testing::TestParamInfo<int> &info) { return formatName(info.param); });

// ---- images ---------------------------------------------------------------------

using ReaderImages = HelpdocTest;

// The width of each picture tells which one a lookup returned: 1 for pic under the current look, 2
// for pic under Default, 4 for other. The look's name is asked at run time, because the entry must
// match whichever look is current.
std::string imageSource() {
  std::string look = vlafGetCurrent()->name;
  return "@document Pictures\n"
         "@image " + look + " pic\npalette r #ff0000\nr\n@end\n"
         "@image Default pic\npalette g #00ff00\ngg\n@end\n"
         "@image Default other\npalette b #0000ff\nbbbb\n@end\n"
         "@topic 1 - Only\n";
}

// The -1 for a null image matches none of the expected widths, so an absent image fails the
// comparison instead of being dereferenced.
int widthOf(const vimage *image) { return image ? image->pixmap.width : -1; }
void destroy(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

TEST_F(ReaderImages, TheLookWinsThenDefaultThenACopyOfTheSharedImage) {
  write(imageSource(), "pictures.vhd");
  // This is registered before the count is taken, because the dictionary keeps the image after the
  // documents have closed. Its width of 3 differs from those of the stored pictures.
  helpdocRegisterImage(N("shared"), vimageCreate(3, 1, 2));
  Live before;
  {
    Opened file("pictures.vhd");
    helpdocDocument *document = helpdocOpen(file.root);
    vimage *pic = helpdocFindImage(document, N("pic"));
    // Both the look and Default have a pic, and the look's, of width 1, is preferred to the one of
    // width 2.
    EXPECT_EQ(widthOf(pic), 1);
    EXPECT_EQ(helpdocFindImage(document, N("pic")), pic);  // cached
    EXPECT_EQ(widthOf(helpdocFindImage(document, N("other"))), 4);
    // The document has no image of this name under either heading, so the lookup goes on to the
    // shared dictionary and the document receives a copy of its own.
    vimage *shared = helpdocFindImage(document, N("shared"));
    EXPECT_EQ(widthOf(shared), 3);
    EXPECT_EQ(helpdocFindImage(document, N("missing")), nullptr);
    // Closing frees the images that the document had looked up, so pic and shared must not be used
    // after this.
    helpdocClose(document);

    // The shared image outlived the copy closed with the document.
    helpdocDocument *again = helpdocOpen(file.root);
    vimage *copy = helpdocFindImage(again, N("shared"));
    EXPECT_EQ(widthOf(copy), 3);
    helpdocClose(again);
  }
  EXPECT_EQ(Live(), before);
}

TEST_F(ReaderImages, RegisteringReplacesAndTheNoticesAreRegisteredAtStart) {
  write(imageSource(), "pictures.vhd");
  Opened file("pictures.vhd");
  helpdocDocument *document = helpdocOpen(file.root);
  // The order matters: position k has to name the same notice as index k of vlafGetNoticeImage.
  const char *const notices[] = {"vhelpNoticeWarning", "vhelpNoticeCaution", "vhelpNoticeInformation",
                                 "vhelpNoticeAction"};
  for (int k = 0; k < 4; k++) {
    vimage *look = vlafGetNoticeImage(k);
    vimage *found = helpdocFindImage(document, N(notices[k]));
    // A look may have no image for a notice, and then the lookup must find none either.
    EXPECT_EQ(found != nullptr, look != nullptr) << notices[k];
    if (found) {
      // The dictionary holds its own image and not the look's, so freeing one leaves the other
      // intact.
      EXPECT_NE(found, look);
      EXPECT_EQ(widthOf(found), widthOf(look));
    }
  }
  // This is counted after the notice lookups, which add copies to the document's cache.
  size_t images = instancesOf(vimageGetClass());
  helpdocRegisterImage(N("twice"), vimageCreate(5, 1, 2));
  helpdocRegisterImage(N("twice"), vimageCreate(6, 1, 2));
  // Two images were created and one remains, so the dictionary owns what it is given and frees the
  // image it replaces. The check comes before the lookup below, which makes one more copy.
  EXPECT_EQ(instancesOf(vimageGetClass()), images + 1);
  EXPECT_EQ(widthOf(helpdocFindImage(document, N("twice"))), 6);
  helpdocClose(document);
}

TEST_F(ReaderImages, AnImageThatFailsToLoadIsAbsentAndNotCached) {
  write(imageSource(), "pictures.vhd");
  Opened file("pictures.vhd", vfsOPEN_READ_WRITE);
  vresource stored = vresourceGet(vresourceGet(vresourceGet(file.root, N("Image")), N("Default")), N("other"));
  // An integer under Map makes the stored image fail to load, while its entry is still there to be
  // found.
  vresourceSetInteger(stored, N("Map"), 5);
  Live before;
  helpdocDocument *document = helpdocOpen(file.root);
  // The outer check shows that the failure does not reach the caller as an exception, and the
  // inner one that the result is null.
  EXPECT_EQ(raisedMessage([&] { EXPECT_EQ(helpdocFindImage(document, N("other")), nullptr); }), "");
  EXPECT_EQ(document->imageCache, nullptr);
  // Mended, the next lookup finds it: failures are not remembered.
  vresourceRemove(stored, N("Map"));
  vresource fresh = vresourceCreate(vresourceGet(vresourceGet(file.root, N("Image")), N("Default")), N("other"),
                                    vresDICTIONARY);
  // The width of 7 tells the mended picture from the original one of width 4.
  vimage *image = vimageCreate(7, 1, 2);
  vobjectStore(&image->pixmap.object, fresh);
  // The resource now holds the stored form, so the image itself is no longer needed; left alive,
  // it would upset the final count.
  destroy(image);
  EXPECT_EQ(widthOf(helpdocFindImage(document, N("other"))), 7);
  helpdocClose(document);
  EXPECT_EQ(Live(), before);
}

}  // namespace
