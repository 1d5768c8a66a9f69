// The registry and the profile strings: held in memory, empty unless the
// tests seed them (platform/testing.h) or the file named by the environment
// variable NEMBRA_PLATFORM_REGISTRY does.
#pragma once

#include "platform/types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003)

#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Subkey paths are separated by "\"; names compare without regard to case,
// as keys do on that platform.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, DWORD access, HKEY *result);
// Values in the order they were stored. ERROR_NO_MORE_ITEMS past the last;
// ERROR_MORE_DATA when the name or the data does not fit (sizes updated).
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegCloseKey(HKEY key);

// WIN.INI-style strings: copies the value, or the default when missing;
// returns the number of characters copied (without the zero).
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);
