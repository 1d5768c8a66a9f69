// Test hook of the profile strings (platform/registry.h): the WIN.INI file.
// Only tests and fuzz targets include this header.
#pragma once

// Names the WIN.INI file that GetProfileStringA reads, in place of the
// environment variable NEMBRA_WININI; null goes back to the variable, as
// platformTestReset does. The seeds (platformTestProfileSet) stay.
void platformTestSetWinIni(const char *path);
