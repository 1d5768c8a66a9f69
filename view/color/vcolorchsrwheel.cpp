// The colour chooser's wheel and plane: the 72 wheel colours, the wheel
// image (pie wedges in them), the plane image (a 16 x 16 grid of two
// components), the rows' gradient images, and the wheel item that shows
// one of the two images with a marker and sets the colour from the pointer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "view/textview/vtextitem.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/color/vcolorchsritems_int.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorpalette.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/native/vwindowmsw.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap.h"

namespace {

// _vcolorchsrBuildWheelColors fills the colour table ring by ring, so ring r and spoke s are at r
// * kSpokes + s. Drawing must use the same formula.
constexpr int kRings = 4;
constexpr int kSpokes = 18;
constexpr int kWheelInset = 3;

// The chooser's colour as the components of the RGB or CMY model.
void componentsOf(const vcolor *colour, int cmy, uint16_t out[3]) {
  if (cmy)
    vcolorGetCMY(colour, &out[0], &out[1], &out[2]);
  else
    vcolorGetRGB(colour, &out[0], &out[1], &out[2]);
}

// The plane's two moving components: where b mod 16 and b div 16 go.
void planeAxes(int plane, int *across, int *up) {
  // The numbers are indices into the triple from componentsOf, so in the CMY model 0, 1 and 2 mean
  // cyan, magenta and yellow. The component not named here keeps the current colour's value.
  switch (plane) {
    case vcolorchsrPLANE_RG:
      *across = 0;
      *up = 1;
      return;
    case vcolorchsrPLANE_RB:
      *across = 0;
      *up = 2;
      return;
    default:  // BG
      *across = 2;
      *up = 1;
      return;
  }
}

int planeModelIsCMY(const vcolorchsr *chooser) { return chooser->model == vcolorchsrCMY; }

// A palette of `count` colours made by `entry`, owned by the image.
template <class F>
void setPalette(vimage *image, int count, F entry) {
  // Until vimageSetPaletteOwned the palette belongs to this function, so an exception while it is
  // filled destroys it before going on to the caller.
  vcolorPalette *palette = vcolorPaletteCreate();
  vexWITH_HANDLING {
    vcolorPaletteSetCount(palette, static_cast<uint16_t>(count));
    for (int k = 0; k < count; ++k) entry(k, &palette->colors[k]);
  } vexON_EXCEPTION {
    vcolorPaletteDestroy(palette);
    vexRERAISE();
  } vexEND_HANDLING;
  vimageSetPaletteOwned(image, palette);
  vpixmapChanged(&image->pixmap);
}

void destroyImage(vimage *&image) {
  // The parameter is a reference to the pointer, so the caller's field is cleared along with the
  // image and cannot be left dangling.
  if (image) vinstanceDestroy(reinterpret_cast<vinstance *>(image));
  image = nullptr;
}

// The arrow images' size, the slider margins (7 x 5 when the images are
// not there).
void arrowSize(int *w, int *h) {
  vcolorchsrModule *module = _vcolorchsrModule();
  vimage *arrow = module ? module->topArrow : nullptr;
  *w = arrow ? arrow->pixmap.width : 7;
  *h = arrow ? arrow->pixmap.height : 5;
}

// ---- the wheel item ---------------------------------------------------------------------------------

vcolorShared *itemColour(vdialogItem *item, int role, vcolorShared *fallback) {
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(item, 1u << role, &scheme);
  vcolorShared *c = (scheme.mask >> role) & 1u ? scheme.entries[role] : nullptr;
  return c ? c : fallback;
}

// Never below 1, because images are created at this size; _vcolorchsrWheelSquare, which only
// places the picture, may give 0.
int sideOf(vdialogItem *item) { return std::max(1, std::min<int>(item->rect.width, item->rect.height)); }

void wheelDraw(vdialogItem *item) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  vrect square;
  _vcolorchsrWheelSquare(item, &square);
  if (!chooser) return;
  // HLS and grey share the wheel image; RGB and CMY use the plane. A disabled item gets its image
  // but no marker.
  const bool wheel = chooser->model == vcolorchsrHLS || chooser->model == vcolorchsrGRAY;
  vimage *image = wheel ? chooser->wheelImage : chooser->planeImage;
  if (image) vdrawImage(image, &square);
  if (!vdialogItemIsEnabled(item)) return;
  int px, py;
  if (chooser->model == vcolorchsrHLS) {
    vcolor hls;
    vcolorInitCopy(&chooser->current, &hls);
    uint16_t h, l, s;
    vcolorGetHLS(&hls, &h, &l, &s);
    vrect inner;
    vrectInset(&square, kWheelInset, kWheelInset, &inner);
    // Hue is the angle and saturation the distance from the centre, the reverse of what
    // wheelPointer computes. With an inner width of 100, hue 16384 and saturation 32768 put the
    // marker about 25 pixels from the centre at 90 degrees.
    const double angle = h * 360.0 / 65535.0 * M_PI / 180.0;
    const double radius = s / 65535.0 * (inner.width / 2.0);
    px = inner.x + inner.width / 2 + static_cast<int>(std::lround(radius * std::cos(angle)));
    py = inner.y + inner.height / 2 + static_cast<int>(std::lround(radius * std::sin(angle)));
  } else if (chooser->model == vcolorchsrGRAY) {
    return;  // the wheel only shows the colours; the pointer does nothing here
  } else {
    uint16_t c[3];
    componentsOf(&chooser->current, planeModelIsCMY(chooser), c);
    int across, up;
    planeAxes(chooser->plane, &across, &up);
    // A component of 65535 lands on the far edge of the square, and 0 on its corner.
    px = square.x + static_cast<int>(static_cast<int64_t>(c[across]) * square.width / 65535);
    py = square.y + static_cast<int>(static_cast<int64_t>(c[up]) * square.height / 65535);
  }
  vdrawSaveBracket saved;
  // Clips the marker to the square, as its arms reach 4 pixels out and the point may lie on the
  // edge.
  vdrawCurrentPathOps->rectClip(&square, 1);
  vdrawCurrentOps->setColor(itemColour(item, vcolorSchemeFOREGROUND, vcolorGetBlack()));
  vdrawCurrentOps->setLineWidth(1);
  // Unit directions of the four arms. They start one pixel from the point and end at four, which
  // leaves the chosen spot itself visible.
  const int arms[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
  vdrawCurrentPathOps->newPath();
  for (const auto &a : arms) {
    vdrawCurrentPathOps->moveTo(px + a[0], py + a[1]);
    vdrawCurrentPathOps->lineTo(px + 4 * a[0], py + 4 * a[1]);
  }
  vdrawCurrentPathOps->stroke();
  saved.restore();
}

// The pointer on the wheel or the plane.
int wheelPointer(vdialogItem *item, vevent *event, bool release) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser || !vdialogItemIsEnabled(item)) return 1;
  vrect square;
  _vcolorchsrWheelSquare(item, &square);
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  if (chooser->model == vcolorchsrGRAY) return 1;
  if (chooser->model == vcolorchsrHLS) {
    vrect inner;
    vrectInset(&square, kWheelInset, kWheelInset, &inner);
    // At least half a pixel, so the division below is never by zero on a tiny wheel.
    const double half = std::max(1, static_cast<int>(inner.width)) / 2.0;
    const double dx = x - (inner.x + inner.width / 2.0), dy = y - (inner.y + inner.height / 2.0);
    // Beyond the rim the distance stays at 1, so a pointer outside the wheel gives full saturation
    // and still steers the hue.
    const double distance = std::min(1.0, std::sqrt(dx * dx + dy * dy) / half);
    double degrees = std::atan2(dy, dx) * 180.0 / M_PI;
    // atan2 gives -180 to 180 degrees, and hue needs 0 to 360: -90 becomes 270, which is hue
    // 49151.
    if (degrees < 0) degrees += 360.0;
    const uint16_t saturation = vcolorComponentFromReal(distance);
    const uint16_t hue = static_cast<uint16_t>(std::min(65535.0, degrees * 65535.0 / 360.0));
    vcolorSetModel(&chooser->current, &vcolorModelHLS);
    // The wheel has no lightness axis, so the current lightness is passed back in unchanged.
    vcolorSetHLS(&chooser->current, hue, vcolorGetLightness(&chooser->current), saturation);
    if (chooser->reformImages) _vcolorchsrBuildGradients(chooser, -1);
    // Slider values run from 0 to 10000: hue 32767 becomes 4999. Rows are lightness, hue,
    // saturation, so the lightness slider, row 0, is left alone.
    if (chooser->slider[1]) _vcolorchsrSetSliderValue(chooser->slider[1], static_cast<int32_t>(hue * 10000LL / 65535));
    if (chooser->slider[2])
      _vcolorchsrSetSliderValue(chooser->slider[2], static_cast<int32_t>(saturation * 10000LL / 65535));
  } else {
    const int side = std::max(1, static_cast<int>(square.width));
    // Clamped to 0 and `side`, both included, so that a component can reach exactly 65535; 50 of
    // 100 pixels gives 32767.
    const int ox = std::clamp(x - square.x, 0, side), oy = std::clamp(y - square.y, 0, side);
    const int cmy = planeModelIsCMY(chooser);
    uint16_t c[3];
    // All three components are read before two are replaced, which carries the third over
    // unchanged.
    componentsOf(&chooser->current, cmy, c);
    int across, up;
    planeAxes(chooser->plane, &across, &up);
    c[across] = static_cast<uint16_t>(static_cast<int64_t>(ox) * 65535 / side);
    c[up] = static_cast<uint16_t>(static_cast<int64_t>(oy) * 65535 / side);
    if (cmy) {
      vcolorSetModel(&chooser->current, &vcolorModelCMY);
      vcolorSetCMY(&chooser->current, c[0], c[1], c[2]);
    } else {
      vcolorSetModel(&chooser->current, &vcolorModelRGB);
      vcolorSetRGB(&chooser->current, c[0], c[1], c[2]);
    }
    for (int row = 0; row < 3; ++row)
      if (chooser->slider[row]) _vcolorchsrSetSliderValue(chooser->slider[row], static_cast<int32_t>(c[row] * 10000LL / 65535));
    if (chooser->reformImages) _vcolorchsrBuildGradients(chooser, -1);
  }
  _vcolorchsrRedrawSwatch(chooser);
  _vcolorchsrRedrawWheel(chooser);
  // The text fields are written when the button comes up, while the swatch, the marker and the
  // sliders follow each pointer event.
  if (release)
    for (int row = 0; row < 3; ++row) {
      if (!chooser->edit[row]) continue;
      uint16_t c[3];
      if (chooser->model == vcolorchsrHLS) {
        vcolorGetHLS(&chooser->current, &c[1], &c[0], &c[2]);  // rows: lightness, hue, saturation
      } else {
        componentsOf(&chooser->current, planeModelIsCMY(chooser), c);
      }
      char text[32];
      const int kind = chooser->model == vcolorchsrHLS && row == 1 ? _vcolorchsrROW_HUE : _vcolorchsrROW_PERCENT;
      _vcolorchsrFormatComponent(kind, c[row], text, sizeof text);
      vtextitemSetString(chooser->edit[row], text);
    }
  return 1;
}

int wheelDown(vdialogItem *item, vevent *event) { return wheelPointer(item, event, false); }
int wheelDrag(vdialogItem *item, vevent *event) { return wheelPointer(item, event, false); }
int wheelUp(vdialogItem *item, vevent *event) { return wheelPointer(item, event, true); }

void wheelSetRect(vdialogItem *item, const vrect *rect) {
  // Measured before the base class changes the rectangle, to tell a resize from a move. A move, or
  // a resize that keeps the smaller side, needs no new images.
  const int before = sideOf(item);
  vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_SET_RECT)(item, rect);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  // Also leaves when the item is not yet the chooser's wheel, as the functions below work on
  // chooser->wheel.
  if (!chooser || chooser->wheel != item || sideOf(item) == before) return;
  _vcolorchsrMakeImages(chooser);
  _vcolorchsrFillPlane(chooser);
  _vcolorchsrDrawWheelImage(chooser);
}

// A change of the item's colours redraws the wheel image in the models
// that show it.
void wheelNotify(vobject *object, const vname *attribute, vdict *notification) {
  vclassGetSlot(vdialogItemGetClass(), vobjectSLOT_NOTIFY)(object, attribute, notification);
  auto *item = reinterpret_cast<vdialogItem *>(object);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser || chooser->wheel != item) return;
  // The colours, and the state the image is drawn for (enabled or not).
  static const char *const kAttributes[] = {"Foreground", "ForegroundHilite", "Background", "BackgroundHilite",
                                            "State"};
  bool drawn = false;
  // Names are interned, so comparing the pointers is enough.
  for (const char *name : kAttributes) drawn = drawn || attribute == vnameInternLiteral(name);
  if (drawn && (chooser->model == vcolorchsrHLS || chooser->model == vcolorchsrGRAY)) {
    _vcolorchsrDrawWheelImage(chooser);
    vdialogItemInval(item, 0);
  }
}

}  // namespace

// ---- arithmetic ------------------------------------------------------------------------------------

uint16_t _vcolorchsrRingSaturation(int ring) { return static_cast<uint16_t>(65535.0 - ring * 16383.75); }

// Spokes are 20 degrees apart: spoke 1 is hue 3640 and spoke 17 is 61894.
uint16_t _vcolorchsrSpokeHue(int spoke) { return static_cast<uint16_t>(spoke * 20 / 360.0 * 65535.0); }

void _vcolorchsrPlaneEntry(const vcolor *current, int plane, int cmy, int entry, vcolor *out) {
  uint16_t c[3];
  componentsOf(current, cmy, c);
  int across, up;
  planeAxes(plane, &across, &up);
  // Dividing by 15, not 16, makes the last step reach 65535. Entry 37 is column 5 and row 2, so
  // the components are 21845 and 8738. _vcolorchsrFillPlane numbers its cells the same way.
  c[across] = static_cast<uint16_t>((entry % 16) * 65535 / 15);
  c[up] = static_cast<uint16_t>((entry / 16 % 16) * 65535 / 15);
  vcolorInit(out);
  if (cmy) {
    vcolorSetModel(out, &vcolorModelCMY);
    vcolorSetCMY(out, c[0], c[1], c[2]);
    // The components are given as CMY, but the entry leaves in the RGB model, as it does on the
    // other path.
    vcolorSetModel(out, &vcolorModelRGB);
  } else {
    vcolorSetRGB(out, c[0], c[1], c[2]);
  }
}

void _vcolorchsrGradientEntry(int model, int row, const vcolor *current, int reform, int entry, vcolor *out) {
  const bool lightnessRow = model == vcolorchsrHLS && row == 0;
  // The lightness row starts at 0, black, and stops one step short of white. The other rows start
  // one step up and end at exactly 65535.
  const int k = lightnessRow ? entry : entry + 1;
  const uint16_t v = static_cast<uint16_t>(static_cast<int64_t>(k) * 65535 / vcolorchsrGRADIENT_COLORS);
  vcolorInit(out);
  switch (model) {
    case vcolorchsrHLS: {
      uint16_t h = 0, l = 0, s = 0;
      // With `reform` the ramp shows what the slider would do to the current colour; without it
      // `current` is not read in this model.
      if (reform) vcolorGetHLS(current, &h, &l, &s);
      // Rows: lightness, hue, saturation; without reform the fixed
      // components show the row's whole range at full colour.
      if (row == 0) {
        if (!reform) h = 0, s = 0;
        l = v;
      } else if (row == 1) {
        if (!reform) l = 32767, s = 65535;
        h = v;
      } else {
        if (!reform) h = 0, l = 32767;
        s = v;
      }
      vcolorSetModel(out, &vcolorModelHLS);
      vcolorSetHLS(out, h, l, s);
      vcolorSetModel(out, &vcolorModelRGB);
      return;
    }
    case vcolorchsrGRAY:
      vcolorSetRGB(out, v, v, v);
      return;
    default: {
      const bool cmy = model == vcolorchsrCMY;
      uint16_t c[3] = {0, 0, 0};
      // Without `reform` the other two components stay 0, and the ramp shows the row's component
      // alone.
      if (reform) componentsOf(current, cmy, c);
      c[row] = v;
      if (cmy) {
        vcolorSetModel(out, &vcolorModelCMY);
        vcolorSetCMY(out, c[0], c[1], c[2]);
        vcolorSetModel(out, &vcolorModelRGB);
      } else {
        vcolorSetRGB(out, c[0], c[1], c[2]);
      }
      return;
    }
  }
}

int _vcolorchsrGradientColumnEntry(int column, int width) {
  if (width <= 0) return 0;
  // Spreads the columns over the entries by rounding: at width 100, column 0 gives 0.29, entry 0,
  // and column 99 gives 29. A narrow image skips entries; at width 10 the first column is already
  // entry 3.
  const int entry = static_cast<int>(std::lround((column + 1) * 29.0 / width));
  return std::clamp(entry, 0, vcolorchsrGRADIENT_COLORS - 1);
}

// ---- images -----------------------------------------------------------------------------------------

void _vcolorchsrWheelSquare(vdialogItem *wheel, vrect *out) {
  const vrect &r = wheel->rect;
  // The largest square that fits, centred: a 120 by 80 item gives a side of 80 and 20 pixels free
  // at the left. Drawing and pointer handling both go through here, so they agree on where the
  // picture is.
  const int side = std::max(0, std::min<int>(r.width, r.height));
  out->x = static_cast<int16_t>(r.x + (r.width - side) / 2);
  out->y = static_cast<int16_t>(r.y + (r.height - side) / 2);
  out->width = static_cast<int16_t>(side);
  out->height = static_cast<int16_t>(side);
}

void _vcolorchsrBuildWheelColors(vcolorchsr *chooser) {
  const uint16_t lightness = vcolorGetLightness(&chooser->current);
  for (int ring = 0; ring < kRings; ++ring)
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
      vcolor *c = &chooser->wheelColors[ring * kSpokes + spoke];
      // A colour without a spec has not been set up yet. Model, deltas and dither limit are set
      // that one time; later calls change just the components.
      if (!c->spec) {
        vcolorInitModel(c, &vcolorModelHLS);
        vcolorSetHLSDeltas(c, 511, 511, 511);
        vcolorSetMaxDotDither(c, 64);
      }
      // The lightness is the current colour's for the whole wheel, so this must run again when it
      // changes, followed by _vcolorchsrDrawWheelImage.
      vcolorSetHLS(c, _vcolorchsrSpokeHue(spoke), lightness, _vcolorchsrRingSaturation(ring));
    }
}

void _vcolorchsrMakeImages(vcolorchsr *chooser) {
  if (!chooser->wheel) return;
  const int side = sideOf(chooser->wheel);
  if (!chooser->wheelImage || chooser->wheelImage->pixmap.width != side) {
    destroyImage(chooser->wheelImage);
    chooser->wheelImage = nullptr;
    // The new image may get the old one's address, and _vcolorchsrDrawWheelImage would then take
    // its blank picture for one already drawn.
    chooser->wheelDrawn.image = nullptr;
    chooser->wheelImage = vwindowCreateCompatibleImage(side, side);
  }
  if (!chooser->planeImage) {
    chooser->planeImage = vimageCreate(side, side, vcolorchsrPLANE_COLORS);
  } else if (chooser->planeImage->pixmap.width != side) {
    // A resized plane needs its pixels written again, so callers follow this function with
    // _vcolorchsrFillPlane.
    vpixmapSetSize(&chooser->planeImage->pixmap, side, side, 0, 0);
  }
}

void _vcolorchsrFillPlane(vcolorchsr *chooser) {
  vimage *image = chooser->planeImage;
  if (!image) return;
  const int width = image->pixmap.width, height = image->pixmap.height;
  {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    // Closes the raster at the end of this block, also when a pixel write raises, and before the
    // palette is replaced below.
    vguard<vpixmapRaster, vpixmapCloseRaster> held(&raster);
    // Image row 0 is drawn at the bottom, where the pointer's offset
    // from the square's corner is 0.
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < width; ++j)
        raster.ops.setAt(&raster, j, i, static_cast<uint32_t>((i * 16 / height) * 16 + j * 16 / width));
  }
  const int cmy = planeModelIsCMY(chooser);
  // The pixels hold entry numbers, not colours; at 100 by 100, row 50 and column 25 hold 8 * 16 +
  // 4 = 132. The colours come from the palette set here.
  setPalette(image, vcolorchsrPLANE_COLORS, [&](int k, vcolor *out) {
    _vcolorchsrPlaneEntry(&chooser->current, chooser->plane, cmy, k, out);
  });
}

void _vcolorchsrDrawWheelImage(vcolorchsr *chooser) {
  vimage *image = chooser->wheelImage;
  vdialogItem *item = chooser->wheel;
  if (!image || !item) return;
  const int side = image->pixmap.width;
  vcolorShared *foreground = itemColour(item, vcolorSchemeFOREGROUND, vcolorGetBlack());
  vcolorShared *background = itemColour(item, vcolorSchemeBACKGROUND, vcolorGetWhite());
  const bool enabled = vdialogItemIsEnabled(item);
  // Nothing the picture is made of changed since it was last drawn: the
  // image already holds it. The wheel's colours differ only in their
  // lightness, the current colour's.
  auto &drawn = chooser->wheelDrawn;
  uint16_t lightness = 0, foregroundRGB[3], backgroundRGB[3];
  if (chooser->wheelColors[0].spec) lightness = vcolorGetLightness(&chooser->wheelColors[0]);
  vcolorGetRGB(&foreground->color, &foregroundRGB[0], &foregroundRGB[1], &foregroundRGB[2]);
  vcolorGetRGB(&background->color, &backgroundRGB[0], &backgroundRGB[1], &backgroundRGB[2]);
  // Lightness counts just for the enabled picture, as the disabled one uses no wheel colours. The
  // RGB values are compared besides the pointers, because a shared colour may change in place.
  if (drawn.image == image && drawn.side == side && drawn.enabled == int(enabled) &&
      (!enabled || (chooser->wheelColors[0].spec && drawn.lightness == lightness)) && drawn.foreground == foreground &&
      drawn.background == background && std::equal(foregroundRGB, foregroundRGB + 3, drawn.foregroundRGB) &&
      std::equal(backgroundRGB, backgroundRGB + 3, drawn.backgroundRGB))
    return;
  drawn.image = nullptr;  // drawn again below; unknown if that raises
  vdrawSaveBracket bracket;
  vdrawUseImageDevice(image, 0);
  vdrawCurrentOps->setColor(background);
  vdrawFillRect(0, 0, side, side);
  vdrawCurrentOps->setLineWidth(1);
  vrect ring = {kWheelInset, kWheelInset, static_cast<int16_t>(side - 2 * kWheelInset),
                static_cast<int16_t>(side - 2 * kWheelInset)};
  const vrect whole = ring;
  // An eighth of the side from each edge takes a quarter off the width per ring: side 166 gives
  // widths of 160, 120, 80 and 40.
  const int step = side / 8;
  if (enabled) {
    // From the outside in: each smaller disc covers the middle of the one before, and what stays
    // visible is a ring.
    for (int r = 0; r < kRings; ++r) {
      for (int i = 0; i < kSpokes; ++i) {
        vcolorShared *shared = vcolorIntern(&chooser->wheelColors[r * kSpokes + i]);
        vdrawCurrentOps->setColor(shared);
        // The wedge is centred on its spoke's hue angle: spoke 1, at 20 degrees, covers 10 to 30.
        // This matches the angles wheelPointer reads.
        vdrawFillPies(&ring, 1, 20 * i - 10, 20 * i + 10);
        vcolorRelease(shared);
      }
      vrectInset(&ring, step, step, &ring);
      // On a small image the insets use up the width before the fourth ring, and drawing stops
      // there.
      if (ring.width <= 0) break;
    }
  } else {
    vdrawCurrentOps->setColor(foreground);
    const double cx = whole.x + whole.width / 2.0, cy = whole.y + whole.height / 2.0, radius = whole.width / 2.0;
    vdrawCurrentPathOps->newPath();
    for (int k = 0; k < kSpokes; ++k) {
      // The lines lie at 10, 30, 50 degrees and so on, where two wedges meet in the enabled
      // picture.
      const double a = (10 + 20 * k) * M_PI / 180.0;
      vdrawCurrentPathOps->moveTo(static_cast<int>(cx), static_cast<int>(cy));
      vdrawCurrentPathOps->lineTo(static_cast<int>(std::lround(cx + radius * std::cos(a))),
                                  static_cast<int>(std::lround(cy + radius * std::sin(a))));
    }
    vdrawCurrentPathOps->stroke();
    for (int r = 0; r < kRings; ++r) {
      vdrawFrameArcs(&ring, 1, 0, 0);
      vrectInset(&ring, step, step, &ring);
      if (ring.width <= 0) break;
    }
  }
  vdrawCurrentOps->setColor(foreground);
  vdrawFrameArcs(&whole, 1, 0, 0);
  bracket.restore();
  // Recorded after the drawing is complete. If something above raised, `drawn.image` is still null
  // and the next call draws again.
  drawn = {image, side, int(enabled), lightness, foreground, background, {}, {}};
  std::copy(foregroundRGB, foregroundRGB + 3, drawn.foregroundRGB);
  std::copy(backgroundRGB, backgroundRGB + 3, drawn.backgroundRGB);
}

// Rebuilds the gradient of one row, or of all three when `row` is negative. Rows without a slider
// are passed over.
void _vcolorchsrBuildGradients(vcolorchsr *chooser, int row) {
  int w, h;
  arrowSize(&w, &h);
  for (int r = 0; r < 3; ++r) {
    if (row >= 0 && r != row) continue;
    vcontrol *slider = chooser->slider[r];
    if (!slider) continue;
    // The image leaves a margin of one arrow plus a pixel at all sides. With the 7 by 5 default, a
    // 200 by 24 slider gets a 184 by 12 image; one too small for a pixel has its old image
    // destroyed.
    const int width = slider->item.rect.width - 2 * (w + 1), height = slider->item.rect.height - 2 * (h + 1);
    if (width < 1 || height < 1) {
      destroyImage(chooser->gradient[r]);
      continue;
    }
    vimage *&image = chooser->gradient[r];
    if (image && (image->pixmap.width != width || image->pixmap.height != height)) destroyImage(image);
    if (!image) {
      // The column pattern depends on the size alone, so it is written when the image is made. A
      // change of colour replaces just the palette below, which keeps dragging cheap.
      image = vimageCreate(width, height, vcolorchsrGRADIENT_COLORS);
      vpixmapRaster raster;
      vpixmapOpenRaster(&raster, &image->pixmap);
      vguard<vpixmapRaster, vpixmapCloseRaster> held(&raster);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          raster.ops.setAt(&raster, x, y, static_cast<uint32_t>(_vcolorchsrGradientColumnEntry(x, width)));
    }
    setPalette(image, vcolorchsrGRADIENT_COLORS, [&](int k, vcolor *out) {
      _vcolorchsrGradientEntry(chooser->model, r, &chooser->current, chooser->reformImages, k, out);
    });
    vdialogItemInval(&slider->item, vdialogItemINVAL_COLOR);
  }
}

void _vcolorchsrRedrawWheel(vcolorchsr *chooser) {
  if (chooser->wheel) vdialogItemInval(chooser->wheel, vdialogItemINVAL_COLOR);
}

void _vcolorchsrMakeWheelClass(vcolorchsrModule *module) {
  // The wheel adds no fields, so its instances have the plain item's size; its state lives in the
  // chooser. Drag has its own slot beside button down and up, and all three end in wheelPointer.
  vclassBuildOnce(&module->wheelClass, vdialogItemGetClass, vdialogItemRECORD_SIZE, sizeof(vdialogItem),
                  "vcolorchsrWheel", vclassSlot(vobjectSLOT_NOTIFY, wheelNotify),
                  vclassSlot(vdialogItemSLOT_DRAW, wheelDraw), vclassSlot(vdialogItemSLOT_BUTTON_DOWN, wheelDown),
                  vclassSlot(vdialogItemSLOT_BUTTON_UP, wheelUp), vclassSlot(vdialogItemSLOT_DRAG, wheelDrag),
                  vclassSlot(vdialogItemSLOT_SET_RECT, wheelSetRect));
}
