// Resource trees kept as text (restext.h).
#include "tools/mkvnembra/restext.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"

namespace restext {

namespace {

// Read in both directions: typeOf turns a written name into its type, typeName turns a type back
// into its name for error messages. A type missing here can be neither an entry's type nor an
// array's element type.
const struct {
  const char *name;
  vresourceType type;
} kTypes[] = {{"vresDICTIONARY", vresDICTIONARY}, {"vresARRAY", vresARRAY},     {"vresTAG", vresTAG},
              {"vresINTEGER", vresINTEGER},       {"vresFIXED", vresFIXED},     {"vresFLOAT", vresFLOAT},
              {"vresSTRING", vresSTRING},         {"vresCHARACTER", vresCHARACTER}, {"vresBOOLEAN", vresBOOLEAN},
              {"vresOPAQUE", vresOPAQUE}};

// Compares whole names, case included. On false, *type keeps its old value.
bool typeOf(const std::string &name, vresourceType *type) {
  for (const auto &t : kTypes)
    if (name == t.name) {
      *type = t.type;
      return true;
    }
  return false;
}

// The fallback covers vresUNTYPED, the value an Entry starts with, and whatever else the table
// lacks.
const char *typeName(vresourceType type) {
  for (const auto &t : kTypes)
    if (t.type == type) return t.name;
  return "untyped";
}

// One field of a line: a word up to the next blank, or a quoted text.
struct Field {
  std::string text;
  // Tells "true" in quotes from the bare word true. The quotes themselves are not kept in text, so
  // the callers that care must look here.
  bool quoted = false;
  // The quote character that opened the text, or 0 for a bare word. Strings and names want the
  // double one, characters the single one.
  char quote = 0;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the rest of a line into fields; quoted ones (with " or ') take
// the escapes \n \t \r \\ \" \' \xNN. Error text (without a place) for a
// quote that does not end or an unknown escape.
std::vector<Field> split(const std::string &line, size_t at) {
  std::vector<Field> fields;
  while (at < line.size()) {
    char c = line[at];
    if (c == ' ') {
      ++at;
      continue;
    }
    // Reached for a tab before a field and for one right after a bare word, since such a word ends
    // at the tab without consuming it.
    if (c == '\t') throw Error("a tab separates fields; use blanks");
    Field field;
    // A quote counts only at the start of a field: ab"c d" splits into the two bare words ab"c and
    // d".
    if (c == '"' || c == '\'') {
      field.quoted = true;
      field.quote = c;
      ++at;
      for (;;) {
        if (at >= line.size()) throw Error(std::string("a quoted text does not end (") + c + " expected)");
        char d = line[at++];
        // Only the quote that opened the text closes it, so "it's" needs no escape.
        if (d == c) break;
        if (d != '\\') {
          field.text += d;
          continue;
        }
        if (at >= line.size()) throw Error("a line ends in an escape");
        char e = line[at++];
        switch (e) {
          case 'n': field.text += '\n'; break;
          case 't': field.text += '\t'; break;
          case 'r': field.text += '\r'; break;
          case '\\': case '"': case '\'': field.text += e; break;
          case 'x': {
            // Each digit is checked against the end of the line before it is read. \x41 gives 4 *
            // 16 + 1 = 65, the letter A; exactly two digits are taken, so \x414 is A followed by
            // 4.
            int high = at < line.size() ? hexDigit(line[at]) : -1;
            int low = at + 1 < line.size() ? hexDigit(line[at + 1]) : -1;
            if (high < 0 || low < 0) throw Error("\\x takes two hexadecimal digits");
            field.text += static_cast<char>(high * 16 + low);
            at += 2;
            break;
          }
          default:
            throw Error(std::string("unknown escape \\") + e);
        }
      }
      // Refuses "a"b, which would otherwise split into two fields with nothing between them.
      if (at < line.size() && line[at] != ' ') throw Error("a blank must follow a quoted text");
    } else {
      size_t end = line.find_first_of(" \t", at);
      if (end == std::string::npos) end = line.size();
      field.text = line.substr(at, end - at);
      at = end;
    }
    // Quoted fields are pushed even when empty, so "" counts as a value; a bare word has at least
    // one character.
    fields.push_back(std::move(field));
  }
  return fields;
}

// A whole field as a decimal number of the C locale, finite.
bool decimal(const std::string &text, double *value) {
  if (text.empty() || text.size() > 64) return false;
  // strtod also takes hexadecimal numbers, inf and nan; their letters are not in this list.
  for (char c : text)
    if (!std::strchr("0123456789+-.eE", c)) return false;
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // *end is not zero when only a part was read, as in 1-2 or 1e, where strtod stops after the 1.
  if (*end || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Takes an optional minus and one to ten digits; a plus sign is refused, and leading zeros count
// as digits. *value is written only on success.
bool integer(const std::string &text, int32_t *value) {
  size_t digits = text[0] == '-' ? 1 : 0;
  // Ten digits always fit a long long, so strtoll cannot overflow and the range test below
  // decides: 2147483647 passes, 2147483648 has ten digits too but is refused there.
  if (text.size() <= digits || text.size() - digits > 10 || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Carries what the error messages and image lookups need while read goes through the lines. It
// holds references only, so the file name and the images must outlive it.
struct Reader {
  const std::string &file;
  const std::vector<imagetext::Image> &images;
  // The number of the line being read, counted from 1. read advances it before it looks at a line,
  // so fail names the right place.
  int line = 0;

  [[noreturn]] void fail(const std::string &message) const {
    throw Error(file + ":" + std::to_string(line) + ": " + message);
  }

  // The value fields of an entry of type `typeField` into `entry`.
  void value(Entry &entry, const std::string &typeField, const std::vector<Field> &fields) {
    // Returns the only value field, or fails when there are none or several. The reference points
    // into fields and lives as long as they do.
    auto one = [&](const char *what) -> const Field & {
      if (fields.size() != 1) fail("a " + typeField + " entry takes " + what);
      return fields[0];
    };
    if (typeField == "image" || typeField == "cursor") {
      // An image is stored as a dictionary, and this type is what lets it stand as an element of a
      // vresDICTIONARY array.
      entry.type = vresDICTIONARY;
      entry.image = true;
      entry.cursor = typeField == "cursor";
      entry.text = one("one image name").text;
      // Looking the name up now reports an unknown image with its line, before anything is stored.
      const imagetext::Image *image = imagetext::find(images, entry.text);
      if (!image) fail("no image is named " + entry.text);
      // A mask is refused as a cursor whatever its hot spot; a negative hotX means that none was
      // given.
      if (entry.cursor && (image->mask || image->hotX < 0))
        fail("image " + entry.text + " has no hot spot: a cursor needs one");
      return;
    }
    if (!typeOf(typeField, &entry.type))
      fail("\"" + typeField + "\" is not a type (vresDICTIONARY ... vresOPAQUE, image, cursor)");
    switch (entry.type) {
      case vresDICTIONARY:
        if (!fields.empty()) fail("a vresDICTIONARY entry has no value; its entries follow indented");
        break;
      case vresARRAY: {
        const Field &f = one("the type of its elements");
        // The element type may itself be vresARRAY. The words image and cursor are not in the type
        // table, so an array of images is declared as vresDICTIONARY.
        if (f.quoted || !typeOf(f.text, &entry.elementType)) fail("\"" + f.text + "\" is not an element type");
        break;
      }
      case vresTAG: {
        const Field &f = one("one name");
        if (f.quoted && f.quote != '"') fail("a name is quoted with \"");
        entry.text = f.text;
        // The name is interned later from c_str(), which would end at the zero byte; \x00 in a
        // quoted name could bring one in.
        if (entry.text.find('\0') != std::string::npos) fail("a name holds no zero byte");
        break;
      }
      case vresINTEGER: {
        const Field &f = one("one number");
        if (f.quoted || !integer(f.text, &entry.integer)) fail("\"" + f.text + "\" is not a 32-bit integer");
        break;
      }
      case vresFIXED: {
        const Field &f = one("one number");
        double v = 0;
        if (f.quoted || !decimal(f.text, &v)) fail("\"" + f.text + "\" is not a number");
        // Fixed numbers are kept in units of 1/65536: 1.5 becomes 98304. The range is tested after
        // rounding and before the cast, which would be undefined outside 32 bits; 32767.999999
        // rounds up to 2147483648 and is refused.
        double scaled = std::nearbyint(v * 65536.0);
        if (scaled < -2147483648.0 || scaled > 2147483647.0) fail(f.text + " is outside -32768 up to below 32768");
        entry.integer = static_cast<int32_t>(scaled);
        break;
      }
      case vresFLOAT: {
        const Field &f = one("one number");
        if (f.quoted || !decimal(f.text, &entry.number)) fail("\"" + f.text + "\" is not a number");
        break;
      }
      case vresSTRING: {
        const Field &f = one("one text in double quotes");
        if (!f.quoted || f.quote != '"') fail("a vresSTRING value is written in double quotes");
        entry.text = f.text;
        break;
      }
      case vresCHARACTER: {
        const Field &f = one("one character in single quotes");
        // The size is taken after the escapes are resolved, so '\n' is one character.
        if (!f.quoted || f.quote != '\'' || f.text.size() != 1) fail("a vresCHARACTER value is one character in single quotes");
        // Through unsigned char, '\xFF' becomes 255 even where char is signed, not -1.
        entry.integer = static_cast<unsigned char>(f.text[0]);
        break;
      }
      case vresBOOLEAN: {
        const Field &f = one("true or false");
        if (f.quoted || (f.text != "true" && f.text != "false")) fail("\"" + f.text + "\" is not true or false");
        entry.integer = f.text == "true";
        break;
      }
      case vresOPAQUE:
        // Each byte is a field of its own: 0A FF gives two bytes, 0AFF is refused. With no fields
        // at all the value is empty.
        for (const Field &f : fields) {
          int high = f.text.size() == 2 ? hexDigit(f.text[0]) : -1;
          int low = f.text.size() == 2 ? hexDigit(f.text[1]) : -1;
          if (f.quoted || high < 0 || low < 0) fail("\"" + f.text + "\" is not a byte of two hexadecimal digits");
          entry.text += static_cast<char>(high * 16 + low);
        }
        break;
      default:
        break;
    }
  }
};

// Images carry the type vresDICTIONARY but get their contents from the image, so no entries may be
// indented below them and they are not stored by recursion.
bool isContainer(const Entry &entry) {
  return !entry.image && (entry.type == vresDICTIONARY || entry.type == vresARRAY);
}

// Writes a plain value under a tag; store has already dealt with images and containers. Strings
// and opaque bytes go with their length because they may hold zero bytes, and entry.integer of a
// vresFIXED is already scaled.
void setValue(vresource parent, const vname *tag, const Entry &entry) {
  switch (entry.type) {
    case vresTAG: vresourceSetTag(parent, tag, vnameInternLiteral(entry.text.c_str())); break;
    case vresINTEGER: vresourceSetInteger(parent, tag, entry.integer); break;
    case vresFIXED: vresourceSetFixed(parent, tag, entry.integer); break;
    case vresFLOAT: vresourceSetFloat(parent, tag, entry.number); break;
    case vresSTRING: vresourceSetString(parent, tag, entry.text.data(), static_cast<uint32_t>(entry.text.size())); break;
    case vresCHARACTER: vresourceSetCharacter(parent, tag, entry.integer); break;
    case vresBOOLEAN: vresourceSetBoolean(parent, tag, entry.integer); break;
    case vresOPAQUE: vresourceSetOpaque(parent, tag, entry.text.data(), static_cast<uint32_t>(entry.text.size())); break;
    default: break;
  }
}

// The counterpart of setValue for element n of an array; a new plain type needs a case in both.
void setElementValue(vresource array, uint32_t n, const Entry &entry) {
  switch (entry.type) {
    case vresTAG: vresourceSetElementTag(array, n, vnameInternLiteral(entry.text.c_str())); break;
    case vresINTEGER: vresourceSetElementInteger(array, n, entry.integer); break;
    case vresFIXED: vresourceSetElementFixed(array, n, entry.integer); break;
    case vresFLOAT: vresourceSetElementFloat(array, n, entry.number); break;
    case vresSTRING:
      vresourceSetElementString(array, n, entry.text.data(), static_cast<uint32_t>(entry.text.size()));
      break;
    case vresCHARACTER: vresourceSetElementCharacter(array, n, entry.integer); break;
    case vresBOOLEAN: vresourceSetElementBoolean(array, n, entry.integer); break;
    case vresOPAQUE:
      vresourceSetElementOpaque(array, n, entry.text.data(), static_cast<uint32_t>(entry.text.size()));
      break;
    default: break;
  }
}

// Fills a container that was just created for the entry. It recurses through store or
// storeElement, which create the containers below and call back here, so parents exist before
// their children.
void storeEntries(vresource container, const Entry &entry, const std::vector<imagetext::Image> &images) {
  if (entry.type == vresARRAY) {
    for (uint32_t n = 0; n < entry.entries.size(); ++n) storeElement(container, n, entry.entries[n], images);
    return;
  }
  for (const Entry &child : entry.entries) store(container, child, images);
}

}  // namespace

// Builds the tree in one pass. The indent of each line selects its parent among the open entries,
// the line is checked against that parent, and the new entry is then opened in its turn, whatever
// its type.
std::vector<Entry> read(const std::string &contents, const std::string &file,
                        const std::vector<imagetext::Image> &images) {
  Reader reader{file, images};
  Entry root;
  root.type = vresDICTIONARY;
  // The open containers, the root first; each holds its children's tags
  // for a dictionary (tag -> line).
  std::vector<Entry *> open{&root};
  std::vector<std::map<std::string, int>> tags(1);
  for (size_t start = 0; start < contents.size();) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    start = end + 1;
    // Counted before comments and blank lines are skipped, so that the numbers match the file.
    ++reader.line;
    // Accepts lines that end in a carriage return and a newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    if (line[first] == '\t') reader.fail("a tab in the indent; indent two blanks a level");
    if (first % 2) reader.fail("an indent of " + std::to_string(first) + " blanks is not a whole level of two");
    size_t level = first / 2;
    // The last entry is always open, so one level deeper passes here even below a plain value; the
    // isContainer test then refuses it with a clearer message. Before the first entry only level 0
    // passes.
    if (level >= open.size()) reader.fail("indented more than one level below the entry above");
    // With a kMaxDepth of 32, level 31 (62 blanks) is the deepest one read. This also bounds the
    // recursion when the tree is stored.
    if (level + 1 > static_cast<size_t>(kMaxDepth)) reader.fail("entries nest deeper than " + std::to_string(kMaxDepth) + " levels");
    // Closes the previous entry of this level and all below it. This must come before the
    // push_back further down, which may move the parent's entries and leave pointers to them
    // dangling; the entries still open lie in vectors that do not grow meanwhile.
    open.resize(level + 1);
    tags.resize(level + 1);
    Entry &parent = *open.back();
    if (!isContainer(parent))
      reader.fail("an entry indented below " +
                  std::string(parent.cursor ? "cursor" : parent.image ? "image" : typeName(parent.type)) + " " +
                  parent.tag + ", which holds no entries");

    std::vector<Field> fields;
    try {
      fields = split(line, first);
    } catch (const Error &error) {
      // split knows no file or line, so its message is thrown again with both in front.
      reader.fail(error.what());
    }
    if (fields.size() < 2) reader.fail("an entry reads \"<Tag> <type> <value>\"");
    Entry entry;
    entry.line = reader.line;
    std::string typeField = fields[1].text;
    if (fields[1].quoted) reader.fail("a type is not quoted");
    reader.value(entry, typeField, std::vector<Field>(fields.begin() + 2, fields.end()));

    const Field &label = fields[0];
    if (parent.type == vresARRAY) {
      // The entries read so far give the next index: after [0] and [1] only [2] is accepted, so
      // gaps, repeats and reordering are all refused.
      std::string expected = "[" + std::to_string(parent.entries.size()) + "]";
      if (label.quoted || label.text != expected)
        reader.fail("element " + expected + " of array " + parent.tag + " comes next, not " + label.text);
      bool fits = entry.type == parent.elementType && (!entry.image || parent.elementType == vresDICTIONARY);
      if (!fits)
        reader.fail("array " + parent.tag + " holds " + typeName(parent.elementType) + " elements, not " + typeField);
    } else {
      // Only a bare label is taken for an element's; a tag that really starts with a bracket can
      // be written in quotes.
      if (!label.quoted && !label.text.empty() && label.text[0] == '[')
        reader.fail("\"" + label.text + "\" labels an array element, and " +
                    (level ? "dictionary " + parent.tag : std::string("the top level")) + " is a dictionary");
      if (label.text.empty() || label.text.find('\0') != std::string::npos) reader.fail("a tag is a name without zero bytes");
      entry.tag = label.text;
      // On a duplicate, emplace leaves the first entry in the map, and at->second is the line
      // where the tag came first.
      auto [at, added] = tags.back().emplace(entry.tag, reader.line);
      if (!added) reader.fail(entry.tag + " is in this dictionary already (line " + std::to_string(at->second) + ")");
      if (entry.tag == "Class" && entry.type != vresTAG) reader.fail("Class names a class: its type is vresTAG");
    }
    parent.entries.push_back(std::move(entry));
    // The pointer is taken after the push, to the entry in its final place. A tag map is added for
    // plain values too, which keeps open and tags the same length.
    open.push_back(&parent.entries.back());
    tags.emplace_back();
  }
  // A member of a local is not moved on return by itself; without std::move the whole tree would
  // be copied.
  return std::move(root.entries);
}

std::vector<Entry> readFile(const std::string &path, const std::vector<imagetext::Image> &images) {
  std::string contents;
  try {
    // Errors of the image reader's file access become restext errors here, so callers need to
    // catch only one type.
    contents = imagetext::readContents(path);
  } catch (const imagetext::Error &error) {
    throw Error(error.what());
  }
  return read(contents, path, images);
}

// Searches this one level, not the entries below. The pointer is valid only while the vector is
// unchanged.
const Entry *find(const std::vector<Entry> &entries, const std::string &tag) {
  for (const Entry &entry : entries)
    if (entry.tag == tag) return &entry;
  return nullptr;
}

// An array gets its full count at once, from the entries read; storeEntries then sets the elements
// 0 to count - 1.
vresource createContainer(vresource parent, const Entry &entry) {
  const vname *tag = vnameInternLiteral(entry.tag.c_str());
  if (entry.type == vresARRAY)
    return vresourceCreateArray(parent, tag, entry.elementType, static_cast<uint32_t>(entry.entries.size()));
  return vresourceCreate(parent, tag, vresDICTIONARY);
}

// Callers must fill the container returned here, which for an array is not the element first
// created.
vresource createContainerElement(vresource array, uint32_t n, const Entry &entry) {
  vresource element = vresourceCreateArrayElement(array, n, entry.type);
  // An array element made as an array takes its element type and count
  // through an array made in its place.
  if (entry.type == vresARRAY)
    return vresourceCreateArray(element, nullptr, entry.elementType, static_cast<uint32_t>(entry.entries.size()));
  return element;
}

void store(vresource parent, const Entry &entry, const std::vector<imagetext::Image> &images) {
  // Tested before image, since a cursor has both flags set and would otherwise be stored as a
  // plain image.
  if (entry.cursor) {
    imagetext::storeCursor(parent, entry.tag.c_str(), imagetext::get(images, entry.text, "images"));
    return;
  }
  if (entry.image) {
    imagetext::storeImage(parent, entry.tag.c_str(), imagetext::get(images, entry.text, "images"));
    return;
  }
  if (isContainer(entry)) {
    storeEntries(createContainer(parent, entry), entry, images);
    return;
  }
  setValue(parent, vnameInternLiteral(entry.tag.c_str()), entry);
}

void storeElement(vresource array, uint32_t n, const Entry &entry, const std::vector<imagetext::Image> &images) {
  if (entry.image) {
    // storeImage and storeCursor want a tag, which an element lacks, so the object is made here
    // and stored into a dictionary element instead.
    vresource element = vresourceCreateArrayElement(array, n, vresDICTIONARY);
    const imagetext::Image &image = imagetext::get(images, entry.text, "images");
    vinstanceGuard held(entry.cursor ? reinterpret_cast<vinstance *>(imagetext::makeCursor(image))
                                     : reinterpret_cast<vinstance *>(imagetext::make(image)));
    vobjectStore(reinterpret_cast<vobject *>(held.get()), element);
    return;
  }
  if (isContainer(entry)) {
    storeEntries(createContainerElement(array, n, entry), entry, images);
    return;
  }
  setElementValue(array, n, entry);
}

}  // namespace restext
