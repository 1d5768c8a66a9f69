// Helpers shared by the resource tests of every label: names, paths, raw
// files, chunk stores over files, and a fixture holding a resource file of one format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "resource/chunk.h"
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

#ifdef NEMBRA_TOOLKIT_HOME
// Makes the installation lookup find the toolkit's resource file that the
// build generates (NEMBRA_TOOLKIT_HOME/lib/vnembra5.vr) through NEMBRAHOME;
// call it before the first use of anything that reads that file.
inline void useToolkitFile() { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
#endif

}  // namespace restest
