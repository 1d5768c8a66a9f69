// Writing the writer's model as help document and document set resources,
// from the tables of the two formats, and building files from sources.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "tools/mkvnembra/imagetext.h"

namespace mkhelpdoc {

namespace {

// Writes a parsed help source as a tree of resources and turns source text into finished files.
// build reads a source file and hands its bytes to buildText, which parses them into a model and
// writes that through writeDocument or writeSet into a partial file, renamed to the output at the
// end. Sets recurse: writeSet passes its entries to writeEntries, which calls writeDocument or
// writeSet again for embedded ones, with a nested dictionary in place of the file's root. The
// writers index by level and palette character without checks, so they rely on a model that parse
// has accepted.
const vname *tag(const char *text) { return vnameInternLiteral(text); }

void setString(vresource h, const char *name, const std::string &value) {
  vresourceSetString(h, tag(name), value.data(), static_cast<uint32_t>(value.size()));
}

void stringArray(vresource parent, const char *name, const std::vector<std::string> &values) {
  vresource array = vresourceCreateArray(parent, tag(name), vresSTRING, static_cast<uint32_t>(values.size()));
  for (uint32_t i = 0; i < values.size(); i++) {
    vresourceSetElementString(array, i, values[i].data(), static_cast<uint32_t>(values[i].size()));
  }
}

void integerArray(vresource parent, const char *name, const std::vector<int32_t> &values) {
  vresource array = vresourceCreateArray(parent, tag(name), vresINTEGER, static_cast<uint32_t>(values.size()));
  for (uint32_t i = 0; i < values.size(); i++) vresourceSetElementInteger(array, i, values[i]);
}

// A table of names and integers: Count, Titles and NodeData.
void nameTable(vresource root, const char *name, const std::vector<std::string> &titles,
               const std::vector<int32_t> &data) {
  // Count is the number of titles, not of integers: for keywords the data can be longer, as with 2
  // titles over 4 node numbers.
  vresource block = vresourceCreate(root, tag(name), vresDICTIONARY);
  vresourceSetInteger(block, tag("Count"), static_cast<int32_t>(titles.size()));
  stringArray(block, "Titles", titles);
  integerArray(block, "NodeData", data);
}

// A topic without text leaves its dictionary empty, and runs, links and images get their tables
// only when there are some, so whoever reads this back has to test for each of them.
void writeNodeText(const Topic &topic, vresource text) {
  if (!topic.hasText) return;
  setString(text, "Text", topic.text);
  if (!topic.runs.empty()) {
    vresource attributes = vresourceCreate(text, tag("TextAttributes"), vresDICTIONARY);
    // Each run is spread over four parallel arrays. Index i in all of them belongs to
    // topic.runs[i], so they are filled in one pass and must keep the same order.
    std::vector<int32_t> codes, extras, offsets, lengths;
    for (const Run &run : topic.runs) {
      codes.push_back(run.code);
      extras.push_back(run.extra);
      offsets.push_back(run.offset);
      lengths.push_back(run.length);
    }
    integerArray(attributes, "Attribute", codes);
    integerArray(attributes, "Extra", extras);
    integerArray(attributes, "Offsets", offsets);
    integerArray(attributes, "Lengths", lengths);
  }
  if (!topic.links.empty()) {
    vresource list = vresourceCreateArray(text, tag("LinkList"), vresDICTIONARY, static_cast<uint32_t>(topic.links.size()));
    for (uint32_t i = 0; i < topic.links.size(); i++) {
      const Link &link = topic.links[i];
      vresource element = vresourceCreateArrayElement(list, i, vresDICTIONARY);
      vresourceSetInteger(element, tag("LinkType"), link.type);
      vresourceSetInteger(element, tag("Offset"), link.offset);
      vresourceSetInteger(element, tag("Length"), link.length);
      setString(element, "Context", link.context);
      // A link of type 2 leads into another document, so it alone needs that document's title
      // beside the context.
      if (link.type == 2) setString(element, "Document", link.document);
    }
  }
  if (!topic.images.empty()) {
    vresource images = vresourceCreate(text, tag("Image"), vresDICTIONARY);
    std::vector<int32_t> offsets;
    vresource names = vresourceCreateArray(images, tag("Name"), vresTAG, static_cast<uint32_t>(topic.images.size()));
    for (uint32_t i = 0; i < topic.images.size(); i++) {
      // Offsets runs parallel to Name. An image takes up no character of Text; its offset is that
      // of the character it stands in front of.
      offsets.push_back(topic.images[i].offset);
      vresourceSetElementTag(names, i, vnameInternLiteral(topic.images[i].name.c_str()));
    }
    integerArray(images, "Offsets", offsets);
  }
}

// Unpacks the palette characters into one value per pixel, row after row. It needs at least one
// row, rows of equal width and a palette entry for each character, which parse enforces: rows[0]
// is read unchecked, and colours[c] would add a missing character as 0 instead of failing.
imagetext::Image pixels(const Image &image) {
  imagetext::Image out;
  out.name = image.name;
  out.line = image.line;
  out.width = static_cast<int>(image.rows[0].size());
  out.height = static_cast<int>(image.rows.size());
  std::map<char, uint32_t> colours(image.palette.begin(), image.palette.end());
  for (const std::string &row : image.rows) {
    // In the palette 0xFF000000 marks a transparent pixel rather than a colour, and it is
    // translated here into the mark the image code uses.
    for (char c : row) out.pixels.push_back(colours[c] == 0xFF000000u ? imagetext::kTransparent : colours[c]);
  }
  return out;
}

// Writes the whole set's entries, embedded documents and sets included.
void writeEntries(const Set &set, vresource root);

}  // namespace

void writeDocument(const Document &document, vresource root) {
  vresourceSetTag(root, tag("Type"), tag("vhelpDocument"));
  vresourceSetInteger(root, tag("Version"), 256);
  setString(root, "Title", document.title);

  // Nodes: parent, first child and next sibling from the levels.
  const size_t count = document.topics.size();
  // Topic i owns the slots 3i to 3i + 2. A slot keeps its -1, meaning no such topic, wherever the
  // loop below finds nothing to link.
  std::vector<int32_t> data(3 * count, -1);
  std::vector<int32_t> lastAtLevel;  // per level, the last topic seen there
  std::vector<std::string> titles;
  for (size_t i = 0; i < count; i++) {
    const Topic &topic = document.topics[i];
    titles.push_back(topic.title);
    size_t level = static_cast<size_t>(topic.level);
    // The parent is the latest topic one level up. The index is in range only while a level is at
    // least 1 and at most one deeper than the topic before it; parse refuses other levels.
    int32_t parent = level > 1 ? lastAtLevel[level - 2] : -1;
    data[3 * i] = parent;
    // For levels 1, 2, 3, 2, 1, topic 1 becomes first child of 0 and topic 2 of 1. Topic 3 finds
    // topic 1 at its level with the same parent and becomes its next sibling; topic 4 follows
    // topic 0 the same way. Later children take the sibling branch, so the first child slot is not
    // overwritten.
    if (lastAtLevel.size() >= level && lastAtLevel[level - 1] >= 0 &&
        data[3 * lastAtLevel[level - 1]] == parent) {
      data[3 * lastAtLevel[level - 1] + 2] = static_cast<int32_t>(i);
    } else if (parent >= 0) {
      data[3 * parent + 1] = static_cast<int32_t>(i);
    }
    // Shrinking forgets the deeper levels, so that topics under a later parent start their own
    // chain of siblings. Growing adds the one slot a deeper topic needs.
    lastAtLevel.resize(level, -1);
    lastAtLevel[level - 1] = static_cast<int32_t>(i);
  }
  vresource nodes = vresourceCreate(root, tag("NodeBlock"), vresDICTIONARY);
  vresourceSetInteger(nodes, tag("Count"), static_cast<int32_t>(count));
  stringArray(nodes, "Titles", titles);
  integerArray(nodes, "NodeData", data);
  // A topic without text still gets its element, which keeps an index here equal to the one in
  // Titles and NodeData.
  vresource texts = vresourceCreateArray(nodes, tag("NodeTexts"), vresDICTIONARY, static_cast<uint32_t>(count));
  for (uint32_t i = 0; i < count; i++) {
    writeNodeText(document.topics[i], vresourceCreateArrayElement(texts, i, vresDICTIONARY));
  }

  std::vector<std::string> contexts;
  std::vector<int32_t> contextNodes;
  std::vector<std::string> keywords;
  std::map<std::string, std::vector<int32_t>> keywordNodes;
  for (size_t i = 0; i < count; i++) {
    for (const std::string &context : document.topics[i].contexts) {
      contexts.push_back(context);
      contextNodes.push_back(static_cast<int32_t>(i));
    }
    for (const std::string &keyword : document.topics[i].keywords) {
      // The vector keeps keywords in order of first use, which the sorted map would lose. An empty
      // list means the keyword was not met before.
      auto &list = keywordNodes[keyword];
      if (list.empty()) keywords.push_back(keyword);
      list.push_back(static_cast<int32_t>(i));
    }
  }
  if (!contexts.empty()) nameTable(root, "ContextBlock", contexts, contextNodes);
  if (!keywords.empty()) {
    std::vector<int32_t> counts, indexes;
    for (const std::string &keyword : keywords) {
      // The lists are laid end to end and Counts tells where to cut them: "start" in topics 0 and
      // 4 and "basics" in 0 and 1 give NodeData 0, 4, 0, 1 with Counts 2, 2.
      const auto &list = keywordNodes[keyword];
      counts.push_back(static_cast<int32_t>(list.size()));
      indexes.insert(indexes.end(), list.begin(), list.end());
    }
    nameTable(root, "KeywordBlock", keywords, indexes);
    integerArray(vresourceGet(root, tag("KeywordBlock")), "Counts", counts);
  }
  if (!document.fonts.empty()) {
    vresource fonts = vresourceCreate(root, tag("FontBlock"), vresDICTIONARY);
    vresourceSetInteger(fonts, tag("Count"), static_cast<int32_t>(document.fonts.size()));
    stringArray(fonts, "Titles", document.fonts);
  }
  if (!document.images.empty()) {
    vresource images = vresourceCreate(root, tag("Image"), vresDICTIONARY);
    for (const Image &image : document.images) {
      vresource look;
      // Images of one look share a dictionary, made when the first of them comes up, so the images
      // of a look need not stand together in the source.
      if (!vresourceTestGet(images, tag(image.look.c_str()), &look)) {
        look = vresourceCreate(images, tag(image.look.c_str()), vresDICTIONARY);
      }
      imagetext::storeImage(look, image.name.c_str(), pixels(image));
    }
  }
}

void writeSet(const Set &set, vresource root) {
  vresourceSetTag(root, tag("Type"), tag("vhelpDocumentSet"));
  // An untitled set gets no Title at all, which keeps it apart from a set whose title is empty.
  if (set.hasTitle) setString(root, "Title", set.title);
  writeEntries(set, root);
}

namespace {

// A set without entries gets no EntryList. The form of Data follows ReferenceType: a whole
// document or set for 0, a stored path for 1, otherwise a title string. Each embedded set costs
// further nested calls, which parse bounds by refusing more than 256 sets below the top.
void writeEntries(const Set &set, vresource root) {
  if (set.entries.empty()) return;
  vresource list = vresourceCreateArray(root, tag("EntryList"), vresDICTIONARY, static_cast<uint32_t>(set.entries.size()));
  for (uint32_t i = 0; i < set.entries.size(); i++) {
    const Entry &entry = set.entries[i];
    vresource element = vresourceCreateArrayElement(list, i, vresDICTIONARY);
    vresourceSetTag(element, tag("Type"), tag("vhelpDocumentSetEntry"));
    vresourceSetInteger(element, tag("EntryType"), entry.entryType);
    vresourceSetInteger(element, tag("ReferenceType"), entry.referenceType);
    switch (entry.referenceType) {
      case 0: {
        vresource data = vresourceCreate(element, tag("Data"), vresDICTIONARY);
        if (entry.document) writeDocument(*entry.document, data);
        if (entry.set) writeSet(*entry.set, data);
        break;
      }
      case 1: {
        vfsPathGuard path(vfsPathCreateFromHost(entry.value.c_str()));
        vfsPathStore(path.get(), vresourceCreate(element, tag("Data"), vresDICTIONARY));
        break;
      }
      default:
        setString(element, "Data", entry.value);
        break;
    }
  }
}

// Prefers the exception's message, then its class name, then a fixed word. It reads the current
// exception, so it has to run in the handler before the exception is discarded; the returned copy
// outlives it.
std::string exceptionText() {
  vexException *exception = vexGetCurrentException();
  if (exception && exception->message) return exception->message;
  return exception && exception->exClass && exception->exClass->name ? exception->exClass->name : "failed";
}

}  // namespace

// A source that does not parse returns before any file is touched. After that the work goes to a
// ".part" file beside the output, and only a complete, closed file is renamed over it, so an
// earlier output survives a failed write. On false, *error holds the reason.
bool buildText(const std::string &text, const std::string &fileName, const std::string &outputPath, int format,
               std::string *error) {
  Source source;
  Error refused;
  if (!parse(text, fileName, &source, &refused)) {
    *error = refused.text();
    return false;
  }
  const std::string temporary = outputPath + ".part";
  bool written = false;
  std::string failure;
  // The format is a default setting, not an argument of the create call, so it is changed for that
  // call alone and put back on both the normal and the exception path. If writing fails, the file
  // is closed with errors of the close discarded, and the first exception goes on to the outer
  // handler. The close comes before the rename, and written is set last, so a failed rename counts
  // as a failed write.
  vexWITH_HANDLING {
    vfsPathGuard output(vfsPathCreateFromHost(outputPath.c_str()));
    vfsPathGuard partial(vfsPathCreateFromHost(temporary.c_str()));
    uint32_t saved = vresourceGetFormatFlags();
    vresourceSetDefaultFormat(format == vresourceFORMAT_CHUNK ? (saved | vresourceFLAG_CHUNK)
                                                              : (saved & ~uint32_t(vresourceFLAG_CHUNK)));
    vresource root = 0;
    vexWITH_HANDLING {
      root = vresourceCreateFile(partial.get(), 0644);
    } vexON_EXCEPTION {
      vresourceSetDefaultFormat(saved);
      vexRERAISE();
    } vexEND_HANDLING;
    vresourceSetDefaultFormat(saved);
    vexWITH_HANDLING {
      if (source.isSet) {
        writeSet(source.set, root);
      } else {
        writeDocument(source.document, root);
      }
    } vexON_EXCEPTION {
      vexDiscarding([&] { vresourceCloseFile(root); });
      vexRERAISE();
    } vexEND_HANDLING;
    vresourceCloseFile(root);
    vfsRenameFile(partial.get(), output.get());
    written = true;
  } vexON_EXCEPTION {
    failure = exceptionText();
    vexDISCARD();
  } vexEND_HANDLING;
  if (!written) {
    // The result is ignored, since the failure may have come before the partial file existed.
    std::remove(temporary.c_str());
    *error = outputPath + ": " + failure;
    return false;
  }
  return true;
}

bool build(const std::string &sourcePath, const std::string &outputPath, int format, std::string *error) {
  // A directory opens as a stream that reads nothing.
  struct stat info;
  // A path that stat cannot find is let through, and the open below reports it.
  if (stat(sourcePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = sourcePath + ": is a directory, not a source file";
    return false;
  }
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) {
    *error = sourcePath + ": cannot be read";
    return false;
  }
  std::stringstream contents;
  // An empty file leaves contents empty, and parse then refuses it as holding no @document or
  // @set.
  contents << in.rdbuf();
  return buildText(contents.str(), sourcePath, outputPath, format, error);
}

}  // namespace mkhelpdoc
