// Helpers shared by the resource tests of every label: names, paths, raw
// files, chunk stores over files, and a fixture holding a resource file of one format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/tests/support/build_paths.h"
#include "resource/chunk/chunk_int.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"

namespace restest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// A path destroyed at the end of the scope.
struct Path {
  vfsPath *path;
  explicit Path(const char *name) : path(vfsPathCreateFromString(name)) {}
  explicit Path(vfsPath *owned) : path(owned) {}
  ~Path() { vfsPathDestroy(path); }
  Path(const Path &) = delete;
  Path &operator=(const Path &) = delete;
  operator const vfsPath *() const { return path; }
};

// Writes `bytes` as the whole of the file `name`.
inline void writeBytes(const char *name, const std::string &bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A chunk store over the file `name`, created when mode is vfsOPEN_CREATE,
// opened otherwise.
inline vchunkData *fileStore(const char *name, int mode) {
  Path path(name);
  vfsFile *file = (mode == vfsOPEN_CREATE) ? vfsFileCreate(path.path, mode) : vfsFileOpen(path.path, mode);
  return vchunkFileDataCreate(file);
}

// A resource file of the format the test is instantiated with: created in
// SetUp (the test is skipped when the format cannot create files), closed and
// opened again by reopen(), closed in TearDown.
class ResourceFileTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  explicit ResourceFileTest(const char *name) : fileName(name) {}
  void SetUp() override {
    oldFlags = vresourceSetDefaultFormat(GetParam());
    Path path(fileName);
    const vexClass *failure = raised([&] { root = vresourceCreateFile(path.path, 0600); });
    if (failure == &vexModuleUnimplementedClass) GTEST_SKIP() << "this format cannot create files yet";
    ASSERT_EQ(failure, nullptr);
  }
  void TearDown() override {
    if (root) vresourceCloseFile(root);
    vresourceSetDefaultFormat(oldFlags);
  }
  void reopen() {
    vresourceCloseFile(root);
    root = 0;
    Path path(fileName);
    root = vresourceOpenFile(path.path, vfsOPEN_READ_WRITE);
  }
  vresource entry(const char *tag) { return vresourceCreate(root, N(tag), vresDICTIONARY); }

  const char *fileName;
  vresource root = 0;
  uint32_t oldFlags = 0;
};

// A scratch resource file `name` in the test's directory, created in the
// given format (the default format is set back when it goes); reopen()
// closes it and opens it again.
class ScratchFile {
 public:
  explicit ScratchFile(uint32_t format = vresourceFLAG_CHUNK, const char *name = "scratch.vr")
      : name_(name), oldFlags_(vresourceSetDefaultFormat(format)) {
    root = vresourceCreateFile(Path(name_).path, 0600);
  }
  ~ScratchFile() {
    if (root) vresourceCloseFile(root);
    vresourceSetDefaultFormat(oldFlags_);
  }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  void reopen() {
    vresourceCloseFile(root);
    root = 0;
    root = vresourceOpenFile(Path(name_).path, vfsOPEN_READ_WRITE);
  }
  vresource entry(const char *tag) { return vresourceCreate(root, N(tag), vresDICTIONARY); }

  vresource root = 0;

 private:
  const char *name_;
  uint32_t oldFlags_;
};

// One stored component of a number format; only the fields of its type are
// written (a Digits count of -1 takes as many digits as the number has).
struct StoredComponent {
  const char *type;
  const char *print = nullptr;  // texts
  const char *match = nullptr;  // texts: the pattern of a stored regular expression, matched without regard to case
  int character = 0;            // padding, digits (grouping), decimal
  int count = -1;               // padding, digits
  int grouping = 0;             // digits
  bool required = false, shown = false;  // white space
};

// Writes the "Components" array of a stored number format into `format`.
inline void writeComponents(vresource format, std::initializer_list<StoredComponent> components) {
  vresource list = vresourceCreateArray(format, N("Components"), vresDICTIONARY, components.size());
  uint32_t i = 0;
  for (const StoredComponent &c : components) {
    vresource entry = vresourceCreateArrayElement(list, i++, vresDICTIONARY);
    vresourceSetTag(entry, N("Type"), N(c.type));
    std::string type = c.type;
    if (c.print) vresourceSetString(entry, N("Print"), c.print, std::strlen(c.print));
    if (c.match) {
      vresource match = vresourceCreate(entry, N("Match"), vresDICTIONARY);
      vresourceSetString(match, N("RegularExpression"), c.match, std::strlen(c.match));
      vresourceSetBoolean(match, N("CaseSensitive"), 0);
      vresourceSetInteger(match, N("Direction"), 0);
    }
    if (type == "Padding" || type == "Digits" || type == "Decimal") vresourceSetCharacter(entry, N("Character"), c.character);
    if (type == "Padding" || type == "Digits") vresourceSetInteger(entry, N("Count"), c.count);
    if (type == "Digits") vresourceSetInteger(entry, N("Grouping"), c.grouping);
    if (type == "WhiteSpace") {
      vresourceSetBoolean(entry, N("Required"), c.required);
      vresourceSetBoolean(entry, N("Shown"), c.shown);
    }
  }
}

#ifdef NEMBRA_TOOLKIT_HOME
// Makes the installation lookup find the toolkit's resource file that the
// build generates (NEMBRA_TOOLKIT_HOME/lib/vnembra5.vr) through NEMBRAHOME;
// call it before the first use of anything that reads that file.
inline void useToolkitFile() { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
#endif

}  // namespace restest
