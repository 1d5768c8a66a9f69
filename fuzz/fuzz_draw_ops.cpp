// Runs sequences of drawing-engine operations read from the input: saves and
// restores, every kind of matrix, attributes, path construction with
// extreme and NaN coordinates, rectangle paints and clips, fills, strokes
// and clips of paths (through masks drawn on image targets), flattening,
// shapes, saved paths painted, text and images (mask paths among them),
// iteration, queries and switches between the null driver, recording
// targets, image targets and a driver with a large private data area.
// Image targets (masks among them) are drawn by the native drawing driver
// for inputs of odd length, into real pixels through the platform, and by
// the recording image driver for the others.
//
// Checks, after every operation:
// - it raised nothing but "Arg" (and below), "No Current Point", "Limit" and
//   "Unimplemented" (operations and path kinds the engine does not offer),
//   and "Null" where the platform has no room for a mask;
// - the current state is referenced, bound to its device, and the current
//   driver, operator table and path table are those of its device, matrix
//   kind and current point; every saved state is referenced and bound;
// - the current path's records fit its room, and element paths hold whole
//   elements;
// - no recording target was closed more often than opened.
// After every input the engine goes back to the null device with nothing
// saved: every recording target is then closed as often as it was opened,
// and no platform object is left.
// fuzz-links: nembra_window
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "fuzz/byte_reader.h"
#include "fuzz/draw_fuzz.h"
#include "platform/tests/support/build_paths.h"
#include "platform/gdi/gdi_testing.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_int.h"
#include "window/draw/vdraw_testing.h"
#include "window/driver/vdrawmsw.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/recording_driver.h"
#include "window/gdi/vfontmsw.h"

namespace {

using drawtest::RecordTarget;
using drawtest::Recorder;

// The native drawing driver refuses masks the platform cannot hold (the
// mask path of an image or text scaled to 32767 x 32767 units; clips
// cover only the target) with "No Windows resources".
fuzzdraw::Fixture fixture{"engine",
                          {&vexArgClass, &vdrawNoCurrentPointClass, &vexModuleLimitClass,
                           &vexModuleUnimplementedClass, &vexReturnNullClass}};

void check(bool condition, const char *what) { fixture.check(condition, what); }

// Made once and kept for the process: globals here have no destructors to run.
Recorder &recorder = *new Recorder;
RecordTarget targets[] = {
    {"A", &recorder, {0, 0, 100, 100}, drawtest::flippedMatrix(100)},
    {"B", &recorder, {0, 0, 640, 480}, drawtest::flippedMatrix(480)},
    // A device whose axes are exchanged: its default matrix rotates.
    {"C", &recorder, {0, 0, 30, 30}, {vmatrixFixedROTATE | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y, 0,
                                      vfixedONE, vfixedONE, 0, 0, 0}},
    // Points to pixels at 96 per inch, for drivers without the resolution flag.
    {"D", &recorder, {0, 0, 200, 100}, {0x3A, 87381, 0, 0, -87381, 0, 100 << 16}},
};
vdrawDriver pointsDriver = drawtest::recordingDriver;
vdrawDriver largeDriver = drawtest::recordingDriver;
vdrawOps ownOps = vdrawDefaultOps;
vdrawPathOps ownPathOps;
vimage *images[2];

constexpr int kSaved = 4;
vdrawSavedPath *saved[kSaved];

double readDouble(ByteReader &in) {
  static const double special[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   10.0,
                                   100.0,
                                   -100.0,
                                   32767.99999,
                                   -32768.5,
                                   65536.0,
                                   1e-300,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   90.0,
                                   360.0,
                                   -720.0};
  constexpr int kSpecial = sizeof special / sizeof special[0];
  uint8_t b = in.byte();
  if (b < kSpecial) return special[b];
  if (b < 200) return (b - 100) * 0.75;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | in.byte();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

int readInt(ByteReader &in) {
  uint8_t b = in.byte();
  if (b < 0xF0) return static_cast<int8_t>(b);
  static const int special[] = {INT16_MIN, INT16_MAX, INT32_MIN, INT32_MAX, 0x400, 0x800, 0xC00, 0x100,
                                0x200,     0x300,     0x40,      0x80,      0xC0,  0x20,  17,    18};
  return special[b - 0xF0];
}

vmatrix readMatrix(ByteReader &in) {
  static const vmatrix kinds[] = {
      {1, 0, 0, 1, 0, 0},   {1, 0, 0, 1, 12, -7},    {1, 0, 0, -1, 3, 100}, {-2, 0, 0, 3, 5, 5},
      {0, 1, -1, 0, 4, 4},  {0.5f, 0.25f, -1, 2, 0, 0}, {0, 0, 0, 0, 0, 0},  {1e30f, 0, 0, 1e-30f, 0, 0},
  };
  uint8_t b = in.byte();
  if (b < 8) return kinds[b];
  vmatrix m;
  m.a = (float)readDouble(in), m.b = (float)readDouble(in), m.c = (float)readDouble(in);
  m.d = (float)readDouble(in), m.tx = (float)readDouble(in), m.ty = (float)readDouble(in);
  return m;
}

// Mostly the two fill rules, sometimes one that is neither.
int readRule(ByteReader &in) {
  uint8_t b = in.byte();
  if (b < 120) return vdrawFILL_WINDING;
  return b < 240 ? (int)vdrawFILL_EVEN_ODD : (int)b;
}

int readRects(ByteReader &in, vrect *rects) {
  int count = in.byte() % 4;
  for (int i = 0; i < count; ++i)
    rects[i] = vrect{(int16_t)readInt(in), (int16_t)readInt(in), (int16_t)readInt(in), (int16_t)readInt(in)};
  return count;
}

int readFloatRects(ByteReader &in, vrectFloat *rects) {
  int count = in.byte() % 4;
  for (int i = 0; i < count; ++i)
    rects[i] = vrectFloat{(float)readDouble(in), (float)readDouble(in), (float)readDouble(in), (float)readDouble(in)};
  return count;
}

bool onDevice(const vdrawGState *s) {
  const vdrawDevice *d = s->device;
  for (int32_t i = 0; i < d->stateCount; ++i)
    if (d->states[i] == s) return true;
  return false;
}

void checkPath(const vdrawPath *p) {
  int kind = vdrawPathKind(p);
  check(kind != 3, "a path of the invalid kind");
  check(p->count > 0, "a path without references");
  if (kind == vdrawPathRECTS) {
    check(p->used >= 0 && p->used <= p->capacity, "a rectangle list beyond its room");
    return;
  }
  if (kind != vdrawPathELEMENTS) return;
  check(p->used >= 0 && p->used <= p->capacity, "a path beyond its room");
  check(p->used == 0 || (p->flags & vdrawPathCURRENT_POINT), "records without a current point");
  const vdrawPathRecord *r = vdrawPathRecords(p);
  for (int32_t i = 0; i < p->used;) {
    int n = r[i].type == vdrawElementCURVE_TO ? 3 : r[i].type >= vdrawElementARC ? 4 : 1;
    check(r[i].type >= 0 && r[i].type <= vdrawElementARC_TO, "an unknown record");
    check(i + n <= p->used, "a cut element");
    for (int k = 0; k < n; ++k) check(r[i + k].type == r[i].type, "a mixed element");
    i += n;
  }
}

void checkEngine() {
  const vdrawGState *s = vdrawCurrentState;
  check(s && s->count >= 1, "no referenced current state");
  check(onDevice(s), "the current state is not on its device");
  check(vdrawCurrentDriver == s->device->driver && vdrawCurrentOps == s->device->ops, "stale current tables");
  check(_vdrawEngine.driverData == s->device->data, "stale driver data");
  int table = _vdrawMatrixKind(s->attributes->fixed.flags);
  if (!(s->path->flags & vdrawPathCURRENT_POINT)) table += vdrawMATRIX_KINDS;
  check(_vdrawEngine.defaultPathOps == &_vdrawDefaultPathOps[table], "the wrong default path table");
  check(vdrawCurrentPathOps == (s->device->pathOps ? s->device->pathOps : _vdrawEngine.defaultPathOps),
        "the wrong current path table");
  check(s->attributes->count >= 1 && s->dash->count >= 1, "records without references");
  checkPath(s->path);
  checkPath(s->clip);
  checkPath(_vdrawEngine.deviceClip);
  for (int32_t i = 0; i < _vdrawEngine.depth; ++i) {
    const vdrawGState *saved = _vdrawEngine.stack[i];
    check(saved->count >= 1 && onDevice(saved), "a saved state unreferenced or off its device");
  }
}

// Opens minus closes per recording target, from the log.
void checkTargets(bool allClosed) {
  static std::map<std::string, int> &open = *new std::map<std::string, int>;
  for (const std::string &line : recorder.take()) {
    std::string name = line.substr(0, line.find(' '));
    if (line.find(" openTarget") != std::string::npos) open[name]++;
    if (line.find(" closeTarget") != std::string::npos) check(--open[name] >= 0, "a target closed twice");
  }
  if (!allClosed) return;
  for (const auto &entry : open) check(entry.second == 0, "a target left open");
}

void useTarget(ByteReader &in) {
  uint8_t b = in.byte();
  static const int flags[] = {0, vdrawTargetDEVICE_CLIP, vdrawTargetREPORT_DEVICE_CLIP, 4};
  RecordTarget &t = targets[b % 4];
  int f = flags[b >> 2 & 3];
  switch (b >> 4 & 7) {
    case 0: vdrawUseNullDevice(); break;
    case 1: vdrawSetDevice(f, &t, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver); break;
    case 2: vdrawSetDevice(f, &t, nullptr, &vdrawDefaultOps, &pointsDriver); break;
    case 3: vdrawSetDevice(f, &t, nullptr, &ownOps, &largeDriver); break;
    case 4: vdrawSetDevice(f, &t, &ownPathOps, &vdrawDefaultOps, &drawtest::recordingDriver); break;
    case 5: vdrawUseImageDevice(images[b & 1], f); break;
    default:
      // The current driver on another device: a record target for the
      // record drivers; the native driver draws only into images, so into
      // its current one.
      vdrawSetDevice(vdrawCurrentDriver == &vdrawMSWDriver ? f | vdrawTargetIMAGE : f,
                     vdrawCurrentDriver == &vdrawMSWDriver ? vdrawCurrentState->device->target : &t,
                     vdrawCurrentPathOps, vdrawCurrentOps, vdrawCurrentDriver);
      break;
  }
}

void operation(ByteReader &in) {
  const vdrawOps *o = vdrawCurrentOps;
  const vdrawPathOps *p = vdrawCurrentPathOps;
  vrect rects[3];
  vrectFloat floats[3];
  const vrect *outRects;
  const vrectFloat *outFloats;
  int count;
  switch (in.byte() % 61) {
    case 0: o->gSave(); break;
    case 1: o->gRestore(); break;
    case 2: o->gRestoreAll(); break;
    case 3: o->initGraphics(); break;
    case 4: o->initMatrix(); break;
    case 5: o->initClip(); break;
    case 6: o->initDeviceClip(); break;
    case 7: { vmatrix m = readMatrix(in); o->concat(&m); break; }
    case 8: { vmatrix m = readMatrix(in); o->setMatrix(&m); break; }
    case 9: o->rotate(readDouble(in)); break;
    case 10: { double x = readDouble(in); o->scale(x, readDouble(in)); break; }
    case 11: { double x = readDouble(in); o->translate(x, readDouble(in)); break; }
    case 12: o->scaleToDevice(); break;
    case 13: o->setColor(fixture.colours[in.byte() % 3]); break;
    case 14: vdrawSetBackground(fixture.colours[in.byte() % 3]); break;
    case 15: o->setArcMode(readInt(in)); break;
    case 16: {
      int n = in.byte() % 5 - 1;
      float lengths[3];
      for (float &l : lengths) l = (float)readDouble(in);
      const float *pattern = in.byte() % 4 ? lengths : nullptr;
      o->setDash(n, pattern, readDouble(in));
      break;
    }
    case 17: o->setFlat(readDouble(in)); break;
    case 18: o->setTransferMode(readInt(in)); break;
    case 19: o->setLineCap(readInt(in)); break;
    case 20: o->setLineJoin(readInt(in)); break;
    case 21: o->setLineWidth(readDouble(in)); break;
    case 22: o->setMiterLimit(readDouble(in)); break;
    case 23: o->setStrokeAdjust(readInt(in)); break;
    case 24: { int x = readInt(in); vdrawSetPatternOrigin(x, readInt(in)); break; }
    case 25: { int x = readInt(in); p->moveTo(x, readInt(in)); break; }
    case 26: { double x = readDouble(in); p->moveToFloat(x, readDouble(in)); break; }
    case 27: { int x = readInt(in); p->lineTo(x, readInt(in)); break; }
    case 28: { double x = readDouble(in); p->lineToFloat(x, readDouble(in)); break; }
    case 29: { int x = readInt(in); p->rLineTo(x, readInt(in)); break; }
    case 30: { double x = readDouble(in); p->rMoveToFloat(x, readDouble(in)); break; }
    case 31: {
      double v[6];
      for (double &x : v) x = readDouble(in);
      switch (in.byte() % 3) {
        case 0: p->curveTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case 1: p->rCurveTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
        default: p->rrCurveTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
      }
      break;
    }
    case 32: {
      double v[5];
      for (double &x : v) x = readDouble(in);
      p->arc(v[0], v[1], v[2], v[3], v[4], static_cast<int8_t>(in.byte()));
      break;
    }
    case 33: {
      double v[5], t[4];
      for (double &x : v) x = readDouble(in);
      p->arcTo(v[0], v[1], v[2], v[3], v[4], in.byte() & 1 ? t : nullptr, t + 1, t + 2, t + 3);
      break;
    }
    case 34: p->closePath(); break;
    case 35: p->newPath(); break;
    case 36: { count = readRects(in, rects); (in.byte() & 1 ? p->rectFill : p->rectStroke)(rects, count); break; }
    case 37: { count = readFloatRects(in, floats); (in.byte() & 1 ? p->rectFillFloat : p->rectStrokeFloat)(floats, count); break; }
    case 38: { count = readRects(in, rects); (in.byte() & 1 ? p->rectClip : p->rectDeviceClip)(rects, count); break; }
    case 39: { count = readFloatRects(in, floats); (in.byte() & 1 ? p->rectClipFloat : p->rectDeviceClipFloat)(floats, count); break; }
    case 40:
      switch (in.byte() % 3) {
        case 0: o->getClipRects(&outRects, &count); break;
        case 1: o->getPathRects(&outRects, &count); break;
        default: o->getDeviceClipRects(&outRects, &count); break;
      }
      check(count >= 1, "a query without rectangles");
      break;
    case 41:
      switch (in.byte() % 3) {
        case 0: o->getClipRectsFloat(&outFloats, &count); break;
        case 1: o->getPathRectsFloat(&outFloats, &count); break;
        default: o->getDeviceClipRectsFloat(&outFloats, &count); break;
      }
      check(count >= 1, "a query without rectangles");
      break;
    case 42: (in.byte() & 1 ? o->clipPath : o->deviceClipPath)(); break;
    case 43: {
      vdrawSavedPath *&slot = saved[in.byte() % kSaved];
      if (slot) o->freeSavedPath(slot);
      slot = nullptr;
      slot = o->savePath();
      break;
    }
    case 44: {
      // Appending a path to itself doubles it: the paths stay small enough
      // for many runs a second.
      vdrawSavedPath *slot = saved[in.byte() % kSaved];
      if (slot && slot->path->used <= 4096 && vdrawCurrentState->path->used <= 4096) o->appendSavedPath(slot);
      break;
    }
    case 45: {
      vdrawSavedPath *slot = saved[in.byte() % kSaved];
      if (slot) _vdrawReleasePath(_vdrawRealizeSavedPath(slot));
      break;
    }
    case 46: {
      vdrawPathIterator it;
      o->pathIterBegin(&it);
      // The iterator holds its path, also when a step raises.
      vguard<vdrawPathIterator, _vdrawPathIterEnd> end(&it);
      int steps = 0;
      // Every record gives one element at most; an arc gives up to four pieces.
      while (o->pathIterNext(&it)) check(++steps <= 4 * it.end, "an iteration without end");
      break;
    }
    case 47: { int x, y; vdrawGetCurrentPoint(&x, &y); break; }
    case 48: useTarget(in); break;
    case 49: o->setFont(vdrawCurrentState ? vdrawCurrentState->attributes->font : nullptr); break;
    case 50: { double x = readDouble(in); p->rLineToFloat(x, readDouble(in)); break; }
    case 51: { int x = readInt(in); p->rMoveTo(x, readInt(in)); break; }
    case 52: p->fill(readRule(in)); break;
    case 53: p->stroke(); break;
    case 54: { int rule = readRule(in); (in.byte() & 1 ? p->clip : p->deviceClip)(rule); break; }
    case 55: o->flattenPath(); break;
    case 56: {
      vdrawSavedPath *slot = saved[in.byte() % kSaved];
      if (!slot) break;
      if (in.byte() & 1)
        o->fillSavedPath(slot, readRule(in));
      else
        o->strokeSavedPath(slot);
      break;
    }
    case 57: {
      count = readRects(in, rects);
      int which = in.byte();
      int angle1 = readInt(in), angle2 = readInt(in);
      // The shape slots of the current table, or the public entries.
      switch (which % 6) {
        case 0: p->fillChords(rects, count, angle1, angle2); break;
        case 1: p->fillPies(rects, count, angle1, angle2); break;
        case 2: p->strokeArcs(rects, count, angle1, angle2); break;
        case 3: vdrawFillChords(rects, count, angle1, angle2); break;
        case 4: vdrawFillPies(rects, count, angle1, angle2); break;
        default: vdrawStrokeArcs(rects, count, angle1, angle2); break;
      }
      break;
    }
    case 59: {
      // Up to 8 characters of any code at the current point.
      // Held in a string: GCC 12 takes the vectorised fill of an 8-byte
      // array for an overflow.
      std::string characters;
      int n = in.byte() % 9;
      for (int i = 0; i < n; ++i) characters.push_back((char)in.byte());
      const char *text = characters.data();
      switch (in.byte() % 5) {
        case 0: p->show(text, n); break;
        case 1: {
          double cx = readDouble(in), cy = readDouble(in), ax = readDouble(in), ay = readDouble(in);
          p->widthShow(cx, cy, (signed char)in.byte(), ax, ay, text, n);
          break;
        }
        case 2: {
          float advances[16];
          for (int i = 0; i < 2 * n; ++i) advances[i] = (float)readDouble(in);
          p->advanceShow(text, n, advances, in.byte() % 5);  // 4 is refused
          break;
        }
        case 3: p->charPath(text, n); break;
        default: vdrawShowScribe(vscribeSized(text, (size_t)n)); break;
      }
      break;
    }
    case 60: {
      vimage *image = images[in.byte() & 1];  // 1 bit or 8 bits
      vmatrix m = readMatrix(in);
      switch (in.byte() % 6) {
        case 0: p->image(image, &m); break;
        case 1: p->imageMask(image, &m); break;
        case 2: p->imageAtPoint(image); break;
        case 3: p->imageMaskAtPoint(image); break;
        case 4: p->maskPath(image, &m); break;
        default: p->maskPathAtPoint(image); break;
      }
      break;
    }
    default: {
      count = readRects(in, rects);
      int which = in.byte(), radius = readInt(in);
      switch (which % 3) {
        case 0: p->fillRoundRects(rects, count, radius); break;
        case 1: p->strokeRoundRects(rects, count, radius); break;
        default: vdrawStrokeRoundRects(rects, count, radius); break;
      }
      break;
    }
  }
}

// What an input may have changed beyond what the fixture resets.
void resetMore() {
  _vdrawInitDeviceClip();
  _vdrawSetArcMode(vdrawARC_MODE_1);
  vdrawUseNullDevice();
  for (vimage *image : images) fuzzdraw::dropNativeBitmaps(image);
  fuzzdraw::dropKeptObjects();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);  // number formats for font sizes
  _vfontMSWStartup();  // the platform's families, which the native driver draws text in
  pointsDriver.flags = 0;
  largeDriver.dataSize = 200;
  ownOps.gRestore = [] { _vdrawGRestore(); };
  ownPathOps = _vdrawDefaultPathOps[3];
  drawtest::imageRecorder = &recorder;
  vdrawRegisterImageDriver(&drawtest::recordingImageDriver, vdrawTargetIMAGE);
  images[0] = vimageCreate(30, 20, 2);
  images[1] = vimageCreate(16, 16, 256);
  // The objects every native target shares (the colour layer's) made before they are counted.
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  vdrawUseImageDevice(images[0], 0);
  vdrawRegisterImageDriver(&drawtest::recordingImageDriver, vdrawTargetIMAGE);
  fixture.start(0, resetMore);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  if (size % 2) vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  else vdrawRegisterImageDriver(&drawtest::recordingImageDriver, vdrawTargetIMAGE);
  for (int step = 0; step < 200 && in.more(); ++step) {
    fixture.guarded([&] { operation(in); });
    checkEngine();
    checkTargets(false);
    int width, height;
    vdrawTestMaskExtent(&width, &height);
    check(width <= 640 && height <= 480, "a mask larger than the largest device");
  }
  fixture.guarded([] {
    for (vdrawSavedPath *&slot : saved) {
      if (slot) vdrawDefaultOps.freeSavedPath(slot);
      slot = nullptr;
    }
  });
  fixture.finish(resetMore);
  checkEngine();
  check(_vdrawEngine.depth == 0, "states left saved");
  checkTargets(true);
  return 0;
}
