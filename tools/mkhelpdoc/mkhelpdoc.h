// The help document writer: a plain text source into a help document
// (".vhd") or a document set (".vhs") in either resource file format.
//
// One directive a line:
//   @document Title                  a document source (or one embedded in a set)
//   @font spec                       font number 0, 1, ... in order
//   @image Look|Default name         an image for that look (or Default), then
//     palette c #rrggbb              one line per colour character,
//     rows of those characters       one line per pixel row, all as wide,
//   @end
//   @shared name                     an image the reading program registers
//                                    itself (the help server's core images),
//                                    named in the text but not carried
//   @topic level context Title       level 1 is top level; level n+1 is a child
//                                    of the last level-n topic; context "-" is none
//   @context name                    one more context of the current topic
//   @keywords k1; k2                 keywords of the current topic
//   body lines                       the topic's text; a blank line ends a
//                                    paragraph, the lines of one are joined by a blank
//   @set Title                       a set source (Title may be left out)
//   @entry document|set path|name value
//   @entry document|set embedded     the block that follows, to @end, is the
//                                    embedded document or set
// Lines starting with "#" are comments. In body text:
//   {b ...} {i ...} {font N|...} {attr code extra|...}   attribute runs
//   {link context|...} {link Document Title#context|...} {popup context|...}
//   {image name}                     an inline image at that place
//   \{ \} \\                         the characters themselves
// Markup groups nest at most 64 deep in a paragraph; sets are embedded at
// most 256 deep below the top set. What the help reader would refuse or
// drop is refused: a NUL byte, a topic's text (images counted) longer than
// a text holds, an image that no @image or @shared of the document names (the
// reader's own notice images, vhelpNoticeWarning, ...Caution,
// ...Information and ...Action, aside), a link or popup without text, and
// an {attr} run the reader passes over (an unknown code, an Extra out of
// its range). Errors name the source file and the line at fault (a brace
// left open: the brace's line; an image without @end: its @image line).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resource/vresource.h"

namespace mkhelpdoc {

struct Run {
  int32_t code, extra, offset, length;
};

struct Link {
  int32_t type;  // 0 this document, 1 popup, 2 another document
  int32_t offset, length;
  std::string context, document;
  int line;
};

struct InlineImage {
  int32_t offset;
  std::string name;
};

struct Topic {
  int level = 1;
  std::string title;
  std::vector<std::string> contexts;
  std::vector<std::string> keywords;
  bool hasText = false;
  std::string text;
  std::vector<Run> runs;
  std::vector<Link> links;
  std::vector<InlineImage> images;
  int line = 0;
};

struct Image {
  std::string look, name;
  std::vector<std::pair<char, uint32_t>> palette;  // character, 0xRRGGBB
  std::vector<std::string> rows;
  int line = 0;
};

struct Document {
  std::string title;
  std::vector<std::string> fonts;
  std::vector<Image> images;
  std::vector<Topic> topics;
};

struct Set;

struct Entry {
  int16_t entryType = 0;      // 0 document, 1 set
  int16_t referenceType = 0;  // 0 embedded, 1 path, 2 name
  std::string value;          // the path or the name
  std::unique_ptr<Document> document;  // embedded document
  std::unique_ptr<Set> set;            // embedded set
};

struct Set {
  bool hasTitle = false;
  std::string title;
  std::vector<Entry> entries;
};

struct Source {
  bool isSet = false;
  Document document;
  Set set;
};

struct Error {
  std::string file;
  int line = 0;
  std::string message;
  // "file:line: message" ("file: message" without a line).
  std::string text() const;
};

// Reads a source; false with the error when it is refused.
bool parse(const std::string &text, const std::string &fileName, Source *source, Error *error);

// Fill a root dictionary from the tables of the format. Resource errors
// raise.
void writeDocument(const Document &document, vresource root);
void writeSet(const Set &set, vresource root);

// Parses the source file and writes the output in the format
// (vresourceFORMAT_CHUNK or vresourceFORMAT_BTREE) into a temporary file
// beside it, renamed into place when complete. False with the error text.
bool build(const std::string &sourcePath, const std::string &outputPath, int format, std::string *error);
// The same from source text in memory.
bool buildText(const std::string &text, const std::string &fileName, const std::string &outputPath, int format,
               std::string *error);

}  // namespace mkhelpdoc
