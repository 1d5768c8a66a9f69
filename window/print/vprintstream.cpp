// Stream jobs: what a job writes goes to the spool file named by
// "printfile" when the job spools, else straight to the port of the default
// printer (the WIN.INI entry "device" of "windows": device, driver, port).
#include <cstring>

#include "platform/file.h"
#include "platform/registry.h"
#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vscribe.h"
#include "window/print/vprint_int.h"

namespace {

vclass *streamClass = nullptr;

[[noreturn]] void raisePrinterOpen() {
  _vexGenerate(&vexReturnNullClass, vexSetMessage, "unable to open default printer", vexEND);
}

[[noreturn]] void raisePrinterWrite() {
  _vexGenerate(&vexReturnClass, vexSetMessage, "unable to write to printer driver", vexEND);
}

// The third field of a device entry: fields are separated by runs of
// commas, leading commas skipped, so empty fields do not count. Empty when
// there is none.
void portOf(const char *entry, char *port, size_t size) {
  const char *p = entry;
  port[0] = '\0';
  for (int field = 0; field < 3; ++field) {
    while (*p == ',') p++;
    if (!*p) return;
    const char *start = p;
    while (*p && *p != ',') p++;
    if (field == 2) {
      size_t length = static_cast<size_t>(p - start);
      if (length >= size) length = size - 1;
      std::memcpy(port, start, length);
      port[length] = '\0';
    }
  }
}

void openSpoolFile(vprint *job) {
  const char *name = vprefGetString(vprefGetRoot(), vscribeLiteral("printfile"));
  if (!name)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "unable to get spool file preference", vexEND);
  vfsPathGuard path(vfsPathCreateFromString(name));
  vprintSetFile(job, vfsFileCreate(path.get(), vfsOPEN_CREATE));
}

void openPort(vprint *job) {
  char entry[161];
  GetProfileStringA("windows", "device", ",,,", entry, sizeof entry);
  char port[sizeof entry];
  portOf(entry, port, sizeof port);
  if (!port[0]) raisePrinterOpen();
  int fd = crtOpen(port, _O_WRONLY | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) raisePrinterOpen();
  FILE *stream = crtFdopen(fd, "w");
  if (!stream) {
    crtClose(fd);
    raisePrinterOpen();
  }
  vprintSetStream(job, stream);
}

void streamOpen(vprint *job) {
  _vprintBaseOpen(job);
  try {
    if (job->flags & vprintSPOOL)
      openSpoolFile(job);
    else
      openPort(job);
  } catch (...) {
    job->flags &= ~vprintOPEN;
    throw;
  }
}

// Closes what the job writes to; the job is closed even when the last of
// its bytes could not be written, which then raises.
void streamClose(vprint *job) {
  if ((job->flags & (vprintOPEN | vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintOPEN) _vprintRaiseMisuse();
  vfsFile *file = job->file;
  FILE *stream = job->stream;
  job->file = nullptr;
  job->stream = nullptr;
  _vprintBaseClose(job);
  if (file) vfsFileClose(file);
  if (stream && crtFclose(stream) != 0) raisePrinterWrite();
}

void streamWriteRaw(vprint *job, const void *bytes, long count, long elementSize) {
  if (count <= 0 || elementSize <= 0) return;
  if (job->file) {
    vfsFileWrite(bytes, elementSize, count, job->file);
    return;
  }
  if (!job->stream) raisePrinterWrite();
  if (crtFwrite(bytes, static_cast<size_t>(elementSize), static_cast<size_t>(count), job->stream) <
      static_cast<size_t>(count))
    raisePrinterWrite();
}

}  // namespace

vclass *vprintStreamGetClass(void) {
  return vclassBuildOnce(&streamClass, vprintGetBaseClass, 0, 0, "vprintStream",
                         vclassSlot(vprintSLOT_INITIAL_OPTIONS, vprintSTREAM_OPTIONS),
                         vclassSlot(vprintSLOT_WRITE_RAW, streamWriteRaw), vclassSlot(vprintSLOT_OPEN, streamOpen),
                         vclassSlot(vprintSLOT_CLOSE, streamClose));
}
