// What the node-text tests share: the application started as for the
// document tests, help documents written through the resource API into a scratch
// file (one top-level node per node text given, fonts, Default images),
// opened with their nodes loaded, and node texts built from them; all of
// it released at the end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdocnode.h"
#include "runtime/vname.h"
#include "window/raster/vimage.h"

namespace helptexttest {

using helpdoctest::N;
using helpdoctest::raisedMessage;

// One attribute run of a node text. The four numbers are stored as given, with no check against
// the text, so a test may store a run that lies outside it.
struct StoredRun {
  int32_t code, extra, offset, length;
};
// One link of a node text. An empty document name leaves the link's "Document" entry out
// altogether, so an empty name cannot be stored through this struct.
struct StoredLink {
  int32_t type, offset, length;
  std::string context;
  std::string document = {};
};
struct StoredImage {
  int32_t offset;
  std::string name;
};
// A stored node text; no characters leaves Text out.
struct StoredNode {
  // Only an unset optional leaves "Text" out; an empty string still stores the entry, with length
  // zero.
  std::optional<std::string> text;
  std::vector<StoredRun> runs = {};
  std::vector<StoredLink> links = {};
  std::vector<StoredImage> images = {};
};

// A test describes nodes as StoredNode values; storeDocument writes them as resources, open reads
// them back as a document, and textOf builds the text under test. build chains the three for a
// single node. What open, textOf and picture create is recorded in the lists below, so tests must
// not release it themselves.
class NodeTextTest : public helpdoctest::HelpdocTest {
 protected:
  void SetUp() override {
    helpdoctest::HelpdocTest::SetUp();
    file = vresourceCreateScratch();
  }
  // Releases in reverse order of dependence: node texts before the documents they were built from,
  // documents before the file they were opened from, and the base fixture last.
  void TearDown() override {
    for (vhelpdocText *text : texts) helpdocDestroyNodeText(text);
    for (helpdocDocument *document : documents) helpdocClose(document);
    for (vimage *image : images) vinstanceDestroy(&image->pixmap.object.instance);
    vresourceCloseFile(file);
    helpdoctest::HelpdocTest::TearDown();
  }

  // The array is created at its final size and filled by index; no values gives an array of no
  // elements.
  static void integers(vresource dict, const vname *tag, const std::vector<int32_t> &values) {
    vresource array = vresourceCreateArray(dict, tag, vresINTEGER, uint32_t(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i) vresourceSetElementInteger(array, i, values[i]);
  }
  static void strings(vresource dict, const vname *tag, const std::vector<std::string> &values) {
    vresource array = vresourceCreateArray(dict, tag, vresSTRING, uint32_t(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i)
      vresourceSetElementString(array, i, values[i].data(), uint32_t(values[i].size()));
  }

  // Writes each part only when the node has it. Runs and images become parallel arrays inside one
  // dictionary, while links become an array with a dictionary per link.
  static void storeNode(vresource dict, const StoredNode &node) {
    const helpdocTagTable *tags = helpdocGetTags();
    if (node.text) vresourceSetString(dict, N("Text"), node.text->data(), uint32_t(node.text->size()));
    if (!node.runs.empty()) {
      vresource runs = vresourceCreate(dict, tags->TextAttributes, vresDICTIONARY);
      std::vector<int32_t> codes, extras, offsets, lengths;
      // Turns the runs into columns, where the same index in each array belongs to one run: {1, 0,
      // 0, 4} and {2, 0, 4, 3} give codes 1, 2, extras 0, 0, offsets 0, 4 and lengths 4, 3.
      for (const StoredRun &run : node.runs) {
        codes.push_back(run.code), extras.push_back(run.extra);
        offsets.push_back(run.offset), lengths.push_back(run.length);
      }
      integers(runs, tags->Attribute, codes);
      integers(runs, tags->Extra, extras);
      integers(runs, tags->Offsets, offsets);
      integers(runs, tags->Lengths, lengths);
    }
    if (!node.links.empty()) {
      vresource list = vresourceCreateArray(dict, tags->LinkList, vresDICTIONARY, uint32_t(node.links.size()));
      for (uint32_t i = 0; i < node.links.size(); ++i) {
        const StoredLink &link = node.links[i];
        vresource element = vresourceCreateArrayElement(list, i, vresDICTIONARY);
        vresourceSetInteger(element, tags->LinkType, link.type);
        vresourceSetInteger(element, N("Offset"), link.offset);
        vresourceSetInteger(element, N("Length"), link.length);
        vresourceSetString(element, tags->Context, link.context.data(), uint32_t(link.context.size()));
        if (!link.document.empty())
          vresourceSetString(element, N("Document"), link.document.data(), uint32_t(link.document.size()));
      }
    }
    if (!node.images.empty()) {
      vresource block = vresourceCreate(dict, N("Image"), vresDICTIONARY);
      std::vector<int32_t> offsets;
      vresource names = vresourceCreateArray(block, N("Name"), vresTAG, uint32_t(node.images.size()));
      // Names are set in place while offsets are gathered for a second array, so both keep the
      // order of node.images and pair up by index.
      for (uint32_t i = 0; i < node.images.size(); ++i) {
        offsets.push_back(node.images[i].offset);
        vresourceSetElementTag(names, i, N(node.images[i].name.c_str()));
      }
      integers(block, tags->Offsets, offsets);
    }
  }

  // A document of one top-level node per node text, with the fonts and the
  // Default images, in the scratch file under a tag of its own.
  vresource storeDocument(const std::vector<StoredNode> &nodes, const std::vector<std::string> &fonts = {},
                          const std::vector<std::pair<std::string, vimage *>> &pictures = {}) {
    const helpdocTagTable *tags = helpdocGetTags();
    // The counter gives each document its own tag ("document0", "document1"), so one test can
    // store several in the same file.
    vresource root = vresourceCreate(file, N(("document" + std::to_string(stored++)).c_str()), vresDICTIONARY);
    vresourceSetTag(root, N("Type"), tags->vhelpDocument);
    vresourceSetInteger(root, tags->Version, helpdocVERSION);
    // The 10 is the length of "Node texts" and must change with it.
    vresourceSetString(root, N("Title"), "Node texts", 10);
    vresource block = vresourceCreate(root, tags->NodeBlock, vresDICTIONARY);
    int32_t count = int32_t(nodes.size());
    vresourceSetInteger(block, tags->Count, count);
    std::vector<std::string> titles;
    std::vector<int32_t> links;
    for (int32_t i = 0; i < count; ++i) {
      titles.push_back("node " + std::to_string(i));
      // Three numbers per node: the first two are -1, the third is the index of the following node
      // or -1 for the last. Three nodes give -1 -1 1, -1 -1 2, -1 -1 -1.
      links.insert(links.end(), {-1, -1, i + 1 < count ? i + 1 : -1});
    }
    strings(block, tags->Titles, titles);
    integers(block, tags->NodeData, links);
    // Has as many elements as there are titles and link triples, since index i ties a node's
    // title, links and text together.
    vresource texts = vresourceCreateArray(block, tags->NodeTexts, vresDICTIONARY, uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
      storeNode(vresourceCreateArrayElement(texts, uint32_t(i), vresDICTIONARY), nodes[size_t(i)]);
    if (!fonts.empty()) {
      vresource fontBlock = vresourceCreate(root, tags->FontBlock, vresDICTIONARY);
      vresourceSetInteger(fontBlock, tags->Count, int32_t(fonts.size()));
      strings(fontBlock, tags->Titles, fonts);
    }
    if (!pictures.empty()) {
      vresource looks = vresourceCreate(root, N("Image"), vresDICTIONARY);
      vresource byName = vresourceCreate(looks, N("Default"), vresDICTIONARY);
      for (const auto &[name, image] : pictures)
        vobjectStore(&image->pixmap.object, vresourceCreate(byName, N(name.c_str()), vresDICTIONARY));
    }
    return root;
  }

  helpdocDocument *open(vresource root) {
    helpdocDocument *document = helpdocOpen(root);
    // Recorded before the nodes are loaded, so a raise while loading still leaves the document to
    // TearDown.
    documents.push_back(document);
    helpdocLoadNodes(document);
    return document;
  }

  // The text of node `index` of the document, destroyed at the end.
  vhelpdocText *textOf(helpdocDocument *document, int32_t index = 0) {
    // The index is not checked; it must be below the number of nodes stored.
    vhelpdocText *text = helpdocGetNodeText(document, &document->nodes[index]);
    texts.push_back(text);
    return text;
  }
  // The text of a one-node document.
  vhelpdocText *build(const StoredNode &node, const std::vector<std::string> &fonts = {},
                      const std::vector<std::pair<std::string, vimage *>> &pictures = {}) {
    return textOf(open(storeDocument({node}, fonts, pictures)));
  }

  // A new image of 8-bit pixel values (rows from the top) with a palette
  // of 0xRRGGBB colours; with a mask, '#' marks its set pixels.
  vimage *picture(const std::vector<std::vector<uint8_t>> &rows, const std::vector<uint32_t> &palette,
                  const std::vector<std::string> &mask = {}) {
    // The first row sets the width, so there must be at least one row, and no other row, nor any
    // mask row, may be shorter; a mask also needs as many rows as the picture.
    int height = int(rows.size()), width = int(rows[0].size());
    vimage *image = vimageCreate(width, height, uint32_t(palette.size()));
    images.push_back(image);
    vcolorPalette *colours = vimageGetPalette(image);
    // Multiplying by 257 spreads an 8-bit component over 16 bits, so 0xFF becomes 0xFFFF and 0x80
    // becomes 0x8080.
    for (size_t i = 0; i < palette.size(); ++i)
      vcolorSetRGB(&colours->colors[i], uint16_t((palette[i] >> 16 & 0xFF) * 257),
                   uint16_t((palette[i] >> 8 & 0xFF) * 257), uint16_t((palette[i] & 0xFF) * 257));
    setRows(image, [&](int x, int y) { return uint32_t(rows[size_t(y)][size_t(x)]); });
    if (!mask.empty()) {
      // The mask has two values, 1 for '#' and 0 for any other character. It is handed over to the
      // image and so is not added to images, which would have TearDown destroy it a second time.
      vimage *bits = vimageCreate(width, height, 2);
      setRows(bits, [&](int x, int y) { return uint32_t(mask[size_t(y)][size_t(x)] == '#'); });
      vimageSetMaskOwned(image, bits);
    }
    return image;
  }
  // Sets each pixel (x, y from the top) to the value.
  template <class Value>
  static void setRows(vimage *image, Value value) {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    int height = image->pixmap.height;
    // The raster's rows are addressed from the bottom, so y is flipped: in an image of height 3,
    // row 0 from the top is written at 2.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < image->pixmap.width; ++x) raster.ops.setAt(&raster, x, height - 1 - y, value(x, y));
    vpixmapCloseRaster(&raster);
  }

  static std::string contents(vhelpdocText *text) {
    std::string out(size_t(text->text.length), '\0');
    // Shrinks the buffer to the count the copy returned, so a short copy shows as a shorter string
    // and not as trailing null characters.
    out.resize(size_t(vtextCopyRange(&text->text, 0, text->text.length, out.data(), text->text.length)));
    return out;
  }
  // The links as "type:offset/length context[>document]".
  static std::vector<std::string> links(const vhelpdocText *text) {
    std::vector<std::string> out;
    // A link of type 2 at offset 5, length 4, to context "intro" in document "other" reads "2:5/4
    // intro>other". The ">" appears whenever the document pointer is set, even if the name is
    // empty.
    for (int32_t i = 0; i < text->linkCount; ++i) {
      const helpdocLink &link = text->links[i];
      out.push_back(std::to_string(link.linkType) + ":" + std::to_string(link.offset) + "/" +
                    std::to_string(link.length) + " " + link.context + (link.document ? ">" : "") +
                    (link.document ? link.document : ""));
    }
    return out;
  }

  vresource file = 0;
  int stored = 0;
  // These three lists own what they hold until TearDown.
  std::vector<helpdocDocument *> documents;
  std::vector<vhelpdocText *> texts;
  std::vector<vimage *> images;
};

}  // namespace helptexttest
