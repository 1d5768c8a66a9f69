// Libraries loaded by name: wsock32.dll and USER32.
#include <cstring>
#include <string>

#include "platform/menu.h"
#include "platform/platform_int.h"
#include "platform/process.h"
#include "platform/testing.h"

namespace {

// Module handles of loaded libraries are small numbers, never addresses,
// and well above 32 (a handle below 32 reads as a failure).
HMODULE const winsockModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x71000000));
HMODULE const userModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x77000000));

struct ModuleState {
  int winsockLoads = 0;
  int userLoads = 0;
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

bool isUserName(const char *name) {
  return platform::equalNoCase(name, "user32.dll") || platform::equalNoCase(name, "user32");
}

// The load count of a module handle, null for a handle that is none.
int *loadsOf(HMODULE module) {
  ModuleState &modules = state();
  if (module == winsockModule) return &modules.winsockLoads;
  if (module == userModule) return &modules.userLoads;
  return nullptr;
}

// What USER32 exports to GetProcAddress.
FARPROC userEntryPoint(const char *name) {
  if (std::strcmp(name, "EndMenu") == 0) return reinterpret_cast<FARPROC>(&EndMenu);
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platformFaultHit("LoadLibraryA")) return nullptr;
  HMODULE module = isWinsockName(name) ? winsockModule : isUserName(name) ? userModule : nullptr;
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++*loadsOf(module);
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  int *loads = loadsOf(module);
  if (!loads || *loads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --*loads;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  int *loads = loadsOf(module);
  if (!loads || *loads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Lookups by ordinal (a value below 0x10000) are not supported.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC procedure = module == userModule ? userEntryPoint(name) : platform::winsockEntryPoint(name);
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
  modules.userLoads = 0;
  modules.errorMode = 0;
}

}  // namespace platform
