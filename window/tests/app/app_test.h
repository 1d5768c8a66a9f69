// What the application tests share: a fixture that gives each test a home
// folder and an installation of its own, starts the program under a name
// and a command line, and records what the application announces through
// a fake open window; helpers that write preference files and colours.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"
#include "window/app/vapphooks.h"
#include "window/color/vcolor.h"
#include "window/tests/support/window_test.h"

namespace apptest {

using wintest::N;

inline std::string here() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

inline std::string fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// A resource file made at `path` (in the format the flags say), closed at
// the end of the scope or by close().
struct File {
  vresource root = 0;
  explicit File(const std::string &path, uint32_t format = vresourceFLAG_CHUNK) {
    uint32_t old = vresourceSetDefaultFormat(format);
    vfsPathGuard at(vfsPathCreateFromHost(path.c_str()));
    root = vresourceCreateFile(at.get(), 0600);
    vresourceSetDefaultFormat(old);
  }
  ~File() { close(); }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  void close() {
    if (root) vresourceCloseFile(root);
    root = 0;
  }
  // The dictionary at the path of tags below the root, made on the way.
  vresource dict(std::initializer_list<const char *> tags) {
    vresource at = root;
    for (const char *tag : tags) {
      vresource found;
      at = vresourceTestGet(at, N(tag), &found) && vresourceGetType(found, nullptr) == vresDICTIONARY
               ? found
               : vresourceCreate(at, N(tag), vresDICTIONARY);
    }
    return at;
  }
};

inline void setString(vresource dict, const char *tag, const char *text) {
  vresourceSetString(dict, N(tag), text, static_cast<uint32_t>(std::char_traits<char>::length(text)));
}

inline vcolorShared *rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, r, g, b);
  return vcolorIntern(&colour);
}

inline void storeColour(vresource dict, const char *tag, uint16_t r, uint16_t g, uint16_t b) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, r, g, b);
  vcolorStore(&colour, vresourceCreate(dict, N(tag), vresDICTIONARY));
}

// The components of a colour, or {-1, -1, -1} for none.
struct RGB {
  int r, g, b;
  bool operator==(const RGB &) const = default;
};
inline RGB rgbOf(const vcolorShared *colour) {
  if (!colour) return {-1, -1, -1};
  return {colour->color.component[0], colour->color.component[1], colour->color.component[2]};
}
inline void PrintTo(const RGB &c, std::ostream *out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// A notification a window received: (attribute, old value, new value), and
// the two values' components when the values are colours (read as the
// notification is made: the old colour may be released right after).
struct Heard {
  std::string attribute;
  const void *old;
  const void *value;
  RGB oldColour = {-1, -1, -1};
  RGB valueColour = {-1, -1, -1};
};

// The fake window table: the windows it answers for every application,
// and what they heard through slot 29.
struct Windows {
  static std::vector<vobject *> &open() {
    static std::vector<vobject *> windows;
    return windows;
  }
  static std::vector<Heard> &heard() {
    static std::vector<Heard> notes;
    return notes;
  }
  // Set when the notifications heard carry colours.
  static bool &coloursHeard() {
    static bool flag = false;
    return flag;
  }
  static int &rootOpen() {
    static int flag = 0;
    return flag;
  }
  static struct vwindow *next(vapplicationWindowIterator *iterator) {
    if (static_cast<size_t>(iterator->position) >= open().size()) return nullptr;
    return reinterpret_cast<struct vwindow *>(open()[iterator->position++]);
  }
  static int isRootOpen() { return rootOpen(); }
  static void hear(vobject *, const vname *selector, vdict *notification) {
    const void *old = vdictGet(notification, N("OldValue"));
    const void *value = vdictGet(notification, N("Value"));
    Heard note = {selector, old, value};
    if (coloursHeard()) {
      note.oldColour = rgbOf(static_cast<const vcolorShared *>(old));
      note.valueColour = rgbOf(static_cast<const vcolorShared *>(value));
    }
    heard().push_back(note);
  }
  // A window of a class of its own that records slot 29.
  static vobject *make() {
    static vclass *cls = nullptr;
    vclassBuildOnce(&cls, vobjectGetAttributedClass, 0, 0, "apptestWindow",
                    vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, hear));
    return reinterpret_cast<vobject *>(vinstanceCreate(cls));
  }
  static std::vector<std::string> attributes() {
    std::vector<std::string> names;
    for (const Heard &h : heard()) names.push_back(h.attribute);
    return names;
  }
};

// Each test: a home folder ("home"), an installation ("inst/lib", with the
// toolkit's resource file the build made), the hooks emptied and the fake
// window table installed; the module reset at the end.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = here();
    home = root + "/home";
    lib = root + "/inst/lib";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(lib);
    // Copied once: the toolkit file stays open (mapped) for the process.
    if (!exists(lib + "/vnembra5.vr"))
      std::filesystem::copy_file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vnembra5.vr", lib + "/vnembra5.vr");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("NEMBRAHOME", (root + "/inst").c_str(), 1);
    _vapplicationEmptyHooks();
    vapplicationInstallWindowTable(Windows::isRootOpen, Windows::next);
    Windows::open().clear();
    Windows::heard().clear();
    Windows::coloursHeard() = false;
    Windows::rootOpen() = 0;
  }
  void TearDown() override {
    _vapplicationResetForTests();
    for (vobject *window : Windows::open()) vinstanceDestroy(&window->instance);
    Windows::open().clear();
  }

  // The program "/opt/nembra/<file>" run with `arguments` after its name
  // (no arguments at all when `program` is null).
  void startAs(const char *file, std::vector<std::string> arguments = {}, bool program = true) {
    platformTestSetModuleFileName((std::string("/opt/nembra/") + file).c_str());
    if (!program) return;
    words = {std::string("/opt/nembra/") + file};
    words.insert(words.end(), arguments.begin(), arguments.end());
    vector.clear();
    for (std::string &word : words) vector.push_back(word.data());
    vector.push_back(nullptr);
    vprefSetArguments(static_cast<int>(words.size()), vector.data());
  }
  // A window that hears the application's announcements.
  vobject *openWindow() {
    Windows::open().push_back(Windows::make());
    return Windows::open().back();
  }
  std::string userFile() const { return home + "/vnembrausr1.vr"; }
  // The string preference of the current module's root, or "(none)".
  static std::string pref(const char *name) {
    const char *text = vprefGetString(vprefGetRoot(), vscribeLiteral(name));
    return text ? text : "(none)";
  }

  std::string root, home, lib;
  std::vector<std::string> words;
  std::vector<char *> vector;
};

}  // namespace apptest
