// Libraries loaded by name: the one this platform has is wsock32.dll.
#include <string>

#include "platform/platform_int.h"
#include "platform/process.h"
#include "platform/testing.h"

namespace {

// Module handles of loaded libraries are small numbers, never addresses,
// and well above 32 (a handle below 32 reads as a failure).
HMODULE const winsockModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x71000000));

struct ModuleState {
  int winsockLoads = 0;
  UINT errorMode = 0;
};

ModuleState &state() {
  static ModuleState *modules = new ModuleState;
  return *modules;
}

// "wsock32.dll" and "wsock32", whatever the case.
bool isWinsockName(const char *name) {
  return platform::equalNoCase(name, "wsock32.dll") || platform::equalNoCase(name, "wsock32");
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platformFaultHit("LoadLibraryA")) return nullptr;
  if (!isWinsockName(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++state().winsockLoads;
  return winsockModule;
}

BOOL FreeLibrary(HMODULE module) {
  ModuleState &modules = state();
  if (module != winsockModule || modules.winsockLoads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --modules.winsockLoads;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module != winsockModule || state().winsockLoads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Lookups by ordinal (a value below 0x10000) are not supported.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC procedure = platform::winsockEntryPoint(name);
  if (!procedure) SetLastError(ERROR_PROC_NOT_FOUND);
  return procedure;
}

UINT SetErrorMode(UINT mode) {
  ModuleState &modules = state();
  UINT previous = modules.errorMode;
  modules.errorMode = mode;
  return previous;
}

namespace platform {

void moduleReset() {
  ModuleState &modules = state();
  modules.winsockLoads = 0;
  modules.errorMode = 0;
}

}  // namespace platform
