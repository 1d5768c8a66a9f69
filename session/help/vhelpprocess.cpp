// The help protocol: the reference file, finding and starting the server,
// the help signatures and the server's service.
#include "session/help/vhelpprocess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/window.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vexnote.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vsys.h"
#include "session/channel/vcomm.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"

namespace {

// The server program, and the reference file named after it.
constexpr const char *kProgram = "vmarlok";
constexpr const char *kFileSuffix = ".tmp";
// Read and write for the owner alone (0600).
constexpr int kFileMode = _S_IREAD | _S_IWRITE;
// How often and how long a client polls for the file of a server it started.
constexpr int kPolls = 12;
constexpr int kPollSeconds = 1;
constexpr UINT_PTR kWaitTimerId = 1;

// ---- the module's record -------------------------------------------------------------------

struct HelpData {
  vfsPath *path;  // the reference file
  vresource held;  // the reference file open in memory, or 0
  char failure[vfsPathHOST_BUFFER_SIZE + 256];  // why the last publication failed, or ""
};

void **helpSlot = nullptr;

void closeHeld(HelpData *data) {
  if (vresource held = std::exchange(data->held, 0)) vresourceCloseMemoryFile(held);
}

void helpShutdown(void) {
  auto *data = static_cast<HelpData *>(*helpSlot);
  vfsPathDestroy(std::exchange(data->path, nullptr));
  // At process exit the storage format's exit callback may have closed
  // every open file before the modules shut down: the held file is gone
  // then, and closing it again only says so.
  vexSucceeds([&] { closeHeld(data); });
}

HelpData *moduleData(void) {
  if (!helpSlot) helpSlot = vmoduleReserveSlot();
  if (!*helpSlot) {
    vfsPathGuard path(vfsGetHomeDirectory());
    vfsPathAppendScribes(path.get(), vhelpprocessGetReferenceFileName(), nullptr);
    vmoduleAllocSlot(helpSlot, sizeof(HelpData));
    auto *data = static_cast<HelpData *>(*helpSlot);
    data->path = path.release();
    data->held = 0;
    data->failure[0] = 0;
    vmoduleAddShutdown(helpShutdown);
  }
  return static_cast<HelpData *>(*helpSlot);
}

// The name the file is written under before it is renamed into place: the
// reference file's, with this process's id, so two servers starting at once
// never write into one file.
vfsPath *temporaryPath(const vfsPath *path) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%s.%lu", kProgram, kFileSuffix,
                static_cast<unsigned long>(GetCurrentProcessId()));
  vfsPathGuard copy(vfsPathCopy(path));
  vfsPathSetLastElement(copy.get(), name);
  return copy.release();
}

// Creates the resource file with exactly kFileMode: the umask is cleared
// while the file is made.
vresource createOwnerOnly(const vfsPath *path) {
  int saved = crtUmask(0);
  vresource root = 0;
  try {
    root = vresourceCreateFile(path, kFileMode);
  } catch (...) {
    crtUmask(saved);
    throw;
  }
  crtUmask(saved);
  return root;
}

// Renames the written file into place; false when the host refuses.
bool moveIntoPlace(const vfsPath *from, const vfsPath *to) {
  char fromText[vfsPathHOST_BUFFER_SIZE], toText[vfsPathHOST_BUFFER_SIZE];
  vfsPathToHostBuffer(from, fromText, sizeof fromText);
  vfsPathToHostBuffer(to, toText, sizeof toText);
  return crtRename(fromText, toText) == 0;
}

// ---- the signatures ------------------------------------------------------------------------

enum Signature : int {
  kOpenFile,
  kCloseWindow,
  kOpenTOC,
  kSwitchKeyword,
  kSwitchNestedContexts,
  kClientInfo,
  kSignatureCount
};

struct Signatures {
  vdatatag *rect;     // Compound of four Shorts: x, y, width, height
  vdatatag *strings;  // Array of String
  vsignature *made[kSignatureCount];
};

void **signatureSlot = nullptr;

void destroySignatures(Signatures *signatures) {
  for (vsignature *&signature : signatures->made)
    if (signature) vinstanceDestroy(&std::exchange(signature, nullptr)->object.instance);
  if (signatures->rect) vdatatagDestroy(std::exchange(signatures->rect, nullptr));
  if (signatures->strings) vdatatagDestroy(std::exchange(signatures->strings, nullptr));
}

void signaturesShutdown(void) { destroySignatures(static_cast<Signatures *>(*signatureSlot)); }

void buildSignatures(Signatures *built) {
  vdatatag *shortTag = vdatatagGetPrimitive(vdatatagSHORT);
  vdatatag *integer = vdatatagGetPrimitive(vdatatagINTEGER);
  vdatatag *string = vdatatagGetPrimitive(vdatatagSTRING);
  vdatatag *outcome = vdatatagGetPrimitive(vdatatagUNSIGNED_SHORT);
  built->rect = vdatatagCreate(vdatatagCOMPOUND);
  vdatatagSetCompoundMembers(built->rect, shortTag, shortTag, shortTag, shortTag, nullptr);
  built->strings = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(built->strings, string);
  vdatatag *rect = built->rect;
  struct Row {
    const char *name;
    vdatatag *arguments[4];  // up to the first null
    vdatatag *result;
  };
  const Row rows[kSignatureCount] = {
      {"Open File", {string, integer, rect, nullptr}, outcome},
      {"Close Window", {integer, nullptr, nullptr, nullptr}, nullptr},
      {"Open TOC", {integer, rect, nullptr, nullptr}, nullptr},
      {"Switch Keyword", {integer, string, rect, nullptr}, outcome},
      {"Switch Nested Contexts", {integer, built->strings, rect, nullptr}, outcome},
      {"Client Info", {integer, string, string, string}, nullptr},
  };
  for (int i = 0; i < kSignatureCount; ++i) {
    const Row &row = rows[i];
    vsignature *signature = vsignatureCreate();
    built->made[i] = signature;
    vsignatureSetName(signature, vnameInternLiteral(row.name));
    vsignatureSetArguments(signature, row.arguments[0], row.arguments[1], row.arguments[2], row.arguments[3]);
    signature->result = row.result;
  }
}

vsignature *signatureOf(Signature which) {
  if (!signatureSlot) signatureSlot = vmoduleReserveSlot();
  if (!*signatureSlot) {
    Signatures built{};
    try {
      buildSignatures(&built);
      vmoduleAllocSlot(signatureSlot, sizeof(Signatures));
    } catch (...) {
      vexDiscarding([&] { destroySignatures(&built); });
      throw;
    }
    *static_cast<Signatures *>(*signatureSlot) = built;
    vmoduleAddShutdown(signaturesShutdown);
  }
  return static_cast<Signatures *>(*signatureSlot)->made[which];
}

vservicePrimitive *primitiveOf(vsignature *signature, vservicePrimitiveHandler handler) {
  vservicePrimitive *primitive = vservicePrimitiveCreate();
  primitive->signature = signature;
  primitive->handler = handler;
  return primitive;
}

}  // namespace

// ---- the reference file ------------------------------------------------------------------

vscribe *vhelpprocessGetReferenceFileName(void) {
  return vscribeCatenate(vscribeLiteral(kProgram), vscribeLiteral(kFileSuffix), nullptr);
}

int vhelpprocessReferenceExists(void) {
  int exists = 0;
  vexSucceeds([&] { exists = vfsAccess(moduleData()->path, vfsACCESS_READ); });
  return exists ? 1 : 0;
}

vinstance *vhelpprocessReadReference(void) {
  HelpData *data = moduleData();
  closeHeld(data);
  // A file the host refuses to open (missing, no permission, no descriptor
  // left) may be sound and stays; one that opens but is no resource file,
  // or a damaged one, can never be read and goes.
  bool contentAtFault = false;
  vexWITH_HANDLING {
    data->held = vresourceOpenFileInMemory(data->path);
  } vexON_EXCEPTION {
    contentAtFault = !vexFindException(&vexFileSystemClass);
    vexDISCARD();
  } vexEND_HANDLING;
  if (!data->held) {
    if (contentAtFault) vhelpprocessRemoveReference();
    return nullptr;
  }
  vinstance *reference = nullptr;
  if (!vexSucceeds([&] { reference = vresourceGetScrap(data->held, vnameGetPredefined(vnameINDEX_Help)); })) {
    closeHeld(data);
    vhelpprocessRemoveReference();
    return nullptr;
  }
  return reference;
}

namespace {

// Notes why the reference file could not be written: its path and the
// system's reason (an error number's text, else the message raised).
void noteFailure(HelpData *data, int error, const char *message) {
  char where[vfsPathHOST_BUFFER_SIZE] = "";
  vexSucceeds([&] { vfsPathToHostBuffer(data->path, where, sizeof where); });
  const char *why = error != 0 ? std::strerror(error) : message && *message ? message : "the system gave no reason";
  std::snprintf(data->failure, sizeof data->failure, "the reference file %s could not be written: %s", where, why);
}

// Runs a step of the publication: false, the failure noted, when it raised.
template <class Body>
bool publishing(HelpData *data, Body body) {
  return vexSucceedsNoting(body, [&](const vexException *raised) {
    if (!data->failure[0]) noteFailure(data, raised ? raised->errorNumber : 0, raised ? raised->message : nullptr);
  });
}

}  // namespace

int vhelpprocessPublishReference(vinstance *reference) {
  HelpData *data = moduleData();
  data->failure[0] = 0;
  vfsPathGuard written;
  vresource root = 0;
  bool done = publishing(data, [&] {
    written.reset(temporaryPath(data->path));
    root = createOwnerOnly(written.get());
    // The b-tree format stores a scrap only into an entry that exists.
    const vname *help = vnameGetPredefined(vnameINDEX_Help);
    vresourceMake(root, help);
    vresourceSetScrap(root, help, reference);
  });
  if (root && !publishing(data, [&] { vresourceCloseFile(root); })) done = false;
  bool moved = false;
  if (done) {
    publishing(data, [&] { moved = moveIntoPlace(written.get(), data->path); });
    if (!moved && !data->failure[0]) noteFailure(data, errno, nullptr);
  }
  if (!moved && written) vexSucceeds([&] { vfsRemoveFile(written.get()); });
  return moved ? 1 : 0;
}

const char *vhelpprocessGetPublishFailure(void) { return moduleData()->failure; }

void vhelpprocessRemoveReference(void) {
  HelpData *data = moduleData();
  vexSucceeds([&] { vfsRemoveFile(data->path); });
  closeHeld(data);
}

// ---- finding and starting the server -------------------------------------------------------

int vhelpprocessStartServer(void) { return WinExec(kProgram, SW_SHOWNORMAL) >= 32 ? 1 : 0; }

void vhelpprocessWaitSeconds(int seconds) {
  if (seconds <= 0) return;
  long ms = static_cast<long>(seconds) * 1000;
  if (ms > INT_MAX) ms = INT_MAX;
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  UINT_PTR id = SetTimer(window, kWaitTimerId, static_cast<UINT>(ms), nullptr);
  if (!id) _vexGenerate(&vexModuleLimitClass, vexEND);
  // Only the timer's message is taken: whatever else comes stays queued
  // for the event loop, and WaitMessage wakes for news only, so the
  // messages left in the queue do not keep it from sleeping.
  MSG message;
  while (!PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) WaitMessage();
  KillTimer(window, id);
}

vinstance *vhelpprocessConnect(int start) {
  if (!vhelpprocessReferenceExists()) {
    if (!start || !vhelpprocessStartServer()) return nullptr;
    for (int poll = 0; poll < kPolls && !vhelpprocessReferenceExists(); ++poll) vhelpprocessWaitSeconds(kPollSeconds);
  }
  return vhelpprocessReferenceExists() ? vhelpprocessReadReference() : nullptr;
}

// ---- the primitives ------------------------------------------------------------------------

vinstance *vhelpprocessShutdownHandler(vservicePrimitive *, vsession *, vinstance *) {
  veventStopMain();
  return nullptr;
}

vservicePrimitive *vhelpprocessCreateShutdownPrimitive(void) {
  return primitiveOf(vkelGetShutdownSignature(), vhelpprocessShutdownHandler);
}

vsignature *vhelpprocessGetOpenFileSignature(void) { return signatureOf(kOpenFile); }
vsignature *vhelpprocessGetCloseWindowSignature(void) { return signatureOf(kCloseWindow); }
vsignature *vhelpprocessGetOpenTOCSignature(void) { return signatureOf(kOpenTOC); }
vsignature *vhelpprocessGetSwitchKeywordSignature(void) { return signatureOf(kSwitchKeyword); }
vsignature *vhelpprocessGetSwitchNestedContextsSignature(void) { return signatureOf(kSwitchNestedContexts); }
vsignature *vhelpprocessGetClientInfoSignature(void) { return signatureOf(kClientInfo); }

// ---- the server's service -------------------------------------------------------------------

vservice *vhelpprocessStartService(const vhelpprocessServerHooks *hooks) {
  return vhelpprocessStartServiceOn(hooks, nullptr);
}

vservice *vhelpprocessStartServiceOn(const vhelpprocessServerHooks *hooks, const char *transport) {
  return vhelpprocessStartServiceAt(hooks, transport, nullptr);
}

vservice *vhelpprocessStartServiceAt(const vhelpprocessServerHooks *hooks, const char *transport,
                                     const char *location) {
  if (vhelpprocessReferenceExists()) return nullptr;
  vguard<vservice, vserviceDestroy> service;
  // Whatever fails on the way (also the local transport that cannot
  // start) leaves the server without a service, never without a server.
  bool enabled = vexSucceeds([&] {
    service.reset(vserviceCreate());
    vserviceSetAttribute(service.get(), vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT),
                         vdatatagGetPrimitive(vdatatagTAG),
                         transport ? vnameInternLiteral(transport) : vcommGetLocalTransport());
    // The local transport reaches this computer alone; a socket transport
    // listens at the address given, the loopback address unless told.
    if (transport && vnameInternLiteral(transport) != vcommGetLocalTransport()) {
      const char *address = location && *location ? location : vhelpprocessLOOPBACK;
      vstrGuard where(vstrFromBytes(address, std::strlen(address)));
      vserviceSetAttribute(service.get(), vsessionGetAttributeName(vsessionATTRIBUTE_LOCATION),
                           vdatatagGetPrimitive(vdatatagSTRING), where.get());
    }
    const std::pair<Signature, vservicePrimitiveHandler> primitives[kSignatureCount] = {
        {kOpenFile, hooks->openFile},
        {kCloseWindow, hooks->closeWindow},
        {kOpenTOC, hooks->openTOC},
        {kSwitchKeyword, hooks->switchKeyword},
        {kSwitchNestedContexts, hooks->switchNestedContexts},
        {kClientInfo, hooks->clientInfo}};
    for (const auto &[which, handler] : primitives)
      vserviceAddPrimitive(service.get(), primitiveOf(signatureOf(which), handler));
    vserviceAddPrimitive(service.get(), vhelpprocessCreateShutdownPrimitive());
    service->ownSession->notify = hooks->sessionNotify;
    vserviceEnable(service.get());
  });
  if (!enabled) return nullptr;
  vinstanceGuard reference(vserviceGetReference(service.get()));
  if (!vhelpprocessPublishReference(reference.get())) return nullptr;
  return service.release();
}

void vhelpprocessStopService(vservice *service) {
  if (!service) return;
  vhelpprocessRemoveReference();
  vserviceDestroy(service);
}
