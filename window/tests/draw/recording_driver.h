// A driver for tests and fuzzing that draws nothing and writes every call
// it receives, with its arguments, as a line of text. The engine starts
// with the test font (window/tests/support/test_font.h: testfont::install).
//
// A target of the recording driver is a RecordTarget: its name starts every
// line it logs ("A fillRects (0,95,10,5)"), and it answers its bounds and
// device matrix. Calls go to the target's Recorder. The driver's private
// data holds the target.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"

namespace drawtest {

struct Recorder {
  std::vector<std::string> calls;
  bool enabled = true;
  void log(std::string line) {
    if (enabled) calls.push_back(std::move(line));
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

struct RecordTarget {
  const char *name;
  Recorder *recorder;
  vrect bounds;
  vmatrixFixed matrix;
  bool failOpen = false;  // openTarget raises Arg
};

// A device matrix flipping y with the origin at the top of a height.
inline vmatrixFixed flippedMatrix(int height) {
  return vmatrixFixed{vmatrixFixedFLIP_Y | vmatrixFixedTY, vfixedONE, 0, 0, -vfixedONE, 0, vfixedFromInt(height)};
}

inline std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}
inline std::string fixedText(vfixed v) { return number(v / 65536.0); }
inline std::string rectText(const vrect &r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + ")";
}
inline std::string rectsText(const vrect *rects, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + rectText(rects[i]);
  return text;
}
inline std::string matrixText(const vmatrixFixed *m) {
  return "[" + fixedText(m->a) + " " + fixedText(m->b) + " " + fixedText(m->c) + " " + fixedText(m->d) + " " +
         fixedText(m->tx) + " " + fixedText(m->ty) + "]";
}
inline std::string hex(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFF);
  return text;
}

inline RecordTarget *targetOf(void *data) { return *static_cast<RecordTarget **>(data); }
inline void record(void *data, const std::string &call) {
  RecordTarget *t = targetOf(data);
  t->recorder->log(std::string(t->name) + " " + call);
}

inline void openTarget(void *data, void *target, int flags);
inline void closeTarget(void *data);

inline void points(void *data, const char *what, const vdrawPoint *p, int count) {
  std::string text = what;
  for (int i = 0; i < count; ++i) text += " (" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + ")";
  record(data, text);
}
inline void arcs(void *data, const char *what, const vrect *r, int count, vfixed start, vfixed sweep) {
  record(data, std::string(what) + " " + rectsText(r, count) + " " + fixedText(start) + " " + fixedText(sweep));
}
inline void roundRects(void *data, const char *what, const vrect *r, int count, int rx, int ry) {
  record(data, std::string(what) + " " + rectsText(r, count) + " " + std::to_string(rx) + " " + std::to_string(ry));
}

inline const vdrawDriver recordingDriver = {
    vdrawDriverRESOLUTION | vdrawDriverSTROKE_ADJUST,
    vfixedONE,
    sizeof(RecordTarget *),
    openTarget,
    closeTarget,
    [](void *data) { record(data, "activate"); },
    [](void *data) { record(data, "deactivate"); },
    [](void *data) -> const vmatrixFixed * {
      record(data, "getDeviceMatrix");
      return &targetOf(data)->matrix;
    },
    [](void *data) -> const vrect * {
      record(data, "getDeviceBounds");
      return &targetOf(data)->bounds;
    },
    [](void *data) { record(data, "updateBounds"); },
    [](void *data, int changed) { record(data, "syncState " + hex(changed)); },
    [](void *data, vimage *, int x, int y) {
      record(data, "setClipMask " + std::to_string(x) + " " + std::to_string(y));
    },
    [](void *data, const vdrawPoint *p, int count) { points(data, "fillPolygons", p, count); },
    [](void *data, const vdrawPoint *p, int count) { points(data, "strokePolylines", p, count); },
    [](void *data, const vrect *r, int count) { record(data, "setClipRects " + rectsText(r, count)); },
    [](void *data, const vrect *r, int count) { record(data, "fillRects " + rectsText(r, count)); },
    [](void *data, const vrect *r, int count) { record(data, "strokeRects " + rectsText(r, count)); },
    [](void *data, const vrect *r, int count, vfixed start, vfixed sweep) {
      arcs(data, "fillChordsDevice", r, count, start, sweep);
    },
    [](void *data, const vrect *r, int count, vfixed start, vfixed sweep) {
      arcs(data, "fillPiesDevice", r, count, start, sweep);
    },
    [](void *data, const vrect *r, int count, vfixed start, vfixed sweep) {
      arcs(data, "strokeArcsDevice", r, count, start, sweep);
    },
    [](void *data, const vrect *r, int count, int rx, int ry) {
      roundRects(data, "fillRoundRectsDevice", r, count, rx, ry);
    },
    [](void *data, const vrect *r, int count, int rx, int ry) {
      roundRects(data, "strokeRoundRectsDevice", r, count, rx, ry);
    },
    [](void *data, const char *characters, int count, const vmatrixFixed *m) {
      record(data, "showText \"" + std::string(characters, static_cast<size_t>(count)) + "\" " + matrixText(m));
    },
    [](void *data, vimage *, const vmatrixFixed *m) { record(data, "drawImage " + matrixText(m)); },
    [](void *data, vimage *, const vmatrixFixed *m) { record(data, "drawMaskedImage " + matrixText(m)); },
};

inline void openTarget(void *data, void *target, int flags) {
  auto *t = static_cast<RecordTarget *>(target);
  if (t->failOpen) _vexGenerate(&vexArgClass, vexSetMessage, "target refused", vexEND);
  std::memcpy(data, &t, sizeof t);
  record(data, "openTarget " + hex(flags));
}

inline void closeTarget(void *data) { record(data, "closeTarget"); }

// Lines of the calls without the queries of the device matrix and bounds.
inline std::vector<std::string> withoutQueries(const std::vector<std::string> &calls) {
  std::vector<std::string> kept;
  for (const std::string &call : calls)
    if (call.find("getDevice") == std::string::npos) kept.push_back(call);
  return kept;
}

// ---- image targets --------------------------------------------------------------------------------

// The recording driver for image targets (masks among them): the target is
// a vimage, whose lines start with "M" and go to imageRecorder; its bounds
// are the image's size and its device matrix flips y at the image's height.
// The private data holds the pointer the recording driver reads, then the
// target record it points to.
inline Recorder *imageRecorder = nullptr;

struct ImageTargetData {
  RecordTarget *target;
  RecordTarget record;
};

inline void openImageTarget(void *data, void *target, int flags) {
  auto *d = static_cast<ImageTargetData *>(data);
  const vpixmap &pixmap = static_cast<vimage *>(target)->pixmap;
  d->record = RecordTarget{"M", imageRecorder, {0, 0, pixmap.width, pixmap.height}, flippedMatrix(pixmap.height)};
  d->target = &d->record;
  record(data, "openTarget " + hex(flags));
}

inline const vdrawDriver recordingImageDriver = [] {
  vdrawDriver driver = recordingDriver;
  driver.dataSize = sizeof(ImageTargetData);
  driver.openTarget = openImageTarget;
  return driver;
}();

}  // namespace drawtest
