/* Linked into every program of the sanitizer build (CMakeLists.txt), which
 * links with --wrap for the two calls below.
 *
 * With both sanitizers, GCC hands AddressSanitizer every record the
 * undefined-behaviour checks keep (a check's source place and types,
 * "*.Lubsan_data<n>", and each type's description, "*.Lubsan_type<n>") as a
 * global to guard with red zones. A test program holds some 250,000 of them,
 * nineteen in twenty of its globals, and registering them took half of what
 * a test process did before its first test (0.2 s of 0.4 s). Only the
 * sanitizer runtime reads those records, never a program's code, so their
 * red zones guard nothing. Each module's list is reordered so that the
 * program's own globals come first, and only those are registered: every
 * global of the program's code and every string keeps its red zones.
 * Unregistering at exit takes the same leading part of the reordered list.
 */
#include <stddef.h>
#include <stdint.h>

/* The layout the compiler emits for each global of a module. */
struct asan_global {
  uintptr_t beg;
  uintptr_t size;
  uintptr_t size_with_redzone;
  const char *name;
  const char *module_name;
  uintptr_t has_dynamic_init;
  void *location;
  uintptr_t odr_indicator;
};

void __real___asan_register_globals(struct asan_global *globals, size_t n);
void __real___asan_unregister_globals(struct asan_global *globals, size_t n);
void __wrap___asan_register_globals(struct asan_global *globals, size_t n);
void __wrap___asan_unregister_globals(struct asan_global *globals, size_t n);

/* The runtime poisons each registered list (no program code may read it),
 * so the functions below, which read the lists, are not instrumented. */
#define READS_GLOBAL_LISTS __attribute__((no_sanitize_address))

/* Whether the global is a record of the undefined-behaviour checks. */
READS_GLOBAL_LISTS static int isCheckRecord(const struct asan_global *global) {
  static const char prefix[] = "*.Lubsan_";
  const char *name = global->name;
  if (!name) return 0;
  for (size_t i = 0; i + 1 < sizeof prefix; ++i)
    if (name[i] != prefix[i]) return 0;
  return 1;
}

/* The number of leading globals that are the program's own. */
READS_GLOBAL_LISTS static size_t ownGlobals(const struct asan_global *globals, size_t n) {
  size_t kept = 0;
  while (kept < n && !isCheckRecord(&globals[kept])) ++kept;
  return kept;
}

READS_GLOBAL_LISTS void __wrap___asan_register_globals(struct asan_global *globals, size_t n) {
  /* Moves the program's own globals to the front (the list is the module's
     own, written by the compiler in writable data). */
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (isCheckRecord(&globals[i])) continue;
    if (i != kept) {
      struct asan_global own = globals[i];
      globals[i] = globals[kept];
      globals[kept] = own;
    }
    ++kept;
  }
  __real___asan_register_globals(globals, kept);
}

READS_GLOBAL_LISTS void __wrap___asan_unregister_globals(struct asan_global *globals, size_t n) {
  __real___asan_unregister_globals(globals, ownGlobals(globals, n));
}
