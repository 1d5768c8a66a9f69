// Images in the native driver: an image placed by a matrix from device
// space to image space, copied with BitBlt, StretchBlt or PlgBlt by how
// the matrix turns it, and 1-bit images painted as masks in the drawing
// colour.
#include <algorithm>
#include <cmath>

#include "window/driver/vdrawmsw_int.h"

namespace vdrawmsw {
namespace {

long roundHalfUp(double v) { return long(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)); }

// Where an image lands on the device. Device coordinates here are pixel
// corners (pixel x spans x to x + 1); the matrix maps them to image space,
// whose origin is the image's bottom-left corner, y up. A device pixel
// shows the image pixel under its centre.
struct Placement {
  enum Road { NONE, PLAIN, AXES, TURNED } road = NONE;
  vrect box{0, 0, 0, 0};     // the device pixels to draw, within the clip rectangle
  vrect source{0, 0, 0, 0};  // PLAIN: the part of the image they show, rows from the top
  long left = 0, top = 0, right = 0, bottom = 0;  // AXES: the image's device rectangle
  bool flipX = false, flipY = false;              // AXES: mirrored
  POINT corners[3]{};  // TURNED: the image's top-left, top-right and bottom-left corners (device)
};

Placement place(const vimage *image, const vmatrixFixed *m, const vrect &clip) {
  Placement p;
  int iw = image->pixmap.width, ih = image->pixmap.height;
  bool turned = m->b != 0 || m->c != 0;
  if (!turned && m->a == vfixedONE && m->d == -vfixedONE) {
    // A translation with y flipped: device pixel (x, y) shows image column
    // x + tx and the image row ty - y - 1 from the bottom.
    long tx = roundFixed(m->tx), ty = roundFixed(m->ty);
    long x = -tx, y = ty - ih;
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return p;  // beyond the device's coordinates
    vrect whole{int16_t(x), int16_t(y), int16_t(iw), int16_t(ih)};
    p.box = intersect(whole, clip);
    if (isEmpty(p.box)) return p;
    p.source = vrect{int16_t(p.box.x - x), int16_t(p.box.y - y), p.box.width, p.box.height};
    p.road = Placement::PLAIN;
    return p;
  }
  // Taken back: image space to device space.
  const Affine toImage = {vfixedToDouble(m->a),  vfixedToDouble(m->b),  vfixedToDouble(m->c),
                          vfixedToDouble(m->d),  vfixedToDouble(m->tx), vfixedToDouble(m->ty)};
  double det = toImage.determinant();
  if (det == 0 || !std::isfinite(det)) return p;
  double xs[4], ys[4];
  toImage.unmap(0, ih, &xs[0], &ys[0]);   // top-left
  toImage.unmap(iw, ih, &xs[1], &ys[1]);  // top-right
  toImage.unmap(0, 0, &xs[2], &ys[2]);    // bottom-left
  toImage.unmap(iw, 0, &xs[3], &ys[3]);   // bottom-right
  long left = roundHalfUp(*std::min_element(xs, xs + 4)), right = roundHalfUp(*std::max_element(xs, xs + 4));
  long top = roundHalfUp(*std::min_element(ys, ys + 4)), bottom = roundHalfUp(*std::max_element(ys, ys + 4));
  if (right <= left || bottom <= top) return p;
  p.box = intersect(deviceBox(double(left), double(top), double(right), double(bottom)), clip);
  if (isEmpty(p.box)) return p;
  if (!turned) {
    p.road = Placement::AXES;
    p.left = left, p.top = top, p.right = right, p.bottom = bottom;
    p.flipX = toImage.a < 0;
    p.flipY = toImage.d > 0;
    return p;
  }
  p.road = Placement::TURNED;
  for (int i = 0; i < 3; ++i) p.corners[i] = POINT{LONG(roundHalfUp(xs[i])), LONG(roundHalfUp(ys[i]))};
  return p;
}

// The whole image stretched (mirrored by the flags) with the operation,
// or turned (copied), into a DC whose device pixel (0, 0) is the target's
// (x0, y0). The image is read into a scratch of the DC's kind.
void placeInto(vimage *image, const Placement &p, HDC dc, int x0, int y0, bool mono, uint8_t rop) {
  Scratch whole(image->pixmap.width, image->pixmap.height, mono);
  imageIntoScratch(image, vrect{0, 0, image->pixmap.width, image->pixmap.height}, whole);
  if (p.road == Placement::TURNED) {
    POINT corners[3];
    for (int i = 0; i < 3; ++i) corners[i] = POINT{p.corners[i].x - x0, p.corners[i].y - y0};
    PlgBlt(dc, corners, whole.dc(), 0, 0, whole.width(), whole.height(), nullptr, 0, 0);
    return;
  }
  long width = p.right - p.left, height = p.bottom - p.top;
  StretchBlt(dc, int((p.flipX ? p.right : p.left) - x0), int((p.flipY ? p.bottom : p.top) - y0),
             int(p.flipX ? -width : width), int(p.flipY ? -height : height), whole.dc(), 0, 0, whole.width(),
             whole.height(), ropCode(rop));
}

}  // namespace

void drawImage(void *data, vimage *image, const vmatrixFixed *matrix) {
  Data *d = dataOf(data);
  uint8_t rop = sourceRop(d->mode);
  if (!image || rop == 0xAA) return;
  Drawing drawing(d);
  Placement p = place(image, matrix, d->clipRect);
  if (p.road == Placement::NONE) return;
  // Without a clip mask, stretched images and turned copies go straight
  // onto the target (the clip region limits them).
  if (!clipMasked(d) && (p.road == Placement::AXES || (p.road == Placement::TURNED && rop == 0xCC))) {
    WhiteBackground white(d->dc.get());
    placeInto(image, p, d->dc.get(), 0, 0, false, rop);
    return;
  }
  Scratch placed(p.box.width, p.box.height, false);
  if (p.road == Placement::PLAIN) imageIntoScratch(image, p.source, placed);
  else placeInto(image, p, placed.dc(), p.box.x, p.box.y, false, 0xCC);
  if (p.road != Placement::TURNED) {
    blitThroughClip(d, placed, nullptr, p.box, rop);
    return;
  }
  // Turned: which pixels of the box the image covers.
  Scratch all(image->pixmap.width, image->pixmap.height, true);
  PatBlt(all.dc(), 0, 0, all.width(), all.height(), WHITENESS);
  Scratch coverage(p.box.width, p.box.height, true);
  POINT corners[3];
  for (int i = 0; i < 3; ++i) corners[i] = POINT{p.corners[i].x - p.box.x, p.corners[i].y - p.box.y};
  PlgBlt(coverage.dc(), corners, all.dc(), 0, 0, all.width(), all.height(), nullptr, 0, 0);
  blitThroughClip(d, placed, &coverage, p.box, rop);
}

void drawMaskedImage(void *data, vimage *mask, const vmatrixFixed *matrix) {
  Data *d = dataOf(data);
  if (!mask || d->rop2 == R2_NOP) return;
  Drawing drawing(d);
  Placement p = place(mask, matrix, d->clipRect);
  if (p.road == Placement::NONE) return;
  Scratch placed(p.box.width, p.box.height, true);
  if (p.road == Placement::PLAIN) imageIntoScratch(mask, p.source, placed);
  else placeInto(mask, p, placed.dc(), p.box.x, p.box.y, true, 0xCC);
  paintThroughMask(d, placed, p.box);
}

}  // namespace vdrawmsw
