// Print jobs: one connection to a printer that produces documents of pages.
//
// A job is an instance of vprint or a subclass. While a page is open the job
// is the drawing engine's current target, through the target flags, path
// table, operator table and driver its class names in words 20 to 23; the
// base class draws nothing (the null driver). Three subclasses make output:
//
//   vprintStream   writes bytes to a spool file ("printfile", when the job
//                  spools) or to the port of the default printer (the
//                  WIN.INI entry "device" of "windows": device, driver, port);
//   vprintPS       makes those bytes a PostScript document: structuring
//                  comments (or an encapsulated document, "printeps"), the
//                  prolog, one page description per page and the trailer;
//   vprintColorPS  the same with colour images.
//
// vprintGetClass answers the class the preference "printclass" names (vprint
// when it names none). The document and page protocol is checked in the
// base operations, which every subclass calls from its own: misuse raises
// "Arg" (no message) before anything changes.
//
// Job flags (vprintGetFlags): 1 spool, 2 a document is open, 4 a page is
// open, 8 the open page lies outside the page range and draws nothing, 0x10
// the job is open (connected), 0x20 the job was opened by beginDoc and is
// closed by endDoc.
//
// Stored form: what every object stores, then "Paper" and "Page" (four
// floats each: x, y, width, height in points) and "Flags" (the spool bit).
#pragma once

#include <cstdint>
#include <cstdio>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vrect.h"

typedef struct vscribe vscribe;
typedef struct vfsFile vfsFile;
typedef struct vdrawOps vdrawOps;
typedef struct vdrawPathOps vdrawPathOps;
typedef struct vdrawDriver vdrawDriver;
struct vwindow;
typedef char vstr;

typedef struct vprint vprint;
// Called with the job and 1 when the user confirmed the dialog, 0 when not.
typedef void (*vprintDialogFunc)(vprint *job, int confirmed);

enum : uint32_t {
  vprintSPOOL = 0x01,
  vprintDOCUMENT_OPEN = 0x02,
  vprintPAGE_OPEN = 0x04,
  vprintPAGE_SKIPPED = 0x08,
  vprintOPEN = 0x10,
  vprintOPENED_BY_DOCUMENT = 0x20,
};

// Options of PostScript jobs: 2 the document structuring comments (header,
// setup and trailer), 4 the page comments, a "showpage" per page, the page
// count and the default page settings. 6 is a full document, 2 an
// encapsulated one.
enum : uint32_t {
  vprintSTREAM_OPTIONS = 1,
  vprintPS_COMMENTS = 2,
  vprintPS_PAGES = 4,
};

struct vprint {
  vobject object;                  // class and tag
  FILE *stream;                    // the printer's port of a stream job
  vfsFile *file;                   // the spool file of a stream job
  void *setup;                     // the native printer setup of a native job
  vrectFloat paper;                // points; x and y are 0
  vrectFloat page;                 // the imageable part, y up from the paper's bottom edge
  vprintDialogFunc setupCallback;
  vprintDialogFunc printCallback;
  void *data;                      // the client's
  uint32_t flags;                  // vprintSPOOL ...
  uint32_t options;
  vstr *documentName;              // a copy owned by the job, or null
  struct vwindow *owner;
  int32_t pageCounter;             // pages ended since beginDoc
  int32_t firstPage;               // 0-based; compared unsigned
  int32_t lastPage;                // -1: no upper limit
};

// ---- class words and slots ------------------------------------------------------------

inline constexpr int vprintRECORD_SIZE = vclassRecordSizeFor(47);

// Class words: what the page's drawing device is made of, and the options
// every new job starts with.
inline constexpr vclassSlotId<19, vword> vprintSLOT_INITIAL_OPTIONS{};
inline constexpr vclassSlotId<20, vword> vprintSLOT_TARGET_FLAGS{};
inline constexpr vclassSlotId<21, const vdrawPathOps *> vprintSLOT_PATH_OPS{};  // null: the engine's default
inline constexpr vclassSlotId<22, const vdrawOps *> vprintSLOT_OPS{};
inline constexpr vclassSlotId<23, const vdrawDriver *> vprintSLOT_DRIVER{};

typedef void (*vprintJobFunc)(vprint *job);
typedef void (*vprintWriteRawFunc)(vprint *job, const void *bytes, long count, long elementSize);
typedef void (*vprintSetStreamFunc)(vprint *job, FILE *stream);
typedef void (*vprintSetFileFunc)(vprint *job, vfsFile *file);
typedef void (*vprintSetPointerFunc)(vprint *job, void *pointer);
typedef void (*vprintSetRectFunc)(vprint *job, const vrectFloat *rect);
typedef void (*vprintSetCallbackFunc)(vprint *job, vprintDialogFunc callback);
typedef void (*vprintSetIntFunc)(vprint *job, int32_t value);
typedef void (*vprintSetTextFunc)(vprint *job, const char *text);
typedef void (*vprintSetOwnerFunc)(vprint *job, struct vwindow *owner);

inline constexpr vclassSlotId<24, vprintJobFunc> vprintSLOT_SETUP_DIALOG{};
inline constexpr vclassSlotId<25, vprintJobFunc> vprintSLOT_PRINT_DIALOG{};
inline constexpr vclassSlotId<26, vprintJobFunc> vprintSLOT_BEGIN_DOC{};
inline constexpr vclassSlotId<27, vprintJobFunc> vprintSLOT_BEGIN_PAGE{};
inline constexpr vclassSlotId<28, vprintJobFunc> vprintSLOT_END_PAGE{};
inline constexpr vclassSlotId<29, vprintJobFunc> vprintSLOT_END_DOC{};
inline constexpr vclassSlotId<30, vprintWriteRawFunc> vprintSLOT_WRITE_RAW{};
inline constexpr vclassSlotId<31, vprintSetStreamFunc> vprintSLOT_SET_STREAM{};
inline constexpr vclassSlotId<32, vprintSetFileFunc> vprintSLOT_SET_FILE{};
inline constexpr vclassSlotId<33, vprintSetPointerFunc> vprintSLOT_SET_SETUP{};
inline constexpr vclassSlotId<34, vprintSetRectFunc> vprintSLOT_SET_PAPER{};
inline constexpr vclassSlotId<35, vprintSetRectFunc> vprintSLOT_SET_PAGE{};
inline constexpr vclassSlotId<36, vprintSetCallbackFunc> vprintSLOT_SET_SETUP_CALLBACK{};
inline constexpr vclassSlotId<37, vprintSetCallbackFunc> vprintSLOT_SET_PRINT_CALLBACK{};
inline constexpr vclassSlotId<38, vprintSetPointerFunc> vprintSLOT_SET_DATA{};
inline constexpr vclassSlotId<39, vprintSetIntFunc> vprintSLOT_SET_SPOOL{};
inline constexpr vclassSlotId<40, vprintSetIntFunc> vprintSLOT_SET_OPTIONS{};
inline constexpr vclassSlotId<41, vprintSetTextFunc> vprintSLOT_SET_DOCUMENT_NAME{};
inline constexpr vclassSlotId<42, vprintSetOwnerFunc> vprintSLOT_SET_OWNER{};
inline constexpr vclassSlotId<43, vprintSetIntFunc> vprintSLOT_SET_PAGE_COUNTER{};
inline constexpr vclassSlotId<44, vprintSetIntFunc> vprintSLOT_SET_FIRST_PAGE{};
inline constexpr vclassSlotId<45, vprintSetIntFunc> vprintSLOT_SET_LAST_PAGE{};
inline constexpr vclassSlotId<46, vprintJobFunc> vprintSLOT_OPEN{};
inline constexpr vclassSlotId<47, vprintJobFunc> vprintSLOT_CLOSE{};

// ---- classes ----------------------------------------------------------------------------

// vprint, built on first use.
vclass *vprintGetBaseClass(void);
// The class named by "printclass" (after the PostScript classes are built,
// so that their names are known), or vprint when the preference is absent
// or names no class below vprint.
vclass *vprintGetClass(void);
// vprintStream, built on first use.
vclass *vprintStreamGetClass(void);
// vprintPS and vprintColorPS, built with the PostScript writer on first use.
vclass *vprintPSGetClass(void);
vclass *vprintPSGetColorClass(void);

inline vclass *vprintClassOf(const vprint *job) { return job->object.instance.isa; }

// A new job of the class (vprint or below it); destroy it with vinstanceDestroy.
inline vprint *vprintCreate(vclass *cls) { return reinterpret_cast<vprint *>(vinstanceCreate(cls)); }
// Destroying a job with a document still open raises "Arg" and leaves the
// job as it was: end the document, then destroy it.
inline void vprintDestroy(vprint *job) { vinstanceDestroy(&job->object.instance); }

// ---- operations, through the job's class -------------------------------------------------

#define VPRINT_CALL(slot, ...) vclassGetSlot(vprintClassOf(job), slot)(job __VA_OPT__(, ) __VA_ARGS__)
inline void vprintSetupDialog(vprint *job) { VPRINT_CALL(vprintSLOT_SETUP_DIALOG); }
inline void vprintPrintDialog(vprint *job) { VPRINT_CALL(vprintSLOT_PRINT_DIALOG); }
inline void vprintBeginDoc(vprint *job) { VPRINT_CALL(vprintSLOT_BEGIN_DOC); }
inline void vprintBeginPage(vprint *job) { VPRINT_CALL(vprintSLOT_BEGIN_PAGE); }
inline void vprintEndPage(vprint *job) { VPRINT_CALL(vprintSLOT_END_PAGE); }
inline void vprintEndDoc(vprint *job) { VPRINT_CALL(vprintSLOT_END_DOC); }
inline void vprintWriteRaw(vprint *job, const void *bytes, long count, long elementSize) {
  VPRINT_CALL(vprintSLOT_WRITE_RAW, bytes, count, elementSize);
}
inline void vprintOpen(vprint *job) { VPRINT_CALL(vprintSLOT_OPEN); }
inline void vprintClose(vprint *job) { VPRINT_CALL(vprintSLOT_CLOSE); }
inline void vprintSetStream(vprint *job, FILE *stream) { VPRINT_CALL(vprintSLOT_SET_STREAM, stream); }
inline void vprintSetFile(vprint *job, vfsFile *file) { VPRINT_CALL(vprintSLOT_SET_FILE, file); }
inline void vprintSetSetup(vprint *job, void *setup) { VPRINT_CALL(vprintSLOT_SET_SETUP, setup); }
inline void vprintSetPaper(vprint *job, const vrectFloat *paper) { VPRINT_CALL(vprintSLOT_SET_PAPER, paper); }
inline void vprintSetPage(vprint *job, const vrectFloat *page) { VPRINT_CALL(vprintSLOT_SET_PAGE, page); }
inline void vprintSetSetupCallback(vprint *job, vprintDialogFunc callback) {
  VPRINT_CALL(vprintSLOT_SET_SETUP_CALLBACK, callback);
}
inline void vprintSetPrintCallback(vprint *job, vprintDialogFunc callback) {
  VPRINT_CALL(vprintSLOT_SET_PRINT_CALLBACK, callback);
}
inline void vprintSetData(vprint *job, void *data) { VPRINT_CALL(vprintSLOT_SET_DATA, data); }
inline void vprintSetSpool(vprint *job, int spool) { VPRINT_CALL(vprintSLOT_SET_SPOOL, spool); }
inline void vprintSetOptions(vprint *job, uint32_t options) {
  VPRINT_CALL(vprintSLOT_SET_OPTIONS, static_cast<int32_t>(options));
}
inline void vprintSetDocumentName(vprint *job, const char *name) { VPRINT_CALL(vprintSLOT_SET_DOCUMENT_NAME, name); }
inline void vprintSetOwner(vprint *job, struct vwindow *owner) { VPRINT_CALL(vprintSLOT_SET_OWNER, owner); }
inline void vprintSetPageCounter(vprint *job, int32_t count) { VPRINT_CALL(vprintSLOT_SET_PAGE_COUNTER, count); }
inline void vprintSetFirstPage(vprint *job, int32_t page) { VPRINT_CALL(vprintSLOT_SET_FIRST_PAGE, page); }
inline void vprintSetLastPage(vprint *job, int32_t page) { VPRINT_CALL(vprintSLOT_SET_LAST_PAGE, page); }
#undef VPRINT_CALL

inline uint32_t vprintGetFlags(const vprint *job) { return job->flags; }
inline uint32_t vprintGetOptions(const vprint *job) { return job->options; }
inline int32_t vprintGetPageCounter(const vprint *job) { return job->pageCounter; }

// Writes the scribe's characters with the job's writeRaw (element size 1)
// and consumes the scribe: in place when they lie ready in memory, else
// copied out first.
void vprintWriteScribe(vprint *job, vscribe *scribe);
