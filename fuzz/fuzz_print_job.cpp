// Loads stored native print jobs: "Paper", "Page" and "Flags" of any value
// and the "MSWPrintDlg", "MSWDevMode" and "MSWDevNames" blocks of any
// length and content (lengths near the right ones, device names near the
// printer's), on a printer set up by the input (portrait, landscape-asking
// DEVMODEs, no printer at all). The loaded job then runs a scripted print
// dialog (confirmed with pages or all, or cancelled), begins a document
// with a few passthrough bytes, prints one page through the native
// driver's printer road (a fill, an outline and an image turned by an angle
// of the input, scaled by the input), ends the document and is destroyed.
//
// Checks:
// - loading raises nothing: every stored block is outside input;
// - the loaded setup is whole: lStructSize 66, both hooks and their flags,
//   a DC only where a printer was found, blocks of at least their sizes;
// - the page range follows the dialog; a cancelled dialog leaves no DC;
// - beginDoc raises only "No Default Printer" (no DC) or, spooling, the
//   missing "printfile", and then leaves no document open;
// - the page raises nothing and is written when the range holds it;
// - destroying the job leaves no printer DC.
// fuzz-links: nembra_window
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/byte_reader.h"
#include "fuzz/pixmap_fuzz.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_testing.h"
#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/draw/vdraw.h"
#include "window/gdi/vfontmsw.h"
#include "window/print/vprintsys.h"
#include "window/raster/vimage.h"

namespace {

using fuzzpixmap::check;

const vname *N(const char *text) { return vnameInternLiteral(text); }

// The folder of the process's own that pages and passthrough bytes go to;
// null when it could not be made.
const char *printFolder;

float anyFloat(ByteReader &in) {
  switch (in.byte() & 3) {
    case 0: return static_cast<float>(in.byte()) * 4;
    case 1: return -static_cast<float>(in.byte());
    case 2: {
      uint32_t bits = uint32_t(in.byte()) | uint32_t(in.byte()) << 8 | uint32_t(in.byte()) << 16 |
                      uint32_t(in.byte()) << 24;
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    default: return 0;
  }
}

// A length near `right`, or anything up to 255.
uint32_t anyLength(ByteReader &in, uint32_t right) {
  uint8_t b = in.byte();
  if (b < 160) return right;
  if (b < 224) return right + (b & 3) - 2 + (b & 4 ? 3 : 0);
  return in.byte();
}

std::string block(ByteReader &in, uint32_t length, const char *name) {
  std::string bytes(length, '\0');
  uint8_t how = in.byte();
  if (how & 1) std::memcpy(bytes.data(), name, std::min<size_t>(std::strlen(name), length));
  for (size_t i = how & 1 ? std::strlen(name) : 0; i < length && in.more(); ++i)
    bytes[i] = static_cast<char>(in.byte() & (how & 2 ? 0x0F : 0xFF));
  return bytes;
}

void setupWhole(vprint *job) {
  const auto *pd = static_cast<const PRINTDLGA *>(job->setup);
  check(pd != nullptr);
  check(pd->lStructSize == PRINTDLGA_SIZE);
  check(pd->lpfnPrintHook && pd->lpfnSetupHook);
  check((pd->Flags & (PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK)) == (PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK));
  if (pd->hDevMode) check(GlobalSize(pd->hDevMode) >= 148);
  if (pd->hDevNames) check(GlobalSize(pd->hDevNames) >= 8);
  if (pd->hDC) check(GetDeviceCaps(pd->hDC, HORZRES) > 0);
}

// A small 24-bit image of stripes, destroyed at the end of the scope.
struct Stripes {
  vimage *image;
  Stripes(int width, int height) : image(vimageCreate(width, height, 2)) {
    vpixmapSetDepth(&image->pixmap, 24);
    vimageSetNoPalette(image, 1);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) raster.ops.setAt(&raster, x, y, (x + y) % 3 ? 0xFF8000u : 0x0000FFu);
    vpixmapCloseRaster(&raster);
  }
  Stripes(const Stripes &) = delete;
  Stripes &operator=(const Stripes &) = delete;
  ~Stripes() { vinstanceDestroy(&image->pixmap.object.instance); }
};

// One page: drawing through the printer road raises nothing.
void printPage(ByteReader &in, vprint *job) {
  double angle = in.byte() * 360.0 / 256, scale = 0.25 + in.byte() / 32.0;
  int width = 1 + in.byte() % 64, height = 1 + in.byte() % 64;
  Stripes stripes(width, height);
  vprintBeginPage(job);
  const vrect fill[] = {{int16_t(in.byte()), int16_t(in.byte()), int16_t(in.byte()), int16_t(in.byte())}};
  vdrawCurrentPathOps->rectFill(fill, 1);
  vdrawCurrentOps->translate(100 + in.byte(), 100 + in.byte());
  vdrawCurrentOps->rotate(angle);
  vdrawCurrentOps->scale(scale, scale);
  vdrawCurrentPathOps->rectStroke(fill, 1);
  vdrawCurrentPathOps->moveTo(0, 0);
  vdrawCurrentPathOps->imageAtPoint(stripes.image);
  vprintEndPage(job);
}

void run(ByteReader &in) {
  uint8_t printers = in.byte();
  std::vector<PlatformTestPrinter> set;
  if (printers % 5) {
    // US letter at 30 dpi: the headless printer's page in points, with few
    // pixels to write for every input.
    PlatformTestPrinter p = platformTestHeadlessPrinter();
    p.width = 255, p.height = 330, p.offsetX = 6, p.offsetY = 9, p.printableWidth = 240, p.printableHeight = 309;
    p.dpiX = p.dpiY = 30;
    if (printers & 8) p.passthrough = false;
    set.push_back(p);
  }
  check(platformTestSetPrinters(set));
  platformTestTakePassthroughLog();

  vresource root = vresourceCreateScratch();
  vresource stored = vresourceCreate(root, N("job"), vresDICTIONARY);
  vresourceSetTag(stored, N("Class"), N("vprintsysNative"));
  for (const char *tag : {"Paper", "Page"}) {
    vrectFloat r = {anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)};
    vresourceStoreFloatRect(&r, vresourceMake(stored, N(tag)));
  }
  vresourceSetInteger(stored, N("Flags"), static_cast<int32_t>(in.byte()));
  uint8_t present = in.byte();
  if (present & 1) {
    std::string image = block(in, anyLength(in, 66), "B\0\0\0");
    vresourceSetOpaque(stored, N("MSWPrintDlg"), image.data(), uint32_t(image.size()));
  }
  if (present & 2) {
    std::string mode = block(in, anyLength(in, 148), present & 8 ? "Headless Printe" : "Headless Printer");
    if (mode.size() > 44 && (present & 16)) mode[44] = 2;  // dmOrientation: landscape
    if (mode.size() > 40 && (present & 16)) mode[40] = 1;  // dmFields: DM_ORIENTATION
    vresourceSetOpaque(stored, N("MSWDevMode"), mode.data(), uint32_t(mode.size()));
  }
  if (present & 4) {
    std::string names = block(in, anyLength(in, 8), "");
    vresourceSetOpaque(stored, N("MSWDevNames"), names.data(), uint32_t(names.size()));
  }

  vprintsysNativeGetClass();
  vprint *job = nullptr;
  vexWITH_HANDLING {
    job = reinterpret_cast<vprint *>(vobjectLoadNew(stored));
  } vexON_EXCEPTION {
    check(false);  // stored blocks never make a load fail
  } vexEND_HANDLING;
  setupWhole(job);
  if (set.empty()) check(static_cast<const PRINTDLGA *>(job->setup)->hDC == nullptr);

  PlatformTestPrintDlgAnswer answer;
  uint8_t choice = in.byte();
  answer.confirm = (choice & 3) != 0;
  if (choice & 4) {
    answer.fromPage = in.byte();
    answer.toPage = in.byte();
  }
  answer.waitMs = in.byte();
  platformTestScriptPrintDlg({answer});
  vprintPrintDialog(job);
  setupWhole(job);
  const auto *pd = static_cast<const PRINTDLGA *>(job->setup);
  bool printer = !set.empty();
  if (!answer.confirm || !printer) check(pd->hDC == nullptr);
  if (answer.confirm && printer) {
    check(pd->hDC != nullptr);
    if (answer.fromPage) {
      check(job->firstPage == int32_t(answer.fromPage) - 1 && job->lastPage == int32_t(answer.toPage) - 1);
    } else {
      check(job->firstPage == 0 && job->lastPage == -1);
    }
  }

  // Without a DC "No Default Printer"; spooling without "printfile" the
  // State message; both under Module/State.
  bool begun = !fuzzpixmap::refused({&vexModuleStateClass}, [&] { vprintBeginDoc(job); });
  check(begun == (pd->hDC != nullptr && !(job->flags & vprintSPOOL)));
  if (begun) {
    const char bytes[] = "%!PS\n";
    vprintWriteRaw(job, bytes, sizeof bytes - 1, 1);
    platformTestTakePrintedPages();
    vexWITH_HANDLING {
      printPage(in, job);
    } vexON_EXCEPTION {
      check(false);  // the printer road raises nothing of its own
    } vexEND_HANDLING;
    vprintEndDoc(job);
    // Page 0 is printed when the range starts there.
    check(platformTestTakePrintedPages().size() == (job->firstPage == 0 ? 1u : 0u));
  } else {
    check((job->flags & vprintDOCUMENT_OPEN) == 0);
  }
  vprintDestroy(job);
  check(platformTestPrinterDcCount() == 0);
  vresourceCloseFile(root);
  platformTestTakePrintedPages();
  platformTestTakeDocuments();
  platformTestTakePrintDlgHookLog();
  platformTestTakePrintDlgCount();
  // The pages and passthrough bytes written go, so the process's own
  // folder stays small however long the run.
  if (printFolder) {
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(printFolder, ignored))
      std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = [] {
    ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
    // Passthrough bytes go to a folder of the process's own; the dialogs
    // wait on the virtual clock.
    static char folder[] = "/tmp/nembra-fuzz-print-XXXXXX";
    if (mkdtemp(folder)) {
      ::setenv("NEMBRA_PRINT_DIR", folder, 1);
      printFolder = folder;
    }
    platformTestUseVirtualClock(0);
    _vfontMSWStartup();  // the platform's fonts, the page's default font among them
    return true;
  }();
  (void)started;
  ByteReader in{data, size};
  run(in);
  return 0;
}
