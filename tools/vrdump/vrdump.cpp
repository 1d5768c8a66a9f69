// vrdump: prints a resource file of either format as an indented tree.
//
//   vrdump <file>
//
// The file is opened read-only. The first line names the file and its
// format; then every resource follows on a line of its own, indented two
// blanks per level: its tag (or "[i]" for an array element, "(root)" for
// the root), its type name and its value:
//
//   vresDICTIONARY  the number of entries, the entries below
//   vresARRAY       the element type and count, the elements below
//   vresSTRING      quoted; '"', '\' and bytes outside printable ASCII
//                   escaped (\n, \t, \r, \xNN)
//   vresOPAQUE      its size and its first 16 bytes in hex
//   vresTAG         the name (quoted like a string when it is empty or holds
//                   blanks or unprintable bytes; tags are printed the same way)
//   vresFIXED       the number in decimal, vresFLOAT too
//   vresCHARACTER   quoted with ' (a code beyond one byte as "code N")
//   vresBOOLEAN     true or false
//
// A value that cannot be read (a damaged file, or a b-tree array element
// that was never given its record) prints "(unreadable: <reason>)" in its
// place and the walk goes on. A missing file, a file of neither format, a
// file that cannot be opened, or any unreadable value prints
// "vrdump: <file>: <reason>" on the error output and exits with status 1.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vstr.h"
#include "tools/exception_text.h"

namespace {

constexpr uint32_t kOpaqueBytesShown = 16;

const char *typeName(vresourceType type) {
  static const char *const names[] = {"untyped",       "vresDICTIONARY", "vresARRAY", "vresTAG",
                                      "vresINTEGER",   "vresFIXED",      "vresFLOAT", "vresSTRING",
                                      "vresCHARACTER", "vresBOOLEAN",    "vresOPAQUE"};
  if (type >= 0 && type <= vresOPAQUE) return names[type];
  return "unknown";
}

void appendEscaped(std::string &out, unsigned char c, char quote) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || c >= 0x7F) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  } else {
    out += static_cast<char>(c);
  }
}

std::string quoted(const char *text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) appendEscaped(out, static_cast<unsigned char>(text[i]), '"');
  return out + "\"";
}

// A name as it stands, or quoted when it would not read back as one word.
std::string nameText(const vname *name) {
  if (!name) return "(none)";
  size_t length = std::strlen(name);
  bool plain = length > 0;
  for (size_t i = 0; i < length && plain; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    plain = c > 0x20 && c < 0x7F && c != '"' && c != '\\';
  }
  return plain ? std::string(name) : quoted(name, length);
}

// Reads a scribe out whole.
std::string stringOf(vscribe *scribe) {
  vstr *text = vstrFromScribe(scribe, nullptr);
  std::string out(text, vstrLength(text));
  vstrDestroy(text);
  return out;
}

std::string opaqueText(const void *bytes, uint32_t length) {
  std::string out = std::to_string(length) + (length == 1 ? " byte" : " bytes");
  uint32_t shown = length < kOpaqueBytesShown ? length : kOpaqueBytesShown;
  if (shown) out += ":";
  for (uint32_t i = 0; i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", static_cast<const unsigned char *>(bytes)[i]);
    out += hex;
  }
  if (length > shown) out += " ...";
  return out;
}

// A character code beyond one byte (a damaged or foreign file) is shown as
// its number rather than cut down to a character it is not.
std::string characterText(int character) {
  if (character < 0 || character > 0xFF) return "code " + std::to_string(character);
  std::string out = "'";
  appendEscaped(out, static_cast<unsigned char>(character), '\'');
  return out + "'";
}

std::string numberText(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

using tooltext::describeException;

// A container still being walked.
struct Frame {
  vresource h;
  bool dictionary;
  vresourceType elementType;  // arrays
  uint32_t next;
  uint32_t count;
};

class Dumper {
 public:
  // Prints the line of one resource and, for a container, pushes its frame
  // so that its entries follow.
  void visit(const std::string &label, vresource parent, const vname *tag) {
    vresourceType type = vresourceGetType(parent, tag);
    std::string line = label + " " + typeName(type);
    switch (type) {
      case vresDICTIONARY: {
        vresource h = tag ? vresourceGet(parent, tag) : parent;
        uint32_t count = vresourceCount(h);
        line += ", " + std::to_string(count) + (count == 1 ? " entry" : " entries");
        print(line);
        stack_.push_back({h, true, vresUNTYPED, 0, count});
        return;
      }
      case vresARRAY: {
        vresource h = tag ? vresourceGet(parent, tag) : parent;
        array(line, h);
        return;
      }
      case vresTAG:
        line += " " + nameText(vresourceGetTag(parent, tag));
        break;
      case vresINTEGER:
        line += " " + std::to_string(vresourceGetInteger(parent, tag));
        break;
      case vresFIXED:
        line += " " + numberText(vresourceGetFixed(parent, tag) / 65536.0, 10);
        break;
      case vresFLOAT:
        line += " " + numberText(vresourceGetFloat(parent, tag), 9);
        break;
      case vresSTRING: {
        std::string text = stringOf(vresourceGetScribe(parent, tag));
        line += " " + quoted(text.data(), text.size());
        break;
      }
      case vresCHARACTER:
        line += " " + characterText(vresourceGetCharacter(parent, tag));
        break;
      case vresBOOLEAN:
        line += vresourceGetBoolean(parent, tag) ? " true" : " false";
        break;
      case vresOPAQUE: {
        uint32_t length = 0;
        vmemGuard<void> bytes{vresourceGetOpaque(parent, tag, &length)};
        line += " " + opaqueText(bytes.get(), length);
        break;
      }
      default:
        break;
    }
    print(line);
  }

  // Element i of array h, of the array's element type.
  void visitElement(vresource h, uint32_t i, vresourceType type) {
    std::string line = "[" + std::to_string(i) + "] " + typeName(type);
    switch (type) {
      case vresDICTIONARY: {
        vresource element = vresourceGetElement(h, i);
        visit("[" + std::to_string(i) + "]", element, nullptr);
        return;
      }
      case vresARRAY:
        array(line, vresourceGetElement(h, i));
        return;
      case vresTAG:
        line += " " + nameText(vresourceGetElementTag(h, i));
        break;
      case vresINTEGER:
        line += " " + std::to_string(vresourceGetElementInteger(h, i));
        break;
      case vresFIXED:
        line += " " + numberText(vresourceGetElementFixed(h, i) / 65536.0, 10);
        break;
      case vresFLOAT:
        line += " " + numberText(vresourceGetElementFloat(h, i), 9);
        break;
      case vresSTRING: {
        std::string text = stringOf(vresourceGetElementScribe(h, i));
        line += " " + quoted(text.data(), text.size());
        break;
      }
      case vresCHARACTER:
        line += " " + characterText(vresourceGetElementCharacter(h, i));
        break;
      case vresBOOLEAN:
        line += vresourceGetElementBoolean(h, i) ? " true" : " false";
        break;
      case vresOPAQUE: {
        void *bytes = nullptr;
        uint32_t length = 0;
        vresourceGetElementOpaque(h, i, 0, &bytes, UINT32_MAX, &length);
        vmemGuard<void> guard{bytes};
        line += " " + opaqueText(bytes, length);
        break;
      }
      default:
        break;
    }
    print(line);
  }

  // Walks everything pushed so far, without recursion: a deep file cannot
  // run the stack out. A value that cannot be read is noted in its place
  // and the walk goes on; a container whose entries cannot be listed is
  // left after the note.
  void run() {
    while (!stack_.empty()) {
      Frame &frame = stack_.back();
      if (frame.next >= frame.count) {
        stack_.pop_back();
        continue;
      }
      uint32_t i = frame.next++;
      vresource h = frame.h;
      if (frame.dictionary) {
        const vname *tag = nullptr;
        if (!guarded("[" + std::to_string(i) + "]", [&] { tag = vresourceGetNthTag(h, i); })) {
          stack_.pop_back();
          continue;
        }
        guarded(nameText(tag), [&] { visit(nameText(tag), h, tag); });
      } else {
        vresourceType type = frame.elementType;
        guarded("[" + std::to_string(i) + "]", [&] { visitElement(h, i, type); });
      }
    }
  }

  // Values that could not be read.
  int unreadable() const { return unreadable_; }

  // Runs `body`; when it raises, prints the label with the reason instead
  // and answers false.
  template <class Body>
  bool guarded(const std::string &label, Body body) {
    bool done = false;
    std::string reason;
    size_t depth = stack_.size();
    vexWITH_HANDLING {
      body();
      done = true;
    } vexON_EXCEPTION {
      reason = describeException();
      vexDISCARD();
    } vexEND_HANDLING;
    if (!done) {
      stack_.resize(depth);
      print(label + " (unreadable: " + reason + ")");
      ++unreadable_;
    }
    return done;
  }

 private:
  void array(std::string line, vresource h) {
    vresourceType elementType = vresourceGetElementType(h);
    uint32_t count = vresourceCount(h);
    line += " of " + std::string(typeName(elementType)) + ", " + std::to_string(count) +
            (count == 1 ? " element" : " elements");
    print(line);
    stack_.push_back({h, false, elementType, 0, count});
  }

  void print(const std::string &line) {
    // The entries of the newest container sit one level below it.
    std::string indent(2 * stack_.size(), ' ');
    std::printf("%s%s\n", indent.c_str(), line.c_str());
  }

  std::vector<Frame> stack_;
  int unreadable_ = 0;
};

int fail(const char *file, const std::string &reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrdump: %s: %s\n", file, reason.c_str());
  return 1;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vrdump <file>\n");
    return 2;
  }
  const char *name = argv[1];
  vfsPath *path = nullptr;
  std::string error;
  vexWITH_HANDLING {
    path = vfsPathCreateFromHost(name);
  } vexON_EXCEPTION {
    error = describeException();
    vexDISCARD();
  } vexEND_HANDLING;
  if (!path) return fail(name, "not a file name: " + error);
  vfsPathGuard pathGuard(path);

  if (!vfsAccess(path, vfsACCESS_EXISTS)) return fail(name, "no such file");
  int format = vresourceTestFile(path);
  if (format == vresourceFILE_NONE) return fail(name, "not a resource file");

  vresource root = 0;
  vexWITH_HANDLING {
    root = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
  } vexON_EXCEPTION {
    error = describeException();
    vexDISCARD();
  } vexEND_HANDLING;
  if (!root) return fail(name, "cannot open: " + error);

  std::printf("%s: %s resource file\n", name, format == vresourceFILE_CHUNK ? "chunk" : "b-tree");
  Dumper dumper;
  if (dumper.guarded("(root)", [&] { dumper.visit("(root)", root, nullptr); })) dumper.run();
  bool walked = dumper.unreadable() == 0;
  if (!walked) error = std::to_string(dumper.unreadable()) + " value(s) unreadable";

  vexWITH_HANDLING {
    vresourceCloseFile(root);
  } vexON_EXCEPTION {
    if (walked) error = describeException();
    walked = false;
    vexDISCARD();
  } vexEND_HANDLING;
  if (!walked) return fail(name, "cannot read: " + error);
  return 0;
}
