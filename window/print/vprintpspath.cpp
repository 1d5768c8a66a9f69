// PostScript path tables: one for grey output and one for colour output,
// without shape slots (shapes reach them as paths). Each slot forwards to
// the same slot of the engine's current default path table and then writes
// its text; the coordinate conversions and device clips only forward, the
// mask paths only write.
#include <utility>

#include "window/draw/vdraw_int.h"
#include "window/print/vprint_int.h"
#include "window/raster/vimage.h"

namespace vprintps {

namespace {

// The engine's pointer is read again on each call, so a slot follows a default table that is
// replaced after this table was filled. The pointer must not be null, since it is dereferenced
// unchecked.
const vdrawPathOps &defaults() { return *_vdrawEngine.defaultPathOps; }

// A rule other than vdrawFILL_EVEN_ODD counts as winding. For clips and fills the even-odd
// operator differs from the winding one just by its capital, as in "pF" and "pf".
const char *ruleOp(int rule, const char *evenOdd, const char *winding) {
  return rule == vdrawFILL_EVEN_ODD ? evenOdd : winding;
}

// ---- construction ----------------------------------------------------------------------------

void psClosePath() {
  slot([] { defaults().closePath(); }, [](Writer &w) { w.text("z "); });
}
void psCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  slot([=] { defaults().curveTo(x1, y1, x2, y2, x3, y3); },
       [=](Writer &w) { w.real(x1).real(y1).real(x2).real(y2).real(x3).real(y3).text("c "); });
}
void psLineTo(int x, int y) {
  slot([=] { defaults().lineTo(x, y); }, [=](Writer &w) { w.integer(x).integer(y).text("l "); });
}
void psLineToFloat(double x, double y) {
  slot([=] { defaults().lineToFloat(x, y); }, [=](Writer &w) { w.real(x).real(y).text("l "); });
}
void psMoveTo(int x, int y) {
  slot([=] { defaults().moveTo(x, y); }, [=](Writer &w) { w.integer(x).integer(y).text("m "); });
}
void psMoveToFloat(double x, double y) {
  slot([=] { defaults().moveToFloat(x, y); }, [=](Writer &w) { w.real(x).real(y).text("m "); });
}
void psNewPath() {
  slot([] { defaults().newPath(); }, [](Writer &w) { w.text("a "); });
}
void psRCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Letter case tells relative from absolute: "C", "L" and "M" take offsets from the current
  // point, while "c", "l" and "m" take positions. Mixing them up would still give valid PostScript
  // with a wrong path.
  slot([=] { defaults().rCurveTo(x1, y1, x2, y2, x3, y3); },
       [=](Writer &w) { w.real(x1).real(y1).real(x2).real(y2).real(x3).real(y3).text("C "); });
}
void psRLineTo(int x, int y) {
  slot([=] { defaults().rLineTo(x, y); }, [=](Writer &w) { w.integer(x).integer(y).text("L "); });
}
void psRLineToFloat(double x, double y) {
  slot([=] { defaults().rLineToFloat(x, y); }, [=](Writer &w) { w.real(x).real(y).text("L "); });
}
void psRMoveTo(int x, int y) {
  slot([=] { defaults().rMoveTo(x, y); }, [=](Writer &w) { w.integer(x).integer(y).text("M "); });
}
void psRMoveToFloat(double x, double y) {
  slot([=] { defaults().rMoveToFloat(x, y); }, [=](Writer &w) { w.real(x).real(y).text("M "); });
}
void psRRCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  slot([=] { defaults().rrCurveTo(x1, y1, x2, y2, x3, y3); },
       [=](Writer &w) { w.real(x1).real(y1).real(x2).real(y2).real(x3).real(y3).text("CC "); });
}
// A direction of zero or less selects arcn, which runs clockwise in PostScript; a positive one
// selects arc, which runs counterclockwise.
void psArc(double cx, double cy, double r, double angle1, double angle2, int direction) {
  slot([=] { defaults().arc(cx, cy, r, angle1, angle2, direction); },
       [=](Writer &w) { w.real(cx).real(cy).real(r).real(angle1).real(angle2).text(direction > 0 ? "arc " : "arcn "); });
}
// The tangent points come back to the caller through the forwarded call alone. The text uses arct,
// which unlike arcto leaves no tangent points on the operand stack, so nothing has to be popped
// afterwards.
void psArcTo(double x1, double y1, double x2, double y2, double r, double *xt1, double *yt1, double *xt2,
             double *yt2) {
  slot([=] { defaults().arcTo(x1, y1, x2, y2, r, xt1, yt1, xt2, yt2); },
       [=](Writer &w) { w.real(x1).real(y1).real(x2).real(y2).real(r).text("arct "); });
}

// ---- painting ----------------------------------------------------------------------------------

void psClip(int rule) {
  slot([=] { defaults().clip(rule); }, [=](Writer &w) { w.op(ruleOp(rule, "pC", "pc")); });
}
void psFill(int rule) {
  slot([=] { defaults().fill(rule); }, [=](Writer &w) { w.op(ruleOp(rule, "pF", "pf")); });
}
void psStroke() {
  slot([] { defaults().stroke(); }, [](Writer &w) { w.op("ps"); });
}
void psDeviceClip(int rule) { defaults().deviceClip(rule); }

// The two overloads let writeRects serve integer and float rectangles alike; both keep the order
// x, y, width, height.
void writeRect(Writer &w, const vrect &r) { w.integer(r.x).integer(r.y).integer(r.width).integer(r.height); }
void writeRect(Writer &w, const vrectFloat &r) { w.real(r.x).real(r.y).real(r.width).real(r.height); }

// The rectangles from the last to the first, in batches of at most
// kRectBatch each ended by its count and the operator.
template <class Rect>
void writeRects(Writer &w, const Rect *rects, int count, const char *op) {
  int left = count;
  // The body runs at least once, so a count of 0 still writes "0" and the operator. With
  // kRectBatch + 1 rectangles the first pass writes indices kRectBatch down to 1, and the second
  // writes index 0 with a count of 1.
  do {
    int batch = left < kRectBatch ? left : kRectBatch;
    // Within a batch the rectangle with the lowest index is pushed last and so lies nearest the
    // top of the operand stack, just under the count.
    for (int i = 0; i < batch; ++i) writeRect(w, rects[left - 1 - i]);
    w.integer(batch).op(op);
    left -= batch;
  } while (left > 0);
}

// A clip to the rectangles: "rc" when one batch holds them, else their path
// in batches and a clip of it.
template <class Rect>
void writeRectClip(Writer &w, const Rect *rects, int count) {
  // Successive PostScript clips intersect, so one "rc" for each batch would leave just the area
  // common to the batches. A longer list therefore has to become a single path that is clipped
  // once.
  if (count <= kRectBatch) {
    writeRects(w, rects, count, "rc");
    return;
  }
  // The path is emptied first, or segments already built would become part of the clip.
  w.text("a ");
  writeRects(w, rects, count, "rp");
  // The winding form is used because under the even-odd rule an area covered by two rectangles
  // could drop out of the clip. PostScript's clip keeps the current path, so the last "a" makes
  // sure that the rectangles do not linger in it.
  w.op("pc").text("a ");
}

void psRectClip(const vrect *rects, int count) {
  slot([=] { defaults().rectClip(rects, count); }, [=](Writer &w) { writeRectClip(w, rects, count); });
}
void psRectClipFloat(const vrectFloat *rects, int count) {
  slot([=] { defaults().rectClipFloat(rects, count); }, [=](Writer &w) { writeRectClip(w, rects, count); });
}
void psRectFill(const vrect *rects, int count) {
  slot([=] { defaults().rectFill(rects, count); }, [=](Writer &w) { writeRects(w, rects, count, "rf"); });
}
void psRectFillFloat(const vrectFloat *rects, int count) {
  slot([=] { defaults().rectFillFloat(rects, count); }, [=](Writer &w) { writeRects(w, rects, count, "rf"); });
}
void psRectStroke(const vrect *rects, int count) {
  slot([=] { defaults().rectStroke(rects, count); }, [=](Writer &w) { writeRects(w, rects, count, "rs"); });
}
void psRectStrokeFloat(const vrectFloat *rects, int count) {
  slot([=] { defaults().rectStrokeFloat(rects, count); }, [=](Writer &w) { writeRects(w, rects, count, "rs"); });
}
void psRectDeviceClip(const vrect *rects, int count) { defaults().rectDeviceClip(rects, count); }
void psRectDeviceClipFloat(const vrectFloat *rects, int count) { defaults().rectDeviceClipFloat(rects, count); }

// ---- text ----------------------------------------------------------------------------------------

size_t countOf(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// Text longer than `most` characters goes out in pieces, each a string of
// its own with its operator, so no string passes PostScript's limit; an
// empty text is one empty piece. `piece`(first, count) writes one.
template <class Piece>
void inPieces(int count, size_t most, Piece piece) {
  // A negative count becomes 0 here, before the unsigned arithmetic below could turn it into a
  // huge length.
  const size_t total = countOf(count);
  size_t first = 0;
  do {
    // first never passes total, so the subtraction cannot wrap. With a total of 5 and a most of 2
    // the pieces are (0, 2), (2, 2) and (4, 1). most must be above 0, or a text that is not empty
    // would never advance.
    const size_t n = total - first < most ? total - first : most;
    piece(first, n);
    first += n;
  } while (first < total);
}

// Numbers of one advance array: the "[" mark and they share the operand
// stack, which holds 500 entries on many printers.
constexpr size_t kAdvanceBatch = 2 * kRectBatch;

void psWidthShow(double cx, double cy, int character, double ax, double ay, const char *characters, int count) {
  slot([=] { defaults().widthShow(cx, cy, character, ax, ay, characters, count); },
       [=](Writer &w) {
         // The operator consumes its operands, so each piece repeats all five numbers. Their
         // order, followed by the string, is that of PostScript's awidthshow.
         inPieces(count, kStringLimit, [&](size_t first, size_t n) {
           w.real(cx).real(cy).integer(character).real(ax).real(ay).string(characters + first, n).op("S");
         });
       });
}
void psShow(const char *characters, int count) {
  slot([=] { defaults().show(characters, count); },
       [=](Writer &w) {
         // Showing a string moves the current point to its end, so the next piece starts where
         // this one stopped and no position has to be written between them.
         inPieces(count, kStringLimit, [&](size_t first, size_t n) { w.string(characters + first, n).op("s"); });
       });
}
// One piece of an advanceShow. A byte left out of the string takes its
// advance with it, so every character lands where the engine put it: the
// advance goes to the character before it, or, for bytes before the first
// kept one, into a move before the string.
void writeAdvancePiece(Writer &w, const char *characters, size_t n, const float *advances, int which) {
  // For which 3 the advances are x, y pairs; for 1 and 2 there is one number per character.
  const size_t per = which == 3 ? 2 : 1;
  // The buffer has no bounds check of its own: n times per must not exceed kAdvanceBatch, which
  // psAdvanceShow ensures by the piece size it asks for.
  double kept[kAdvanceBatch];
  double lead[2] = {0, 0};
  size_t numbers = 0;
  for (size_t i = 0; advances && i < n; ++i) {
    const float *advance = advances + i * per;
    // leftOut must agree with what the writer's string omits, or the array and the string would
    // differ in length. The cast keeps bytes above 127 from becoming negative.
    if (!leftOut(static_cast<unsigned char>(characters[i]))) {
      for (size_t k = 0; k < per; ++k) kept[numbers++] = advance[k];
    } else {
      // For x advances 5, 2 and 4 with the middle byte left out, kept becomes 7, 4. Were the first
      // byte left out instead, its 5 would go to lead and kept would be 2, 4.
      for (size_t k = 0; k < per; ++k) (numbers ? kept[numbers - per + k] : lead[k]) += advance[k];
    }
  }
  // lead is gathered afresh for each piece, so bytes left out at the start of a later piece also
  // become a relative move from where the previous piece ended.
  if (lead[0] != 0 || lead[1] != 0) {
    if (which == 2) std::swap(lead[0], lead[1]);  // yshow's advances are vertical
    w.real(lead[0]).real(lead[1]).text("M ");
  }
  w.string(characters, n).character('[');
  for (size_t i = 0; i < numbers; ++i) w.real(kept[i]);
  w.text("] ").op(which == 1 ? "xshow" : which == 2 ? "yshow" : "xyshow");
}

void psAdvanceShow(const char *characters, int count, const float *advances, int which) {
  slot([=] { defaults().advanceShow(characters, count, advances, which); },
       [=](Writer &w) {
         const size_t perCharacter = which == 3 ? 2 : 1;
         // Dividing by the numbers per character keeps the array within kAdvanceBatch: pairs allow
         // kRectBatch characters in a piece, single advances twice as many.
         inPieces(count, kAdvanceBatch / perCharacter, [&](size_t first, size_t n) {
           // The advances move on in step with the characters, two numbers for each when they are
           // pairs. A null pointer stays null, without an offset added to it.
           writeAdvancePiece(w, characters + first, n, advances ? advances + first * perCharacter : nullptr, which);
         });
       });
}
void psCharPath(const char *characters, int count) {
  slot([=] { defaults().charPath(characters, count); },
       [=](Writer &w) {
         // Each charpath appends its outlines to the current path and moves the current point on,
         // so the pieces build one continuous path. The false operand asks for outlines meant for
         // filling or clipping, not for stroking.
         inPieces(count, kStringLimit,
                  [&](size_t first, size_t n) { w.string(characters + first, n).op("false charpath"); });
       });
}

// ---- images --------------------------------------------------------------------------------------

template <bool Colour>
void psImage(vimage *image, const vmatrix *matrix) {
  // Colour is a template parameter because a table slot is a plain function pointer and cannot
  // carry the choice itself; fillPathTable picks the instantiation.
  slot([=] { defaults().image(image, matrix); },
       [=](Writer &w) { writeImage(w, image, matrix, Colour ? "ci" : "i", Colour, false); });
}
void psImageMask(vimage *image, const vmatrix *matrix) {
  // One version serves both tables, since PostScript paints a mask in the current colour and the
  // mask has no colour samples of its own.
  slot([=] { defaults().imageMask(image, matrix); },
       [=](Writer &w) { writeImage(w, image, matrix, "im", false, true); });
}
template <bool Colour>
void psImageAtPoint(vimage *image) {
  slot([=] { defaults().imageAtPoint(image); },
       [=](Writer &w) { writeImage(w, image, nullptr, Colour ? "cii" : "ii", Colour, false); });
}
void psImageMaskAtPoint(vimage *image) {
  slot([=] { defaults().imageMaskAtPoint(image); },
       [=](Writer &w) { writeImage(w, image, nullptr, "imi", false, true); });
}

// The engine's own checks of a mask, which these slots do not run.
void checkMask(const vimage *image) {
  // The raise must leave the function, as the next line reads through image.
  if (!image) _vexGenerate(&vexArgNullClass, vexEND);
  if (image->pixmap.depth > 1) _vexGenerate(&vexArgClass, vexEND);
}

void psMaskPath(vimage *image, const vmatrix *matrix) {
  // The arguments are checked before the job is looked up, so a bad mask or a null matrix raises
  // even when no job is being written.
  checkMask(image);
  if (!matrix) _vexGenerate(&vexArgNullClass, vexEND);
  vprint *job = writingJob();
  if (!job) return;
  Writer w(job);
  // The matrix stays on the operand stack while a copy is inverted and applied, so the rectangles
  // are built in the mask's own space. The matrix must be invertible.
  w.matrix(matrix).op("dup matrix invertmatrix concat");
  writeMaskRects(w, image);
  // This concat takes the matrix left on the stack and cancels the inverse, so writeMaskRects must
  // leave the stack as it found it. A gsave and grestore pair could not replace it, because
  // grestore would also discard the new path.
  w.op("concat").flush();
}

void psMaskPathAtPoint(vimage *image) {
  checkMask(image);
  double x, y;
  // The point comes from the engine and is written as numbers, so the same values can be negated
  // at the end, whatever the rectangles do to the current point.
  vdrawGetCurrentPointFloat(&x, &y);
  vprint *job = writingJob();
  if (!job) return;
  Writer w(job);
  w.real(x).real(y).op("tm");
  writeMaskRects(w, image);
  // The negated pair undoes the first "tm": a point of (30, 40) gives 30 40 before the rectangles
  // and -30 -40 after them.
  w.real(-x).real(-y).op("tm").flush();
}

}  // namespace

// The table's previous contents are discarded, and a slot that is not assigned below stays empty.
// colour changes just the two image slots; the other slots are the same in both tables.
void fillPathTable(vdrawPathOps *t, bool colour) {
  *t = vdrawPathOps{};
  t->flags = 0;
  // The lambdas look the default table up when called. Copying its function pointers here would
  // tie this table to the defaults in force when it was filled.
  t->distanceToDevice = [](double dx, double dy, double *ox, double *oy) { defaults().distanceToDevice(dx, dy, ox, oy); };
  t->distanceToUser = [](double dx, double dy, double *ox, double *oy) { defaults().distanceToUser(dx, dy, ox, oy); };
  t->pointToUser = [](double x, double y, double *ox, double *oy) { defaults().pointToUser(x, y, ox, oy); };
  t->pointToDevice = [](double x, double y, double *ox, double *oy) { defaults().pointToDevice(x, y, ox, oy); };
  t->closePath = psClosePath;
  t->curveTo = psCurveTo;
  t->lineTo = psLineTo;
  t->lineToFloat = psLineToFloat;
  t->moveTo = psMoveTo;
  t->moveToFloat = psMoveToFloat;
  t->newPath = psNewPath;
  t->rCurveTo = psRCurveTo;
  t->rLineTo = psRLineTo;
  t->rLineToFloat = psRLineToFloat;
  t->rMoveTo = psRMoveTo;
  t->rMoveToFloat = psRMoveToFloat;
  t->rrCurveTo = psRRCurveTo;
  t->arc = psArc;
  t->arcTo = psArcTo;
  t->clip = psClip;
  t->fill = psFill;
  t->stroke = psStroke;
  t->deviceClip = psDeviceClip;
  t->rectClip = psRectClip;
  t->rectClipFloat = psRectClipFloat;
  t->rectFill = psRectFill;
  t->rectFillFloat = psRectFillFloat;
  t->rectStroke = psRectStroke;
  t->rectStrokeFloat = psRectStrokeFloat;
  t->rectDeviceClip = psRectDeviceClip;
  t->rectDeviceClipFloat = psRectDeviceClipFloat;
  t->widthShow = psWidthShow;
  t->show = psShow;
  t->advanceShow = psAdvanceShow;
  t->image = colour ? psImage<true> : psImage<false>;
  t->imageMask = psImageMask;
  t->imageAtPoint = colour ? psImageAtPoint<true> : psImageAtPoint<false>;
  t->imageMaskAtPoint = psImageMaskAtPoint;
  t->charPath = psCharPath;
  t->maskPath = psMaskPath;
  t->maskPathAtPoint = psMaskPathAtPoint;
  t->end = 0;
}

}  // namespace vprintps
