// Installation lookup and the toolkit's own resource file.
#include "resource/prefs/vinst.h"

#include <cstdio>
#include <utility>
#include <string>

#include "platform/process.h"
#include "platform/registry.h"
#include "resource/prefs/vinst_testing.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vmodule.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"

vinstCandidateHookFunc _vinstCandidateHook = nullptr;

namespace {

const char *const kToolkitFileNames[] = {"vnembra5.vr", "vnembra6.vr", "vnembra7.vr"};
const char *const kLibrary = "lib";
const char *const kHomeVariable = "NEMBRAHOME";

// The module state: the toolkit file's root (0 until the first call) and
// whether it is a scratch file.
vresource toolkitRoot = 0;
bool toolkitIsScratch = false;

// 1 when the candidate is a resource file of either format.
bool qualifies(const vfsPath *candidate) {
  if (_vinstCandidateHook) _vinstCandidateHook(candidate);
  return vresourceTestFile(candidate) != vresourceFILE_NONE;
}

// Hands the candidate over when it qualifies; otherwise frees it.
vfsPath *accept(vfsPathGuard candidate) { return qualifies(candidate.get()) ? candidate.release() : nullptr; }

// The name in the directory, then in its lib directory, then in the lib
// directory of every ancestor, the root's last. Null when none qualifies.
//
// A directory that is a symbolic link would have the search repeated from
// where the link leads; this platform has no symbolic links (vfsReadLink
// always raises), so that step never applies.
vfsPath *searchUp(const vfsPath *directory, const char *name) {
  if (!directory) return nullptr;
  vfsPathGuard candidate(vfsPathCopy(directory));
  vfsPathAppendStrings(candidate.get(), name, nullptr);
  if (qualifies(candidate.get())) return candidate.release();

  vfsPathSetLastElement(candidate.get(), kLibrary);
  vfsPathAppendStrings(candidate.get(), name, nullptr);
  if (qualifies(candidate.get())) return candidate.release();

  // Drop the name, "lib" and the innermost directory, then try the
  // parent's lib directory.
  while (vfsPathGetElementCount(candidate.get()) >= 4) {
    vfsPathRemoveLast(candidate.get(), 3);
    vfsPathAppendStrings(candidate.get(), kLibrary, name, nullptr);
    if (qualifies(candidate.get())) return candidate.release();
  }
  return nullptr;
}

// \$NEMBRAHOME\lib\name after expansion.
vfsPath *fromEnvironment(const char *name) {
  std::string variable = std::string("$") + kHomeVariable;
  vfsPathGuard candidate(vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, variable.c_str(), kLibrary, name, nullptr));
  vfsPathExpand(candidate.get());
  return accept(std::move(candidate));
}

// The installation directory of the registry followed by lib\name; an
// absent key or value (or an empty one) skips the candidate.
vfsPath *fromRegistry(const char *name) {
  char key[128];
  std::snprintf(key, sizeof key, "Software\\Morvane\\Nembra %s\\%d.%d", "C", 2, 6);
  char directory[256 + 1] = {};
  if (!vsysReadRegistryValue(HKEY_LOCAL_MACHINE, key, kHomeVariable, directory, 256)) return nullptr;
  directory[256] = '\0';
  if (directory[0] == '\0') return nullptr;
  vfsPathGuard candidate(vfsPathCreateFromString(directory));
  vfsPathAppendStrings(candidate.get(), kLibrary, name, nullptr);
  return accept(std::move(candidate));
}

// \lib\name on the current drive.
vfsPath *fromRoot(const char *name) {
  return accept(vfsPathGuard(vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, kLibrary, name, nullptr)));
}

// The system directory followed by the name; a failing or overlong answer
// skips the candidate.
vfsPath *fromSystemDirectory(const char *name) {
  char directory[256] = {};
  UINT length = GetSystemDirectoryA(directory, 256);
  if (length == 0 || length >= 256) return nullptr;
  vfsPathGuard candidate(vfsPathCreateFromHost(directory));
  vfsPathAppendStrings(candidate.get(), name, nullptr);
  return accept(std::move(candidate));
}

// The exit function. Each storage format also closes every file it still
// has open among the process exit callbacks, which run before the module
// exit functions; a file already closed that way raises here, and that is
// discarded, as nothing may be raised out of the exit.
void closeToolkitFile(void) {
  if (!toolkitRoot) return;
  vresource root = toolkitRoot;
  bool scratch = toolkitIsScratch;
  toolkitRoot = 0;
  toolkitIsScratch = false;
  vexDiscarding([&] {
    if (scratch) vresourceCloseMemoryFile(root);
    else vresourceCloseFile(root);
  });
}

}  // namespace

vfsPath *vinstFindFile(const char *name) {
  if (vfsPath *found = searchUp(vfsGetProgramDirectory(), name)) return found;
  if (vfsPath *found = fromEnvironment(name)) return found;
  if (vfsPath *found = fromRegistry(name)) return found;
  if (vfsPath *found = fromRoot(name)) return found;
  if (vfsPath *found = searchUp(vfsGetStartupDirectory(), name)) return found;
  if (vfsPath *found = searchUp(vfsFindHomeDirectory(), name)) return found;
  if (vfsPath *found = fromSystemDirectory(name)) return found;
  _vexGenerate(&vexFSAccessClass, vexEND);
}

vfsPath *vinstFindFileQuietly(vscribe *name) {
  vstrGuard text(vstrFromScribe(name, nullptr));
  return vinstFindFile(text.get());
}

vresource vinstGetResource(void) {
  if (toolkitRoot) return toolkitRoot;
  vresource root = 0;
  for (const char *name : kToolkitFileNames) {
    vexWITH_HANDLING {
      vfsPathGuard path(vinstFindFileQuietly(vscribeLiteral(name)));
      root = vresourceOpenFile(path.get(), 1);
    } vexON_EXCEPTION {
      if (vexFindException(&vexFSAccessClass) || vexFindException(&vexFSNameClass) ||
          vexFindException(&vexReturnNullClass)) {
        vexDISCARD();
      } else {
        vexRERAISE();
      }
    } vexEND_HANDLING;
    if (root) break;
  }
  bool scratch = false;
  if (!root) {
    root = vresourceCreateScratch();
    scratch = true;
  }
  try {
    vmoduleAddExitHandler(closeToolkitFile);
  } catch (...) {
    // Without its exit function the file would never be closed.
    if (scratch) vresourceCloseMemoryFile(root);
    else vresourceCloseFile(root);
    throw;
  }
  toolkitRoot = root;
  toolkitIsScratch = scratch;
  return toolkitRoot;
}
