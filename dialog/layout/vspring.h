// Spring layout: stored solutions that place a list of items inside a
// container rectangle.
//
// A solution is a list of steps. Step i names an edge of an item (or of the
// container, index -1): its near edge (x, or y) or its far edge (x + width,
// or y + height), in a horizontal or a vertical chain. The next step's edge
// lies at the step's distance from it: a fixed length, a length measured from
// the items (an item's natural size across it, the spacing between two
// items otherwise), and, for a spring, a share of the free space. The first
// step of a chain and its chain-end step are fixed edges, read from the
// rectangles and never written; the edges between them are placed by the
// walk. Coordinates grow to the right and upwards.
//
// Arranging sets every item's rectangle for a container rectangle;
// determining the size finds the smallest container width and height at
// which no spring has to shrink below zero and every item on a spring reaches
// its minimum size.
//
// The solver knows nothing of dialog items: it reaches them through an
// arranger class, a class record of callbacks taking the arranger's client
// first (the dialog item list fills one; a test fills one over plain
// rectangles). Item pointers are the arranger's own; the solver only hands
// them back.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vrect.h"

// ---- the solution ---------------------------------------------------------------------

typedef struct vspringSolution {
  vobject object;
  uint16_t flags;       // stale marks, below
  int16_t itemCount;    // the items (indices 0 .. itemCount - 1) the steps were made for
  uint32_t stepCount;
  uint32_t capacity;    // step slots allocated: the step count, at least 8
  int16_t *indices;     // per step: the item, or -1 for the container
  int16_t *lengths;     // per step: the distance in pixels
  uint8_t *stepFlags;   // per step: the flags below
} vspringSolution;

// Step flags.
enum : uint8_t {
  vspringREVERSED = 0x02,   // a spacing from an item's edge applies the other way
  vspringCHAIN_END = 0x08,  // the fixed end of a chain; the next step starts a new one
  vspringMEASURED = 0x10,   // the distance comes from the items, not from the length
  vspringSPRING = 0x20,     // the distance takes a share of the free space
  vspringMINUS = 0x40,      // the far edge (x + width, y + height); without it the near edge
  vspringVERTICAL = 0x80,   // a vertical chain (y, height); without it a horizontal one
};

// Stale marks of the flags word: what changed since the last run. Every run
// measures everything again and clears them; the owner sets them as news.
enum : uint16_t {
  vspringSTALE_ITEMS = 0x2,
  vspringSTALE_RECTS = 0x4,
  vspringSTALE_MIN_SIZES = 0x8,
  vspringSTALE_NATURAL_SIZES = 0x10,
  vspringSTALE_STEPS = 0x20,
};

// The highest item count a stored solution may have.
inline constexpr int vspringMAX_ITEM_COUNT = 32767;
// The version the store writes (65792); a stored solution without "Steps"
// needs at least 0x10000.
inline constexpr int32_t vspringVERSION = 0x10100;
inline constexpr int32_t vspringOLDEST_VERSION = 0x10000;

// The class "vspringSolution" (global), a stored object: init (no steps,
// capacity 8, item count 0), destroy, copy and copy-init (steps duplicated,
// stale marks copied), load-init and store of the form below. Built on first
// use together with the arranger class.
//
// Stored form, after the object's own entries: "ItemCount" (integer),
// "Version" (0x10100), "Index", "Length" and "Flags" (integer arrays, one
// element per step); the store removes an older "Steps". Loading also reads
// that older form: "Steps", an array of dictionaries with "Index", "Flags"
// (low 8 bits) and "Length"; a step without "Index" is the container when
// bit 0x400 of its "Flags" is set, else item Flags & 0x1FF, and has no step
// flags. "Steps" wins over the arrays.
//
// Loading refuses, raising Arg/Range and keeping nothing: an "ItemCount"
// outside 0 .. 32767, arrays of different lengths, an index at or above the
// item count (a negative index is the container), a length outside 16 bits,
// a last step that does not end a chain. Without "Steps", a "Version" below
// 0x10000 raises Arg (absent counts as 0x10000).
vclass *vspringSolutionGetClass(void);

// A new solution without steps; destroyed with vspringSolutionDestroy.
vspringSolution *vspringSolutionCreate(void);
// Destroys it through its class. Arg/Null for no solution.
void vspringSolutionDestroy(vspringSolution *solution);
// A plain solution read from the resource (its "Class" is not looked at).
vspringSolution *vspringSolutionLoadNew(vresource resource);
// A solution from a resource: of the class its "Class" names when it names
// one (which must be vspringSolution or below it, else the object made is
// destroyed and Arg raised), else a plain one as vspringSolutionLoadNew.
vspringSolution *vspringSolutionLoad(vresource resource);
// A step as made in code: the item (-1 the container), the distance, the
// flags.
typedef struct vspringStepValues {
  int index;
  int length;
  int flags;
} vspringStepValues;
// Replaces the solution's steps by `count` steps made in code, with the
// checks of loading: Arg/Range for what loading refuses, the solution left
// as it was.
void vspringSolutionSetSteps(vspringSolution *solution, int itemCount, uint32_t count,
                             const vspringStepValues *steps);
// Writes the solution into a dictionary resource (through its class).
void vspringSolutionStore(vspringSolution *solution, vresource resource);

// The item count; Arg/Null for no solution.
int vspringSolutionGetItemCount(const vspringSolution *solution);
// The number of steps and step n's item index, length and flags. Arg/Null for
// no solution, Arg/Range for a step that is not there.
uint32_t vspringSolutionGetStepCount(const vspringSolution *solution);
void vspringSolutionGetStep(const vspringSolution *solution, uint32_t n, int *index, int *length, int *flags);
// Stale marks: adds `marks` to the flags word; reads it.
void vspringSolutionMarkStale(vspringSolution *solution, uint16_t marks);
uint16_t vspringSolutionGetStaleMarks(const vspringSolution *solution);

// ---- the arranger class ---------------------------------------------------------------

// Side codes the spacing callback gets: a vertical chain adds 4, a far first
// edge 2, a far second edge 1.
enum : int { vspringSIDE_VERTICAL = 4, vspringSIDE_FIRST_FAR = 2, vspringSIDE_SECOND_FAR = 1 };

// The callbacks, each given the arranger's client first. Items are whatever
// the arranger answers for an index; "none" (null) stands for the container
// in the spacing callback.
//
// Item by index answers null for an index the client does not hold: a
// solution made for more items than that arranges nothing and determines
// the size 0, 0.
typedef void *(*vspringItemAtFunc)(void *client, int index);
typedef void (*vspringSetRectFunc)(void *client, void *item, const vrect *rect);
typedef void (*vspringGetRectFunc)(void *client, void *item, vrect *rect);
typedef void (*vspringSizeFunc)(void *client, void *item, int *width, int *height);
typedef int (*vspringSpacingFunc)(void *client, void *first, void *second, int side);

inline constexpr vclassSlotId<11, vspringItemAtFunc> vspringArrangerSLOT_ITEM_AT{};
inline constexpr vclassSlotId<12, vspringSetRectFunc> vspringArrangerSLOT_SET_RECT{};
inline constexpr vclassSlotId<13, vspringGetRectFunc> vspringArrangerSLOT_GET_RECT{};
inline constexpr vclassSlotId<14, vspringSizeFunc> vspringArrangerSLOT_MIN_SIZE{};
inline constexpr vclassSlotId<15, vspringSizeFunc> vspringArrangerSLOT_NATURAL_SIZE{};
// In/out: the proposed width and height; the item may change both.
inline constexpr vclassSlotId<16, vspringSizeFunc> vspringArrangerSLOT_SIZE_HINT{};
inline constexpr vclassSlotId<17, vspringSpacingFunc> vspringArrangerSLOT_SPACING{};

inline constexpr int vspringArrangerRECORD_SIZE = vclassRecordSizeFor(17);

// The class "vspringArrangerClass" (global), made from the root class. Its
// defaults: no item for any index, setting a rectangle does nothing, an empty
// rectangle, minimum and natural sizes 0, 0, the size hint keeps what is
// proposed, spacing 0. An owner spawns a subclass (record size
// vspringArrangerRECORD_SIZE) and fills the slots.
vclass *vspringArrangerGetClass(void);

// ---- running a solution ---------------------------------------------------------------

// Sets the rectangle of every item the steps name for the container
// rectangle (through the arranger's set-rectangle callback). Arg/Null for no
// solution.
void vspringSolutionArrange(vclass *arranger, void *client, vspringSolution *solution, const vrect *container);
// The smallest container width and height at which no spring shrinks below
// zero and every item on a spring reaches its minimum size. Exact fractions
// of the container extent are kept in 64 bits; one that does not fit raises
// Arg/Range. Arg/Null for no solution.
void vspringSolutionDetermineSize(vclass *arranger, void *client, vspringSolution *solution, int *width, int *height);
