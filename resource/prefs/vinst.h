// Finding the toolkit's installation: files of the installation by a fixed
// search over the program's directory and its ancestors, NEMBRAHOME, the
// registry, the root, the start-up and home directories and the system
// directory; and the toolkit's own resource file, opened once on first
// demand (an empty scratch file when none is installed).
#pragma once

#include "resource/vresource.h"
#include "runtime/vfspath.h"

typedef struct vscribe vscribe;

// The path (owned by the caller) of the first candidate for the file name
// that is a resource file of either format. None: File System/User
// Request/Access.
vfsPath *vinstFindFile(const char *name);
// The same with the name taken from the scribe (consumed); the temporary
// string is freed whether the search succeeds or raises.
vfsPath *vinstFindFileQuietly(vscribe *name);
// The root of the toolkit's resource file: "vnembra5.vr", "vnembra6.vr" or
// "vnembra7.vr", the first found, opened read-only; else a scratch file.
// The same handle on every call; closed at process exit.
vresource vinstGetResource(void);
