// Regions: array allocation, point and rectangle tests, bounds, and the
// sweep that combines two rectangle lists.
//
// The combination turns every rectangle into a piece (a vertical span with a
// left and a right edge and the mark of its list), sorts all edges by x (a
// right edge before a left edge at the same x, so rectangles that only touch
// do not overlap) and sweeps them from left to right. The active pieces'
// spans never overlap; they are kept in a splay tree ordered by span. When a
// piece starts where an active one is, the two are cut so that what remains
// covers the same area without overlapping, each part carrying the OR of the
// marks covering it. Then the pieces whose mark is not the wanted one are
// dropped and neighbours sharing a full edge are merged, pass after pass,
// until a pass changes nothing.
//
// A rectangle's origin cannot lie beyond the largest coordinate C, while its
// far edges can (up to C plus the largest size). When a kept piece starts
// beyond C, the result is partitioned again so that it keeps every pixel a
// partition can: everything left of and above C; right of C, in rows above
// C, the run of each row that goes on from column C; below C, in columns
// left of C, the run of each column that goes on from row C; and from the
// corner (C, C) on, where every rectangle holding a pixel also holds the
// corner so only one can exist, the largest rectangle with that corner.
// Those pieces are swept and merged once more before they are written.
#include "runtime/vregion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"

namespace {

struct Piece;

struct Edge {
  int64_t x;
  Piece *piece;  // null for the list's two sentinels
  Edge *prev;
  Edge *next;
};

struct SpanNode {
  int64_t top, bottom;
  Piece *piece;
  SpanNode *left, *right;
};

struct Piece {
  int64_t top, bottom;  // the span [top, bottom)
  unsigned mark;
  Edge leftEdge, rightEdge;
  SpanNode *node;  // while active
  size_t order;    // creation order: ties in the sort are broken by it
};

// A rectangle by its edges, [left, right) x [top, bottom).
struct Box {
  int64_t left, top, right, bottom;
};

// A small region array: room for exactly this many rectangles.
constexpr int kPooledRects = 4;
// The edge scratch array starts with room for this many edges.
constexpr size_t kInitialScratch = 64;

struct RegionData {
  vpool *rectPool;   // 4-vrect arrays
  vpool *fixedPool;  // 4-vrectFixed arrays
  vpool *nodePool;   // span nodes, shared by every combination
  Edge **scratch;    // edge pointers for sorting, enlarged as needed
  size_t scratchCapacity;
};

void **regionSlot;

void freeRegionData(RegionData *data) {
  if (data->rectPool) vpoolDestroy(data->rectPool);
  if (data->fixedPool) vpoolDestroy(data->fixedPool);
  if (data->nodePool) vpoolDestroy(data->nodePool);
  vmemFree(data->scratch);
  *data = RegionData{nullptr, nullptr, nullptr, nullptr, 0};
}

// The pools go once every shutdown of the module has run (the module takes
// them over): the others' shutdowns still give back the regions their
// objects hold.
void shutdownRegions(void) {
  RegionData *data = (RegionData *)*regionSlot;
  for (vpool **pool : {&data->rectPool, &data->fixedPool, &data->nodePool})
    if (!vexSucceeds([&] { vmoduleAdoptPool(vmoduleGetCurrent(), pool); })) vpoolDestroy(std::exchange(*pool, nullptr));
  vmemFree(data->scratch);
  data->scratch = nullptr;
  data->scratchCapacity = 0;
}

// The module's data is complete before the slot holds it: a failure
// part-way frees what was made and leaves the module without region data,
// to be made on the next call, rather than with null pools.
RegionData *regionData(void) {
  if (!regionSlot) regionSlot = vmoduleReserveSlot();
  if (!*regionSlot) {
    RegionData fresh = {nullptr, nullptr, nullptr, nullptr, 0};
    try {
      fresh.rectPool = vpoolCreate(kPooledRects * sizeof(vrect));
      fresh.fixedPool = vpoolCreate(kPooledRects * sizeof(vrectFixed));
      fresh.nodePool = vpoolCreate(sizeof(SpanNode));
      fresh.scratch = (Edge **)vmemAlloc(kInitialScratch * sizeof(Edge *));
      fresh.scratchCapacity = kInitialScratch;
      vmoduleAllocSlot(regionSlot, sizeof(RegionData));
    } catch (...) {
      freeRegionData(&fresh);
      throw;
    }
    *(RegionData *)*regionSlot = fresh;
    vmoduleAddShutdown(shutdownRegions);
  }
  return (RegionData *)*regionSlot;
}

// The shared empty arrays.
vrect emptyRects[1];
vrectFixed emptyFixedRects[1];

// What differs between the two rectangle types.
template <class R>
struct Kind;

template <>
struct Kind<vrect> {
  static constexpr int64_t kMaxCoordinate = INT16_MAX;
  static constexpr int64_t kMaxSize = INT16_MAX;
  static vrect *empty() { return emptyRects; }
  static vpool *pool() { return regionData()->rectPool; }
  static void set(vrect *r, int64_t x, int64_t y, int64_t w, int64_t h) {
    r->x = (int16_t)x;
    r->y = (int16_t)y;
    r->width = (int16_t)w;
    r->height = (int16_t)h;
  }
};

template <>
struct Kind<vrectFixed> {
  static constexpr int64_t kMaxCoordinate = INT32_MAX;
  static constexpr int64_t kMaxSize = INT32_MAX;
  static vrectFixed *empty() { return emptyFixedRects; }
  static vpool *pool() { return regionData()->fixedPool; }
  static void set(vrectFixed *r, int64_t x, int64_t y, int64_t w, int64_t h) {
    r->x = (vfixed)x;
    r->y = (vfixed)y;
    r->width = (vfixed)w;
    r->height = (vfixed)h;
  }
};

[[noreturn]] void raise(const vexClass *exClass, const char *message, const char *procedure) {
  _vexGenerate(exClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// The number of parts no longer than the largest size that [from, to) is
// cut into.
template <class R>
int64_t partCount(int64_t from, int64_t to) {
  return (to - from + Kind<R>::kMaxSize - 1) / Kind<R>::kMaxSize;
}

// Cuts [from, to) (from at most the largest coordinate) into those parts and
// calls visit(start, size) for each. The short part comes last, unless the
// last part would then start beyond the largest coordinate: then it comes
// first, and the last part ends at `to`, which lies at most the largest size
// beyond the largest coordinate.
template <class R, class Visit>
void forEachPart(int64_t from, int64_t to, Visit visit) {
  const int64_t size = Kind<R>::kMaxSize;
  const int64_t count = partCount<R>(from, to);
  const int64_t shortPart = to - from - (count - 1) * size;
  const bool shortFirst = from + (count - 1) * size > Kind<R>::kMaxCoordinate;
  int64_t at = from;
  for (int64_t k = 0; k < count; k++) {
    const int64_t length = (shortFirst ? k == 0 : k == count - 1) ? shortPart : size;
    visit(at, length);
    at += length;
  }
}

template <class R>
R *allocRects(int n, const char *procedure) {
  if (n < 0) raise(&vexArgRangeClass, "negative rectangle count", procedure);
  if (n == 0) return Kind<R>::empty();
  if (n <= kPooledRects) return (R *)vpoolAlloc(Kind<R>::pool());
  return (R *)vmemAlloc((size_t)n * sizeof(R));
}

template <class R>
void freeRects(R *rects) {
  if (!rects || rects == Kind<R>::empty()) return;
  vpool *pool = Kind<R>::pool();
  if (vpoolContains(pool, rects))
    vpoolFree(pool, rects);
  else
    vmemFree(rects);
}

template <class R>
R *copyRects(const R *rects, int n, const char *procedure) {
  if (n > 0 && !rects) raise(&vexArgNullClass, "null rectangle array", procedure);
  R *copy = allocRects<R>(n, procedure);
  if (n > 0) std::memcpy(copy, rects, (size_t)n * sizeof(R));
  return copy;
}

template <class R>
int containsPoint(const R *rects, int n, int64_t x, int64_t y) {
  for (int i = 0; i < n; i++) {
    const R &r = rects[i];
    if (r.x <= x && x < (int64_t)r.x + r.width && r.y <= y && y < (int64_t)r.y + r.height) return 1;
  }
  return 0;
}

bool isRight(const Edge *e) { return e->piece && e == &e->piece->rightEdge; }
bool isLeft(const Edge *e) { return e->piece && e == &e->piece->leftEdge; }

void unlink(Edge *e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
}

void linkAfter(Edge *position, Edge *e) {
  e->prev = position;
  e->next = position->next;
  position->next->prev = e;
  position->next = e;
}

// The last of the right edges standing at `from`'s x, from a right edge on:
// a left edge placed after it comes after every right edge there.
Edge *lastRightAt(Edge *from) {
  while (from->next->x == from->x && isRight(from->next)) from = from->next;
  return from;
}

bool edgeBefore(const Edge *a, const Edge *b) {
  if (a->x != b->x) return a->x < b->x;
  bool aRight = isRight(a), bRight = isRight(b);
  if (aRight != bRight) return aRight;
  return a->piece->order < b->piece->order;
}

// Where a span lies against a node: -1 wholly above (smaller y), 1 wholly
// below, 0 overlapping.
int compareSpan(int64_t top, int64_t bottom, const SpanNode *node) {
  if (bottom <= node->top) return -1;
  if (top >= node->bottom) return 1;
  return 0;
}

// Top-down splay by span: the root becomes a node overlapping the span when
// one exists, else the last node met on the search path.
SpanNode *splay(SpanNode *t, int64_t top, int64_t bottom) {
  if (!t) return t;
  SpanNode header;
  header.left = header.right = nullptr;
  SpanNode *l = &header, *r = &header;
  for (;;) {
    int c = compareSpan(top, bottom, t);
    if (c < 0) {
      if (!t->left) break;
      if (compareSpan(top, bottom, t->left) < 0) {
        SpanNode *y = t->left;
        t->left = y->right;
        y->right = t;
        t = y;
        if (!t->left) break;
      }
      r->left = t;
      r = t;
      t = t->left;
    } else if (c > 0) {
      if (!t->right) break;
      if (compareSpan(top, bottom, t->right) > 0) {
        SpanNode *y = t->right;
        t->right = y->left;
        y->left = t;
        t = y;
        if (!t->right) break;
      }
      l->right = t;
      l = t;
      t = t->right;
    } else {
      break;
    }
  }
  l->right = t->left;
  r->left = t->right;
  t->left = header.right;
  t->right = header.left;
  return t;
}

template <class R>
class Combiner {
 public:
  Combiner() : nodePool_(regionData()->nodePool) {
    vpoolInit(&pieces_, sizeof(Piece));
    head_ = Edge{INT64_MIN, nullptr, nullptr, &tail_};
    tail_ = Edge{INT64_MAX, nullptr, &head_, nullptr};
  }

  // Makes a piece of every rectangle of positive size and links all edges
  // in sweep order. Anything this raises is cleaned up by the destructor.
  void build(const R *a, const R *b, int countA, int countB, unsigned markA, unsigned markB, size_t pieceCount) {
    Edge **edges = prepare(pieceCount);
    size_t n = 0;
    addPieces(a, countA, markA, edges, n);
    addPieces(b, countB, markB, edges, n);
    linkSorted(edges, n);
  }

  // The same for boxes that do not overlap, all of one mark.
  void build(const std::vector<Box> &boxes, unsigned mark) {
    Edge **edges = prepare(boxes.size());
    size_t n = 0;
    for (const Box &box : boxes) addPiece(box.left, box.top, box.right, box.bottom, mark, edges, n);
    linkSorted(edges, n);
  }

  // The kept pieces as boxes.
  std::vector<Box> boxes() const {
    std::vector<Box> out;
    for (const Edge *e = head_.next; e != &tail_; e = e->next)
      if (isLeft(e)) out.push_back({e->x, e->piece->top, e->piece->rightEdge.x, e->piece->bottom});
    return out;
  }

  // Whether a kept piece starts beyond the largest coordinate.
  bool startsBeyondTheLargestCoordinate() const {
    for (const Edge *e = head_.next; e != &tail_; e = e->next)
      if (isLeft(e) && (e->x > Kind<R>::kMaxCoordinate || e->piece->top > Kind<R>::kMaxCoordinate)) return true;
    return false;
  }

  ~Combiner() {
    // Nodes still in the tree go back to the shared pool.
    SpanNode *t = root_;
    while (t) {
      if (t->left) {
        SpanNode *l = t->left;
        t->left = l->right;
        l->right = t;
        t = l;
      } else {
        SpanNode *r = t->right;
        vpoolFree(nodePool_, t);
        t = r;
      }
    }
    vpoolDestroy(&pieces_);
  }

  Combiner(const Combiner &) = delete;
  Combiner &operator=(const Combiner &) = delete;

  void sweep() {
    Edge *e = head_.next;
    while (e != &tail_) {
      Piece *p = e->piece;
      if (isRight(e)) {
        if (p->node) {
          removeNode(p->node);
          p->node = nullptr;
        }
        e = e->next;
        continue;
      }
      root_ = splay(root_, p->top, p->bottom);
      if (!root_ || compareSpan(p->top, p->bottom, root_) != 0) {
        insertNode(p);
        e = e->next;
        continue;
      }
      SpanNode *q = root_;
      e = p->mark == q->piece->mark ? sameMark(e, p, q) : differentMarks(e, p, q);
    }
  }

  // Drops the pieces not of the wanted mark and merges neighbours sharing a
  // full edge, pass after pass until the count stays the same.
  void selectAndMerge(unsigned wanted) {
    size_t previous = SIZE_MAX;
    for (;;) {
      size_t count = 0;
      Edge *e = head_.next;
      while (e != &tail_) {
        Piece *p = e->piece;
        if (p->mark != wanted) {
          Edge *next = e->next;
          if (next == &p->rightEdge) next = next->next;
          dropPiece(p);
          e = next;
          continue;
        }
        if (isLeft(e)) {
          count++;
          mergeVertically(e, p, wanted);
          e = e->next;
          continue;
        }
        Piece *o = horizontalNeighbour(e, p, wanted);
        if (o) {
          Edge *back = e->prev;
          unlink(&p->rightEdge);
          p->rightEdge.x = o->rightEdge.x;
          linkAfter(&o->rightEdge, &p->rightEdge);
          dropPiece(o);
          e = back->next;  // the position is examined again
          continue;
        }
        e = e->next;
      }
      if (count == previous) break;
      previous = count;
    }
  }

  // The number of rectangles the pieces are written as.
  size_t outputCount() const {
    size_t count = 0;
    for (const Edge *e = head_.next; e != &tail_; e = e->next) {
      const Piece *p = e->piece;
      if (isLeft(e)) count += partCount<R>(p->leftEdge.x, p->rightEdge.x) * partCount<R>(p->top, p->bottom);
    }
    return count;
  }

  // Writes every piece, cut into parts that fit a rectangle. Every piece
  // starts at or before the largest coordinate.
  void write(R *out) const {
    for (const Edge *e = head_.next; e != &tail_; e = e->next) {
      if (!isLeft(e)) continue;
      const Piece *p = e->piece;
      forEachPart<R>(p->leftEdge.x, p->rightEdge.x, [&](int64_t x, int64_t w) {
        forEachPart<R>(p->top, p->bottom, [&](int64_t y, int64_t h) { Kind<R>::set(out++, x, y, w, h); });
      });
    }
  }

 private:
  // Room in the pool and the scratch array for this many pieces; answers
  // the scratch array.
  Edge **prepare(size_t pieceCount) {
    // The first chunk holds twice as many pieces as there are edges.
    vpoolAddChunk(&pieces_, 2 * 2 * pieceCount);
    RegionData *data = regionData();
    size_t edgeCount = 2 * pieceCount;
    if (data->scratchCapacity < edgeCount) {
      size_t capacity = std::max(edgeCount, 2 * data->scratchCapacity);
      data->scratch = (Edge **)vmemRealloc(data->scratch, capacity * sizeof(Edge *));
      data->scratchCapacity = capacity;
    }
    return data->scratch;
  }

  void linkSorted(Edge **edges, size_t n) {
    std::sort(edges, edges + n, edgeBefore);
    Edge *last = &head_;
    for (size_t i = 0; i < n; i++) {
      linkAfter(last, edges[i]);
      last = edges[i];
    }
  }

  void addPieces(const R *rects, int count, unsigned mark, Edge **edges, size_t &n) {
    for (int i = 0; i < count; i++) {
      const R &r = rects[i];
      if (r.width <= 0 || r.height <= 0) continue;
      addPiece(r.x, r.y, (int64_t)r.x + r.width, (int64_t)r.y + r.height, mark, edges, n);
    }
  }

  void addPiece(int64_t left, int64_t top, int64_t right, int64_t bottom, unsigned mark, Edge **edges, size_t &n) {
    Piece *p = makePiece(top, bottom, mark, left, right);
    edges[n++] = &p->leftEdge;
    edges[n++] = &p->rightEdge;
  }

  Piece *makePiece(int64_t top, int64_t bottom, unsigned mark, int64_t left, int64_t right) {
    Piece *p = (Piece *)vpoolAlloc(&pieces_);
    p->top = top;
    p->bottom = bottom;
    p->mark = mark;
    p->leftEdge = Edge{left, p, nullptr, nullptr};
    p->rightEdge = Edge{right, p, nullptr, nullptr};
    p->node = nullptr;
    p->order = nextOrder_++;
    return p;
  }

  // A piece whose left and right edges are linked directly after those of
  // `beside` (its left edge is therefore the next examined).
  Piece *splitOff(Piece *beside, int64_t top, int64_t bottom, unsigned mark, Edge *rightAfter, int64_t right) {
    Piece *n = makePiece(top, bottom, mark, beside->leftEdge.x, right);
    linkAfter(&beside->leftEdge, &n->leftEdge);
    linkAfter(rightAfter, &n->rightEdge);
    return n;
  }

  void dropPiece(Piece *p) {
    unlink(&p->leftEdge);
    unlink(&p->rightEdge);
    vpoolFree(&pieces_, p);
  }

  void insertNode(Piece *p) {
    SpanNode *n = (SpanNode *)vpoolAlloc(nodePool_);
    n->top = p->top;
    n->bottom = p->bottom;
    n->piece = p;
    n->left = n->right = nullptr;
    if (root_) {
      // root_ was just splayed by this span, which it does not overlap.
      if (compareSpan(p->top, p->bottom, root_) < 0) {
        n->left = root_->left;
        n->right = root_;
        root_->left = nullptr;
      } else {
        n->right = root_->right;
        n->left = root_;
        root_->right = nullptr;
      }
    }
    root_ = n;
    p->node = n;
  }

  void removeNode(SpanNode *n) {
    root_ = splay(root_, n->top, n->bottom);  // spans are disjoint: the root is n
    if (!n->left) {
      root_ = n->right;
    } else {
      SpanNode *t = splay(n->left, n->top, n->bottom);  // the left subtree's last node
      t->right = n->right;
      root_ = t;
    }
    vpoolFree(nodePool_, n);
  }

  // P starts where the active Q is and both have one mark.
  Edge *sameMark(Edge *e, Piece *p, SpanNode *q) {
    Piece *qp = q->piece;
    Edge *back = e->prev;
    // The parts of P above and below Q become pieces of their own.
    if (p->top < q->top) {
      splitOff(p, p->top, q->top, p->mark, &p->rightEdge, p->rightEdge.x);
      p->top = q->top;
    }
    if (p->bottom > q->bottom) {
      splitOff(p, q->bottom, p->bottom, p->mark, &p->rightEdge, p->rightEdge.x);
      p->bottom = q->bottom;
    }
    if (qp->rightEdge.x >= p->rightEdge.x) {
      dropPiece(p);  // covered by Q
    } else if (p->top == q->top && p->bottom == q->bottom) {
      // Q takes over P's extent.
      unlink(&qp->rightEdge);
      qp->rightEdge.x = p->rightEdge.x;
      linkAfter(&p->rightEdge, &qp->rightEdge);
      dropPiece(p);
    } else {
      // P is met again once Q has ended.
      unlink(&p->leftEdge);
      p->leftEdge.x = qp->rightEdge.x;
      linkAfter(lastRightAt(&qp->rightEdge), &p->leftEdge);
    }
    return back->next;
  }

  // P starts where the active Q is and their marks differ: the overlap
  // becomes P with both marks, the rest keeps its own mark.
  Edge *differentMarks(Edge *e, Piece *p, SpanNode *q) {
    Piece *qp = q->piece;
    if (p->top < q->top) {
      splitOff(p, p->top, q->top, p->mark, &p->rightEdge, p->rightEdge.x);
      p->top = q->top;
    } else if (q->top < p->top) {
      splitOff(p, q->top, p->top, qp->mark, &qp->rightEdge, qp->rightEdge.x);
      q->top = p->top;
    }
    if (p->bottom > q->bottom) {
      splitOff(p, q->bottom, p->bottom, p->mark, &p->rightEdge, p->rightEdge.x);
      p->bottom = q->bottom;
    } else if (q->bottom > p->bottom) {
      splitOff(p, p->bottom, q->bottom, qp->mark, &qp->rightEdge, qp->rightEdge.x);
      q->bottom = p->bottom;
    }
    // The overlap beyond the shorter right edge keeps the longer one's mark.
    if (qp->rightEdge.x > p->rightEdge.x) {
      Piece *n = makePiece(p->top, p->bottom, qp->mark, p->rightEdge.x, qp->rightEdge.x);
      linkAfter(lastRightAt(&p->rightEdge), &n->leftEdge);
      linkAfter(&qp->rightEdge, &n->rightEdge);
    } else if (p->rightEdge.x > qp->rightEdge.x) {
      Piece *n = makePiece(p->top, p->bottom, p->mark, qp->rightEdge.x, p->rightEdge.x);
      linkAfter(&p->rightEdge, &n->rightEdge);
      unlink(&p->rightEdge);
      p->rightEdge.x = qp->rightEdge.x;
      linkAfter(&qp->rightEdge, &p->rightEdge);
      linkAfter(lastRightAt(&qp->rightEdge), &n->leftEdge);
    }
    p->mark |= qp->mark;
    q->piece = p;
    p->node = q;
    qp->node = nullptr;
    if (qp->leftEdge.x < p->leftEdge.x) {
      // Q keeps what lies left of P; its right edge goes before the left
      // edges at P's x, behind the sweep.
      unlink(&qp->rightEdge);
      qp->rightEdge.x = p->leftEdge.x;
      Edge *position = e->prev;
      while (position->x == e->x && isLeft(position)) position = position->prev;
      linkAfter(position, &qp->rightEdge);
    } else {
      dropPiece(qp);
    }
    return e->next;
  }

  // Merges into P every kept piece at P's left x with P's right x that lies
  // directly above or below it.
  void mergeVertically(Edge *e, Piece *p, unsigned wanted) {
    Edge *f = e->next;
    while (f->x == e->x) {
      Edge *next = f->next;
      Piece *o = f->piece;
      if (isLeft(f) && o->mark == wanted && o->rightEdge.x == p->rightEdge.x &&
          (o->top == p->bottom || o->bottom == p->top)) {
        p->top = std::min(p->top, o->top);
        p->bottom = std::max(p->bottom, o->bottom);
        if (next == &o->rightEdge) next = next->next;
        dropPiece(o);
      }
      f = next;
    }
  }

  // A kept piece with P's span whose left edge stands at P's right x.
  Piece *horizontalNeighbour(Edge *e, Piece *p, unsigned wanted) {
    for (Edge *f = e->next; f->x == e->x; f = f->next) {
      Piece *o = f->piece;
      if (isLeft(f) && o->mark == wanted && o->top == p->top && o->bottom == p->bottom) return o;
    }
    return nullptr;
  }

  vpool pieces_;
  vpool *nodePool_;
  SpanNode *root_ = nullptr;
  Edge head_, tail_;
  size_t nextOrder_ = 0;
};

// Rows [top, bottom) in which the run of the region through column c ends
// at one x (`end`; c itself where no run holds column c).
struct Band {
  int64_t top, bottom, end;
};

// The rows from `from` to `to` of a region of boxes that do not overlap, cut
// into bands of one run end, in order.
std::vector<Band> runsThroughColumn(const std::vector<Box> &region, int64_t c, int64_t from, int64_t to) {
  std::vector<Band> bands;
  if (from >= to) return bands;
  std::vector<Box> crossing;  // the boxes right of c in those rows, by left edge
  std::vector<int64_t> cuts{from, to};
  for (const Box &b : region) {
    if (b.right <= c || b.bottom <= from || b.top >= to) continue;
    crossing.push_back(b);
    cuts.push_back(std::clamp(b.top, from, to));
    cuts.push_back(std::clamp(b.bottom, from, to));
  }
  std::sort(crossing.begin(), crossing.end(), [](const Box &x, const Box &y) { return x.left < y.left; });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); i++) {
    const int64_t top = cuts[i], bottom = cuts[i + 1];
    // Boxes of one band do not overlap: by left edge, each one that goes on
    // from the end so far is the next of the run.
    int64_t end = c;
    for (const Box &b : crossing)
      if (b.top <= top && b.bottom >= bottom && b.left <= end && b.right > end) end = b.right;
    if (!bands.empty() && bands.back().end == end)
      bands.back().bottom = bottom;
    else
      bands.push_back({top, bottom, end});
  }
  return bands;
}

// A partition of the region into boxes starting at or before c that keeps
// the most pixels any such partition can (see the top of the file).
std::vector<Box> keepableBoxes(const std::vector<Box> &region, int64_t c) {
  std::vector<Box> kept, transposed;
  int64_t minTop = INT64_MAX, minLeft = INT64_MAX, maxBottom = INT64_MIN;
  for (const Box &b : region) {
    if (std::min(b.right, c) > b.left && std::min(b.bottom, c) > b.top)
      kept.push_back({b.left, b.top, std::min(b.right, c), std::min(b.bottom, c)});
    transposed.push_back({b.top, b.left, b.bottom, b.right});
    minTop = std::min(minTop, b.top);
    minLeft = std::min(minLeft, b.left);
    maxBottom = std::max(maxBottom, b.bottom);
  }
  for (const Band &band : runsThroughColumn(region, c, minTop, c))
    if (band.end > c) kept.push_back({c, band.top, band.end, band.bottom});
  for (const Band &band : runsThroughColumn(transposed, c, minLeft, c))
    if (band.end > c) kept.push_back({band.top, c, band.bottom, band.end});
  // From the corner on: the widest run of the rows so far, times their
  // height, at the end of each band.
  int64_t width = INT64_MAX, best = 0;
  Box corner{};
  for (const Band &band : runsThroughColumn(region, c, c, maxBottom)) {
    if (band.end == c) break;
    width = std::min(width, band.end - c);
    if (width * (band.bottom - c) > best) {
      best = width * (band.bottom - c);
      corner = {c, c, c + width, band.bottom};
    }
  }
  if (best > 0) kept.push_back(corner);
  return kept;
}

template <class R>
R *combine(const R *a, const R *b, int countA, int countB, int markA, int markB, int wanted, int *outCount,
           const char *procedure) {
  if (!outCount) raise(&vexArgNullClass, "null count", procedure);
  if (countA < 0 || countB < 0) raise(&vexArgRangeClass, "negative rectangle count", procedure);
  if ((countA > 0 && !a) || (countB > 0 && !b)) raise(&vexArgNullClass, "null rectangle array", procedure);
  *outCount = 0;
  size_t pieceCount = 0;
  for (int i = 0; i < countA; i++) pieceCount += a[i].width > 0 && a[i].height > 0;
  for (int i = 0; i < countB; i++) pieceCount += b[i].width > 0 && b[i].height > 0;
  if (pieceCount == 0) return Kind<R>::empty();
  Combiner<R> combiner;
  combiner.build(a, b, countA, countB, (unsigned)markA, (unsigned)markB, pieceCount);
  combiner.sweep();
  combiner.selectAndMerge((unsigned)wanted);
  std::optional<Combiner<R>> repartitioned;
  const Combiner<R> *kept = &combiner;
  if (combiner.startsBeyondTheLargestCoordinate()) {
    std::vector<Box> boxes = keepableBoxes(combiner.boxes(), Kind<R>::kMaxCoordinate);
    if (boxes.empty()) return Kind<R>::empty();
    kept = &repartitioned.emplace();
    repartitioned->build(boxes, 1);
    repartitioned->sweep();
    repartitioned->selectAndMerge(1);
  }
  size_t count = kept->outputCount();
  if (count > (size_t)INT32_MAX) raise(&vexArgRangeClass, "region too large", procedure);
  R *result = allocRects<R>((int)count, procedure);
  kept->write(result);
  *outCount = (int)count;
  return result;
}

}  // namespace

vrect *vregionAlloc(int n) { return allocRects<vrect>(n, "vregionAlloc"); }
vrect *vregionCopy(const vrect *rects, int n) { return copyRects(rects, n, "vregionCopy"); }
void vregionFree(vrect *rects) { freeRects(rects); }

int vregionContainsPoint(const vrect *rects, int n, int x, int y) { return containsPoint(rects, n, x, y); }

int vregionIntersectsRect(const vrect *rect, const vrect *rects, int n) {
  // Overlapping means sharing area: a rectangle of no width or height
  // overlaps nothing, though vrectIntersects counts one lying inside.
  if (rect->width <= 0 || rect->height <= 0) return 0;
  for (int i = 0; i < n; i++) {
    if (rects[i].width > 0 && rects[i].height > 0 && vrectIntersects(rect, &rects[i])) return 1;
  }
  return 0;
}

void vregionGetBounds(const vrect *rects, int n, vrect *out) {
  if (n <= 0) {
    *out = vrect{0, 0, 0, 0};
    return;
  }
  vrect bounds = rects[0];
  for (int i = 1; i < n; i++) vrectUnion(&bounds, &rects[i], &bounds);
  *out = bounds;
}

vrect *vregionCombine(const vrect *rectsA, const vrect *rectsB, int countA, int countB, int markA, int markB,
                      int wantedMark, int *outCount) {
  return combine(rectsA, rectsB, countA, countB, markA, markB, wantedMark, outCount, "vregionCombine");
}

vrectFixed *vregionFixedAlloc(int n) { return allocRects<vrectFixed>(n, "vregionFixedAlloc"); }
vrectFixed *vregionFixedCopy(const vrectFixed *rects, int n) { return copyRects(rects, n, "vregionFixedCopy"); }
void vregionFixedFree(vrectFixed *rects) { freeRects(rects); }

int vregionFixedContainsPoint(const vrectFixed *rects, int n, vfixed x, vfixed y) {
  return containsPoint(rects, n, x, y);
}

void vregionFixedGetBounds(const vrectFixed *rects, int n, vrectFixed *out) {
  if (n <= 0) {
    *out = vrectFixed{0, 0, 0, 0};
    return;
  }
  vrectFixed bounds = rects[0];
  for (int i = 1; i < n; i++) vrectFixedUnion(&bounds, &rects[i], &bounds);
  *out = bounds;
}

vrectFixed *vregionFixedCombine(const vrectFixed *rectsA, const vrectFixed *rectsB, int countA, int countB,
                                int markA, int markB, int wantedMark, int *outCount) {
  return combine(rectsA, rectsB, countA, countB, markA, markB, wantedMark, outCount, "vregionFixedCombine");
}
