// Key bindings kept as text (keytext.h).
#include "tools/mkvnembra/keytext.h"

#include <cstring>
#include <map>
#include <utility>

#include "runtime/vname.h"
#include "tools/mkvnembra/imagetext.h"
#include "window/app/vkeycode.h"
#include "window/look/vlafkey.h"

namespace keytext {

namespace {

// The match in read() is exact, case included. Its error message spells these names out again, so
// a change here needs one there.
const char *const kLooks[] = {"None", "Windows", "Motif", "Open Look", "CUA", "Win95"};

// Each modifier has a bit of its own, because keyWord() ors the bits together and detects a repeat
// by testing them. Zero stays free to mean no match.
const struct {
  const char *name;
  int bit;
} kModifiers[] = {{"Alt", 0x1}, {"Ctrl", 0x2}, {"Shift", 0x4}, {"Cmd", 0x8}};

// Key name -> code: the character codes and the named keys, each name
// taken by the lowest code that has it. "Unknown" names no key.
const std::map<std::string, uint16_t> &keyCodes() {
  // Built by the first call and never freed, so the returned reference stays good until the
  // program exits.
  static const std::map<std::string, uint16_t> *codes = [] {
    auto *map = new std::map<std::string, uint16_t>;
    char name[vlafKEY_NAME_SIZE];
    auto enter = [&](uint32_t code) {
      vlafGetKeyName(static_cast<uint16_t>(code), name);
      // emplace leaves a name already entered alone, so the codes must be entered in ascending
      // order for the lowest to win.
      if (std::strcmp(name, "Unknown") != 0) map->emplace(name, static_cast<uint16_t>(code));
    };
    for (uint32_t code = 0; code < 256; ++code) enter(code);
    for (uint32_t code = vkeyCUT; code <= vkeyDELETE; ++code) enter(code);
    return map;
  }();
  return *codes;
}

// The fields of a line: blank-separated, double quotes around a field
// with blanks. False for a quote that does not end.
bool split(const std::string &line, std::vector<std::string> &fields) {
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    if (line[at] == '"') {
      // There is no escape for a quote inside quotes. Two quotes together give an empty field.
      size_t close = line.find('"', at + 1);
      if (close == std::string::npos) return false;
      fields.push_back(line.substr(at + 1, close - at - 1));
      // The closing quote ends the field even with no blank after it: "a"b gives the fields a and
      // b.
      at = close + 1;
      continue;
    }
    // A quote inside an unquoted field is an ordinary character, since only a field's first
    // character is tested.
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return true;
}

}  // namespace

// Strips modifiers from the front, then looks up what remains. "Ctrl++" loses "Ctrl+" and leaves
// "+", whose single character ends the loop; "Ctrl+" leaves nothing and is refused below.
int32_t keyWord(const std::string &text) {
  std::string rest = text;
  int bits = 0;
  // Modifiers up to the last '+' that has something after it ("Ctrl++" is
  // Ctrl and the key "+").
  for (size_t plus; rest.size() > 1 && (plus = rest.find('+')) != std::string::npos && plus > 0;) {
    std::string modifier = rest.substr(0, plus);
    int bit = 0;
    for (const auto &m : kModifiers)
      if (modifier == m.name) bit = m.bit;
    if (!bit) throw Error("\"" + modifier + "\" in \"" + text + "\" is not a modifier (Alt, Ctrl, Shift, Cmd)");
    if (bits & bit) throw Error("\"" + text + "\" names " + modifier + " twice");
    bits |= bit;
    rest = rest.substr(plus + 1);
  }
  auto found = keyCodes().find(rest);
  if (rest.empty() || found == keyCodes().end()) throw Error("\"" + text + "\" names no key");
  // The shift is done unsigned because codes from 0x8000 up reach the sign bit. Code 0x41 with
  // Ctrl gives 0x00410002.
  return static_cast<int32_t>(static_cast<uint32_t>(found->second) << 16 | static_cast<uint32_t>(bits));
}

std::vector<Binding> read(const std::string &contents, const std::string &file) {
  std::vector<Binding> bindings;
  // (class, look, selector) -> line, (class, look, key) -> selector and line
  std::map<std::string, int> selectors;
  std::map<std::string, std::pair<std::string, int>> keys;
  int number = 0;
  for (size_t start = 0; start < contents.size();) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so the numbers in errors match the
    // file.
    ++number;
    // Accepts files with CR LF line ends; otherwise the CR would become part of the last key's
    // name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string &message) {
      throw Error(file + ":" + std::to_string(number) + ": " + message);
    };
    // Only a '#' that comes first on the line starts a comment; further along it is part of a
    // field.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> fields;
    if (!split(line, fields)) fail("a quote does not end");
    if (fields.size() < 4) fail("a binding reads \"<class> <look> <selector> <key>...\"");
    Binding binding{fields[0], fields[1], fields[2], {}, number};
    bool known = false;
    for (const char *look : kLooks) known |= binding.look == look;
    if (!known) fail("\"" + binding.look + "\" is not a look (None, Windows, Motif, \"Open Look\", CUA, Win95)");
    const std::string where = binding.className + " " + binding.look + " ";
    // One emplace both tests and records: on a repeat the map keeps the earlier line number, which
    // the message reports.
    auto [selector, added] = selectors.emplace(where + binding.selector, number);
    if (!added)
      fail(binding.selector + " is bound again for " + where + "(first on line " + std::to_string(selector->second) +
           ")");
    for (size_t n = 3; n < fields.size(); ++n) {
      int32_t word = 0;
      try {
        word = keyWord(fields[n]);
      } catch (const Error &error) {
        // keyWord() knows no file or line, so its message is thrown again through fail(), which
        // puts them in front.
        fail(error.what());
      }
      // Compared by key word, not spelling, so "Ctrl+Shift+Tab" and "Shift+Ctrl+Tab" clash, both
      // having modifier bits 6. A key repeated on one line is refused too.
      auto [key, fresh] = keys.emplace(where + std::to_string(word), std::make_pair(binding.selector, number));
      if (!fresh)
        fail("\"" + fields[n] + "\" is bound to " + key->second.first + " already (line " +
             std::to_string(key->second.second) + ")");
      binding.keys.push_back(word);
    }
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

std::vector<Binding> readFile(const std::string &path) {
  std::string contents;
  try {
    contents = imagetext::readContents(path);
  } catch (const imagetext::Error &error) {
    // Turned into this namespace's Error, so callers of readFile() have one type to catch for
    // reading and parsing.
    throw Error(error.what());
  }
  return read(contents, path);
}

void store(vresource preferences, const std::vector<Binding> &bindings) {
  auto dictionary = [](vresource parent, const std::string &name) {
    const vname *tag = vnameInternLiteral(name.c_str());
    vresource child;
    // An existing dictionary is reused, so bindings that share a class and look gather in one
    // place.
    if (vresourceTestGet(parent, tag, &child)) return child;
    return vresourceCreate(parent, tag, vresDICTIONARY);
  };
  vresource keys = dictionary(preferences, "Keys");
  for (const Binding &binding : bindings) {
    vresource look = dictionary(dictionary(keys, binding.className), binding.look);
    const vname *selector = vnameInternLiteral(binding.selector.c_str());
    // read() demands at least four fields, so its bindings hold at least one key and the array
    // below gets two or more.
    if (binding.keys.size() == 1) {
      vresourceSetInteger(look, selector, binding.keys[0]);
      continue;
    }
    vresource array = vresourceCreateArray(look, selector, vresINTEGER, static_cast<uint32_t>(binding.keys.size()));
    for (uint32_t n = 0; n < binding.keys.size(); ++n) vresourceSetElementInteger(array, n, binding.keys[n]);
  }
}

}  // namespace keytext
