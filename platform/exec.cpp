// Starting other programs, and this machine's name.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/internal.h"
#include "platform/process.h"

UINT WinExec(LPCSTR commandLine, UINT show) { return 0; }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  size_t length = std::strcspn(host, ".");
  if (!buffer || *size <= length) {
    *size = static_cast<DWORD>(length + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, host, length);
  buffer[length] = '\0';
  *size = static_cast<DWORD>(length);
  return TRUE;
}
