// Parses arbitrary text as a font specification and finds and derives fonts
// with it in a small registry (two drivers, three families, six faces).
//
// Checks:
// - parsing and finding raise only the number formats' exceptions (a size
//   or device that does not read as a number) and Arg/Range (a driver that
//   is not registered, a size or matrix that is not finite);
// - every term has a known kind; a found font belongs to a registered face;
// - a second find of the same text answers the same font;
// - the font's canonical specification reads back, without raising, to a
//   font of the same face; deriving from the font (every 256th input) never
//   raises anything else.
//
// The registry is rebuilt every 1000 inputs, so the sizes that finds add to
// faces stay few. Number formats come from the toolkit file the build
// writes (NEMBRAHOME).
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vnum.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/font/vfont.h"
#include "window/font/vfont_int.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

int driver = -1;

void registrar() {
  const vname *misc = vnameInternLiteral("misc"), *latin1 = vnameInternLiteral("latin1");
  vfontFamily *times = vfontRegisterFamily(vnameInternLiteral("Times"), misc, latin1, 0, driver);
  vfontFamily *courier = vfontRegisterFamily(vnameInternLiteral("Courier"), misc, latin1, 1, driver);
  vfontFamily *symbol = vfontRegisterFamily(vnameInternLiteral("Symbol"), misc, vnameInternLiteral(""), 0, driver);
  for (const char *face : {"medium roman", "bold roman", "medium italic"}) {
    vfontFace *f = vfontRegisterFace(times, vnameInternLiteral(face), driver);
    for (float size : {8.0f, 10.0f, 12.0f, 14.0f}) {
      vmatrix m{size, 0, 0, size, 0, 0};
      vfontRegisterSize(f, &m, driver);
    }
  }
  vfontFace *fixed = vfontRegisterFace(courier, vnameInternLiteral("medium"), driver);
  vmatrix wide{12, 0, 0, 10, 0, 0};
  vfontRegisterSize(fixed, &wide, driver);
  vfontRegisterPointSize(vfontRegisterFace(courier, vnameInternLiteral("bold"), driver), 12);
  vfontRegisterPointSize(vfontRegisterFace(symbol, vnameInternLiteral("medium"), -1), 12);
  vfontSetDefaultSpec(vscribeLiteral("family:Times-face:medium-~face:bold-~face:italic"));
}

void setUp() {
  _vfontResetForTests();
  driver = vfontRegisterDriver();
  vfontRegisterDriver();
  vfontSetRegistrar(registrar);
}

bool isFace(const vfontFace *face) {
  int n = vfontSortFamilies();
  vfontFamily *const *families = vfontGetFamilies();
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < vfontSortFaces(families[i]); ++k)
      if (families[i]->faces[k] == face) return true;
  return false;
}

// Runs `body`; answers whether it raised, checking what it raised.
template <class Body>
bool refused(Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    check(vexFindException(&vnumSyntaxClass) || vexFindException(&vnumRangeClass) ||
          vexFindException(&vexArgRangeClass));
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

void freeTerms(vfontTermList *list) { _vfontFreeTerms(list); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int runs = 0;
  if (++runs % 1000 == 0) setUp();
  const char *text = reinterpret_cast<const char *>(data);

  // The terms of the text up to its first zero, as a find reads it.
  refused([&] {
    const vname *spec = vnameIntern(vscribeSized(text, size));
    vfontTermList terms{};
    vguard<vfontTermList, freeTerms> held(&terms);
    _vfontParseSpec(spec, &terms);
    for (int i = 0; i < terms.count; ++i) check(_vfontTermKind(&terms.terms[i]) <= vfontTermDRIVER);
  });

  vfont *font = nullptr;
  if (refused([&] { font = vfontFind(vscribeSized(text, size)); })) return 0;
  check(font && isFace(font->face));
  check(vfontFind(vscribeSized(text, size)) == font);
  vfont *again = nullptr;
  check(!refused([&] { again = vfontFind(vnameScribe(vfontGetSpec(font))); }));
  check(again->face == font->face);
  // Every derived text is one more interned name, the input followed by the
  // font's canonical text: derive from a sample, so the names the
  // run leaves behind stay few.
  if (runs % 256 == 0) refused([&] { vfontDerive(font, vscribeSized(text, size)); });
  return 0;
}
