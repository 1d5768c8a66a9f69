// What the print classes share: the base operations subclasses call from
// their own, and the PostScript writer's module state and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vmatrix.h"
#include "window/draw/vdraw.h"
#include "window/print/vprint.h"

typedef char vname;

// ---- the base class's operations ---------------------------------------------------------

void _vprintBaseBeginDoc(vprint *job);
void _vprintBaseBeginPage(vprint *job);
void _vprintBaseEndPage(vprint *job);
void _vprintBaseEndDoc(vprint *job);
void _vprintBaseOpen(vprint *job);
void _vprintBaseClose(vprint *job);
void _vprintBaseInit(vinstance *instance);
void _vprintBaseDestroy(vinstance *instance);
// Takes back a beginPage whose own work failed after the base one ran: the
// null device becomes current and the page is no longer open (the page
// counter is unchanged).
void _vprintCancelPage(vprint *job);
// Takes back a beginDoc whose own work failed after the base one ran: the
// document is ended (closing the job when beginDoc opened it); what the
// closing raises is discarded.
void _vprintCancelDoc(vprint *job);
// "Arg" without a message: protocol misuse.
[[noreturn]] void _vprintRaiseMisuse(void);

// ---- the PostScript writer -----------------------------------------------------------------

namespace vprintps {

// A table of font names (interned), in the order they were added.
struct FontTable {
  const vname **names;
  int32_t count, capacity;
};

struct Module {
  bool started;
  vprint *openJob;        // the job whose PostScript document is open, or null
  int32_t pageCounter;    // pages ended in the open document
  FontTable documentFonts;
  FontTable pageFonts;
  bool pageFontsActive;   // between beginPage and endPage of a job with options 4
  vresource fontDict;     // "printfontdict", or 0
  int quiet;              // > 0 while a default operation runs for a PostScript slot
  size_t column;          // characters written since the last line feed
  // What the writers of the open document have gathered, handed to the
  // job's writeRaw in large blocks: when full, at the end of the document
  // and before any other raw write to the job.
  vprint *pendingJob;
  size_t pendingUsed;
  bool draining;  // a block is being handed over: writers write directly
  char pending[64 * 1024];
  vdrawOps ops;
  vdrawPathOps greyPaths;
  vdrawPathOps colourPaths;
  vdrawDriver driver;
};
extern Module module;

// Builds the tables, the classes and the font dictionary once.
void startup(void);

// The class's raw write: what the writers gathered, then the bytes.
void psWriteRaw(vprint *job, const void *bytes, long count, long elementSize);
// Hands what the writers gathered for `job` to its writeRaw.
void drainPending(vprint *job);
// Drops what the writers gathered for `job` (its document was cancelled).
void dropPending(vprint *job);

// Drops the integer texts the writer keeps (a document starts afresh, in
// case the number format changed between documents).
void forgetIntegerTexts(void);

// The job whose page is the current target.
vprint *currentJob(void);

// The longest line a document holds, line feed not counted (the Document
// Structuring Conventions' limit).
inline constexpr size_t kLineLimit = 255;
// The longest string PostScript reads (its implementation limit).
inline constexpr size_t kStringLimit = 65535;

// Text for one job, gathered in a buffer and handed to its writeRaw when
// full and by flush. A writer whose job is null (a quiet slot) writes
// nothing. No line passes kLineLimit: a text that would carry its line
// past it starts on a new line (texts are whole tokens, or lines of their
// own), and a string goes on over a line end escaped with a backslash.
class Writer {
 public:
  explicit Writer(vprint *job) : job_(job) {}
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;
  // Hands what is gathered to the job; what is not flushed is dropped.
  void flush();

  Writer &text(const char *characters, size_t length);
  Writer &text(const char *characters);
  Writer &character(char c);
  // An integer, then a blank.
  Writer &integer(int64_t value);
  // A real with at most six significant digits, then a blank; a value that
  // is not finite is written as 0, magnitudes above 1e37 as 1e37.
  Writer &real(double value);
  // "[a b c d tx ty ] "
  Writer &matrix(const vmatrix *m);
  // "(" the bytes escaped ") "; at most kStringLimit bytes. The bytes
  // without a character (leftOut) are left out.
  Writer &string(const char *bytes, size_t count);
  // Starts a new line unless the current one is empty.
  Writer &endLine();
  // The operator and a line feed.
  Writer &op(const char *name);

  vprint *job() const { return job_; }

 private:
  void room(size_t length);
  // Appends without any line check, keeping the column.
  void append(const char *characters, size_t length);
  vprint *job_;
  size_t used_ = 0;
  char buffer_[1024];
};

// The job to write to for a slot: null while a default operation of another
// slot runs (its own nested slots stay quiet).
vprint *writingJob(void);
// Runs a default operation with the slots it reaches quiet.
template <class Body>
void quietly(Body body) {
  module.quiet++;
  try {
    body();
  } catch (...) {
    module.quiet--;
    throw;
  }
  module.quiet--;
}

// A replaced slot: runs the default operation quietly, then writes what
// `write` gives to the job that was current before it.
template <class Default, class Write>
void slot(Default run, Write write) {
  vprint *job = writingJob();
  quietly(run);
  if (!job) return;
  Writer w(job);
  write(w);
  w.flush();
}

// Bytes the string writer leaves out: they have no character (0x00-0x07,
// 0x0B, 0x0E-0x1F, 0x7F-0x81, 0x8D-0x90, 0x9D, 0x9E).
bool leftOut(unsigned char byte);

// The font selection: "/" name, the size and "ssf" (or the matrix and
// "msf"), announcing the name the first time the table in use sees it.
void selectFont(Writer &w, vfont *font);
// The PostScript name of a font (interned).
const vname *fontName(vfont *font);
// Font names drop what would break the document: blanks, delimiters,
// control characters and bytes above 0x7E.
bool fontNameKeeps(unsigned char c);
// The longest font or paper name written: PostScript's limit on names, so
// that a comment line naming one stays within kLineLimit.
inline constexpr size_t kNameLimit = 127;

void freeFontTable(FontTable *table);

// The image data of one image call: "%%BeginData", the operator line, the
// rows in hexadecimal and "%%EndData". `op` is the operator ("i", "ii",
// "ci", "cii", "im", "imi"); `matrix` is written for "i", "ci" and "im".
void writeImage(Writer &w, vimage *image, const vmatrix *matrix, const char *op, bool colour, bool mask);
// The rectangles of the runs of set pixels of a 1-bit image, in batches
// of "count rp".
void writeMaskRects(Writer &w, vimage *image);

// The path tables' fill in of every slot (both tables).
void fillPathTable(vdrawPathOps *table, bool colour);
// The operator table's replaced slots.
void fillOps(vdrawOps *table);

// At most this many rectangles go to one "rf", "rs", "rp" or clip batch, so
// a printer's operand stack (500 entries on many) always holds them.
inline constexpr int kRectBatch = 100;

}  // namespace vprintps
