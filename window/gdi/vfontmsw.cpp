// The native font driver's start-up: the system font and the default font
// spec, the installed fonts enumerated into the font registry (with the
// faces a family lacks synthesised) when it first asks for them; LOGFONT
// comparison and lookup; the exit handler.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/metrics.h"
#include "resource/prefs/vpref.h"
#include "runtime/varray.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vfontmsw_int.h"
#include "window/gdi/vwindowgdi.h"

namespace vfontmsw {

namespace {

constinit State processState{-1, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, {}, false};

// The variants a family has.
enum : int { REGULAR = 1, ITALIC = 2, BOLD = 4, BOLD_ITALIC = 8 };

int variantOf(const LOGFONTA &log) {
  bool bold = log.lfWeight > 500;
  if (log.lfItalic) return bold ? BOLD_ITALIC : ITALIC;
  return bold ? BOLD : REGULAR;
}

// The face name within the family: weight, italic, underlined, strike-out
// and the family kind of lfPitchAndFamily, one blank between words.
const vname *faceNameOf(const LOGFONTA &log) {
  std::string name = log.lfWeight > 500 ? "bold" : "medium";
  if (log.lfItalic) name += " italic";
  if (log.lfUnderline) name += " underlined";
  if (log.lfStrikeOut) name += " strike";
  int family = log.lfPitchAndFamily;
  if (family >= 16 && family <= 95) {
    switch (family & 0xF0) {
      case FF_ROMAN: name += " roman"; break;
      case FF_MODERN: name += " modern"; break;
      case FF_SCRIPT: name += " script"; break;
      case FF_DECORATIVE: name += " decorative"; break;
      default: break;
    }
  }
  return vnameInternLiteral(name.c_str());
}

// The LOGFONT's face name, bounded by the field.
std::string faceNameField(const LOGFONTA &log) {
  return std::string(log.lfFaceName, strnlen(log.lfFaceName, LF_FACESIZE));
}

vfontFamily *registerFamily(const LOGFONTA &log, const vname *name) {
  const vname *empty = vnameGetPredefined(vnameINDEX_Empty);
  return vfontRegisterFamily(name, vnameInternLiteral("misc"), empty, log.lfPitchAndFamily & FIXED_PITCH,
                             processState.driver);
}

const vname *familyNameOf(const LOGFONTA &log) {
  return vnameIntern(vcharScribeFromHost(faceNameField(log).c_str()));
}

// Registers one font of a family: its face, the face's native data on first
// registration, its size; a raster face's size as a font of this driver.
void registerFont(vfontFamily *family, int fontType, const LOGFONTA &log, const TEXTMETRICA &metrics) {
  State &s = processState;
  vfontFace *face = vfontRegisterFace(family, faceNameOf(log), s.driver);
  auto *data = reinterpret_cast<vfontMSWFace *>(face->driverWords[s.driver]);
  if (!data) {
    data = static_cast<vfontMSWFace *>(vpoolAlloc(s.faces));
    *data = vfontMSWFace{metrics, log, static_cast<int16_t>(fontType),
                         static_cast<int16_t>((fontType & TRUETYPE_FONTTYPE) ? 1 : 0), nullptr};
    vfontSetFaceDriverData(face, s.driver, reinterpret_cast<vword>(data));
  }
  int points = pointsOf(metrics);
  bool known = false;
  for (const vfontMSWSizeNode *node = data->sizes; node; node = node->next) known |= node->points == points;
  if (!known) {
    auto *node = static_cast<vfontMSWSizeNode *>(vpoolAlloc(s.sizes));
    *node = vfontMSWSizeNode{static_cast<int16_t>(points), static_cast<int16_t>(metrics.tmHeight), data->sizes};
    data->sizes = node;
  }
  if (!data->scalable) {
    vmatrix matrix = sizeMatrix(points);
    vfontRegisterSize(face, &matrix, s.driver);
  }
}

// A font made from a LOGFONT, deleted when it goes out of scope.
struct MadeFont {
  HFONT font;
  explicit MadeFont(const LOGFONTA &log)
      : font(vwindowMSWCreate("FONT", [&log] { return CreateFontIndirectA(&log); })) {}
  ~MadeFont() {
    if (font) DeleteObject(font);
  }
  MadeFont(const MadeFont &) = delete;
  MadeFont &operator=(const MadeFont &) = delete;
  TEXTMETRICA measure() const {
    TEXTMETRICA metrics{};
    FontDC dc(font);
    GetTextMetricsA(dc.dc(), &metrics);
    return metrics;
  }
};

struct Enumerated {
  LOGFONTA log;
  TEXTMETRICA metrics;
  DWORD type;
};

int CALLBACK collect(const LOGFONTA *log, const TEXTMETRICA *metrics, DWORD type, LPARAM data) {
  reinterpret_cast<std::vector<Enumerated> *>(data)->push_back(Enumerated{*log, *metrics, type});
  return 1;
}

std::vector<Enumerated> enumerate(HDC dc, const char *family) {
  std::vector<Enumerated> fonts;
  EnumFontsA(dc, family, collect, reinterpret_cast<LPARAM>(&fonts));
  return fonts;
}

// The synthesised forms of one enumerated font, by the variants present:
// described as the enumeration describes fonts, from the enumerated font's
// metrics (the same face at the same height) with the weight and slant
// set, without making and measuring them.
void synthesise(vfontFamily *family, int variants, const Enumerated &font) {
  LOGFONTA log = font.log;
  log.lfWidth = 0;
  auto make = [&](bool italic, bool bold) {
    LOGFONTA form = log;
    TEXTMETRICA metrics = font.metrics;
    if (italic) form.lfItalic = metrics.tmItalic = 1;
    if (bold) form.lfWeight = metrics.tmWeight = FW_BOLD;
    registerFont(family, static_cast<int>(font.type), form, metrics);
  };
  switch (variants) {
    case REGULAR:
      make(true, false), make(true, true), make(false, true);
      break;
    case ITALIC:
    case REGULAR | ITALIC:
      make(false, true);
      break;
    case BOLD:
    case REGULAR | BOLD:
      make(true, false);
      break;
    case REGULAR | ITALIC | BOLD:
      if (variantOf(log) == ITALIC) make(false, true);
      break;
    default:
      break;
  }
}

// The installed fonts of one family (null: one of each family), through a
// pooled screen DC.
std::vector<Enumerated> enumerateInstalled(const char *family) {
  HDC dc = vwindowCreateMSWDC(0);
  std::vector<Enumerated> fonts;
  try {
    fonts = enumerate(dc, family);
  } catch (...) {
    vwindowFreeMSWDC(dc);
    throw;
  }
  vwindowFreeMSWDC(dc);
  return fonts;
}

// Registers the installed family of the name (host characters) with the
// faces it lacks synthesised.
void registerInstalledFamily(const char *name) {
  std::vector<Enumerated> fonts = enumerateInstalled(name);
  int variants = 0;
  vfontFamily *family = nullptr;
  for (const Enumerated &font : fonts) {
    family = registerFamily(font.log, familyNameOf(font.log));
    variants |= variantOf(font.log);
    registerFont(family, static_cast<int>(font.type), font.log, font.metrics);
  }
  if (family && !(variants & BOLD_ITALIC))
    for (const Enumerated &font : fonts) synthesise(family, variants, font);
}

// The default font spec, set again whenever families are registered: its
// names are looked up as it is parsed.
void setDefaultSpec(void) {
  vfontSetDefaultSpec(vscribeLiteral(
      "family:Arial-family:Helvetica-family:Times-family:system-face:medium-face:roman-~face:bold-~face:italic-"
      "~face:oblique"));
}

// The registry's family finder: one family by name, or every installed
// family (those registered already are whole and kept).
void findFamily(const char *name) {
  vguard<void, vcharFreeString> host(vcharStringFromScribe(vcharScribeToHost(name)));
  registerInstalledFamily(static_cast<const char *>(host.get()));
  setDefaultSpec();
}

void findAllFamilies(void) {
  for (const Enumerated &first : enumerateInstalled(nullptr)) {
    if (vfontFindFamily(familyNameOf(first.log), processState.driver)) continue;
    registerInstalledFamily(faceNameField(first.log).c_str());
  }
  setDefaultSpec();
}

// The system font: a copy of the stock GUI font (the system font without
// it) held for the process, registered as the raster family "system_font".
void registerSystemFont(void) {
  State &s = processState;
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  if (!stock) stock = GetStockObject(SYSTEM_FONT);
  LOGFONTA log{};
  GetObjectA(stock, sizeof log, &log);
  reserveCreated();
  s.systemFont = vwindowMSWCreate("FONT", [&log] { return CreateFontIndirectA(&log); });
  addCreated(s.systemFont, nullptr);
  TEXTMETRICA metrics{};
  {
    FontDC dc(s.systemFont);
    GetTextMetricsA(dc.dc(), &metrics);
  }
  s.systemPoints = pointsOf(metrics);
  LOGFONTA named = log;
  std::memset(named.lfFaceName, 0, sizeof named.lfFaceName);
  std::strcpy(named.lfFaceName, "system_font");
  vfontFamily *family = registerFamily(named, vnameInternLiteral("system_font"));
  registerFont(family, RASTER_FONTTYPE, named, metrics);
}

void exitHandler(void) { _vfontMSWShutdown(); }

}  // namespace

State &state(void) { return processState; }

int driver(void) {
  _vfontMSWStartup();
  return processState.driver;
}

void reserveCreated(void) {
  State &s = processState;
  if (s.createdCount < s.createdCapacity) return;
  int capacity = s.createdCapacity ? s.createdCapacity * 2 : 8;
  s.created = static_cast<Created *>(vmemRealloc(s.created, sizeof(Created) * static_cast<size_t>(capacity)));
  s.createdCapacity = capacity;
}

void addCreated(HFONT font, void *table) {
  reserveCreated();
  State &s = processState;
  s.created[s.createdCount++] = Created{font, table};
}

int pointsOf(const TEXTMETRICA &metrics) {
  return static_cast<int>(std::max<LONG>(1, metrics.tmHeight - metrics.tmInternalLeading));
}

vmatrix sizeMatrix(double points) {
  auto p = static_cast<float>(points);
  return vmatrix{p, 0, 0, p, 0, 0};
}

int capPoints(void) { return vfontMSW_MAX_HEIGHT; }

FontDC::FontDC(HFONT font) : dc_(vwindowCreateMSWDC(0)), previous_(SelectObject(dc_, font)) {}

FontDC::~FontDC() {
  SelectObject(dc_, previous_);
  vwindowFreeMSWDC(dc_);
}

}  // namespace vfontmsw

using namespace vfontmsw;

void _vfontMSWStartup(void) {
  State &s = state();
  if (s.driver >= 0) return;
  s.driver = vfontRegisterDriver();
  vfontSetMetrics(&_vfontMSWDriver);
  char spec[32];
  std::snprintf(spec, sizeof spec, "device:%d", s.driver);
  s.deviceSpec = static_cast<char *>(vmemAlloc(std::strlen(spec) + 1));
  std::strcpy(s.deviceSpec, spec);
  if (!s.faces) {
    s.faces = vpoolCreate(sizeof(vfontMSWFace));
    s.sizes = vpoolCreate(sizeof(vfontMSWSizeNode));
    s.instances = vpoolCreate(sizeof(vfontMSWInstance));
  }
  vmoduleAddExitHandler(exitHandler);
  // The installed families are registered when first asked for.
  registerSystemFont();
  vfontSetFamilyFinder(findAllFamilies, findFamily);
  setDefaultSpec();
}

void _vfontMSWSetDefaultFontPreference(vprefDict *level) {
  char spec[48];
  std::snprintf(spec, sizeof spec, "family:system_font-size:%d", _vfontMSWSystemPointSize());
  vprefSetString(level, vscribeLiteral("font"), vscribeString(spec));
}

int _vfontMSWDriverIndex(void) { return state().driver; }

int _vfontMSWSystemPointSize(void) {
  _vfontMSWStartup();
  return state().systemPoints;
}

int _vfontMSWPixelHeight(const vfontMSWFace *face, int points) {
  if (!face->scalable)
    for (const vfontMSWSizeNode *node = face->sizes; node; node = node->next)
      if (node->points == points) return node->cellHeight;
  return -points;
}

int _vfontMSWSameLogFont(const LOGFONTA *a, const LOGFONTA *b) {
  auto loose = [](BYTE x, BYTE y) { return x == 0 || y == 0 || x == y; };
  return a->lfEscapement == b->lfEscapement && a->lfOrientation == b->lfOrientation &&
         a->lfWeight == b->lfWeight && !a->lfItalic == !b->lfItalic && !a->lfUnderline == !b->lfUnderline &&
         !a->lfStrikeOut == !b->lfStrikeOut && a->lfCharSet == b->lfCharSet &&
         loose(a->lfOutPrecision, b->lfOutPrecision) && loose(a->lfClipPrecision, b->lfClipPrecision) &&
         loose(a->lfQuality, b->lfQuality) && loose(a->lfPitchAndFamily, b->lfPitchAndFamily) &&
         strncmp(a->lfFaceName, b->lfFaceName, LF_FACESIZE) == 0;
}

int _vfontMSWSameLogFontAndHeight(const LOGFONTA *a, const LOGFONTA *b) {
  return a->lfHeight == b->lfHeight && _vfontMSWSameLogFont(a, b);
}

vfont *_vfontFromMSWLogFont(const LOGFONTA *log) {
  int d = driver();
  // A matching face has the LOGFONT's face name: it is of that family.
  vfontFamily *family = vfontFindFamily(familyNameOf(*log), d);
  int faces = family ? vfontSortFaces(family) : 0;
  for (int k = 0; k < faces; ++k) {
    vfontFace *face = family->faces[k];
    auto *data = reinterpret_cast<const vfontMSWFace *>(face->driverWords[d]);
    if (!data || !_vfontMSWSameLogFont(&data->log, log)) continue;
    MadeFont made(*log);
    vmatrix matrix = sizeMatrix(std::clamp(pointsOf(made.measure()), 1, capPoints()));
    return vfontRegisterSize(face, &matrix, d);
  }
  return nullptr;
}

void _vfontMSWSetSystemLogFonts(const LOGFONTA *fonts) {
  State &s = state();
  s.haveSystemLogs = fonts != nullptr;
  if (fonts) std::memcpy(s.systemLogs, fonts, sizeof s.systemLogs);
}

int vwindowMatchesMSWSystemFont(vfont *font, int index) {
  State &s = state();
  if (index < 0 || index > 3) return 0;
  LOGFONTA system{};
  if (s.haveSystemLogs)
    system = s.systemLogs[index];
  else if (!s.systemFont || GetObjectA(s.systemFont, sizeof system, &system) != sizeof system)
    return 0;
  LOGFONTA own{};
  return _vfontGetMSWLogFont(font, &own) && _vfontMSWSameLogFont(&own, &system);
}

void _vfontMSWShutdown(void) {
  State &s = state();
  for (int i = s.createdCount; i-- > 0;) {
    if (s.created[i].font) DeleteObject(s.created[i].font);
    vmemFree(s.created[i].table);
  }
  vmemFree(s.created);
  s.created = nullptr;
  s.createdCount = s.createdCapacity = 0;
  s.systemFont = nullptr;
  vmemFree(s.deviceSpec);
  s.deviceSpec = nullptr;
  for (vpool **pool : {&s.faces, &s.sizes, &s.instances})
    if (*pool) vpoolDestroy(std::exchange(*pool, nullptr));
}
