// Key bindings kept as text in the source tree, and the preferences the
// toolkit file stores from them.
//
// Each line binds keys to a selector of a class in a look:
//   <class> <look> <selector> <key> [<key>...]
// Fields are separated by blanks; a field with blanks in it ("Open Look")
// is written in double quotes. The look is one of the looks' names (None,
// Windows, Motif, Open Look, CUA, Win95). A key is its modifiers, each
// followed by '+' ("Ctrl+", "Alt+", "Shift+", "Cmd+"), then the key's name
// as the looks name keys ("Tab", "PgUp", "F10", "Space", "A", "+"); a name
// two keys share is the one with the lower code (the left-hand "Alt").
// Blank lines and lines starting with '#' are comments. Every fault stops
// the reading with "file:line: message".
//
// Stored under the preferences as "Keys" / <class> / <look> / <selector>:
// one key an integer key word, more keys an array of them, each word the
// key code in the high 16 bits and the modifiers in the low (a named key's
// word is negative as a 32-bit integer).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "resource/vresource.h"

namespace keytext {

struct Binding {
  std::string className, look, selector;
  std::vector<int32_t> keys;  // key words, in the order written
  int line = 0;
};

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The key word of a key as written ("Shift+Tab"); Error (without a place)
// for a modifier or a key name that does not exist.
int32_t keyWord(const std::string &text);

// The bindings of a file's contents, in file order; `file` names it in
// errors.
std::vector<Binding> read(const std::string &contents, const std::string &file);
// The same from a file on disk (Error when it cannot be read).
std::vector<Binding> readFile(const std::string &path);

// Stores the bindings under "Keys" in the preferences dictionary.
void store(vresource preferences, const std::vector<Binding> &bindings);

}  // namespace keytext
