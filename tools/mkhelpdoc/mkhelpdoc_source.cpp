// Reading a help document source into the writer's model.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "helpdoc/vhelpdocnode.h"
#include "text/vtext.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "tools/mkhelpdoc/mkhelpdoc_testing.h"

namespace mkhelpdoc {

// Turns source text into a Source in one pass over its lines. parse() splits the text, refuses NUL
// bytes and gives Parser a line cursor that its methods share: a nested block takes its own lines
// through its @end, so the enclosing block carries on right after it. Body paragraphs wait until
// their document has been read, then Markup appends their characters to the topic's text and
// records runs, links and images as offsets into it. A refusal is thrown from whatever depth it
// arises at and becomes an Error in parse().
std::string Error::text() const {
  if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
  return file + ": " + message;
}

namespace {

struct Refused {
  int line;
  std::string message;
};

// Being noreturn, it lets value-returning functions such as image() and embeddedBlock()'s callers
// end on a refusal without a dummy return.
[[noreturn]] void refuse(int line, const std::string &message) { throw Refused{line, message}; }

// Markup groups open at once in a paragraph, as many as a search query may
// nest; the parse goes one call deeper for each.
constexpr int kMaxGroupDepth = 64;
// Sets embedded in sets below the top one. Deeper than the set reader
// takes (32), so that sources may show it refusing them; the bound is only
// for the stack.
constexpr int kMaxSetDepth = 256;

// The most characters a topic's text may have, its images counted: what a
// text holds, as the reader refuses longer ones, unless a test lowers it.
size_t textLimit = size_t(vtextMAX_LENGTH);

// Images the help reader always has besides a document's own: the look's
// notice images, registered under these names.
const char *const kSharedImages[] = {"vhelpNoticeWarning", "vhelpNoticeCaution", "vhelpNoticeInformation",
                                     "vhelpNoticeAction"};

// Whether the reader applies an attribute run of that code and Extra; it
// passes over any other (a font number is checked against the fonts).
bool attributeTaken(int32_t code, int32_t extra) {
  auto units = [](int32_t value) { return value >= helpdocMIN_UNITS && value <= helpdocMAX_UNITS; };
  // Codes listed first are taken whatever their Extra. A font code passes here with any number, so
  // group() must call checkFont() for it as well.
  switch (code) {
    case helpdocATTR_PLAIN:
    case helpdocATTR_BOLD:
    case helpdocATTR_ITALIC:
    case helpdocATTR_FONT:
    case helpdocATTR_LEFT:
    case helpdocATTR_RIGHT:
    case helpdocATTR_CENTER:
    case helpdocATTR_FULL:
      return true;
    case helpdocATTR_SIZE:
      return extra >= 1 && extra <= helpdocMAX_SIZE;
    case helpdocATTR_TAB_WIDTH:
      return extra > 0 && units(extra);
    default:
      // Reached by the codes not named above: those after PLAIN up to SPACE_AFTER take a measure
      // within the unit limits, and a code outside that range is refused.
      return code > helpdocATTR_PLAIN && code <= helpdocATTR_SPACE_AFTER && units(extra);
  }
}

std::string trimmed(const std::string &text) {
  size_t first = text.find_first_not_of(" \t\r");
  // For a text of blanks alone the substr below would start at npos and throw out_of_range, which
  // parse() does not catch.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The first word and the rest (trimmed).
std::pair<std::string, std::string> splitWord(const std::string &text) {
  // Applied repeatedly to peel off fields: "1 intro Introduction" gives "1" and "intro
  // Introduction", and splitting that rest gives "intro" and "Introduction". Missing fields come
  // back as empty strings, which callers test for.
  std::string t = trimmed(text);
  size_t blank = t.find_first_of(" \t");
  if (blank == std::string::npos) return {t, ""};
  return {t.substr(0, blank), trimmed(t.substr(blank))};
}

bool parseInteger(const std::string &text, int32_t *value) {
  // strtoll reads an empty text as 0 with the end pointer on the terminator, so the check below
  // would accept it.
  if (text.empty()) return false;
  char *end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  // Trailing characters make it fail, as in "12x". Numbers too big even for long long are clamped
  // by strtoll to its limits, which the 32-bit range check then rejects.
  if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

int32_t integerOr(const std::string &text, int line, const char *what) {
  int32_t value;
  if (!parseInteger(text, &value)) refuse(line, std::string("expected ") + what + ", got \"" + text + "\"");
  return value;
}

// The cursor over the source. Since `next` is the 0-based index of the line to take next, it
// equals the 1-based number of the line just taken: after the first take() it is 1.
struct Lines {
  std::vector<std::string> lines;
  size_t next = 0;
  bool done() const { return next >= lines.size(); }
  int number() const { return static_cast<int>(next); }  // of the line last taken (1-based)
  // Call it only when done() is false; there is no bounds check. The reference stays good during
  // the parse because the vector no longer changes.
  const std::string &take() { return lines[next++]; }
};

// A paragraph: its source lines joined by blanks, and where each begins.
struct Paragraph {
  std::string text;
  std::vector<std::pair<size_t, int>> starts;  // offset in text, line number
  bool empty() const { return starts.empty(); }
  void add(const std::string &line, int number) {
    if (!starts.empty()) text += ' ';
    starts.emplace_back(text.size(), number);
    text += line;
  }
  // The source line of the character at `offset`.
  int lineAt(size_t offset) const {
    auto after = std::upper_bound(starts.begin(), starts.end(), std::make_pair(offset, INT32_MAX));
    return after == starts.begin() ? starts.front().second : std::prev(after)->second;
  }
};

// Refused when the topic's text, its images counted, would pass what a
// text holds once `more` characters are added.
void checkLength(const Topic &topic, size_t more, int line) {
  // Images add no character to the text, so they are counted separately, one each. Callers check
  // before they add, so the total never passes the limit.
  if (topic.text.size() + topic.images.size() + more > textLimit)
    refuse(line, "the topic's text is longer than a text holds (" + std::to_string(textLimit) + " characters)");
}

// Body markup of one paragraph into a topic's text, runs, links and images.
// Errors name the line of the character at fault; a brace left open, the
// line of that brace.
class Markup {
 public:
  // Keeps references to all but the font count, so the topic, paragraph and name set must outlive
  // it. The topic must not move while run() works.
  Markup(Topic &topic, const Paragraph &paragraph, size_t fontCount, const std::set<std::string> &images)
      : topic_(topic), paragraph_(paragraph), text_(paragraph.text), fontCount_(fontCount), images_(images) {}

  void run() {
    // At the outer level parseUntil() stops at the end or on a "}" that no group opened; in the
    // second case at_ is still on that brace.
    parseUntil(false);
    if (at_ < text_.size()) refuse(lineAt(at_), "unmatched \"}\"");
  }

 private:
  Topic &topic_;
  const Paragraph &paragraph_;
  const std::string &text_;
  size_t at_ = 0;
  size_t fontCount_;
  const std::set<std::string> &images_;
  int depth_ = 0;       // groups open
  size_t opened_ = 0;   // where the innermost open group's "{" stands

  int lineAt(size_t offset) const { return paragraph_.lineAt(offset); }
  [[noreturn]] void unclosed() const { refuse(lineAt(opened_), "\"{\" without its \"}\""); }

  // Positions are in the topic's finished text: earlier paragraphs count, markup characters do
  // not.
  int32_t offset() const { return static_cast<int32_t>(topic_.text.size()); }

  void append(char c) {
    // Uses at_ for the error line, so call append() before moving at_ past the source character.
    checkLength(topic_, 1, lineAt(at_));
    topic_.text += c;
  }

  // Plain characters and groups up to a "}" (inside a group) or the end.
  void parseUntil(bool inGroup) {
    while (at_ < text_.size()) {
      char c = text_[at_];
      // A backslash before any other character, or at the very end, is kept as an ordinary
      // character.
      if (c == '\\' && at_ + 1 < text_.size() && (text_[at_ + 1] == '{' || text_[at_ + 1] == '}' || text_[at_ + 1] == '\\')) {
        append(text_[at_ + 1]);
        at_ += 2;
      } else if (c == '{') {
        if (depth_ == kMaxGroupDepth) {
          refuse(lineAt(at_), "markup groups nest too deeply (at most " + std::to_string(kMaxGroupDepth) + ")");
        }
        // Restoring the outer brace afterwards keeps unclosed() accurate: in "{b {i x} y" the
        // inner group is closed, so the error names the line of "{b".
        size_t outer = opened_;
        opened_ = at_;
        at_++;
        depth_++;
        group();
        depth_--;
        opened_ = outer;
      } else if (c == '}') {
        // The brace is left in place: contents() steps over it, while run() reports it as
        // unmatched.
        return;
      } else {
        append(c);
        at_++;
      }
    }
    if (inGroup) unclosed();
  }

  // The group's argument text: up to "|" (when `bar`) or "}".
  std::string argument(bool bar) {
    // With `bar`, whichever delimiter comes first decides: "{link child}" meets "}" before any "|"
    // and is refused below.
    size_t end = text_.find_first_of(bar ? "|}" : "}", at_);
    if (end == std::string::npos) unclosed();
    if (bar && text_[end] != '|') refuse(lineAt(end), "expected \"|\" before the text of the group");
    std::string arg = text_.substr(at_, end - at_);
    // Steps past the delimiter. After "{font 0|" the contents come next; for an image the
    // delimiter is the group's own "}", so the whole group has been consumed.
    at_ = end + 1;
    return trimmed(arg);
  }

  // The group's contents after its argument, up to its "}": start and length.
  std::pair<int32_t, int32_t> contents() {
    int32_t start = offset();
    // Nested groups append to the same text, so an outer length covers them: in "{b a{i b}c}" at
    // the start of a topic, the bold run is offset 0, length 3 and the italic one offset 1, length
    // 1. The italic run is stored first, because a run is pushed once its contents are done.
    parseUntil(true);
    at_++;  // the "}"
    return {start, offset() - start};
  }

  void group() {
    size_t nameEnd = text_.find_first_of(" |}", at_);
    if (nameEnd == std::string::npos) unclosed();
    const int line = lineAt(opened_);
    std::string name = text_.substr(at_, nameEnd - at_);
    at_ = nameEnd;
    // One blank separates the name from what follows; further blanks belong to the group's text,
    // so "{b  x}" covers " x".
    if (at_ < text_.size() && text_[at_] == ' ') at_++;
    if (name == "b" || name == "i") {
      auto [start, length] = contents();
      topic_.runs.push_back({name == "b" ? 1 : 2, 0, start, length});
    } else if (name == "font") {
      int32_t number = integerOr(argument(true), line, "a font number");
      checkFont(number, line);
      auto [start, length] = contents();
      topic_.runs.push_back({3, number, start, length});
    } else if (name == "attr") {
      auto [code, extra] = splitWord(argument(true));
      int32_t c = integerOr(code, line, "an attribute code");
      int32_t e = integerOr(extra, line, "an attribute argument");
      if (c == helpdocATTR_FONT) checkFont(e, line);
      if (!attributeTaken(c, e)) {
        refuse(line, "attribute " + std::to_string(c) + " " + std::to_string(e) + " is one the help reader passes over");
      }
      auto [start, length] = contents();
      topic_.runs.push_back({c, e, start, length});
    } else if (name == "link" || name == "popup") {
      std::string target = argument(true);
      if (target.empty()) refuse(line, "a link needs a context");
      Link link{name == "popup" ? 1 : 0, 0, 0, target, "", line};
      // Splits at the last "#", so a document title may contain one: "Notes #2#intro" is context
      // "intro" in "Notes #2". Popups are not split and keep a "#" as part of the context.
      size_t hash = target.rfind('#');
      if (name == "link" && hash != std::string::npos) {
        link.type = 2;
        link.document = trimmed(target.substr(0, hash));
        link.context = trimmed(target.substr(hash + 1));
        if (link.document.empty() || link.context.empty()) refuse(line, "expected \"Document Title#context\"");
      }
      auto [start, length] = contents();
      // Images add no characters, so a link around nothing but an image has length 0 and is
      // refused too.
      if (length == 0) refuse(line, "a link needs text to stand on");
      link.offset = start;
      link.length = length;
      topic_.links.push_back(link);
    } else if (name == "image") {
      std::string image = argument(false);
      if (image.empty()) refuse(line, "an image needs a name");
      if (!images_.count(image) &&
          std::none_of(std::begin(kSharedImages), std::end(kSharedImages), [&](const char *shared) { return image == shared; })) {
        refuse(line, "no @image defines \"" + image + "\"");
      }
      checkLength(topic_, 1, line);
      // Marks a place between characters without advancing the offset, so images written side by
      // side share one offset.
      topic_.images.push_back({offset(), image});
    } else {
      refuse(line, "unknown markup \"{" + name + "\"");
    }
  }

  void checkFont(int32_t number, int line) const {
    if (number < 0 || static_cast<size_t>(number) >= fontCount_) {
      refuse(line, "font " + std::to_string(number) + " is not defined (use @font first)");
    }
  }
};

// Each block method is called with its header line already taken and gets the rest of that line as
// an argument. lines_.number() on entry is therefore the header's line, kept for errors about a
// missing @end.
class Parser {
 public:
  explicit Parser(Lines &lines) : lines_(lines) {}

  Source source() {
    Source source;
    while (!lines_.done()) {
      std::string line = trimmed(lines_.take());
      if (line.empty() || line[0] == '#') continue;
      auto [word, rest] = splitWord(line);
      if (word == "@document") {
        source.document = document(rest, false);
      } else if (word == "@set") {
        source.isSet = true;
        source.set = set(rest, false, 0);
      } else {
        refuse(lines_.number(), "expected @document or @set first");
      }
      // A source holds one document or one set.
      while (!lines_.done()) {
        std::string after = trimmed(lines_.take());
        if (!after.empty() && after[0] != '#') refuse(lines_.number(), "text after the end of the source");
      }
      return source;
    }
    refuse(0, "the source holds no @document or @set");
  }

 private:
  Lines &lines_;

  // A document from its title line to the end (or to its @end when embedded).
  Document document(const std::string &title, bool embedded) {
    Document document;
    document.title = title;
    if (title.empty()) refuse(lines_.number(), "@document needs a title");
    int startLine = lines_.number();
    // Points into document.topics, where adding a topic may move the others, so it is set again
    // after each emplace_back.
    Topic *topic = nullptr;
    Paragraph paragraph;
    std::vector<int> levels;  // index of the last topic at each level
    // Images are defined anywhere in the document: paragraphs wait for the
    // end, where every name is known.
    std::vector<std::pair<size_t, Paragraph>> pending;  // topic index, paragraph
    auto endParagraph = [&] {
      if (paragraph.empty()) return;
      // Stores an index because the topics may still move. It cannot wrap below zero: text before
      // the first @topic is refused, so a non-empty paragraph has an owner.
      pending.emplace_back(document.topics.size() - 1, std::move(paragraph));
      paragraph = Paragraph();
    };
    bool ended = false;
    // Images the reading program registers itself (@shared): named in the
    // text, never carried.
    std::set<std::string> shared;
    while (!lines_.done()) {
      const std::string raw = lines_.take();
      std::string line = trimmed(raw);
      int number = lines_.number();
      if (!line.empty() && line[0] == '@') {
        // Has to come before the directive is handled: after @topic has added its topic, the
        // paragraph would be filed under the new one.
        endParagraph();
        auto [word, rest] = splitWord(line);
        if (word == "@end") {
          if (!embedded) refuse(number, "@end without a block");
          ended = true;
          break;
        } else if (word == "@font") {
          if (rest.empty()) refuse(number, "@font needs a font description");
          document.fonts.push_back(rest);
        } else if (word == "@image") {
          // image() takes lines through the image's own @end, so the @end handled above is the
          // document's.
          document.images.push_back(image(rest));
        } else if (word == "@shared") {
          if (rest.empty() || rest.find_first_of(" \t") != std::string::npos) refuse(number, "@shared needs one name");
          shared.insert(rest);
        } else if (word == "@topic") {
          auto [levelText, afterLevel] = splitWord(rest);
          auto [context, topicTitle] = splitWord(afterLevel);
          int32_t level = integerOr(levelText, number, "a topic level");
          // The size of `levels` is the current depth, and a topic may go at most one deeper. The
          // first topic must be level 1, as the list is still empty.
          if (level < 1 || static_cast<size_t>(level) > levels.size() + 1) {
            refuse(number, "topic level " + std::to_string(level) + " does not follow level " +
                               std::to_string(levels.size()));
          }
          if (context.empty() || topicTitle.empty()) refuse(number, "expected \"@topic level context Title\"");
          // Drops deeper levels: after topics at 1, 2 and 3, a level 2 topic cuts the list to two,
          // so the next may be level 3 at most.
          levels.resize(static_cast<size_t>(level));
          levels.back() = static_cast<int>(document.topics.size());
          document.topics.emplace_back();
          topic = &document.topics.back();
          topic->level = level;
          topic->title = topicTitle;
          topic->line = number;
          if (context != "-") topic->contexts.push_back(context);
        } else if (word == "@context") {
          if (!topic) refuse(number, "@context before the first @topic");
          if (rest.empty() || rest.find_first_of(" \t") != std::string::npos) refuse(number, "@context needs one name");
          topic->contexts.push_back(rest);
        } else if (word == "@keywords") {
          if (!topic) refuse(number, "@keywords before the first @topic");
          std::stringstream list(rest);
          std::string keyword;
          // "start; shared" gives "start" and "shared"; empty pieces, as after a trailing ";", are
          // dropped.
          while (std::getline(list, keyword, ';')) {
            keyword = trimmed(keyword);
            if (!keyword.empty()) topic->keywords.push_back(keyword);
          }
          if (topic->keywords.empty()) refuse(number, "@keywords needs at least one keyword");
        } else {
          refuse(number, "unknown directive \"" + word + "\" in a document");
        }
        continue;
      }
      if (line.empty() || line[0] == '#') {
        // A comment line does not end the paragraph: body lines on either side of it are still
        // joined.
        if (line.empty()) endParagraph();
        continue;
      }
      if (!topic) refuse(number, "text before the first @topic");
      topic->hasText = true;
      paragraph.add(line, number);
    }
    endParagraph();
    std::set<std::string> imageNames = shared;
    for (const Image &image : document.images) imageNames.insert(image.name);
    // Paragraphs are in source order, which keeps each topic's text in order. The font list is
    // complete by now too, so text may use a font defined further down.
    for (auto &[index, text] : pending) {
      Topic &owner = document.topics[index];
      Markup(owner, text, document.fonts.size(), imageNames).run();
      // The newline ending the paragraph counts towards the limit as well; if it is the one too
      // many, the paragraph's last line is named.
      checkLength(owner, 1, text.starts.back().second);
      owner.text += '\n';
    }
    if (embedded && !ended) refuse(startLine, "the embedded document has no @end");
    if (document.topics.empty()) refuse(startLine, "the document has no @topic");
    checkTargets(document);
    return document;
  }

  // Contexts are unique, and links and popups within the document name one.
  static void checkTargets(const Document &document) {
    std::set<std::string> contexts;
    for (const Topic &topic : document.topics) {
      for (const std::string &context : topic.contexts) {
        // The set spans all topics of this document, so a context repeated within one topic is
        // refused as well. The error gives the @topic line, even for a name from @context.
        if (!contexts.insert(context).second) refuse(topic.line, "context \"" + context + "\" is used twice");
      }
    }
    for (const Topic &topic : document.topics) {
      for (const Link &link : topic.links) {
        // Type 2 links lead to another document, whose contexts are not known here, so they are
        // left unchecked.
        if (link.type != 2 && !contexts.count(link.context)) {
          refuse(link.line, "no topic has the context \"" + link.context + "\"");
        }
      }
    }
  }

  Image image(const std::string &header) {
    Image image;
    image.line = lines_.number();
    auto [look, name] = splitWord(header);
    if (look.empty() || name.empty() || name.find_first_of(" \t") != std::string::npos) {
      refuse(image.line, "expected \"@image Look|Default name\"");
    }
    image.look = look;
    image.name = name;
    std::map<char, uint32_t> colours;
    while (!lines_.done()) {
      std::string line = trimmed(lines_.take());
      int number = lines_.number();
      // Comments are skipped among the rows too, so a pixel row cannot begin with "#".
      if (line.empty() || line[0] == '#') continue;
      if (line == "@end") {
        if (image.rows.empty()) refuse(image.line, "the image has no rows");
        return image;
      }
      auto [word, rest] = splitWord(line);
      if (word == "palette") {
        if (!image.rows.empty()) refuse(number, "palette lines come before the rows");
        auto [character, colour] = splitWord(rest);
        uint32_t value = 0;
        if (character.size() != 1) refuse(number, "expected \"palette c #rrggbb\"");
        if (colour == "none") {
          // The top byte marks "none" apart from black: six hex digits reach 0xFFFFFF at most.
          value = 0xFF000000u;
        } else {
          char *end = nullptr;
          if (colour.size() != 7 || colour[0] != '#') refuse(number, "expected \"palette c #rrggbb\"");
          value = static_cast<uint32_t>(std::strtoul(colour.c_str() + 1, &end, 16));
          if (*end != '\0') refuse(number, "expected \"palette c #rrggbb\"");
        }
        // The map answers lookups and finds duplicates, while image.palette keeps the colours in
        // source order.
        if (!colours.emplace(character[0], value).second) refuse(number, "palette character used twice");
        image.palette.push_back({character[0], value});
        continue;
      }
      // Another directive here means the @end was forgotten. Stopping now, with the @image line,
      // keeps the image from swallowing the rest of the document.
      if (line[0] == '@') refuse(image.line, "the image has no @end");
      for (char c : line) {
        if (!colours.count(c)) refuse(number, std::string("\"") + c + "\" is not in the palette");
      }
      if (!image.rows.empty() && line.size() != image.rows[0].size()) refuse(number, "rows differ in width");
      // The row count is tested before the row is added, so a 256th row is taken and a 257th
      // refused.
      if (line.size() > 256 || image.rows.size() >= 256) refuse(number, "images are at most 256 pixels a side");
      image.rows.push_back(line);
    }
    refuse(image.line, "the image has no @end");
  }

  // A set at `depth` below the top one.
  Set set(const std::string &title, bool embedded, int depth) {
    Set set;
    set.hasTitle = !title.empty();
    set.title = title;
    int startLine = lines_.number();
    // The top set has depth 0 and embeddedBlock() is given depth + 1, so a set at depth 256 is
    // still read. The check comes before any recursion from this set.
    if (depth > kMaxSetDepth) {
      refuse(startLine, "sets are embedded too deeply (at most " + std::to_string(kMaxSetDepth) + " below the top)");
    }
    while (!lines_.done()) {
      std::string line = trimmed(lines_.take());
      int number = lines_.number();
      if (line.empty() || line[0] == '#') continue;
      auto [word, rest] = splitWord(line);
      if (word == "@end") {
        if (!embedded) refuse(number, "@end without a block");
        return set;
      }
      if (word != "@entry") refuse(number, "expected @entry in a set, got \"" + word + "\"");
      auto [kind, afterKind] = splitWord(rest);
      auto [reference, value] = splitWord(afterKind);
      Entry entry;
      if (kind == "document") {
        entry.entryType = 0;
      } else if (kind == "set") {
        entry.entryType = 1;
      } else {
        refuse(number, "expected \"document\" or \"set\" after @entry");
      }
      if (reference == "embedded") {
        if (!value.empty()) refuse(number, "an embedded entry takes the block that follows");
        entry.referenceType = 0;
        // Takes the inner block through its @end, so the next @end this loop meets closes the
        // present set.
        embeddedBlock(entry, number, depth + 1);
      } else if (reference == "path" || reference == "name") {
        if (value.empty()) refuse(number, "@entry " + reference + " needs a value");
        entry.referenceType = reference == "path" ? 1 : 2;
        entry.value = value;
      } else {
        refuse(number, "expected \"path\", \"name\" or \"embedded\"");
      }
      // Must be moved: an Entry owns its embedded document or set through unique_ptr and cannot be
      // copied.
      set.entries.push_back(std::move(entry));
    }
    // The top set ends with the source; an embedded one has to return through its @end above.
    if (embedded) refuse(startLine, "the embedded set has no @end");
    return set;
  }

  // The block after an embedded entry: a document or a set (at `depth`), to
  // its @end.
  void embeddedBlock(Entry &entry, int entryLine, int depth) {
    while (!lines_.done()) {
      std::string line = trimmed(lines_.take());
      if (line.empty() || line[0] == '#') continue;
      auto [word, rest] = splitWord(line);
      if (entry.entryType == 0 && word == "@document") {
        entry.document = std::make_unique<Document>(document(rest, true));
      } else if (entry.entryType == 1 && word == "@set") {
        // set() and embeddedBlock() call each other for nested sets; set() holds the depth check
        // that bounds this.
        entry.set = std::make_unique<Set>(set(rest, true, depth));
      } else {
        refuse(lines_.number(), entry.entryType == 0 ? "an embedded document starts with @document"
                                                     : "an embedded set starts with @set");
      }
      return;
    }
    refuse(entryLine, "the embedded entry has no block");
  }
};

}  // namespace

bool parse(const std::string &text, const std::string &fileName, Source *source, Error *error) {
  Lines lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.lines.push_back(line);
  try {
    // Help texts, titles and names end at a NUL byte when read.
    for (size_t i = 0; i < lines.lines.size(); i++) {
      // Runs over all lines before parsing, so a NUL is refused even in a comment and is reported
      // ahead of other errors.
      if (lines.lines[i].find('\0') != std::string::npos) refuse(int(i + 1), "a NUL byte, which help texts cannot hold");
    }
    *source = Parser(lines).source();
    return true;
  } catch (const Refused &refused) {
    *error = Error{fileName, refused.line, refused.message};
    return false;
  }
}

// Zero, or a limit not below the usual one, restores the usual one. The value is shared by all
// later parses, so a test that lowers it has to reset it.
void setTextLimitForTests(size_t limit) { textLimit = limit > 0 && limit < size_t(vtextMAX_LENGTH) ? limit : size_t(vtextMAX_LENGTH); }

}  // namespace mkhelpdoc
