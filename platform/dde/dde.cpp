// The DDE management calls. Not yet working: every call fails.
#include "platform/dde/dde.h"

#include "platform/internal.h"
#include "platform/testing.h"

UINT DdeInitializeA(DWORD *instance, PFNCALLBACK callback, DWORD command, DWORD reserved) {
  if (platformFaultHit("DdeInitializeA")) return GetLastError();
  return DMLERR_SYS_ERROR;
}
BOOL DdeUninitialize(DWORD instance) { return FALSE; }
UINT DdeGetLastError(DWORD instance) { return DMLERR_DLL_NOT_INITIALIZED; }
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage) { return nullptr; }
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) { return FALSE; }
DWORD DdeQueryStringA(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int codePage) { return 0; }
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2) { return hsz1 == hsz2 ? 0 : hsz1 < hsz2 ? -1 : 1; }
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command) { return nullptr; }
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) { return nullptr; }
BOOL DdeDisconnect(HCONV conversation) { return FALSE; }
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result) {
  return nullptr;
}
BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item) { return FALSE; }
HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD size, DWORD offset, HSZ item, UINT format,
                             UINT command) {
  return nullptr;
}
HDDEDATA DdeAddData(HDDEDATA data, LPBYTE source, DWORD size, DWORD offset) { return nullptr; }
DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset) { return 0; }
LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size) { return nullptr; }
BOOL DdeUnaccessData(HDDEDATA data) { return FALSE; }
BOOL DdeFreeDataHandle(HDDEDATA data) { return FALSE; }

void platformTestDdeRoundDataSizes(DWORD granularity) {}
void platformTestDdeTimeOutTransactions(int count) {}
BOOL platformTestDdeDropConversation(HCONV conversation) { return FALSE; }

namespace platform {
void ddeReset() {}
}  // namespace platform
