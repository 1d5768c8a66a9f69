// The native print job: the setup record and its blocks, the dialogs, page
// setup from the printer's geometry, documents and pages on the printer DC,
// passthrough bytes, and the stored form.
#include "window/print/vprintsys.h"

#include <cstring>
#include <memory>

#include "platform/commdlg/commdlg.h"
#include "platform/gdi/printer.h"
#include "resource/prefs/vpref.h"
#include "runtime/vbyte.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/print/vprint_int.h"

const vexClass vprintsysNoDefaultPrinterClass = {&vexModuleStateClass, "No Default Printer", sizeof(vexException),
                                                 nullptr};
const vexClass vprintsysPrintingCanceledClass = {&vexModuleStateClass, "Printing Canceled", sizeof(vexException),
                                                 nullptr};

namespace {

vclass *nativeClass = nullptr;
vdrawDriver printerDriver;

constexpr DWORD kHooks = PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
constexpr DWORD kDefaultFlags = PD_RETURNDEFAULT | PD_RETURNDC | PD_NOWARNING | kHooks;
constexpr DWORD kSetupAdded = PD_PRINTSETUP | PD_RETURNDC | kHooks;
constexpr DWORD kPrintAdded = PD_USEDEVMODECOPIES | PD_RETURNDC | kHooks;
constexpr uint32_t kDevModeSize = sizeof(DEVMODEA);
constexpr uint32_t kDevNamesSize = sizeof(DEVNAMES);

struct Names {
  const vname *printDlg, *devMode, *devNames;
};
Names names;

PRINTDLGA *setupOf(vprint *job) { return static_cast<PRINTDLGA *>(job->setup); }

// The driver's printer target: the job's printer DC, if any.
void *printerDcOf(void *job) {
  PRINTDLGA *pd = setupOf(static_cast<vprint *>(job));
  return pd ? pd->hDC : nullptr;
}

UINT_PTR CALLBACK dialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  veventModalDialogHook(window, message, wParam, lParam);
  return 0;
}

PRINTDLGA *newRecord() {
  auto *pd = static_cast<PRINTDLGA *>(vmemAlloc(sizeof(PRINTDLGA)));
  std::memset(pd, 0, sizeof *pd);
  pd->lStructSize = PRINTDLGA_SIZE;
  pd->lpfnPrintHook = dialogHook;
  pd->lpfnSetupHook = dialogHook;
  return pd;
}

void freeRecord(PRINTDLGA *pd) {
  if (!pd) return;
  if (pd->hDC) DeleteDC(pd->hDC);
  if (pd->hDevMode) GlobalFree(pd->hDevMode);
  if (pd->hDevNames) GlobalFree(pd->hDevNames);
  vmemFree(pd);
}

// Owns a record until it is handed to the job.
struct RecordGuard {
  PRINTDLGA *pd;
  ~RecordGuard() { freeRecord(pd); }
  PRINTDLGA *release() { return std::exchange(pd, nullptr); }
};

// Copies the device name found in the DEVNAMES block over the DEVMODE's,
// reading only inside the DEVNAMES block and at most 31 characters.
void copyDeviceName(PRINTDLGA *pd) {
  if (!pd->hDevMode || !pd->hDevNames) return;
  size_t namesSize = GlobalSize(pd->hDevNames);
  if (GlobalSize(pd->hDevMode) < kDevModeSize || namesSize < kDevNamesSize) return;
  auto *block = static_cast<const char *>(GlobalLock(pd->hDevNames));
  auto *mode = static_cast<DEVMODEA *>(GlobalLock(pd->hDevMode));
  if (block && mode) {
    DEVNAMES offsets;
    std::memcpy(&offsets, block, sizeof offsets);
    if (offsets.wDeviceOffset >= kDevNamesSize && offsets.wDeviceOffset < namesSize) {
      size_t length = strnlen(block + offsets.wDeviceOffset,
                              std::min<size_t>(namesSize - offsets.wDeviceOffset, CCHDEVICENAME - 1));
      std::memset(mode->dmDeviceName, 0, CCHDEVICENAME);
      std::memcpy(mode->dmDeviceName, block + offsets.wDeviceOffset, length);
    }
  }
  if (block) GlobalUnlock(pd->hDevNames);
  if (mode) GlobalUnlock(pd->hDevMode);
}

PRINTDLGA *defaultPrinter() {
  RecordGuard guard{newRecord()};
  PRINTDLGA *pd = guard.pd;
  pd->Flags = kDefaultFlags;
  if (PrintDlgA(pd) && pd->hDevMode && pd->hDevNames) copyDeviceName(pd);
  pd->Flags = PD_RETURNDC | kHooks;
  return guard.release();
}

float points(int64_t pixels, int dpi) { return static_cast<float>(static_cast<double>(pixels) * 72.0 / dpi); }

// Paper and page rectangles from the printer's geometry; the device origin
// moved to the physical page's corner.
void pageSetup(vprint *job) {
  HDC dc = setupOf(job)->hDC;
  POINT size{0, 0}, offset{0, 0};
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size);
  Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset);
  SetViewportOrgEx(dc, -offset.x, -offset.y, nullptr);
  int rx = GetDeviceCaps(dc, HORZRES), ry = GetDeviceCaps(dc, VERTRES);
  int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
  if (dx <= 0 || dy <= 0) return;
  vrectFloat paper = {0, 0, points(size.x, dx), points(size.y, dy)};
  // x is the printing offset: the page is the paper's imageable part, so
  // with unequal side margins its left edge is the left margin, not the
  // right-hand one.
  vrectFloat page = {points(offset.x, dx), points(int64_t(size.y) - offset.y - ry, dy), points(rx, dx),
                     points(ry, dy)};
  vprintSetPaper(job, &paper);
  vprintSetPage(job, &page);
}

void nativeInit(vinstance *instance) {
  _vprintBaseInit(instance);
  vprint *job = reinterpret_cast<vprint *>(instance);
  vprintSetSetup(job, defaultPrinter());
  if (setupOf(job)->hDC) pageSetup(job);
}

void nativeDestroy(vinstance *instance) {
  vprint *job = reinterpret_cast<vprint *>(instance);
  // Closing comes first: it raises when a document is still open, and the
  // job must then stay whole.
  if (job->flags & vprintOPEN) vclassGetSlot(vprintClassOf(job), vprintSLOT_CLOSE)(job);
  freeRecord(setupOf(job));
  job->setup = nullptr;
  _vprintBaseDestroy(instance);
}

HWND ownerHandle(vprint *job) {
  if (!job->owner) return nullptr;
  if (!vclassIsSubclass(job->owner->object.instance.isa, vwindowGetClass())) return nullptr;
  return vwindowGetMSWHandle(job->owner);
}

void runDialog(vprint *job, bool print) {
  PRINTDLGA *pd = setupOf(job);
  if (!pd) {
    vprintSetSetup(job, defaultPrinter());
    pd = setupOf(job);
  }
  DWORD remembered = pd->Flags;
  DWORD added = print ? kPrintAdded : kSetupAdded;
  pd->Flags |= added;
  if (print) pd->nMaxPage = 0xFFFF;
  pd->hwndOwner = ownerHandle(job);
  if (pd->hDC) DeleteDC(pd->hDC);
  pd->hDC = nullptr;
  BOOL confirmed = PrintDlgA(pd);
  if (confirmed) {
    copyDeviceName(pd);
    if (print) {
      if (pd->Flags & PD_PAGENUMS) {
        vprintSetFirstPage(job, int32_t(pd->nFromPage) - 1);
        vprintSetLastPage(job, int32_t(pd->nToPage) - 1);
      } else {
        vprintSetFirstPage(job, 0);
        vprintSetLastPage(job, -1);
      }
    }
    pd->Flags = remembered ^ pd->Flags ^ added;
    if (pd->hDC) pageSetup(job);
  } else {
    pd->Flags = remembered;
    if (pd->hDC) DeleteDC(pd->hDC);  // a dialog that failed after making one
    pd->hDC = nullptr;
  }
  vprintDialogFunc callback = print ? job->printCallback : job->setupCallback;
  if (callback) callback(job, confirmed ? 1 : 0);
}

void nativeSetupDialog(vprint *job) { runDialog(job, false); }
void nativePrintDialog(vprint *job) { runDialog(job, true); }

// The document's name in host characters: the job's, else the owner
// window's title, else the application's.
void *documentName(vprint *job) {
  if (job->documentName) return vcharStringFromScribe(vcharScribeToHost(reinterpret_cast<const char *>(job->documentName)));
  if (job->owner && vclassIsSubclass(job->owner->object.instance.isa, vwindowGetClass()) &&
      vwindowGetTitle(job->owner))
    return vcharStringFromScribe(vcharScribeToHost(vwindowGetTitle(job->owner)));
  vapplication *app = vapplicationGetCurrent();
  const vname *title = app ? app->title : nullptr;
  return vcharStringFromScribe(vcharScribeToHost(title ? reinterpret_cast<const char *>(title) : ""));
}

struct NameGuard {
  void *name;
  ~NameGuard() { vcharFreeString(name); }
};

// A page or document call the print system refused: the page or the
// document did not reach the printer, which the caller must hear of.
[[noreturn]] void raiseCallFailed(const char *message, DWORD error) {
  if (error)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, message, vexSetErrno, static_cast<int>(error), vexEND);
  _vexGenerate(&vexModuleStateClass, vexSetMessage, message, vexEND);
}

void nativeBeginDoc(vprint *job) {
  _vprintBaseBeginDoc(job);
  PRINTDLGA *pd = setupOf(job);
  if (!pd || !pd->hDC) {
    _vprintCancelDoc(job);
    _vexGenerate(&vprintsysNoDefaultPrinterClass, vexEND);
  }
  DOCINFOA info{};
  info.cbSize = DOCINFOA_SIZE;
  NameGuard name{nullptr};
  char output[256];
  try {
    name.name = documentName(job);
    info.lpszDocName = static_cast<const char *>(name.name);
    if (job->flags & vprintSPOOL) {
      const char *file = vprefGetString(vprefGetRoot(), vscribeLiteral("printfile"));
      if (!file || !*file)
        _vexGenerate(&vexModuleStateClass, vexSetMessage, "unable to get printfile preference", vexEND);
      vcharCopyScribeBounded(vscribeString(file), output, sizeof output - 1);
      output[sizeof output - 1] = 0;
      info.lpszOutput = output;
    }
  } catch (...) {
    _vprintCancelDoc(job);
    throw;
  }
  if (StartDocA(pd->hDC, &info) == SP_ERROR) {
    DWORD error = GetLastError();
    _vprintCancelDoc(job);
    // Without an error the person cancelled the output file's name.
    if (error) raiseCallFailed("StartDoc Failed", error);
    _vexGenerate(&vprintsysPrintingCanceledClass, vexEND);
  }
}

void nativeBeginPage(vprint *job) {
  _vprintBaseBeginPage(job);
  if (job->flags & vprintPAGE_SKIPPED) return;
  if (StartPage(setupOf(job)->hDC) <= 0) {
    DWORD error = GetLastError();
    _vprintCancelPage(job);
    raiseCallFailed("StartPage Failed", error);
  }
}

// The page's states end whether or not the print system took the page.
void nativeEndPage(vprint *job) {
  int ended = 1;
  DWORD error = 0;
  if ((job->flags & (vprintPAGE_OPEN | vprintPAGE_SKIPPED)) == vprintPAGE_OPEN) {
    HDC dc = setupOf(job)->hDC;
    ended = EndPage(dc);
    if (ended <= 0) error = GetLastError();
    POINT offset{0, 0};
    Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset);
    SetViewportOrgEx(dc, -offset.x, -offset.y, nullptr);
  }
  _vprintBaseEndPage(job);
  if (ended <= 0) raiseCallFailed("EndPage Failed", error);
}

void nativeEndDoc(vprint *job) {
  if ((job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintDOCUMENT_OPEN) _vprintRaiseMisuse();
  const int ended = EndDoc(setupOf(job)->hDC);
  const DWORD error = ended <= 0 ? GetLastError() : 0;
  _vprintBaseEndDoc(job);
  if (ended <= 0) raiseCallFailed("EndDoc Failed", error);
}

void nativeWriteRaw(vprint *job, const void *bytes, long count, long elementSize) {
  PRINTDLGA *pd = setupOf(job);
  if (!pd || !pd->hDC || count <= 0 || elementSize <= 0) return;
  int32_t escape = PASSTHROUGH;
  if (!Escape(pd->hDC, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<const char *>(&escape), nullptr)) return;
  size_t total;
  if (__builtin_mul_overflow(static_cast<size_t>(count), static_cast<size_t>(elementSize), &total))
    _vexGenerate(&vexArgRangeClass, vexEND);
  constexpr size_t kChunk = 32767;
  std::unique_ptr<char[]> buffer(new char[std::min(kChunk, total) + 2]);
  const char *from = static_cast<const char *>(bytes);
  for (size_t done = 0; done < total;) {
    uint16_t n = static_cast<uint16_t>(std::min(kChunk, total - done));
    std::memcpy(buffer.get(), &n, sizeof n);
    std::memcpy(buffer.get() + 2, from + done, n);
    if (Escape(pd->hDC, PASSTHROUGH, n + 2, buffer.get(), nullptr) <= 0)
      raiseCallFailed("PASSTHROUGH Failed", GetLastError());
    done += n;
  }
}

// ---- the stored form

// A stored block of exactly `size` bytes as a new movable block, or null.
HGLOBAL loadBlock(vresource resource, const vname *tag, uint32_t size) {
  uint32_t length = 0;
  void *bytes = nullptr;
  if (!vresourceTestGetOpaque(resource, tag, &length, &bytes)) return nullptr;
  vmemGuard<void> owned(bytes);
  if (length != size) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) _vexGenerate(&vexMemoryAllocClass, vexEND);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

// The stored setup, or null when there is no 66-byte "MSWPrintDlg".
PRINTDLGA *loadSetup(vresource resource) {
  uint32_t length = 0;
  void *bytes = nullptr;
  if (!vresourceTestGetOpaque(resource, names.printDlg, &length, &bytes)) return nullptr;
  vmemGuard<void> owned(bytes);
  if (length != vprintsysNativeIMAGE_SIZE) return nullptr;
  RecordGuard guard{newRecord()};
  PRINTDLGA *pd = guard.pd;
  vprintsysNativeReadImage(static_cast<const uint8_t *>(bytes), pd);
  pd->lpfnPrintHook = dialogHook;
  pd->lpfnSetupHook = dialogHook;
  // The bits that ask one call for something (no dialog at all, the setup
  // dialog in place of the print dialog) are no setup to keep: stored, they
  // would make every later dialog fail or show the wrong one.
  pd->Flags = (pd->Flags | kHooks) & ~DWORD(PD_RETURNDEFAULT | PD_PRINTSETUP);
  pd->hDevMode = loadBlock(resource, names.devMode, kDevModeSize);
  if (pd->hDevMode) {
    auto *mode = static_cast<DEVMODEA *>(GlobalLock(pd->hDevMode));
    mode->dmDeviceName[CCHDEVICENAME - 1] = 0;  // outside input: terminated
    char device[CCHDEVICENAME];
    std::memcpy(device, mode->dmDeviceName, CCHDEVICENAME);
    pd->hDC = CreateDCA("WINSPOOL", device, nullptr, mode);
    GlobalUnlock(pd->hDevMode);
    pd->hDevNames = loadBlock(resource, names.devNames, kDevNamesSize);
  } else {
    // Offsets alone name no printer: the default printer's blocks and DC,
    // the stored flags and pages kept.
    RecordGuard fallback{defaultPrinter()};
    std::swap(pd->hDevMode, fallback.pd->hDevMode);
    std::swap(pd->hDevNames, fallback.pd->hDevNames);
    std::swap(pd->hDC, fallback.pd->hDC);
  }
  return guard.release();
}

void nativeLoad(vobject *memory, vresource resource) {
  vclassGetSlot(vprintGetBaseClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vprint *job = reinterpret_cast<vprint *>(memory);
  job->setup = nullptr;
  PRINTDLGA *pd = loadSetup(resource);
  if (!pd) pd = defaultPrinter();
  vprintSetSetup(job, pd);
  if (pd->hDC) pageSetup(job);
}

void storeBlock(vresource resource, const vname *tag, HGLOBAL block, uint32_t size) {
  if (!block || GlobalSize(block) < size) return;
  const void *bytes = GlobalLock(block);
  if (bytes) vresourceSetOpaque(resource, tag, bytes, size);
  GlobalUnlock(block);
}

void nativeStore(vobject *object, vresource resource) {
  vclassGetSlot(vprintGetBaseClass(), vobjectSLOT_STORE)(object, resource);
  PRINTDLGA *pd = setupOf(reinterpret_cast<vprint *>(object));
  if (!pd) return;
  uint8_t image[vprintsysNativeIMAGE_SIZE];
  vprintsysNativeMakeImage(pd, image);
  vresourceSetOpaque(resource, names.printDlg, image, sizeof image);
  storeBlock(resource, names.devMode, pd->hDevMode, kDevModeSize);
  storeBlock(resource, names.devNames, pd->hDevNames, kDevNamesSize);
}

}  // namespace

void vprintsysNativeMakeImage(const struct tagPDA *setup, uint8_t image[66]) {
  std::memset(image, 0, vprintsysNativeIMAGE_SIZE);
  vbytePutLittle32(image, PRINTDLGA_SIZE);
  vbytePutLittle32(image + 20, setup->Flags);
  vbytePutLittle16(image + 24, setup->nFromPage);
  vbytePutLittle16(image + 26, setup->nToPage);
  vbytePutLittle16(image + 28, setup->nMinPage);
  vbytePutLittle16(image + 30, setup->nMaxPage);
  vbytePutLittle16(image + 32, setup->nCopies);
}

void vprintsysNativeReadImage(const uint8_t image[66], struct tagPDA *setup) {
  setup->lStructSize = PRINTDLGA_SIZE;
  setup->Flags = vbyteGetLittle32(image + 20);
  setup->nFromPage = vbyteGetLittle16(image + 24);
  setup->nToPage = vbyteGetLittle16(image + 26);
  setup->nMinPage = vbyteGetLittle16(image + 28);
  setup->nMaxPage = vbyteGetLittle16(image + 30);
  setup->nCopies = vbyteGetLittle16(image + 32);
}

vclass *vprintsysNativeGetClass(void) {
  return vclassBuildOnce(
      &nativeClass, vprintGetBaseClass, vprintRECORD_SIZE, sizeof(vprint), "vprintsysNative",
      [](vclass *) {
        names.printDlg = vnameInternLiteral("MSWPrintDlg");
        names.devMode = vnameInternLiteral("MSWDevMode");
        names.devNames = vnameInternLiteral("MSWDevNames");
        printerDriver = vdrawMSWDriver;
        printerDriver.flags = 0;  // user space in points, strokes not adjusted
        vdrawMSWSetPrinterDcHook(printerDcOf);
      },
      vclassSlot(vinstanceSLOT_INIT, nativeInit), vclassSlot(vinstanceSLOT_DESTROY, nativeDestroy),
      vclassSlot(vobjectSLOT_LOAD_INIT, nativeLoad), vclassSlot(vobjectSLOT_STORE, nativeStore),
      vclassSlot(vprintSLOT_INITIAL_OPTIONS, 8), vclassSlot(vprintSLOT_TARGET_FLAGS, 2),
      vclassSlot(vprintSLOT_DRIVER, &printerDriver), vclassSlot(vprintSLOT_SETUP_DIALOG, nativeSetupDialog),
      vclassSlot(vprintSLOT_PRINT_DIALOG, nativePrintDialog), vclassSlot(vprintSLOT_BEGIN_DOC, nativeBeginDoc),
      vclassSlot(vprintSLOT_BEGIN_PAGE, nativeBeginPage), vclassSlot(vprintSLOT_END_PAGE, nativeEndPage),
      vclassSlot(vprintSLOT_END_DOC, nativeEndDoc), vclassSlot(vprintSLOT_WRITE_RAW, nativeWriteRaw));
}
