// The base print job: the job's record, the document and page protocol with
// its checks, the paper and page rectangles, the page range, the paper and
// spool preferences and the stored form. It draws nothing itself.
#include <cmath>
#include <cstring>

#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/draw/vdraw.h"
#include "window/print/vprint_int.h"

namespace {

// Null until vprintGetBaseClass builds the class, and reused from then on.
vclass *baseClass = nullptr;

// The paper dictionary of "printpaperdict", read once when the class is built.
vresource paperDict = 0;

// Rectangles are x, y, width and height in points, 72 to the inch, so 612 by 792 is 8.5 by 11
// inches. The page below starts at 18 and is 594 wide, which ends at 612.
const vrectFloat kLetterPaper = {0, 0, 612, 792};
// Width and height reach the paper's right and top edges.
const vrectFloat kLetterPage = {18, 7.92f, 594, 784.08f};

// The casts rely on the instance and object records lying at the very start of vprint.
vprint *asJob(vinstance *instance) { return reinterpret_cast<vprint *>(instance); }
vprint *asJob(vobject *object) { return reinterpret_cast<vprint *>(object); }

struct Names {
  const vname *paper, *page, *flags;
};
// The paper name is tested as the sign that all three are ready, so it must be assigned last. If
// interning is cut short, the next call starts over.
const Names &names() {
  static Names n;
  if (!n.paper) {
    n.page = vnameInternLiteral("Page");
    n.flags = vnameInternLiteral("Flags");
    n.paper = vnameInternLiteral("Paper");
  }
  return n;
}

// One number of a paper entry: element `n` of an array of integers, fixed
// or floating values; false for any other element type or a value that is
// not finite.
bool paperNumber(vresource entry, vresourceType type, uint32_t n, float *out) {
  double value;
  switch (type) {
    case vresINTEGER:
      value = vresourceGetElementInteger(entry, n);
      break;
    case vresFIXED:
      value = vfixedToDouble(vresourceGetElementFixed(entry, n));
      break;
    case vresFLOAT:
      value = vresourceGetElementFloat(entry, n);
      break;
    default:
      return false;
  }
  // The limit lies well inside the range of float, about 3.4e38, so the narrowing below cannot
  // overflow.
  if (!std::isfinite(value) || std::fabs(value) > 1e30) return false;
  *out = static_cast<float>(value);
  return true;
}

// "printpaper" looked up in the paper dictionary: the paper (0, 0, width,
// height) and the imageable area (left, bottom, right - left, top - bottom).
// An entry that is not an array of at least six numbers is ignored.
void applyPaper(vprint *job) {
  // Each early return leaves the job's paper and page as they were, so the defaults or an earlier
  // choice stay in force.
  if (!paperDict) return;
  const char *paper = vprefGetString(vprefGetRoot(), vscribeLiteral("printpaper"));
  if (!paper) return;
  vresource entry;
  if (!vresourceTestGet(paperDict, vnameIntern(vscribeString(paper)), &entry)) return;
  if (vresourceGetType(entry, nullptr) != vresARRAY || vresourceCount(entry) < 6) return;
  vresourceType type = vresourceGetElementType(entry);
  // All six numbers are read before the job is touched, so one bad element cannot leave a new
  // paper with an old page.
  float e[6];
  for (uint32_t i = 0; i < 6; ++i)
    if (!paperNumber(entry, type, i, &e[i])) return;
  // The entry gives edges while the job keeps sizes: 612 792 18 8 594 784 becomes paper (0, 0,
  // 612, 792) and page (18, 8, 576, 776).
  job->paper = {0, 0, e[0], e[1]};
  job->page = {e[2], e[3], e[4] - e[2], e[5] - e[3]};
}

// The presence of the preference counts, not its text. Without it the flag is cleared, so an
// earlier setting does not survive.
void applySpool(vprint *job) {
  if (vprefGetString(vprefGetRoot(), vscribeLiteral("spool")))
    job->flags |= vprintSPOOL;
  else
    job->flags &= ~vprintSPOOL;
}

// Overwrites the fields without releasing anything, so it is meant for a record just initialised.
// On a job in use it would lose the document name.
void setNewJobDefaults(vprint *job) {
  job->stream = nullptr;
  job->file = nullptr;
  job->setup = nullptr;
  job->paper = kLetterPaper;
  job->page = kLetterPage;
  job->setupCallback = nullptr;
  job->printCallback = nullptr;
  job->data = nullptr;
  job->flags = 0;
  // Read from the job's own class, so a subclass can supply other starting options.
  job->options = static_cast<uint32_t>(vclassGetSlot(vprintClassOf(job), vprintSLOT_INITIAL_OPTIONS));
  job->documentName = nullptr;
  job->owner = nullptr;
  job->pageCounter = 0;
  job->firstPage = 0;
  // As an unsigned number this is the largest page there is, so a new job has no upper limit.
  job->lastPage = -1;
}

// Both copy slots end here, so a job cannot be duplicated by either route.
[[noreturn]] void raiseCopy(vobject *) {
  _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to copy printer connection", vexEND);
}

void copyJob(vobject *source, vobject *) { raiseCopy(source); }
vobject *copyInitJob(vobject *source, vobject *) { raiseCopy(source); }

// The superclass sets up the memory first, then the defaults fill what the stored form lacks, such
// as callbacks and the page range. Only the spool bit is taken from the stored flags, so a loaded
// job cannot appear open.
void loadJob(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vprint *job = asJob(memory);
  setNewJobDefaults(job);
  const Names &n = names();
  vresourceLoadFloatRect(&job->paper, vresourceGet(resource, n.paper));
  vresourceLoadFloatRect(&job->page, vresourceGet(resource, n.page));
  job->flags = static_cast<uint32_t>(vresourceGetInteger(resource, n.flags)) & vprintSPOOL;
}

// Writes the paper, the page and the spool bit. The open, document and page bits belong to the
// running job and are left out.
void storeJob(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vprint *job = asJob(object);
  const Names &n = names();
  vresourceStoreFloatRect(&job->paper, vresourceMake(resource, n.paper));
  vresourceStoreFloatRect(&job->page, vresourceMake(resource, n.page));
  vresourceSetInteger(resource, n.flags, static_cast<int32_t>(job->flags & vprintSPOOL));
}

// The paper preference is applied again before the callback runs, so a usable entry replaces a
// paper that was set by hand.
void setupDialog(vprint *job) {
  applyPaper(job);
  if (job->setupCallback) job->setupCallback(job, 1);
}

// The spool bit is taken afresh from the preferences here, which overrides an earlier call of the
// spool setter.
void printDialog(vprint *job) {
  applySpool(job);
  if (job->printCallback) job->printCallback(job, 1);
}

// The base job accepts raw data and drops it. A subclass that produces output has to replace this
// slot.
void writeNothing(vprint *, const void *, long, long) {}

// Both ends belong to the range and pages count from 0: first 2 and last 4 print the third to
// fifth pages. The comparison is unsigned, so a last page of -1 becomes 4294967295 and excludes
// nothing.
bool inRange(const vprint *job) {
  uint32_t page = static_cast<uint32_t>(job->pageCounter);
  return page >= static_cast<uint32_t>(job->firstPage) && page <= static_cast<uint32_t>(job->lastPage);
}

// Anything but a dictionary is stored as 0, which makes applyPaper return at once.
void readPaperDict() {
  vresource dict = vprefGetResource(vprefGetRoot(), vscribeLiteral("printpaperdict"));
  paperDict = dict && vresourceGetType(dict, nullptr) == vresDICTIONARY ? dict : 0;
}

}  // namespace

// The protocol methods call this before they change a flag, so a call out of order leaves the
// job's state as it was.
[[noreturn]] void _vprintRaiseMisuse(void) { _vexGenerate(&vexArgClass, vexEND); }

// The preferences come after the defaults because they are laid over them. In the other order the
// defaults would wipe them out.
void _vprintBaseInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  vprint *job = asJob(instance);
  setNewJobDefaults(job);
  applyPaper(job);
  applySpool(job);
}

// An open job is closed through its class, so a subclass's own close runs. A document must have
// been ended or cancelled before, since _vprintBaseClose raises while one is open.
void _vprintBaseDestroy(vinstance *instance) {
  vprint *job = asJob(instance);
  if (job->flags & vprintOPEN) vclassGetSlot(vprintClassOf(job), vprintSLOT_CLOSE)(job);
  vstrDestroy(job->documentName);
  job->documentName = nullptr;
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void _vprintBaseOpen(vprint *job) {
  if (job->flags & vprintOPEN) _vprintRaiseMisuse();
  job->flags |= vprintOPEN;
}

// The three bits are compared together: the job must be open, with neither a document nor a page
// still open.
void _vprintBaseClose(vprint *job) {
  if ((job->flags & (vprintOPEN | vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintOPEN) _vprintRaiseMisuse();
  job->flags &= ~vprintOPEN;
}

// A job that is not open yet is opened here through its class. The mark is set once that has
// succeeded, and it tells _vprintBaseEndDoc to close the job again. A job the caller opened stays
// open.
void _vprintBaseBeginDoc(vprint *job) {
  if (job->flags & vprintDOCUMENT_OPEN) _vprintRaiseMisuse();
  if (!(job->flags & vprintOPEN)) {
    vclassGetSlot(vprintClassOf(job), vprintSLOT_OPEN)(job);
    job->flags |= vprintOPENED_BY_DOCUMENT;
  }
  // Page numbering starts over with each document, so the page range applies to each one
  // separately.
  job->pageCounter = 0;
  job->flags = (job->flags | vprintDOCUMENT_OPEN) & ~vprintPAGE_SKIPPED;
}

// Needs an open document and no open page. A page outside the range is opened too, but draws to
// the null device, so the caller can run the same drawing code for each page.
void _vprintBaseBeginPage(vprint *job) {
  if ((job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintDOCUMENT_OPEN) _vprintRaiseMisuse();
  if (!inRange(job)) {
    vdrawUseNullDevice();
    job->flags |= vprintPAGE_SKIPPED | vprintPAGE_OPEN;
    return;
  }
  // Device flags, operations and driver come from the job's class, which is how a subclass directs
  // the drawing. The page is marked open only after the device is set, so a failure there leaves
  // no open page behind.
  vclass *cls = vprintClassOf(job);
  vdrawSetDevice(static_cast<int>(vclassGetSlot(cls, vprintSLOT_TARGET_FLAGS)), job,
                 vclassGetSlot(cls, vprintSLOT_PATH_OPS), vclassGetSlot(cls, vprintSLOT_OPS),
                 vclassGetSlot(cls, vprintSLOT_DRIVER));
  job->flags = (job->flags | vprintPAGE_OPEN) & ~vprintPAGE_SKIPPED;
}

// Skipped pages are counted as well, which is how the counter reaches the range: with a first page
// of 2, pages 0 and 1 are skipped and the next one draws.
void _vprintBaseEndPage(vprint *job) {
  if (!(job->flags & vprintPAGE_OPEN)) _vprintRaiseMisuse();
  vdrawUseNullDevice();
  job->flags &= ~(vprintPAGE_OPEN | vprintPAGE_SKIPPED);
  job->pageCounter++;
}

// The document bit is cleared before the close, because _vprintBaseClose refuses a job whose
// document is open. The mark goes too, so that a later open by the caller is not undone by the
// next document.
void _vprintBaseEndDoc(vprint *job) {
  if ((job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintDOCUMENT_OPEN) _vprintRaiseMisuse();
  job->flags &= ~vprintDOCUMENT_OPEN;
  if (job->flags & vprintOPENED_BY_DOCUMENT) {
    job->flags &= ~vprintOPENED_BY_DOCUMENT;
    vclassGetSlot(vprintClassOf(job), vprintSLOT_CLOSE)(job);
  }
}

// Gives up a page without the checks of _vprintBaseEndPage, so it may be called with no page open.
// The page counter does not advance.
void _vprintCancelPage(vprint *job) {
  vexDiscarding([] { vdrawUseNullDevice(); });
  job->flags &= ~(vprintPAGE_OPEN | vprintPAGE_SKIPPED);
}

// An open page has to be cancelled first, since _vprintBaseEndDoc raises before it clears
// anything. The base version is called directly, not the class's slot, though a job opened by the
// document still closes through its class.
void _vprintCancelDoc(vprint *job) {
  vexDiscarding([job] { _vprintBaseEndDoc(job); });
}

// Builds the class on the first call, reads the paper dictionary along the way and fills the slots
// a subclass may replace. Most setters store just the value or pointer given, while the paper and
// page setters copy the rectangle.
vclass *vprintGetBaseClass(void) {
  return vclassBuildOnce(
      &baseClass, vobjectGetClass, vprintRECORD_SIZE, sizeof(vprint), "vprint",
      [](vclass *) { readPaperDict(); }, vclassSlot(vinstanceSLOT_INIT, _vprintBaseInit),
      vclassSlot(vinstanceSLOT_DESTROY, _vprintBaseDestroy), vclassSlot(vobjectSLOT_COPY, copyJob),
      vclassSlot(vobjectSLOT_COPY_INIT, copyInitJob), vclassSlot(vobjectSLOT_LOAD_INIT, loadJob),
      vclassSlot(vobjectSLOT_STORE, storeJob), vclassSlot(vprintSLOT_INITIAL_OPTIONS, 0),
      vclassSlot(vprintSLOT_TARGET_FLAGS, 0), vclassSlot(vprintSLOT_PATH_OPS, nullptr),
      vclassSlot(vprintSLOT_OPS, &vdrawDefaultOps), vclassSlot(vprintSLOT_DRIVER, &vdrawNullDriver),
      vclassSlot(vprintSLOT_SETUP_DIALOG, setupDialog), vclassSlot(vprintSLOT_PRINT_DIALOG, printDialog),
      vclassSlot(vprintSLOT_BEGIN_DOC, _vprintBaseBeginDoc), vclassSlot(vprintSLOT_BEGIN_PAGE, _vprintBaseBeginPage),
      vclassSlot(vprintSLOT_END_PAGE, _vprintBaseEndPage), vclassSlot(vprintSLOT_END_DOC, _vprintBaseEndDoc),
      vclassSlot(vprintSLOT_WRITE_RAW, writeNothing),
      vclassSlot(vprintSLOT_SET_STREAM, [](vprint *job, FILE *stream) { job->stream = stream; }),
      vclassSlot(vprintSLOT_SET_FILE, [](vprint *job, vfsFile *file) { job->file = file; }),
      vclassSlot(vprintSLOT_SET_SETUP, [](vprint *job, void *setup) { job->setup = setup; }),
      vclassSlot(vprintSLOT_SET_PAPER, [](vprint *job, const vrectFloat *paper) { job->paper = *paper; }),
      vclassSlot(vprintSLOT_SET_PAGE, [](vprint *job, const vrectFloat *page) { job->page = *page; }),
      vclassSlot(vprintSLOT_SET_SETUP_CALLBACK, [](vprint *job, vprintDialogFunc f) { job->setupCallback = f; }),
      vclassSlot(vprintSLOT_SET_PRINT_CALLBACK, [](vprint *job, vprintDialogFunc f) { job->printCallback = f; }),
      vclassSlot(vprintSLOT_SET_DATA, [](vprint *job, void *data) { job->data = data; }),
      vclassSlot(vprintSLOT_SET_SPOOL,
                 [](vprint *job, int32_t spool) {
                   // The same word holds the open, document and page bits, so only the spool bit
                   // may change.
                   job->flags = spool ? job->flags | vprintSPOOL : job->flags & ~vprintSPOOL;
                 }),
      vclassSlot(vprintSLOT_SET_OPTIONS, [](vprint *job, int32_t options) { job->options = (uint32_t)options; }),
      vclassSlot(vprintSLOT_SET_DOCUMENT_NAME,
                 [](vprint *job, const char *name) {
                   // The copy is made before the old name is destroyed, so the new text may point
                   // into the old one. A null name clears it.
                   vstr *copy = name ? vstrFromBytes(name, std::strlen(name)) : nullptr;
                   vstrDestroy(job->documentName);
                   job->documentName = copy;
                 }),
      vclassSlot(vprintSLOT_SET_OWNER, [](vprint *job, struct vwindow *owner) { job->owner = owner; }),
      vclassSlot(vprintSLOT_SET_PAGE_COUNTER, [](vprint *job, int32_t count) { job->pageCounter = count; }),
      vclassSlot(vprintSLOT_SET_FIRST_PAGE, [](vprint *job, int32_t page) { job->firstPage = page; }),
      vclassSlot(vprintSLOT_SET_LAST_PAGE, [](vprint *job, int32_t page) { job->lastPage = page; }),
      vclassSlot(vprintSLOT_OPEN, _vprintBaseOpen), vclassSlot(vprintSLOT_CLOSE, _vprintBaseClose));
}

// The "printclass" preference picks the class by name, and the base class serves when it is unset,
// unknown or not a subclass. The colour class is requested before the lookup, its result unused,
// so that it exists when the name is searched.
vclass *vprintGetClass(void) {
  vclass *base = vprintGetBaseClass();
  vprintPSGetColorClass();
  const char *name = vprefGetString(vprefGetRoot(), vscribeLiteral("printclass"));
  if (!name) return base;
  vclass *found = vclassFindByName(vscribeString(name));
  return found && vclassIsSubclass(found, base) ? found : base;
}

// The text goes out through vprintWriteRaw with its explicit length, inside the callback, and no
// pointer to it is kept afterwards.
void vprintWriteScribe(vprint *job, vscribe *scribe) {
  vstrUseScribeText(scribe, "print scribes hold 8-bit characters", "vprintWriteScribe",
                    [job](const char *characters, size_t length) {
                      vprintWriteRaw(job, characters, static_cast<long>(length), 1);
                    });
}
