// Glyphs, cursors and notice images of the looks, and the shared drawing
// operations.
#include "window/look/vlafimage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"
#include "platform/windows/cursors.h"
#include "window/app/vapp.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

namespace {

// A cursor's place here is its index in vlafGetCursor and in the record's array; setUpApplication
// relies on the block cursor being 0.
const char *const kCursorNames[vlafCURSOR_COUNT] = {
    "BlockCursor",          "IBeamCursor",     "HelpCursor",          "HorizontalResizeCursor",
    "VerticalResizeCursor", "NWSEResizeCursor", "NESWResizeCursor",    "ColumnResizeCursor",
    "RowResizeCursor",      "OmniResizeCursor", "HorizontalSplitCursor", "VerticalSplitCursor",
    "SelectCursor",         "GrabCursor",      "MoveCursor",          "GoodDropCursor",
    "BadDropCursor"};
const char *const kNoticeNames[vlafNOTICE_COUNT] = {"WarningIcon", "CautionIcon", "InformationIcon", "ActionIcon"};

struct GlyphSet {
  int first;
  const char *name;
};
// By first glyph number, last first.
constexpr GlyphSet kGlyphSets[] = {{117, "Win95"}, {89, "CUA"}, {81, "Open Look"}, {17, "Windows"}, {0, "ISO"}};

// Filled on demand by vlafGetGlyph, from the system's bitmaps or the toolkit's resources. The
// cache owns the images.
vimage *glyphs[vlafGLYPH_COUNT];

// The system bitmaps (OBM_ numbers of the Windows interface) standing in
// for glyphs: the Windows set's before Windows 4, the Win95 set's from 4 on.
constexpr int kMenuArrow = 32739, kCheck = 32760, kCombo = 32738, kCheckBoxes = 32759, kButtonCorners = 32758;
struct SystemGlyph {
  int windows, win95, bitmap;
};
// One bitmap serves a glyph in both sets: kMenuArrow is glyph 31 on Windows before version 4 and
// 117 from then on.
constexpr SystemGlyph kSystemGlyphs[] = {
    {31, 117, kMenuArrow}, {32, 118, kCheck}, {51, 147, kCombo},
    {69, 135, 32752},      {70, 136, 32742},  {71, 137, 32736},  // down: plain, pressed, inactive
    {72, 138, 32750},      {73, 139, 32740},  {74, 140, 32734},  // left
    {75, 141, 32751},      {76, 142, 32741},  {77, 143, 32735},  // right
    {78, 144, 32753},      {79, 145, 32743},  {80, 146, 32737},  // up
};
// The check-box and radio-button cells of the Win95 set, taken from the
// system's cells bitmap (4 columns, 3 rows, counted from its bottom).
struct Cell {
  int glyph, column, row;
};
// With cells of 13 by 13, glyph 121 is column 1, row 2 and is cut at (13, 26) from the bottom
// left.
constexpr Cell kCells[] = {{120, 0, 2}, {121, 1, 2}, {122, 2, 2}, {123, 3, 2}, {124, 2, 0}, {125, 3, 0},
                           {126, 0, 1}, {127, 1, 1}, {128, 2, 1}, {129, 3, 1}, {130, 0, 0}};
// Whether the cached system glyphs are those of the current settings.
bool systemBitmapsCurrent;
// Used when the glyph font is not available; one place for each value of a character byte.
vimage *glyphMasks[256];
bool glyphFont;  // the glyph font draws the glyph characters
vfont *glyphFontFont;

// The oval button last drawn: its image and mask (at least its size) and
// what it was drawn for. The colours are held so that their addresses name
// them while the cache does.
struct OvalCache {
  // The images may be larger than the button they hold. The width and height below are the
  // button's, and are what a cache hit compares.
  vimage *image = nullptr, *mask = nullptr;
  int width = 0, height = 0;
  vcolorShared *colours[4] = {};
  int flags = 0;
  bool threeD = false, glyphFont = false;
  bool drawn = false;
};
constinit OvalCache oval{};

// Marks the cache as not drawn along with dropping the colours: once released, an address could
// come to name a different colour and match by mistake.
void forgetOvalColours(void) {
  for (vcolorShared *&c : oval.colours)
    if (c) vcolorRelease(c), c = nullptr;
  oval.drawn = false;
}

// Runs both when the module shuts down and as an exit handler. Pointers are nulled as their images
// go, so a second run finds nothing to destroy.
void releaseImages(void) {
  for (vimage *&glyph : glyphs)
    if (glyph) vinstanceDestroy(&glyph->pixmap.object.instance), glyph = nullptr;
  for (vimage *&mask : glyphMasks)
    if (mask) vinstanceDestroy(&mask->pixmap.object.instance), mask = nullptr;
  for (vimage **image : {&oval.image, &oval.mask})
    if (*image) vinstanceDestroy(&(*image)->pixmap.object.instance), *image = nullptr;
  forgetOvalColours();
  oval.width = oval.height = 0;
}

// The glyph-character painters: the glyph font's character at the current
// point moved up by the offset, or the glyph font's mask there.
void showGlyphFontCharacter(int code, int offset) {
  vfont *previous = vdrawCurrentState->attributes->font;
  // The font is switched and put back just when it differs, which saves two state changes for runs
  // of glyphs already in the glyph font.
  const bool select = previous != glyphFontFont;
  if (select) vdrawCurrentOps->setFont(glyphFontFont);
  vdrawCurrentPathOps->rMoveTo(0, offset);
  const char character = (char)code;
  vdrawCurrentPathOps->show(&character, 1);
  if (select) vdrawCurrentOps->setFont(previous);
}

// The offset is ignored: a mask is drawn at the current point itself, while the font painter first
// moves up. Callers that choose a position have to allow for both.
void showGlyphMask(int code, int) {
  // Keeps the index inside the 256 places, also for a code that came from a negative char.
  code &= 0xFF;
  if (!glyphMasks[code]) {
    vresource masks = vresourceGet(vresourceGet(vapplicationGetToolkitResource(vapplicationGetCurrent(),
                                                                               vnameInternLiteral("vlaf")),
                                                vnameInternLiteral("Open Look")),
                                   vnameInternLiteral("Glyph Masks"));
    glyphMasks[code] = vimageLoad(vresourceGetElement(masks, (uint32_t)code));
  }
  vdrawCurrentPathOps->imageMaskAtPoint(glyphMasks[code]);
}

void setUpThenShow(int code, int offset);
void (*glyphCharacterPainter)(int, int) = setUpThenShow;

// The painter in place until the look is built. Building it runs _vlafLoadImages, which installs
// one of the real painters.
void setUpThenShow(int code, int offset) {
  vlafGetCurrent();
  // If the painter is still this function, the masks take over; calling through the pointer
  // unchanged would recurse without end.
  if (glyphCharacterPainter == setUpThenShow) glyphCharacterPainter = showGlyphMask;
  glyphCharacterPainter(code, offset);
}

// The notices a record looked for, so that a missing one is not looked
// for again.
const vlafLook *noticesOf;
// One bit for each notice index, valid for the record noticesOf points at.
unsigned noticesLooked;

vresource vlafDictionary(void) {
  return vapplicationGetToolkitResource(vapplicationGetCurrent(), vnameInternLiteral("vlaf"));
}

// The current colour and line width, put back at the end of the scope.
class Keeper {
 public:
  // The colour is retained because setting another one may drop the state's own reference before
  // the destructor needs it.
  Keeper() : colour_(vdrawCurrentState->foreground), width_(vdrawCurrentState->lineWidth) {
    if (colour_) vcolorRetain(colour_);
  }
  // A copy would restore the state and release the colour a second time.
  Keeper(const Keeper &) = delete;
  Keeper &operator=(const Keeper &) = delete;
  ~Keeper() {
    // Destructors must not let an exception out, which would end the program, so a failure to
    // restore is dropped and the colour is still released.
    try {
      if (colour_) vdrawCurrentOps->setColor(colour_);
      vdrawCurrentOps->setLineWidth(width_);
    } catch (...) {
    }
    if (colour_) vcolorRelease(colour_);
  }

 private:
  vcolorShared *colour_;
  double width_;
};

// Rounds 16.16 fixed point to the nearest integer: 0x18000, or 1.5, gives 2. The sum is made in 64
// bits so that adding the half cannot overflow.
int roundFixed(vfixed v) { return (int)(((int64_t)v + 0x8000) >> 16); }

struct Point {
  int x, y;
};

// Fills the polygon in the colour (nothing for a null colour); the
// points' axes are exchanged when `swap` is set.
void fillPolygon(vcolorShared *colour, const Point *points, int count, bool swap = false) {
  if (!colour) return;
  vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    // Exchanging the axes here lets one set of points serve both the horizontal and the vertical
    // arrow.
    const int x = swap ? points[i].y : points[i].x, y = swap ? points[i].x : points[i].y;
    if (i == 0)
      vdrawCurrentPathOps->moveTo(x, y);
    else
      vdrawCurrentPathOps->lineTo(x, y);
  }
  // Joins the last point to the first, so the point lists do not repeat their start.
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
}

// The tip is at (x, y) and the base stands at x + length; a negative length points the arrow the
// other way, and e takes its sign so that the edges stay inside. The colours fill, in order, the
// interior, one slanted edge, and the base with the other slanted edge.
void drawArrow(int x, int y, int length, int halfWidth, vcolorShared *c1, vcolorShared *c2, vcolorShared *c3,
               bool vertical) {
  Keeper keep;
  const int lw = vdrawCurrentState->roundedLineWidth;
  const int e = length < 0 ? -lw : lw;
  // The step along the inner side of the base. For length 10, half width 5 and line width 1, e is
  // 1 and h is -8, which takes the inner base from (9, 4) to (9, -4).
  const int h = 2 * e + e / 2 - 2 * halfWidth;
  // In the horizontal frame; the vertical arrow exchanges the axes.
  const Point one[] = {{x + 2 * e, y}, {x + length, y + halfWidth - e}, {x + length - e, y + halfWidth - e + h}};
  const Point two[] = {{x, y}, {x + 2 * e, y}, {x + length, y + halfWidth - e}, {x + length, y + halfWidth}};
  Point three[6] = {{x, y}};
  const Point moves[] = {{length, -halfWidth}, {0, 2 * halfWidth}, {-e, -e}, {0, h},
                         {3 * e - length, halfWidth - e / 2 - e}};
  // The moves are relative, so a point depends on the one before. With the same numbers the
  // outline runs (0, 0), (10, -5), (10, 5), (9, 4), (9, -4), (2, 0).
  for (int i = 0; i < 5; ++i) three[i + 1] = {three[i].x + moves[i].x, three[i].y + moves[i].y};
  fillPolygon(c1, one, 3, vertical);
  fillPolygon(c2, two, 4, vertical);
  fillPolygon(c3, three, 6, vertical);
}

bool windowsLook(void) {
  const vlafKind kind = vlafGetCurrent()->kind;
  return kind == vlafWINDOWS || kind == vlafWIN95;
}

// The focus-frame flag set for the scope.
struct FocusFrame {
  bool set;
  explicit FocusFrame(bool on) : set(on) {
    if (set) _vlafSetFocusFrame(1);
  }
  // Clears the flag also when drawing raises. It sets 0 and not the earlier value, so these scopes
  // must not be nested.
  ~FocusFrame() {
    if (set) _vlafSetFocusFrame(0);
  }
};

}  // namespace

void _vlafLoadImages(void) {
  // The masks are the fallback, replaced below if the glyph font is found and fits.
  glyphCharacterPainter = showGlyphMask;
  glyphFont = false;
  if (!vprefGetString(vprefGetRoot(), vscribeLiteral("noglyphfont"))) {
    vwindowOpen(vwindowGetRoot());
    // Only a registered glyph family can be found: without one no lookup
    // is made, which would have the platform register all its families.
    vfont *font = vfontFindFamily("open look glyph", -1)
                      ? vfontFind(vscribeLiteral("family:open look glyph-size:12"))
                      : nullptr;
    // Family and size are both checked, as the oval button is laid out for pieces of fixed size. A
    // horizontal scale from 11.5 up to but not including 12.5 counts as 12.
    if (font && std::strcmp(font->face->family->name, "open look glyph") == 0 &&
        (int)(font->matrix->a + 0.5) == 12) {
      glyphFont = true;
      glyphFontFont = font;
      glyphCharacterPainter = showGlyphFontCharacter;
    }
  }
  vmoduleAddExitHandler(releaseImages);
}

void _vlafReleaseImages(void) { releaseImages(); }

int _vlafUsesGlyphFont(void) { return glyphFont ? 1 : 0; }

void _vlafShowGlyphCharacter(int code, int offset) { glyphCharacterPainter(code, offset); }

namespace {

// Takes the numbers of both sets whatever Windows is running; loadSystemGlyph decides whether
// there is a bitmap for one. The range 120 to 130 is that of kCells.
bool systemGlyph(int number) {
  for (const SystemGlyph &g : kSystemGlyphs)
    if (g.windows == number || g.win95 == number) return true;
  return number >= 120 && number <= 130;
}

// A null module asks for the system's own bitmaps. The result may be null, and otherwise belongs
// to the caller.
vimage *systemBitmap(int number) { return _vwindowMSWLoadBitmapImage(nullptr, MAKEINTRESOURCEA(number)); }

// Every pixel inverted: the system draws dark marks on light, masks have
// set bits for ink.
void invert(vimage *image) {
  // Limits the inverted value to the bits of a pixel: depth 1 gives 1, depth 4 gives 15. Depth 32
  // is handled apart because shifting a 32-bit one by 32 is undefined.
  const uint32_t all = image->pixmap.depth >= 32 ? 0xFFFFFFFFu : (1u << image->pixmap.depth) - 1;
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  for (int y = 0; y < image->pixmap.height; ++y)
    for (int x = 0; x < image->pixmap.width; ++x)
      raster.ops.setAt(&raster, x, y, ~raster.ops.getAt(&raster, x, y) & all);
  vpixmapCloseRaster(&raster);
}

// The cell of a bitmap of cells at (x, y) from its bottom, as an image of
// the cell's size.
vimage *cellOf(vimage *cells, int x, int y, int width, int height) {
  // The guard destroys the new image if a drawing call raises; release at the end hands it to the
  // caller.
  vinstanceGuard cell(reinterpret_cast<vinstance *>(vimageCreate(width, height, cells->colorCount)));
  vimage *image = reinterpret_cast<vimage *>(cell.get());
  if (cells->imageFlags & vimageNO_PALETTE) vimageSetNoPalette(image, 1);
  vdrawSaveBracket bracket;
  vdrawUseImageDevice(image, 0);
  const vrect area = {(int16_t)x, (int16_t)y, (int16_t)width, (int16_t)height};
  // The area chooses the part of the source; the current point says where it lands, here the new
  // image's corner.
  vdrawCurrentPathOps->moveTo(0, 0);
  vdrawTileImage(cells, &area, vdrawImageAtPoint);
  // Drawing returns to the previous device before the image is handed out.
  bracket.restore();
  return reinterpret_cast<vimage *>(cell.release());
}

// The glyph from the system's bitmaps, or null where the settings use none
// for it or the bitmap cannot be had.
vimage *loadSystemGlyph(int number) {
  const bool win95 = (vsysWindowsVersion & 0xFF) >= 4;
  for (const SystemGlyph &g : kSystemGlyphs) {
    // The running Windows picks the column, so glyph 117 before Windows 4 matches nothing here and
    // vlafGetGlyph takes it from the resources.
    if ((win95 ? g.win95 : g.windows) != number) continue;
    vimage *image = systemBitmap(g.bitmap);
    // Just these three are marks used as masks; the scroll-arrow pictures are kept as the system
    // draws them.
    if (image && (g.bitmap == kMenuArrow || g.bitmap == kCheck || g.bitmap == kCombo)) invert(image);
    return image;
  }
  if (!win95 || number < 120 || number > 130) return nullptr;
  for (const Cell &c : kCells) {
    if (c.glyph != number) continue;
    vinstanceGuard cells(reinterpret_cast<vinstance *>(systemBitmap(kCheckBoxes)));
    vimage *bitmap = reinterpret_cast<vimage *>(cells.get());
    if (!bitmap) return nullptr;
    // The cell size comes from the bitmap, since it varies with the settings: 52 by 39 gives cells
    // of 13 by 13. A bitmap too small for the grid gives null, and the resource glyph is used.
    const int width = bitmap->pixmap.width / 4, height = bitmap->pixmap.height / 3;
    if (width < 1 || height < 1) return nullptr;
    vinstanceGuard cell(reinterpret_cast<vinstance *>(cellOf(bitmap, c.column * width, c.row * height, width, height)));
    // From 126 on the cells get a mask from the first cell of the corners bitmap. If that bitmap
    // cannot be had, the cell is returned without one.
    if (number >= 126) {
      vinstanceGuard corners(reinterpret_cast<vinstance *>(systemBitmap(kButtonCorners)));
      if (vimage *mask = reinterpret_cast<vimage *>(corners.get())) {
        vinstanceGuard two(reinterpret_cast<vinstance *>(cellOf(mask, 0, 0, width, height)));
        vimage *m = reinterpret_cast<vimage *>(two.get());
        // Reduced to one bit before inverting, so that invert flips mask bits and not colour
        // values.
        vpixmapSetDepth(&m->pixmap, 1);
        invert(m);
        // Ownership of the mask passes to the cell image, hence the release of its guard.
        vimageSetMaskOwned(reinterpret_cast<vimage *>(cell.get()), reinterpret_cast<vimage *>(two.release()));
      }
    }
    return reinterpret_cast<vimage *>(cell.release());
  }
  return nullptr;
}

}  // namespace

// Nothing is destroyed here; the next vlafGetGlyph in a look that uses the system's bitmaps drops
// the stale glyphs.
void _vlafSystemBitmapsChanged(void) { systemBitmapsCurrent = false; }

// Looks in the cache, then among the system's bitmaps, then in the resources. The image stays the
// cache's, and callers must not destroy it.
vimage *vlafGetGlyph(int number) {
  if (number < 0 || number >= vlafGLYPH_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  const vlafKind kind = vlafGetCurrent()->kind;
  const int major = (int)(vsysWindowsVersion & 0xFF);
  if (!systemBitmapsCurrent && ((kind == vlafWIN95 && major >= 4) || (kind == vlafWINDOWS && major < 4))) {
    // Pointers handed out earlier for these numbers become invalid here, so a glyph should be
    // fetched again for each use and not kept.
    for (int n = 0; n < vlafGLYPH_COUNT; ++n)
      if (glyphs[n] && systemGlyph(n)) vinstanceDestroy(&glyphs[n]->pixmap.object.instance), glyphs[n] = nullptr;
    systemBitmapsCurrent = true;
  }
  if (!glyphs[number] && systemGlyph(number)) glyphs[number] = loadSystemGlyph(number);
  if (!glyphs[number]) {
    for (const GlyphSet &set : kGlyphSets) {
      // The sets run from the highest first number down, so the first one that is not too high is
      // the right one. Glyph 100 passes over Win95 (117) and is element 11 of CUA (89).
      if (number < set.first) continue;
      vresource masks = vresourceGet(vresourceGet(vlafDictionary(), vnameInternLiteral(set.name)),
                                     vnameInternLiteral("Masks"));
      glyphs[number] = vimageLoad(vresourceGetElement(masks, (uint32_t)(number - set.first)));
      break;
    }
  }
  return glyphs[number];
}

void vlafShowGlyph(int number) { vdrawCurrentPathOps->imageMaskAtPoint(vlafGetGlyph(number)); }

vcursor *vlafGetCursor(int index) {
  if (index < 0 || index >= vlafCURSOR_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  vlafLook *l = vlafGetCurrent();
  // Loaded on first use and kept in the record, which owns the cursor until the module shuts down.
  if (!l->cursors[index])
    l->cursors[index] = vcursorLoad(vresourceGet(l->dictionary, vnameInternLiteral(kCursorNames[index])));
  return l->cursors[index];
}

vimage *vlafGetNoticeImage(int index) {
  if (index < 0 || index >= vlafNOTICE_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "laf image out of bounds", vexEND);
  vlafLook *l = vlafGetCurrent();
  // A different record has looked for nothing yet, so the bits start again from zero.
  if (noticesOf != l) noticesOf = l, noticesLooked = 0;
  if (!(noticesLooked & (1u << index))) {
    vresource entry;
    // The test form allows the entry to be missing; the notice then stays null and callers get
    // null.
    if (vresourceTestGet(l->dictionary, vnameInternLiteral(kNoticeNames[index]), &entry))
      l->notices[index] = vimageLoad(entry);
    // Set after the load, so a load that raises is tried again on the next call.
    noticesLooked |= 1u << index;
  }
  return l->notices[index];
}

// Underlines the first occurrence of the character, case included, in a string that starts at the
// current point. The current point is moved and not put back.
void vlafDrawMnemonic(const char *string, int mnemonic) {
  if (!string) _vexGenerate(&vexArgNullClass, vexEND);
  const char *at = std::strchr(string, mnemonic);
  // A mnemonic of 0 has to be tested for, since strchr finds the terminating zero and would return
  // a match.
  if (!mnemonic || !at) return;
  Keeper keep;
  vdrawCurrentOps->setLineWidth(1);
  vfont *font = vdrawCurrentState->attributes->font;
  // The width of the text before the character: for "File" and 'l' it is that of "Fi". Without a
  // font the underline starts at the current point.
  const int before = font ? roundFixed(vfontStringWidth(font, string, (size_t)(at - string))) : 0;
  vdrawCurrentPathOps->rMoveTo(before, vlafGetCurrent()->kind == vlafCUA ? -1 : 0);
  vdrawUnderlineString(at, 1, 0);
}

void vlafDrawMnemonicString(const char *string, int mnemonic, const vrect *rect, int flags) {
  if (!string) _vexGenerate(&vexArgNullClass, vexEND);
  const int length = (int)std::strlen(string);
  vdrawSaveBracket bracket;
  vdrawMoveToStringInRect(string, length, rect, flags);
  if (mnemonic) {
    // vlafDrawMnemonic moves the current point, so it is saved and put back for the text, which is
    // drawn over the underline.
    double x, y;
    vdrawGetCurrentPointFloat(&x, &y);
    vlafDrawMnemonic(string, mnemonic);
    vdrawCurrentPathOps->moveToFloat(x, y);
  }
  vdrawCurrentPathOps->show(string, length);
  bracket.restore();
}

void vlafDrawBox3D(const vrect *rect, vcolorShared *fill, vcolorShared *top, vcolorShared *bottom) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  Keeper keep;
  // One unit is left free around the bevel on each side.
  const vrect bevel = {(int16_t)(rect->x + 1), (int16_t)(rect->y + 1), (int16_t)(rect->width - 2),
                       (int16_t)(rect->height - 2)};
  vdrawBevelRects(&bevel, 1, nullptr, top, bottom);
  if (fill) {
    // The fill starts past the free unit and the bevel's line. With line width 2 a 20 by 10 box is
    // filled 3 units in, 14 by 4. A null fill leaves the middle as it was.
    const int inset = vdrawCurrentState->roundedLineWidth + 1;
    vdrawCurrentOps->setColor(fill);
    vdrawFillRect(rect->x + inset, rect->y + inset, rect->width - 2 * inset, rect->height - 2 * inset);
  }
}

void vlafDrawDiamond(const vrect *rect, vcolorShared *fill, vcolorShared *upper, vcolorShared *lower) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  Keeper keep;
  // The size comes from the height alone; the rectangle's width is not used. An odd height loses a
  // unit: 13 gives b = 6 and a diamond 12 across.
  const int x = rect->x, y = rect->y, b = rect->height / 2, w = vdrawCurrentState->roundedLineWidth;
  // A band w thick: the outer edge from left to right, then the inner edge back.
  const Point up[] = {{x, y + b}, {x + b, y + 2 * b}, {x + 2 * b, y + b},
                      {x + 2 * b - w, y + b}, {x + b, y + 2 * b - w}, {x + w, y + b}};
  const Point down[] = {{x, y + b}, {x + b, y}, {x + 2 * b, y + b}, {x + 2 * b - w, y + b}, {x + b, y + w}, {x + w, y + b}};
  // Leaves one unit between the bands and the middle. With height 12 and line width 1, b is 6 and
  // inner is 4, so the middle spans x + 2 to x + 10 of the 12 units.
  const int ix = x + w + 1, inner = b - w - 1;
  const Point middle[] = {{ix, y + b}, {ix + inner, y + b + inner}, {ix + 2 * inner, y + b}, {ix + inner, y + b - inner}};
  fillPolygon(upper, up, 6);
  fillPolygon(lower, down, 6);
  fillPolygon(fill, middle, 4);
}

void vlafDrawHorizontalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                             vcolorShared *colour3) {
  drawArrow(x, y, length, halfWidth, colour1, colour2, colour3, false);
}

void vlafDrawVerticalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                           vcolorShared *colour3) {
  // drawArrow works in the horizontal frame, so x and y go in exchanged and fillPolygon exchanges
  // them back: a tip at (30, 50) is passed as (50, 30).
  drawArrow(y, x, length, halfWidth, colour1, colour2, colour3, true);
}

void _vlafEnlargeStipple(int width, int height) {
  vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  // The enlarged stipple is drawn into a copy, which replaces the glyph
  // only when it is complete.
  vobject *copy = vobjectClone(&stipple->pixmap.object);
  vinstanceGuard guard(&copy->instance);
  vimage *enlarged = reinterpret_cast<vimage *>(copy);
  vpixmapSetSize(&enlarged->pixmap, width, height, vpixmapSIZE_FILL, 0);
  vdrawSaveBracket bracket;
  // Drawing goes to the image's mask, the part that vlafDimRect later uses.
  vdrawUseImageDevice(enlarged, vdrawTargetMASK);
  const vrect area = {0, 0, (int16_t)width, (int16_t)height};
  vdrawCurrentPathOps->moveTo(0, 0);
  vdrawTileImage(stipple, &area, vdrawImageAtPoint);
  bracket.restore();
  glyphs[vlafSTIPPLE_GLYPH] = reinterpret_cast<vimage *>(guard.release());
  // Destroyed last, because the old stipple is the source of the tiling. A pointer to it fetched
  // before the call is no longer valid, which is why vlafDimRect gets the glyph again.
  vinstanceDestroy(&stipple->pixmap.object.instance);
}

// Narrows the clip to the stipple's dots, so what is drawn next comes out dimmed. The clip is
// still in force on return: the caller must hold a vdrawSaveBracket around this and its drawing.
// Looks other than Windows and Win95 are left untouched.
void vlafDimRect(const vrect *rect) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  if (!windowsLook()) return;
  vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  if (stipple->pixmap.width < rect->width || stipple->pixmap.height < rect->height) {
    // It grows to cover this rectangle and every one it covered before
    // (even sides keep the pattern's phase when tiled): rectangles of
    // alternating shapes do not make it again each time.
    const int width = std::max<int>(stipple->pixmap.width, rect->width + (rect->width & 1));
    // An odd side is raised by one, so 41 becomes 42, and a side that is already large enough
    // stays as it is.
    const int height = std::max<int>(stipple->pixmap.height, rect->height + (rect->height & 1));
    _vlafEnlargeStipple(width, height);
    stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  }
  vdrawCurrentPathOps->moveTo(rect->x, rect->y);
  vdrawCurrentPathOps->maskPathAtPoint(stipple);
  vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
  // Clipping leaves the path in place, so it is dropped to keep it out of the caller's next one.
  vdrawCurrentPathOps->newPath();
}

void vlafDrawFocusRects(const vrect *rects) {
  FocusFrame flag(windowsLook());
  // One rectangle is drawn, whatever the list holds.
  vdrawFrameRects(rects, 1);
}

void vlafDrawDimmedString(const char *string, int mnemonic, const vrect *rect, int flags, const vcolorScheme *scheme) {
  if (!scheme) _vexGenerate(&vexArgNullClass, vexEND);
  const vlafKind kind = vlafGetCurrent()->kind;
  // An entry counts only when its bit is set in the scheme's mask; otherwise the pointer stored
  // there is not used.
  auto entry = [&](int i) -> vcolorShared * { return (scheme->mask >> i & 1) ? scheme->entries[i] : nullptr; };
  if (kind == vlafWINDOWS) {
    // Needed for the clip that vlafDimRect leaves behind, as well as for the colour.
    vdrawSaveBracket bracket;
    vcolorShared *disabled = entry(1), *background = entry(2);
    vcolorShared *black = vcolorGetBlack();
    // A black disabled colour cannot be told from normal text, so it is dimmed by the stipple. One
    // equal to the background would vanish, so that text is drawn stippled in black. With other
    // colours the text is drawn plainly in the current colour.
    if (disabled && vcolorEqual(&disabled->color, &black->color)) {
      vlafDimRect(rect);
    } else if (disabled && background && vcolorEqual(&disabled->color, &background->color)) {
      vlafDimRect(rect);
      vdrawCurrentOps->setColor(black);
    }
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
    bracket.restore();
  } else if (kind == vlafWIN95) {
    Keeper keep;
    if (vcolorShared *top = entry(4)) {
      vdrawCurrentOps->setColor(top);
      // The light copy goes one unit right and one down (y is up) and is drawn first, so the
      // darker text covers it and leaves an engraved edge. A rectangle at (10, 10) moves to (11,
      // 9).
      const vrect moved = {(int16_t)(rect->x + 1), (int16_t)(rect->y - 1), rect->width, rect->height};
      vlafDrawMnemonicString(string, mnemonic, &moved, flags);
    }
    if (vcolorShared *bottom = entry(6)) vdrawCurrentOps->setColor(bottom);
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
  } else {
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
  }
}

// ---- the oval button --------------------------------------------------------------------------------

namespace {

// The glyph font's pieces: the ends are E wide and P high.
constexpr int kEnd = 9, kPiece = 20;

void ovalColour(vcolorShared *colour) {
  // A null colour keeps the one already set, so the order of the calls matters when some colours
  // are null.
  if (colour) vdrawCurrentOps->setColor(colour);
}

// The glyph character at (x, y) with the offset; `stretch` > 0 draws it a
// second time moved up by it.
void piece(int code, int x, int y, int offset = kPiece, int stretch = 0) {
  vdrawCurrentPathOps->moveTo(x, y);
  _vlafShowGlyphCharacter(code, offset);
  // A taller button gets its ends from two overlapping copies: at height 30 the second is 10 units
  // higher. The sides between them are filled separately.
  if (stretch > 0) {
    vdrawCurrentPathOps->moveTo(x, y + stretch);
    _vlafShowGlyphCharacter(code, offset);
  }
}

// The piece clipped to the rectangle.
void clippedPiece(int code, int x, int y, const vrect &clip) {
  // The bracket confines the clip to this one piece.
  vdrawSaveBracket bracket;
  vdrawCurrentPathOps->rectClip(&clip, 1);
  piece(code, x, y);
  bracket.restore();
}

void ovalLine(int x1, int y1, int x2, int y2) {
  // Starts from an empty path so that earlier points are not stroked again.
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveTo(x1, y1);
  vdrawCurrentPathOps->lineTo(x2, y2);
  vdrawCurrentPathOps->stroke();
}

void ovalRect(int x, int y, int width, int height) {
  // A narrow button can leave nothing between its ends: a width of 18 makes w - 2 * kEnd zero.
  if (width > 0 && height > 0) vdrawFillRect(x, y, width, height);
}

// The body of a w x h button at the origin, in the 3-D pieces.
void ovalBody3D(int w, int h, vcolorShared *light, vcolorShared *dark, vcolorShared *fill) {
  // The height beyond one piece is x, or 0 for a button of 20 or less. At height 30 it is 10, and
  // the straight sides run from 10 to 20.
  const int x = h > kPiece ? h - kPiece : 0, half = kPiece / 2;
  ovalColour(light), piece(24, 0, 0, kPiece, x);
  ovalColour(dark), piece(25, 0, 0);
  ovalColour(fill), piece(26, 0, 0, kPiece, x);
  ovalColour(dark), piece(27, w - kEnd, 0, kPiece, x);
  // With the font painter the raise of 2 and the shorter offset cancel out; the mask painter
  // ignores the offset and draws 2 units higher.
  ovalColour(light), piece(28, w - kEnd, x + 2, kPiece - 2);
  ovalColour(fill), piece(29, w - kEnd, 0, kPiece, x);
  ovalColour(dark), ovalLine(kEnd, 2, w - kEnd, 2);
  ovalColour(light), ovalLine(kEnd, x + kPiece, w - kEnd, x + kPiece);
  ovalColour(fill), ovalRect(kEnd, 2, w - 2 * kEnd, x + kPiece - 3);
  if (x > 0) {
    ovalRect(1, half, kEnd, x);
    ovalRect(w - kEnd, half, kEnd - 1, x);
    ovalColour(light), ovalLine(0, half, 0, h - half);
    ovalColour(dark), ovalLine(w - 1, half, w - 1, h - half);
  }
}

// The body in the 2-D pieces.
void ovalBody2D(int w, int h, vcolorShared *outline, vcolorShared *fill) {
  const int x = h > kPiece ? h - kPiece : 0, half = kPiece / 2;
  // The right end is one unit wider here than in the 3-D pieces, which is why its clips are kEnd +
  // 1 wide.
  const int right = w - kEnd - 1;
  ovalColour(outline);
  // The outline ends are whole curves, so on a taller button the two copies would cross in the
  // middle. Clipping keeps the lower part of one and the upper part of the other: at height 30,
  // from 0 to 11 and from 20 to 31.
  if (x > 0) {
    clippedPiece(139, 0, 0, {0, 0, (int16_t)kEnd, (int16_t)(half + 1)});
    clippedPiece(139, 0, x, {0, (int16_t)(h - half), (int16_t)kEnd, (int16_t)(half + 1)});
  } else {
    piece(139, 0, 0);
  }
  ovalColour(fill);
  piece(146, 0, 3, kPiece - 3, x);
  piece(147, right, 0, kPiece, x);
  ovalColour(outline);
  if (x > 0) {
    clippedPiece(140, right, 0, {(int16_t)right, 0, (int16_t)(kEnd + 1), (int16_t)(half + 1)});
    clippedPiece(140, right, x, {(int16_t)right, (int16_t)(h - half), (int16_t)(kEnd + 1), (int16_t)(half + 1)});
  } else {
    piece(140, right, 0);
  }
  // The lower edge is drawn 2 wide as a shadow, and the width is put back for the upper one.
  const double width = vdrawCurrentState->lineWidth;
  vdrawCurrentOps->setLineWidth(2);
  ovalLine(kEnd, 1, w - kEnd, 1);
  vdrawCurrentOps->setLineWidth(width);
  ovalLine(kEnd, x + kPiece, w - kEnd, x + kPiece);
  ovalColour(fill);
  ovalRect(kEnd, 3, w - 2 * kEnd - 1, x + kPiece - 5);
  if (x > 0) {
    ovalRect(2, half, kEnd - 1, x);
    ovalRect(right, half, kEnd - 2, x);
    ovalColour(outline);
    // One line on the left and two on the right, matching the heavier lower edge.
    for (int at : {0, w - 1, w - 2}) ovalLine(at, half, at, h - half);
  }
}

void ovalBody(int w, int h, bool threeD, bool flat, vcolorShared *c1, vcolorShared *c2, vcolorShared *fill) {
  // A flat 3-D button is drawn entirely in the fill colour, so its edges disappear. The 2-D body
  // takes no notice of the flat flag.
  if (threeD && flat)
    ovalBody3D(w, h, fill, fill, fill);
  else if (threeD)
    ovalBody3D(w, h, c1, c2, fill);
  else
    ovalBody2D(w, h, c1, fill);
}

// A new image for the cache, replacing the old one.
void replace(vimage *&slot, vimage *image) {
  // The new image is created before this call, so if that fails the old one is still in the cache.
  if (slot) vinstanceDestroy(&slot->pixmap.object.instance);
  slot = image;
}

}  // namespace

// The button is drawn once into an image and a mask, and repeated calls with the same size, flags
// and colours just copy them to the screen. One button is remembered at a time.
void vlafDrawOvalButton(const vrect *rect, int flags, vcolorShared *colour1, vcolorShared *colour2,
                        vcolorShared *colour3, vcolorShared *colour4) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  const int w = rect->width, h = rect->height;
  if (w <= 0 || h <= 0) return;
  const bool threeD = (vlafGetCurrent()->flags & vlaf3D) != 0;
  // Pressing exchanges the edge colours and fills with the fourth. It happens before the colours
  // are compared, so the cache holds the colours actually drawn.
  if (flags & vlafOVAL_PRESSED) std::swap(colour1, colour2), colour3 = colour4;
  vcolorShared *const colours[4] = {colour1, colour2, colour3, colour4};
  Keeper keep;
  const int key = flags & (vlafOVAL_MENU_MARK | vlafOVAL_PRESSED | vlafOVAL_FLAT | vlafOVAL_CACHE_KEY);
  bool same = oval.drawn && oval.width == w && oval.height == h && oval.flags == key && oval.threeD == threeD &&
              oval.glyphFont == glyphFont;
  // Colours are compared by address, which works because the cache holds a reference to each: two
  // equal colours at different addresses cause a redraw, not a wrong hit.
  for (int i = 0; i < 4 && same; ++i) same = oval.colours[i] == colours[i];
  if (!same) {
    // Done before drawing, so that if a step below raises, the half-drawn images are not taken for
    // a hit later.
    forgetOvalColours();
    // The images grow in both directions and do not shrink: 100 by 20 followed by 60 by 40 gives
    // 100 by 40. Both are replaced together, so their sizes agree.
    const int width = std::max(w, oval.image ? oval.image->pixmap.width : 0);
    const int height = std::max(h, oval.image ? oval.image->pixmap.height : 0);
    if (!oval.image || oval.image->pixmap.width < width || oval.image->pixmap.height < height) {
      replace(oval.image, vwindowCreateCompatibleImage(width, height));
      replace(oval.mask, vimageCreate(width, height, 2));
    }
    {
      vdrawSaveBracket bracket;
      vdrawUseImageDevice(oval.image, 0);
      vdrawCurrentOps->setLineWidth(1);
      ovalBody(w, h, threeD, flags & vlafOVAL_FLAT, colour1, colour2, colour3);
      if (flags & vlafOVAL_MENU_MARK) {
        // The mark is 7 units high and centred, starting 14 from the right edge: on an 80 by 20
        // button it is at (66, 6).
        const int mx = w - 14, my = (h - 7) / 2;
        if (threeD) ovalColour(colour4), piece(47, mx, my, 7);
        ovalColour(threeD ? colour2 : colour1), piece(46, mx, my, 7);
        ovalColour(colour1), piece(45, mx, my, 7);
      }
      bracket.restore();
    }
    {
      vdrawSaveBracket bracket;
      vdrawUseImageDevice(oval.mask, vdrawTargetMASK);
      vdrawCurrentOps->setLineWidth(1);
      vdrawCurrentOps->setTransferMode(vdrawMODE_CLEAR);
      // The whole mask is cleared and not just the button's part, since an earlier, larger button
      // may have left bits beyond it.
      vdrawFillRect(0, 0, oval.mask->pixmap.width, oval.mask->pixmap.height);
      vdrawCurrentOps->setTransferMode(vdrawMODE_SET);
      // The same pieces drawn in set mode mark the pixels the body covers; the corners outside the
      // oval stay clear.
      ovalBody(w, h, threeD, flags & vlafOVAL_FLAT, colour3, colour3, colour3);
      bracket.restore();
    }
    oval.width = w, oval.height = h, oval.flags = key, oval.threeD = threeD, oval.glyphFont = glyphFont;
    // The new references are what keeps the addresses valid for later comparisons;
    // forgetOvalColours gives them back.
    for (int i = 0; i < 4; ++i)
      if ((oval.colours[i] = colours[i])) vcolorRetain(colours[i]);
    oval.drawn = true;
  }
  vdrawSaveBracket bracket;
  // The cached images may be larger than this button, so copying is limited to its rectangle.
  vdrawCurrentPathOps->rectClip(rect, 1);
  vdrawCurrentPathOps->moveTo(rect->x, rect->y);
  vdrawCurrentPathOps->maskPathAtPoint(oval.mask);
  // Limits the copy to the oval, so the background shows at the corners.
  vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
  vdrawCurrentPathOps->newPath();
  // newPath also discards the current point, so it is set again for the image.
  vdrawCurrentPathOps->moveTo(rect->x, rect->y);
  vdrawCurrentPathOps->imageAtPoint(oval.image);
  bracket.restore();
}
