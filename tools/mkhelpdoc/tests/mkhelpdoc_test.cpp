// The help document writer: a source using every directive written in both
// formats and read back table by table through the resource layer (not the
// help document reader); bad sources refused with their file and line; a
// failed write leaves neither the output nor its partial file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "tools/mkhelpdoc/mkhelpdoc_testing.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap.h"

namespace {

// Checks the writer from source text to stored tables, and the parser's verdicts on their own. The
// parameterized tests write a sample source through written, open the result with Opened and read
// it back with the small helpers for strings and arrays, once per file format. The source tests
// call parse directly and compare whole error texts, line number included, so changing a message
// or the line it names means changing the tables here. The last test covers how build and
// buildText treat the file system. Files are made under relative names in the working directory.
const vname *N(const char *text) { return vnameInternLiteral(text); }

// The expected tables below follow from this text. Topics are numbered from 0 in order of
// appearance, whatever their level, and fonts from 0 too, so {font 1|code} means courier, the
// second @font. The blank line in the first topic separates two paragraphs, while the single line
// break above it becomes a space.
const char kDocument[] = R"(# every directive of a document
@document Writer Guide
@font family:helvetica-size:14
@font family:courier
@image Default dot
palette r #ff0000
palette . none
r.
.r
@end
@image Win95 dot
palette g #00ff00
g
@end
@topic 1 intro Introduction
@keywords start; basics
Plain {b bold} and {i italic {font 1|code}} text.
A second line of the paragraph.

{link details|More}, {popup note|a note}, {link Other Guide#top|away}{image dot} and {attr 7 20|wrapped}.
@topic 2 details Details
@context more
@keywords basics
Details \{braced\} \\ here.
@topic 3 note A Note
@topic 2 - Untitled Context
@topic 1 second Second
@keywords start
)";

// Covers both entry types and all three ways of reference. The first @end closes the embedded
// document and the second the embedded set; the top set has none, as an @end there would be
// refused.
const char kSet[] = R"(@set Writer Set
@entry document path /tmp/a.vhd
@entry set name Other Set
@entry document embedded
@document Inner
@topic 1 - Only
Text.
@end
@entry set embedded
@set
@entry document name Writer Guide
@end
)";

// Copies the text out by its length and destroys the intermediate string, so callers own a plain
// std::string and have nothing to release.
std::string stringOf(vscribe *scribe) {
  vstr *s = vstrFromScribe(scribe, nullptr);
  std::string out(s, vstrLength(s));
  vstrDestroy(s);
  return out;
}
std::string stringAt(vresource h, const char *tag) { return stringOf(vresourceGetScribe(h, N(tag))); }
// Reads as many elements as the stored array has, so a table that is too long or too short shows
// up as a difference when compared with the expected vector.
std::vector<int32_t> integers(vresource h, const char *tag) {
  vresource array = vresourceGet(h, N(tag));
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < vresourceCount(array); i++) out.push_back(vresourceGetElementInteger(array, i));
  return out;
}
std::vector<std::string> strings(vresource h, const char *tag) {
  vresource array = vresourceGet(h, N(tag));
  std::vector<std::string> out;
  for (uint32_t i = 0; i < vresourceCount(array); i++) out.push_back(stringOf(vresourceGetElementScribe(array, i)));
  return out;
}

// Closes the file when a test ends, also when a failed ASSERT returns early. Handles read from
// root are used only while this object lives.
struct Opened {
  vresource root;
  explicit Opened(const std::string &path) {
    vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
    root = vresourceOpenFile(p.get(), vfsOPEN_READ_ONLY);
  }
  ~Opened() { vresourceCloseFile(root); }
};

// Writes the source and returns the file's name for opening. It uses EXPECT because ASSERT works
// only in functions returning void. The access check proves that the partial file was renamed and
// not left beside the output.
std::string written(const char *text, int format, const char *name) {
  std::string error;
  EXPECT_TRUE(mkhelpdoc::buildText(text, "src.txt", name, format, &error)) << error;
  EXPECT_NE(access((std::string(name) + ".part").c_str(), F_OK), 0);
  return name;
}

// The parameter is the resource format, so each TEST_P below runs once for chunk files and once
// for B-tree files.
class Writer : public testing::TestWithParam<int> {};

TEST_P(Writer, ADocumentOfEveryDirectiveReadsBackTableByTable) {
  std::string path = written(kDocument, GetParam(), "guide.vhd");
  vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
  // Looks at the kind of file on disk first; the tables read back the same in either format and
  // would not show that the wrong one was written.
  EXPECT_EQ(vresourceTestFile(p.get()), GetParam() == vresourceFORMAT_CHUNK ? vresourceFILE_CHUNK : vresourceFILE_BTREE);
  Opened file(path);
  vresource root = file.root;
  EXPECT_EQ(vresourceGetTag(root, N("Type")), N("vhelpDocument"));
  EXPECT_EQ(vresourceGetInteger(root, N("Version")), 256);
  EXPECT_EQ(stringAt(root, "Title"), "Writer Guide");

  vresource nodes = vresourceGet(root, N("NodeBlock"));
  EXPECT_EQ(vresourceGetInteger(nodes, N("Count")), 5);
  EXPECT_EQ(strings(nodes, "Titles"),
            (std::vector<std::string>{"Introduction", "Details", "A Note", "Untitled Context", "Second"}));
  // parent, first child, next sibling per node
  EXPECT_EQ(integers(nodes, "NodeData"),
            (std::vector<int32_t>{-1, 1, 4, 0, 2, 3, 1, -1, -1, 0, -1, -1, -1, -1, -1}));

  vresource texts = vresourceGet(nodes, N("NodeTexts"));
  ASSERT_EQ(vresourceCount(texts), 5u);
  vresource first = vresourceGetElement(texts, 0);
  const std::string text = stringAt(first, "Text");
  EXPECT_EQ(text,
            "Plain bold and italic code text. A second line of the paragraph.\n"
            "More, a note, away and wrapped.\n");
  vresource attributes = vresourceGet(first, N("TextAttributes"));
  // Runs are listed as their groups close, so the font run inside the italic group comes before
  // the italic run itself. The codes are 1 for bold, 3 for font and 2 for italic, with the font's
  // number in Extra; {attr 7 20|...} passes both values through.
  EXPECT_EQ(integers(attributes, "Attribute"), (std::vector<int32_t>{1, 3, 2, 7}));
  EXPECT_EQ(integers(attributes, "Extra"), (std::vector<int32_t>{0, 1, 0, 20}));
  std::vector<int32_t> offsets = integers(attributes, "Offsets"), lengths = integers(attributes, "Lengths");
  std::vector<std::string> covered;
  // Cutting the text by each offset and length checks the two arrays together: offset 15 with
  // length 11 gives "italic code", and offset 22 with length 4 the "code" inside it.
  for (size_t i = 0; i < offsets.size(); i++) covered.push_back(text.substr(offsets[i], lengths[i]));
  EXPECT_EQ(covered, (std::vector<std::string>{"bold", "code", "italic code", "wrapped"}));

  vresource links = vresourceGet(first, N("LinkList"));
  ASSERT_EQ(vresourceCount(links), 3u);
  struct Expected { int32_t type; const char *covers, *context, *document; };
  // Type 0 is a link within the document, 1 a popup and 2 a link into another document, whose
  // source form "Other Guide#top" is split into Document and Context.
  const Expected expected[] = {{0, "More", "details", nullptr}, {1, "a note", "note", nullptr},
                               {2, "away", "top", "Other Guide"}};
  for (uint32_t i = 0; i < 3; i++) {
    vresource link = vresourceGetElement(links, i);
    EXPECT_EQ(vresourceGetInteger(link, N("LinkType")), expected[i].type);
    EXPECT_EQ(text.substr(vresourceGetInteger(link, N("Offset")), vresourceGetInteger(link, N("Length"))),
              expected[i].covers);
    EXPECT_EQ(stringAt(link, "Context"), expected[i].context);
    vresource document;
    // Document has to be absent for types 0 and 1, not merely empty, so its presence is tested
    // before its value is read.
    EXPECT_EQ(vresourceTestGet(link, N("Document"), &document) != 0, expected[i].document != nullptr);
    if (expected[i].document) {
      EXPECT_EQ(stringAt(link, "Document"), expected[i].document);
    }
  }
  vresource images = vresourceGet(first, N("Image"));
  // The image follows "away" and adds no character, so its offset is that of the text after it: 65
  // for the first paragraph with its line end plus 18 for "More, a note, away" makes 83.
  EXPECT_EQ(integers(images, "Offsets"), (std::vector<int32_t>{int32_t(text.find(" and wrapped"))}));
  EXPECT_EQ(vresourceGetElementTag(vresourceGet(images, N("Name")), 0), N("dot"));
  EXPECT_EQ(stringAt(vresourceGetElement(texts, 1), "Text"), "Details {braced} \\ here.\n");
  vresource none;
  // The third topic has a title and nothing below it, so its element is there but holds no Text.
  EXPECT_FALSE(vresourceTestGet(vresourceGetElement(texts, 2), N("Text"), &none));

  vresource contexts = vresourceGet(root, N("ContextBlock"));
  EXPECT_EQ(vresourceGetInteger(contexts, N("Count")), 5);
  EXPECT_EQ(strings(contexts, "Titles"), (std::vector<std::string>{"intro", "details", "more", "note", "second"}));
  // Topic 1 appears twice, for its own context and the one added by @context. Topic 3 was given
  // "-" and does not appear at all.
  EXPECT_EQ(integers(contexts, "NodeData"), (std::vector<int32_t>{0, 1, 1, 2, 4}));
  vresource keywords = vresourceGet(root, N("KeywordBlock"));
  EXPECT_EQ(strings(keywords, "Titles"), (std::vector<std::string>{"start", "basics"}));
  EXPECT_EQ(integers(keywords, "Counts"), (std::vector<int32_t>{2, 2}));
  // Read with Counts 2, 2: "start" belongs to topics 0 and 4, "basics" to 0 and 1. The titles
  // stand in order of first use, not sorted.
  EXPECT_EQ(integers(keywords, "NodeData"), (std::vector<int32_t>{0, 4, 0, 1}));
  vresource fonts = vresourceGet(root, N("FontBlock"));
  EXPECT_EQ(strings(fonts, "Titles"), (std::vector<std::string>{"family:helvetica-size:14", "family:courier"}));

  vresource stored = vresourceGet(vresourceGet(vresourceGet(root, N("Image")), N("Default")), N("dot"));
  // Loading through the image class shows that what was stored is a usable image and not just a
  // dictionary of that name. The loaded instance is released again below.
  vimage *image = vimageLoad(stored);
  EXPECT_EQ(image->pixmap.width, 2);
  EXPECT_EQ(image->pixmap.height, 2);
  EXPECT_NE(image->mask, nullptr);  // "none" is transparent
  vinstanceDestroy(&image->pixmap.object.instance);
  // The same image name under a second look has to stand in a dictionary of its own.
  EXPECT_TRUE(vresourceTestGet(vresourceGet(vresourceGet(root, N("Image")), N("Win95")), N("dot"), &none));
}

TEST_P(Writer, ASetOfEveryEntryKindReadsBack) {
  std::string path = written(kSet, GetParam(), "guide.vhs");
  Opened file(path);
  vresource root = file.root;
  EXPECT_EQ(vresourceGetTag(root, N("Type")), N("vhelpDocumentSet"));
  EXPECT_EQ(stringAt(root, "Title"), "Writer Set");
  vresource entries = vresourceGet(root, N("EntryList"));
  ASSERT_EQ(vresourceCount(entries), 4u);
  // Pairs of EntryType and ReferenceType in source order. EntryType is 0 for a document and 1 for
  // a set; ReferenceType is 0 for embedded, 1 for a path and 2 for a name.
  const int32_t kinds[][2] = {{0, 1}, {1, 2}, {0, 0}, {1, 0}};
  for (uint32_t i = 0; i < 4; i++) {
    vresource entry = vresourceGetElement(entries, i);
    EXPECT_EQ(vresourceGetTag(entry, N("Type")), N("vhelpDocumentSetEntry"));
    EXPECT_EQ(vresourceGetInteger(entry, N("EntryType")), kinds[i][0]);
    EXPECT_EQ(vresourceGetInteger(entry, N("ReferenceType")), kinds[i][1]);
  }
  // The stored path is loaded and compared as a path, so the test does not depend on how a path is
  // laid out in the resource.
  vfsPathGuard stored(vfsPathLoad(vresourceGet(vresourceGetElement(entries, 0), N("Data"))));
  vfsPathGuard expected(vfsPathCreateFromHost("/tmp/a.vhd"));
  EXPECT_EQ(vfsPathCompare(stored.get(), expected.get()), 0);
  EXPECT_EQ(stringAt(vresourceGetElement(entries, 1), "Data"), "Other Set");
  vresource inner = vresourceGet(vresourceGetElement(entries, 2), N("Data"));
  EXPECT_EQ(vresourceGetTag(inner, N("Type")), N("vhelpDocument"));
  EXPECT_EQ(stringAt(inner, "Title"), "Inner");
  vresource nested = vresourceGet(vresourceGetElement(entries, 3), N("Data"));
  EXPECT_EQ(vresourceGetTag(nested, N("Type")), N("vhelpDocumentSet"));
  vresource none;
  // The embedded @set has no title in the source, and so must have no Title in the file.
  EXPECT_FALSE(vresourceTestGet(nested, N("Title"), &none));
  EXPECT_EQ(stringAt(vresourceGetElement(vresourceGet(nested, N("EntryList")), 0), "Data"), "Writer Guide");
}

// The names make the two runs distinguishable in test output, ending in Chunk or BTree instead of
// an index.
INSTANTIATE_TEST_SUITE_P(BothFormats, Writer, testing::Values(vresourceFORMAT_CHUNK, vresourceFORMAT_BTREE),
                         [](const testing::TestParamInfo<int> &info) {
                           return info.param == vresourceFORMAT_CHUNK ? "Chunk" : "BTree";
                         });

TEST(WriterSource, BadSourcesAreRefusedWithTheirLine) {
  struct Case { const char *source; const char *error; };
  const Case cases[] = {
      {"", "src.txt: the source holds no @document or @set"},
      {"hello\n", "src.txt:1: expected @document or @set first"},
      {"@document\n", "src.txt:1: @document needs a title"},
      {"@document D\n", "src.txt:1: the document has no @topic"},
      {"@document D\ntext\n", "src.txt:2: text before the first @topic"},
      {"@document D\n@context c\n", "src.txt:2: @context before the first @topic"},
      {"@document D\n@keywords ;\n", "src.txt:2: @keywords before the first @topic"},
      {"@document D\n@topic 1 a A\n@keywords ; ;\n", "src.txt:3: @keywords needs at least one keyword"},
      {"@document D\n@topic 0 a A\n", "src.txt:2: topic level 0 does not follow level 0"},
      {"@document D\n@topic 1 a A\n@topic 3 b B\n", "src.txt:3: topic level 3 does not follow level 1"},
      {"@document D\n@topic x a A\n", "src.txt:2: expected a topic level, got \"x\""},
      {"@document D\n@topic 1 a\n", "src.txt:2: expected \"@topic level context Title\""},
      {"@document D\n@topic 1 a A\n@topic 1 a B\n", "src.txt:3: context \"a\" is used twice"},
      {"@document D\n@frob\n", "src.txt:2: unknown directive \"@frob\" in a document"},
      {"@document D\n@end\n", "src.txt:2: @end without a block"},
      {"@document D\n@topic 1 a A\n{b x\n", "src.txt:3: \"{\" without its \"}\""},
      {"@document D\n@topic 1 a A\nx}\n", "src.txt:3: unmatched \"}\""},
      {"@document D\n@topic 1 a A\n{u x}\n", "src.txt:3: unknown markup \"{u\""},
      {"@document D\n@topic 1 a A\n{font 0|x}\n", "src.txt:3: font 0 is not defined (use @font first)"},
      {"@document D\n@font f\n@topic 1 a A\n{font 1|x}\n", "src.txt:4: font 1 is not defined (use @font first)"},
      {"@document D\n@topic 1 a A\n{attr 7|x}\n", "src.txt:3: expected an attribute argument, got \"\""},
      {"@document D\n@topic 1 a A\n{link x}\n", "src.txt:3: expected \"|\" before the text of the group"},
      {"@document D\n@topic 1 a A\n\n{link nowhere|x}\n", "src.txt:4: no topic has the context \"nowhere\""},
      {"@document D\n@topic 1 a A\n{link #c|x}\n", "src.txt:3: expected \"Document Title#context\""},
      {"@document D\n@image Default\n", "src.txt:2: expected \"@image Look|Default name\""},
      {"@document D\n@image Default i\npalette x #12345\n", "src.txt:3: expected \"palette c #rrggbb\""},
      {"@document D\n@image Default i\npalette x #12345g\n", "src.txt:3: expected \"palette c #rrggbb\""},
      {"@document D\n@image Default i\npalette x #000000\npalette x #000000\n", "src.txt:4: palette character used twice"},
      {"@document D\n@image Default i\npalette x #000000\nxy\n", "src.txt:4: \"y\" is not in the palette"},
      {"@document D\n@image Default i\npalette x #000000\nxx\nx\n", "src.txt:5: rows differ in width"},
      {"@document D\n@image Default i\npalette x #000000\n@end\n", "src.txt:2: the image has no rows"},
      {"@document D\n@image Default i\npalette x #000000\nx\n", "src.txt:2: the image has no @end"},
      {"@document D\n@image Default i\npalette x #000000\nx\n@topic 1 a A\n", "src.txt:2: the image has no @end"},
      {"@set S\n@topic 1 a A\n", "src.txt:2: expected @entry in a set, got \"@topic\""},
      {"@set S\n@entry file path x\n", "src.txt:2: expected \"document\" or \"set\" after @entry"},
      {"@set S\n@entry set link x\n", "src.txt:2: expected \"path\", \"name\" or \"embedded\""},
      {"@set S\n@entry set name\n", "src.txt:2: @entry name needs a value"},
      {"@set S\n@entry set embedded\n@document D\n", "src.txt:3: an embedded set starts with @set"},
      {"@set S\n@entry document embedded\n", "src.txt:2: the embedded entry has no block"},
      {"@set S\n@entry document embedded\n@document D\n@topic 1 a A\n", "src.txt:3: the embedded document has no @end"},
      {"@set S\n@entry set embedded\n@set T\n", "src.txt:3: the embedded set has no @end"},
      {"@set S\n@end\n", "src.txt:2: @end without a block"},
      {"@set S\n@entry set name x\n@end\n", "src.txt:3: @end without a block"},
      {"@document D\n@topic 1 a A\n@set S\n", "src.txt:3: unknown directive \"@set\" in a document"},
      // Braces are named at their own line in a paragraph of several.
      {"@document D\n@topic 1 a A\none\ntwo {b x\nthree\n", "src.txt:4: \"{\" without its \"}\""},
      {"@document D\n@topic 1 a A\none {i\ntwo {b x}\nthree\n", "src.txt:3: \"{\" without its \"}\""},
      {"@document D\n@topic 1 a A\none {link a\ntwo\n", "src.txt:3: \"{\" without its \"}\""},
      {"@document D\n@topic 1 a A\none\ntwo\nthree}\n", "src.txt:5: unmatched \"}\""},
      {"@document D\n@topic 1 a A\none\ntwo {u x}\n", "src.txt:4: unknown markup \"{u\""},
      // What the help reader would drop: an image no @image defines, a
      // link without text, attribute runs it passes over.
      {"@document D\n@topic 1 a A\n{image unknown}\n", "src.txt:3: no @image defines \"unknown\""},
      {"@document D\n@shared k\n@topic 1 a A\n{image j}\n", "src.txt:4: no @image defines \"j\""},
      {"@document D\n@shared\n@topic 1 a A\n", "src.txt:2: @shared needs one name"},
      {"@document D\n@shared j k\n@topic 1 a A\n", "src.txt:2: @shared needs one name"},
      {"@document D\n@image Default i\npalette x #000000\nx\n@end\n@topic 1 a A\n{image j}\n",
       "src.txt:7: no @image defines \"j\""},
      {"@document D\n@topic 1 a A\n{link a|}\n", "src.txt:3: a link needs text to stand on"},
      {"@document D\n@topic 1 a A\n{popup a|{b}}\n", "src.txt:3: a link needs text to stand on"},
      {"@document D\n@topic 1 a A\n{attr 3 0|x}\n", "src.txt:3: font 0 is not defined (use @font first)"},
      {"@document D\n@topic 1 a A\n{attr 19 0|x}\n", "src.txt:3: attribute 19 0 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr -1 0|x}\n", "src.txt:3: attribute -1 0 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr 4 0|x}\n", "src.txt:3: attribute 4 0 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr 4 1001|x}\n", "src.txt:3: attribute 4 1001 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr 12 0|x}\n", "src.txt:3: attribute 12 0 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr 5 32768|x}\n", "src.txt:3: attribute 5 32768 is one the help reader passes over"},
      {"@document D\n@topic 1 a A\n{attr 17 -32769|x}\n",
       "src.txt:3: attribute 17 -32769 is one the help reader passes over"},
  };
  for (const Case &c : cases) {
    // Fresh objects for every case, so that no error or model left by the one before can make a
    // case pass.
    mkhelpdoc::Source source;
    mkhelpdoc::Error error;
    EXPECT_FALSE(mkhelpdoc::parse(c.source, "src.txt", &source, &error)) << c.source;
    EXPECT_EQ(error.text(), c.error) << c.source;
  }
}

// A NUL byte anywhere (the reader's texts and names end there), named at
// its line.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  // The array size counts the literal's closing NUL, hence N - 1; N is that size here, not the
  // function above. Passing the length keeps NUL bytes inside the text, where a plain conversion
  // from a char pointer would stop at the first. In a new case, the character after \0 must not be
  // an octal digit, or it becomes part of the escape.
  return std::string(text, N - 1);
}

TEST(WriterSource, ANulByteIsRefusedAtItsLine) {
  const std::string sources[] = {bytes("@document D\n@topic 1 a A\nx\0y\n"), bytes("@document D\n@topic 1 a A\0B\n"),
                                 bytes("@document D\n@topic 1 a A\n@keywords k\0\n"),
                                 bytes("@set S\n\n@entry document name a\0b\n")};
  for (const std::string &source : sources) {
    mkhelpdoc::Source parsed;
    mkhelpdoc::Error error;
    size_t nul = source.find('\0');
    // The expected line is one more than the line breaks before the NUL: 3 for the first source,
    // where two lines precede "x", and 2 for the second, where it stands in the topic's title.
    int line = 1 + int(std::count(source.begin(), source.begin() + long(nul), '\n'));
    EXPECT_FALSE(mkhelpdoc::parse(source, "src.txt", &parsed, &error));
    EXPECT_EQ(error.text(), "src.txt:" + std::to_string(line) + ": a NUL byte, which help texts cannot hold");
  }
}

// A topic's text, its images counted and each paragraph's line end too,
// holds at most what a text holds (the limit lowered to 10 here): 10 is
// taken, 11 refused at the line where it passed the limit.
TEST(WriterSource, ATopicTextLongerThanATextHoldsIsRefusedAtItsLine) {
  struct Case {
    const char *body;
    const char *error;  // null when taken
  };
  const Case cases[] = {
      {"abcdefghi\n", nullptr},
      {"abcdefghij\n", "src.txt:3: the topic's text is longer than a text holds (10 characters)"},
      {"abcd\n\nefgh\n", nullptr},
      {"abcd\n\nefghi\n", "src.txt:5: the topic's text is longer than a text holds (10 characters)"},
      {"ab {b cd}\ne\nfg {i h}\n", "src.txt:5: the topic's text is longer than a text holds (10 characters)"},
      {"abcdefgh{image vhelpNoticeWarning}\n", nullptr},
      {"abcdefgh{image vhelpNoticeWarning}{image vhelpNoticeAction}\n",
       "src.txt:3: the topic's text is longer than a text holds (10 characters)"},
      {"a\\{b\\}cdefg\n", nullptr},
  };
  // The limit outlives this call and would reach the tests that follow. The loop therefore uses
  // only EXPECT: an ASSERT could return before the limit is restored.
  mkhelpdoc::setTextLimitForTests(10);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    mkhelpdoc::Source source;
    mkhelpdoc::Error error;
    bool parsed = mkhelpdoc::parse(std::string("@document D\n@topic 1 a A\n") + c.body, "src.txt", &source, &error);
    EXPECT_EQ(parsed, c.error == nullptr) << error.text();
    if (c.error) {
      EXPECT_EQ(error.text(), c.error);
    }
  }
  mkhelpdoc::setTextLimitForTests(0);
  mkhelpdoc::Source source;
  mkhelpdoc::Error error;
  // 16 letters and the line end are over the lowered limit, so success shows that 0 has restored
  // the normal one.
  EXPECT_TRUE(mkhelpdoc::parse("@document D\n@topic 1 a A\nabcdefghijklmnop\n", "src.txt", &source, &error));
}

TEST(WriterSource, LimitsAndEdgesThatAreAccepted) {
  // Images of 256 pixels a side are the largest; a level may go back up any
  // number of levels; "-" gives a topic no context.
  std::string row(256, 'x');
  std::string image = "@document D\n@image Default big\npalette x #000000\n";
  for (int i = 0; i < 256; i++) image += row + "\n";
  mkhelpdoc::Source source;
  mkhelpdoc::Error error;
  EXPECT_TRUE(mkhelpdoc::parse(image + "@end\n@topic 1 - A\n", "src.txt", &source, &error)) << error.text();
  EXPECT_FALSE(mkhelpdoc::parse(image + row + "\n@end\n@topic 1 - A\n", "src.txt", &source, &error));
  EXPECT_EQ(error.text(), "src.txt:260: images are at most 256 pixels a side");
  EXPECT_FALSE(mkhelpdoc::parse("@document D\n@image Default w\npalette x #000000\n" + row + "x\n@end\n", "src.txt",
                                &source, &error));
  EXPECT_EQ(error.text(), "src.txt:4: images are at most 256 pixels a side");
  EXPECT_TRUE(mkhelpdoc::parse("@document D\n@topic 1 - A\n@topic 2 - B\n@topic 3 - C\n@topic 1 - D\n", "src.txt",
                               &source, &error));
  EXPECT_TRUE(source.document.topics[0].contexts.empty());
  // Attribute runs at the edges of what the reader applies; an image
  // defined after its use, and the notice images the reader has itself.
  EXPECT_TRUE(mkhelpdoc::parse("@document D\n@font f\n@topic 1 - A\n{attr 4 1|a}{attr 4 1000|b}{attr 12 1|c}"
                               "{attr 5 32767|d}{attr 17 -32768|e}{attr 3 0|f}{attr 0 5|g}{attr 11 -99999|h}\n",
                               "src.txt", &source, &error))
      << error.text();
  EXPECT_TRUE(mkhelpdoc::parse("@document D\n@topic 1 - A\n{image later}{image vhelpNoticeCaution}\n"
                               "@image Win95 later\npalette x #000000\nx\n@end\n",
                               "src.txt", &source, &error))
      << error.text();
  // An image the reading program registers itself, named by @shared
  // and not carried.
  EXPECT_TRUE(mkhelpdoc::parse("@document D\n@shared bookmark\n@topic 1 - A\n{image bookmark}\n", "src.txt", &source,
                               &error))
      << error.text();
  // The same source object held the image "later" after the parse before, so this also expects
  // parse to replace an earlier model instead of adding to it.
  EXPECT_TRUE(source.document.images.empty());
  // The size has to be asserted, as the next line indexes the first element.
  ASSERT_EQ(source.document.topics[0].images.size(), 1u);
  EXPECT_EQ(source.document.topics[0].images[0].name, "bookmark");
}

// Markup groups and embedded sets are parsed a call deeper each: 64 groups
// and 256 sets below the top are taken, one more is refused naming the
// paragraph's or the set's line, and a source nested far deeper is refused
// the same way rather than running out of stack.
TEST(WriterSource, NestingStopsAtItsLimitWithTheLine) {
  // A paragraph on line 4 of `depth` groups, b and i in turn, around "x".
  auto groups = [](int depth) {
    std::string text = "@document D\n@topic 1 a A\n\n";
    // Even steps open a bold group and odd ones an italic, so with 64 groups the innermost, step
    // 63, is italic.
    for (int i = 0; i < depth; i++) text += i % 2 ? "{i " : "{b ";
    return text + "x" + std::string(size_t(depth), '}') + "\n";
  };
  // A top set S0 and `depth` sets embedded one in the other; set Sn stands
  // on line 1 + 2n.
  auto sets = [](int depth) {
    std::string text = "@set S0\n";
    for (int i = 1; i <= depth; i++) text += "@entry set embedded\n@set S" + std::to_string(i) + "\n";
    for (int i = 1; i <= depth; i++) text += "@end\n";
    return text;
  };
  struct Case {
    std::string source;
    const char *error;  // null when taken
  };
  const Case cases[] = {
      {groups(64), nullptr},
      {groups(65), "src.txt:4: markup groups nest too deeply (at most 64)"},
      {groups(100000), "src.txt:4: markup groups nest too deeply (at most 64)"},
      {sets(256), nullptr},
      {sets(257), "src.txt:515: sets are embedded too deeply (at most 256 below the top)"},
      {sets(100000), "src.txt:515: sets are embedded too deeply (at most 256 below the top)"},
  };
  for (const Case &c : cases) {
    // Only the start of the source goes into the trace, as the largest ones run to hundreds of
    // thousands of characters.
    SCOPED_TRACE(c.source.substr(0, 40));
    mkhelpdoc::Source source;
    mkhelpdoc::Error error;
    bool parsed = mkhelpdoc::parse(c.source, "src.txt", &source, &error);
    EXPECT_EQ(parsed, c.error == nullptr) << error.text();
    if (c.error) {
      EXPECT_EQ(error.text(), c.error);
    }
  }
  // What the deepest accepted ones hold: 64 runs over "x"; S256 at the bottom.
  mkhelpdoc::Source source;
  mkhelpdoc::Error error;
  ASSERT_TRUE(mkhelpdoc::parse(groups(64), "src.txt", &source, &error));
  // This refers into source, so its checks have to come before source is parsed into again below.
  const mkhelpdoc::Topic &topic = source.document.topics[0];
  EXPECT_EQ(topic.text, "x\n");
  ASSERT_EQ(topic.runs.size(), 64u);
  EXPECT_EQ(topic.runs[0].code, 2);  // the innermost, an i, ends first
  ASSERT_TRUE(mkhelpdoc::parse(sets(256), "src.txt", &source, &error));
  const mkhelpdoc::Set *set = &source.set;
  // Each set owns the one embedded in its only entry, and the walk merely borrows pointers from
  // source. The asserts stop it before an empty list is indexed or a null set followed.
  for (int i = 1; i <= 256; i++) {
    ASSERT_EQ(set->entries.size(), 1u) << i;
    set = set->entries[0].set.get();
    ASSERT_NE(set, nullptr) << i;
  }
  EXPECT_EQ(set->title, "S256");
  EXPECT_TRUE(set->entries.empty());
}

TEST(WriterBuild, AFailedWriteLeavesNoFileAndAnUnreadableSourceIsNamed) {
  std::string error;
  EXPECT_FALSE(mkhelpdoc::build("missing.txt", "out.vhd", vresourceFORMAT_CHUNK, &error));
  EXPECT_EQ(error, "missing.txt: cannot be read");
  // The result is not checked: a directory left by an earlier run serves just as well.
  mkdir("adir", 0700);
  EXPECT_FALSE(mkhelpdoc::build("adir", "out.vhd", vresourceFORMAT_CHUNK, &error));
  EXPECT_EQ(error, "adir: is a directory, not a source file");
  EXPECT_FALSE(mkhelpdoc::buildText(kDocument, "src.txt", "no-such-dir/out.vhd", vresourceFORMAT_CHUNK, &error));
  // Only the start is compared, because the text after the output path comes from the exception
  // raised by the file layer.
  EXPECT_EQ(error.rfind("no-such-dir/out.vhd: ", 0), 0u) << error;
  EXPECT_NE(access("no-such-dir/out.vhd", F_OK), 0);
  // An output already there is replaced only by a complete file.
  { std::ofstream("old.vhd") << "old"; }
  // A document without a topic is refused by parse, so buildText returns before it opens anything
  // and the old contents stay.
  EXPECT_FALSE(mkhelpdoc::buildText("@document D\n", "src.txt", "old.vhd", vresourceFORMAT_CHUNK, &error));
  std::ifstream kept("old.vhd");
  std::string contents((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "old");
  // Now the source is good, and the write must succeed although a file of that name, not even a
  // resource file, is already in place.
  EXPECT_TRUE(mkhelpdoc::buildText(kDocument, "src.txt", "old.vhd", vresourceFORMAT_BTREE, &error)) << error;
  EXPECT_NE(access("old.vhd.part", F_OK), 0);
}

}  // namespace
