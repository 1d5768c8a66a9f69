// The registry and the profile strings: held in memory, empty unless the
// tests seed them (platform/testing.h) or the file named by the environment
// variable NEMBRA_PLATFORM_REGISTRY does.
//
// The seed file is read on the first registry or profile call (and again on
// the first one after platformTestReset). One entry per line:
//
//   HKEY_CURRENT_USER\Software\Vendor\Product|ValueName|text
//   [profile]Section|Key|text
//
// A registry line names the root (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE, HKEY_USERS, or HKCR, HKCU, HKLM, HKU) and the key path,
// then the value name, then the text, stored as REG_SZ with its zero. The
// text runs to the end of the line and may itself hold "|". A trailing CR
// is dropped. Empty lines and lines starting with "#" are ignored. Lines
// longer than 4096 bytes, names longer than 255 characters, an unknown root,
// an empty key name ("a\\b") or a missing "|" make the line be skipped;
// at most 100000 lines are read.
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
// ERROR_MORE_DATA when the name or the data does not fit. On return
// *nameSize is the name's length without its zero, or, when the name did not
// fit, the size it needs with its zero (the name is then not stored);
// *dataSize is always the data's size (the data is stored only when it
// fits). A null data buffer asks for the size alone.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegCloseKey(HKEY key);

// WIN.INI strings (platform/profile.cpp): copies the value, or the default
// when missing, truncated to the buffer; returns the number of characters
// copied (without the zero): size - 1 when the value was cut. Section and
// key names compare without regard to case. A null key lists the section's
// keys (a null section lists the sections), each ended by a zero, with one
// more zero after the last; a list cut to the buffer still ends in two
// zeros and answers size - 2.
//
// The strings come from the file named by NEMBRA_WININI (or by the test
// hook of platform/profile_testing.h), read at the first call and again
// when it changed, and from the seeds, which win over the file:
//   [Section]          a section; blanks around the name are dropped
//   key = value        blanks around the key and the value are dropped
//   ; comment
// Lines end in LF or CR LF. Names compare without regard to case; the
// first of two equal keys wins, and a section named again continues the
// first. Lines without "=" or outside a section, empty names, lines
// holding a zero byte and lines longer than 65536 bytes are skipped; at
// most 100000 lines are read.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);
