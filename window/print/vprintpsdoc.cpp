// PostScript documents: the classes vprintPS and vprintColorPS, the writer's
// start-up (its tables, classes and font dictionary), and the document's
// structure: header comments, defaults, the prolog, the setup, one page
// description per page and the trailer. One PostScript document may be
// open at a time in the process.
#include <cstring>

#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw_int.h"
#include "window/print/vprint_int.h"

namespace vprintps {

// Static storage starts zeroed: until startup and the first beginDoc no job is open, both font
// tables are empty and `quiet` is 0.
Module module;

// Any other raw write comes after what the writers gathered.
void psWriteRaw(vprint *job, const void *bytes, long count, long elementSize) {
  // For a PostScript job the writeRaw that drainPending hands its block to is this function again,
  // so the call nests while a block is handed over.
  drainPending(job);
  // The stream class's slot is called directly; going through the job's own class would come
  // straight back here.
  vclassGetSlot(vprintStreamGetClass(), vprintSLOT_WRITE_RAW)(job, bytes, count, elementSize);
}

namespace {

// Both pointers are null until startup has built the classes, so the accessors at the end of the
// file call startup before they read them.
vclass *psClass = nullptr;
vclass *colourClass = nullptr;

// The prolog also re-encodes every text font it selects (ssf, msf) to the
// toolkit's character set, so each byte prints as the character the screen
// shows: "ve" names the glyph of each code (codes without a character have
// none), "vfont" finds a font and, when it has the standard encoding, makes
// its copy with "ve" once ("vf" keeps them). Fonts with an encoding of their
// own (symbols, dingbats) are used as they are. No line passes 255 characters.
const char kProlog[] =
    "60 dict begin\n"
    "/ifdef {1 index where {pop pop pop}{def} ifelse} bind def\n"
    "/rrcurveto {2 index add exch 3 index add exch 4 2 roll 4 index add exch 5 index add exch\n"
    "4 2 roll 4 index add exch 5 index add exch rcurveto} bind ifdef\n"
    "/arct {arcto pop pop pop pop} bind ifdef\n"
    "/rect {4 -2 roll moveto\n"
    "1 index 0 rlineto 0 exch rlineto neg 0 rlineto\n"
    "closepath} bind def\n"
    "/rectfill {gsave newpath rect fill grestore} bind ifdef\n"
    "/rectstroke {gsave newpath rect stroke grestore} bind ifdef\n"
    "/xshow {pop show} bind ifdef\n"
    "/xyshow {pop show} bind ifdef\n"
    "/yshow {pop show} bind ifdef\n"
    "/z /closepath load def\n"
    "/c /curveto load def\n"
    "/l /lineto load def\n"
    "/m /moveto load def\n"
    "/a /newpath load def\n"
    "/C /rcurveto load def\n"
    "/L /rlineto load def\n"
    "/M /rmoveto load def\n"
    "/CC /rrcurveto load def\n"
    "/rc {newpath {rect} repeat clip newpath} bind def\n"
    "/rf {{rectfill} repeat} bind def\n"
    "/rs {{rectstroke} repeat} bind def\n"
    "/rp {{rect} repeat} bind def\n"
    "/S /awidthshow load def\n"
    "/s /show load def\n"
    "/pc /clip load def\n"
    "/pC /eoclip load def\n"
    "/pf /fill load def\n"
    "/pF /eofill load def\n"
    "/ps /stroke load def\n"
    "/ibuf 1024 string def\n"
    "/iproc {3 -1 roll mul 7 add 8 idiv mul\n"
    "/bc 1 index 1024 idiv def /bp exch 1024 mod def\n"
    "{currentfile ibuf\n"
    "bc 0 gt {/bc bc 1 sub def}{0 bp getinterval} ifelse\n"
    "readhexstring pop}} bind def\n"
    "/i {3 index 3 index 3 index iproc image} bind def\n"
    "/im {3 index 3 index 1 iproc imagemask} bind def\n"
    "/ci {3 index 3 index 3 index 3 mul iproc false 3 colorimage} bind def\n"
    "/mtx matrix def\n"
    "/ii {currentpoint exch neg exch neg mtx translate i} bind def\n"
    "/imi {currentpoint exch neg exch neg mtx translate im} bind def\n"
    "/cii {currentpoint exch neg exch neg mtx translate ci} bind def\n"
    "/gr /grestore load def\n"
    "/gs /gsave load def\n"
    "/rm /rotate load def\n"
    "/sm /scale load def\n"
    "/tm /translate load def\n"
    "/sc /setrgbcolor load def\n"
    "/sw /setlinewidth load def\n"
    "/ve [32 {/.notdef} repeat\n"
    "/space /exclam /quotedbl /numbersign /dollar /percent /ampersand /quotesingle\n"
    "/parenleft /parenright /asterisk /plus /comma /hyphen /period /slash\n"
    "/zero /one /two /three /four /five /six /seven /eight /nine\n"
    "/colon /semicolon /less /equal /greater /question\n"
    "/at /A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X /Y /Z\n"
    "/bracketleft /backslash /bracketright /asciicircum /underscore\n"
    "/grave /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r /s /t /u /v /w /x /y /z\n"
    "/braceleft /bar /braceright /asciitilde /.notdef\n"
    "/.notdef /.notdef /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl\n"
    "/circumflex /perthousand /Scaron /guilsinglleft /OE /.notdef /.notdef /.notdef\n"
    "/.notdef /quoteleft /quoteright /quotedblleft /quotedblright /bullet /endash /emdash\n"
    "/tilde /trademark /scaron /guilsinglright /oe /.notdef /.notdef /Ydieresis\n"
    "/space /exclamdown /cent /sterling /currency /yen /brokenbar /section\n"
    "/dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen /registered /macron\n"
    "/degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph /periodcentered\n"
    "/cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf /threequarters\n"
    "/questiondown /Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla\n"
    "/Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis\n"
    "/Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply\n"
    "/Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls\n"
    "/agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla\n"
    "/egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis\n"
    "/eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide\n"
    "/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis] def\n"
    "/vf 50 dict def\n"
    "/vfont {vf 1 index known {vf exch get}{dup findfont\n"
    "dup /Encoding get dup StandardEncoding eq exch\n"
    "/ISOLatin1Encoding where {/ISOLatin1Encoding get eq}{pop false} ifelse or {\n"
    "dup length dict begin {1 index /FID ne {def}{pop pop} ifelse} forall\n"
    "/Encoding ve def currentdict end\n"
    "1 index dup length string cvs dup length 2 add string dup 0 (V-) putinterval\n"
    "dup 3 -1 roll 2 exch putinterval cvn exch definefont} if\n"
    "dup 3 -1 roll exch vf 3 1 roll put} ifelse} bind def\n"
    "/ssf {exch vfont exch scalefont setfont} bind def\n"
    "/msf {exch vfont exch makefont setfont} bind def\n";

// ---- the driver: the null driver with the device matrix and bounds of a page --------------------------

// The engine's device units are 1/300 inch; PostScript's device space is y-up.
constexpr vfixed kDeviceScale = 0x42AAA;
// Read as 16.16 fixed point, 0x42AAA is 273066 / 65536, about 4.1667, which is 300 / 72: device
// units per point. Both scales are positive, so y is not flipped.
const vmatrixFixed kDeviceMatrix = {vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y, kDeviceScale, 0, 0, kDeviceScale, 0, 0};

const vmatrixFixed *deviceMatrix(void *) { return &kDeviceMatrix; }

// The page rectangle of the job whose page is the current device, in device units.
const vrect *deviceBounds(void *) {
  // The caller gets a pointer to this one rectangle, and the next call overwrites it.
  static vrect bounds;
  // A job's page must be the current target here, as the job is used at once.
  const vprint *job = currentJob();
  // A page of 612 by 792 points becomes 2550 by 3300 device units.
  constexpr double scale = 300.0 / 72.0;
  const vrectFloat page = {(float)(job->page.x * scale), (float)(job->page.y * scale),
                           (float)(job->page.width * scale), (float)(job->page.height * scale)};
  vrectFromFloat(&page, &bounds);
  return &bounds;
}

// ---- the document ----------------------------------------------------------------------------------

void freeFonts() {
  freeFontTable(&module.documentFonts);
  freeFontTable(&module.pageFonts);
  module.pageFontsActive = false;
}

// Comparing with `openJob` lets this run for a job that does not hold the open document: ending or
// destroying one job leaves the mark and font tables of another job's document alone.
void endDocumentMark(vprint *job) {
  dropPending(job);
  if (module.openJob != job) return;
  module.openJob = nullptr;
  freeFonts();
}

// The label and the names, each with a blank after it; a name that would
// carry the line past its limit goes on a continuation line ("%%+ ").
void writeFontList(Writer &w, const char *label, const FontTable &table) {
  w.text(label);
  for (int32_t i = 0; i < table.count; ++i) {
    const size_t length = std::strlen(table.names[i]);
    // The 1 is the blank after the name. At column 240 a name of 15 characters gives 256, past
    // 255, so it moves to a continuation line. There it follows the four characters of "%%+ ",
    // where even a name of kNameLimit characters fits.
    if (module.column + length + 1 > kLineLimit) w.text("\n%%+ ");
    w.text(table.names[i], length).character(' ');
  }
  w.character('\n');
}

// A paper name PostScript reads as a plain name.
bool plainName(const char *name) {
  // An empty name is refused too, since the caller takes the first character apart to write it in
  // upper case.
  if (!*name || std::strlen(name) > kNameLimit) return false;
  for (const char *p = name; *p; ++p)
    if (!fontNameKeeps(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Bit 2 of the options decides whether there is any structure: without it only the prolog and the
// current font are written. With it, bit 4 chooses between a full document and an encapsulated
// one. Each "(atend)" written here is a promise that psEndDoc keeps in the trailer, so the two
// must change together.
void writeHeader(Writer &w, vprint *job) {
  const uint32_t options = job->options;
  if (!(options & vprintPS_COMMENTS)) {
    // The 1 taken off is the terminating null, which must not reach the document.
    w.text(kProlog, sizeof kProlog - 1);
    // ssf and msf are defined by the prolog, so the font can be selected only after it.
    selectFont(w, _vdrawState()->attributes->font);
    return;
  }
  const bool eps = !(options & vprintPS_PAGES);
  vrect box;
  vrectFromFloat(&job->page, &box);
  // The paper decides, not the imageable part; square paper counts as landscape.
  const char *orientation = job->paper.width < job->paper.height ? "Portrait" : "Landscape";
  // The comments want two corners, not a size: a page at 18, 18 of 576 by 756 points gives "18 18
  // 594 774".
  auto boxNumbers = [&] {
    w.integer(box.x).integer(box.y).integer(box.x + box.width).integer(box.y + box.height).character('\n');
  };
  w.text(eps ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n");
  // The test is on the path table, not the class, so a subclass of vprintColorPS that inherits the
  // table is announced as well.
  if (vclassGetSlot(vprintClassOf(job), vprintSLOT_PATH_OPS) == &module.colourPaths) w.text("%%Extensions: CMYK\n");
  w.text("%%BoundingBox: ");
  boxNumbers();
  w.text("%%Orientation: ").text(orientation).character('\n');
  w.text(eps ? "%%Pages: 0\n" : "%%Pages: (atend)\n");
  if (!eps) w.text("%%PageOrder: Ascend\n");
  w.text("%%DocumentFonts: (atend)\n%%DocumentNeededFonts: (atend)\n%%DocumentData: Clean7Bit\n%%EndComments\n");
  if (!eps) {
    w.text("%%BeginDefaults\n%%PageBoundingBox: ");
    boxNumbers();
    w.text("%%PageOrientation: ").text(orientation).text("\n%%EndDefaults\n");
  }
  w.text("%%BeginProlog\n").text(kProlog, sizeof kProlog - 1).text("%%EndProlog\n");
  w.text("%%BeginSetup\n");
  selectFont(w, _vdrawState()->attributes->font);
  // An encapsulated document is placed inside another one, so it must not choose the paper.
  const char *paper = eps ? nullptr : vprefGetString(vprefGetRoot(), vscribeLiteral("printpaper"));
  if (paper && plainName(paper)) {
    w.text("%%BeginFeature: *PageSize ").character(static_cast<char>(vcharUpper(paper[0]))).text(paper + 1);
    // For "letter" the feature line ends in "Letter" and the code is "/letter where {pop letter}
    // if": the printer runs the operator only if it knows it, and the pop removes the dictionary
    // that `where` leaves.
    w.text("\n/").text(paper).text(" where {pop ").text(paper).text("} if\n%%EndFeature\n");
  }
  w.text("%%EndSetup\n");
}

void psBeginDoc(vprint *job) {
  // This comes before the base operation, so a refused job stays unopened. A second beginDoc on
  // the same job also ends here, with the limit exception instead of "Arg".
  if (module.openJob)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "unable to open simultaneous PostScript documents", vexEND);
  // The base operation checks the protocol and connects the job. If it raises, the module state is
  // still untouched.
  _vprintBaseBeginDoc(job);
  module.openJob = job;
  module.pageCounter = 0;
  module.column = 0;
  forgetIntegerTexts();
  freeFonts();
  try {
    Writer w(job);
    writeHeader(w, job);
    w.flush();
  } catch (...) {
    // The mark goes first because it also drops the gathered text, so cancelling the document does
    // not send part of a header. The exception rethrown is the one that stopped the header.
    endDocumentMark(job);
    _vprintCancelDoc(job);
    throw;
  }
}

void psBeginPage(vprint *job) {
  _vprintBaseBeginPage(job);
  try {
    Writer w(job);
    if (job->options & vprintPS_PAGES) {
      freeFontTable(&module.pageFonts);
      module.pageFontsActive = true;
      // The label counts from 0 and the ordinal from 1: the first page gives "0 1", the third "2
      // 3".
      w.text("%%Page: ").integer(module.pageCounter).integer(static_cast<int64_t>(module.pageCounter) + 1);
      w.text("\n%%PageFonts: (atend)\n");
    }
    // The matching restore is in psEndPage. It undoes what the page did to the printer's state,
    // including font copies vfont made during the page, so pages do not depend on each other.
    // Flushing now puts the save ahead of whatever initGraphics leads to.
    w.op("save").flush();
    vdrawDefaultOps.initGraphics();
  } catch (...) {
    freeFontTable(&module.pageFonts);
    module.pageFontsActive = false;
    _vprintCancelPage(job);
    throw;
  }
}

// Runs `write`, then `finish` whatever `write` raised: a failed write
// never leaves the job's document or page half ended.
template <class Write, class Finish>
void writeThenFinish(Write write, Finish finish) {
  // `finish` runs exactly once on either path. After a failed `write` its own exceptions are
  // discarded and the first one goes on; after a good `write` it stands outside the try, so its
  // exceptions reach the caller without running it again.
  try {
    write();
  } catch (...) {
    vexDiscarding(finish);
    throw;
  }
  finish();
}

void psEndPage(vprint *job) {
  // Misuse must be caught before writeThenFinish, whose second part would otherwise count a page
  // that was never open.
  if (!(job->flags & vprintPAGE_OPEN)) _vprintRaiseMisuse();
  writeThenFinish(
      [job] {
        Writer w(job);
        // The restore comes before showpage, so the page is ejected in the state from before its
        // save; marks already painted stay on the page.
        w.op("restore");
        if (job->options & vprintPS_PAGES) {
          w.op("showpage").op("%%PageTrailer");
          writeFontList(w, "%%PageFonts: ", module.pageFonts);
        }
        w.flush();
      },
      [job] {
        // The module's state is settled before the base operation, so it is right even if that
        // raises. The counter also feeds the next "%%Page:" and the total in the trailer.
        freeFontTable(&module.pageFonts);
        module.pageFontsActive = false;
        module.pageCounter++;
        _vprintBaseEndPage(job);
      });
}

void psEndDoc(vprint *job) {
  // The document must be open and no page: flags 0x12 leave 2 and pass, 0x16 leave 6 and 0x10
  // leave 0, which both raise.
  if ((job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN)) != vprintDOCUMENT_OPEN) _vprintRaiseMisuse();
  writeThenFinish(
      [job] {
        const uint32_t options = job->options;
        Writer w(job);
        if (options & vprintPS_COMMENTS) w.op("%%Trailer");
        // Closes the "60 dict begin" of the prolog, which is written whatever the options are, so
        // this is too.
        w.op("end");
        if (options & vprintPS_COMMENTS) {
          if (options & vprintPS_PAGES) w.text("%%Pages: ").integer(module.pageCounter).character('\n');
          writeFontList(w, "%%DocumentFonts: ", module.documentFonts);
          writeFontList(w, "%%DocumentNeededFonts: ", module.documentFonts);
          w.op("%%EOF");
        }
        w.flush();
        // Needed before the second part: endDocumentMark drops what is still gathered, which would
        // cut off the end of the document.
        drainPending(job);
      },
      [job] {
        // Clearing the mark first lets another document begin even if closing this job raises.
        endDocumentMark(job);
        _vprintBaseEndDoc(job);
      });
}

void psDestroy(vinstance *instance) {
  vprint *job = reinterpret_cast<vprint *>(instance);
  dropPending(job);
  vclassGetSlot(vprintStreamGetClass(), vinstanceSLOT_DESTROY)(instance);
  // Not reached when the stream class's destroy raises, as it does for a job whose document is
  // open; the mark then stays with that job.
  endDocumentMark(job);
}

vclass *buildPSClass() {
  // The presence of the preference counts, not its text. It sets the initial options when the
  // class is built, so a later change does not alter the class.
  const bool eps = vprefGetString(vprefGetRoot(), vscribeLiteral("printeps")) != nullptr;
  return vclassBuildOnce(
      &psClass, vprintStreamGetClass, 0, 0, "vprintPS",
      vclassSlot(vprintSLOT_INITIAL_OPTIONS, eps ? vprintPS_COMMENTS : vprintPS_COMMENTS | vprintPS_PAGES),
      vclassSlot(vprintSLOT_PATH_OPS, &module.greyPaths), vclassSlot(vprintSLOT_OPS, &module.ops),
      vclassSlot(vprintSLOT_DRIVER, &module.driver), vclassSlot(vinstanceSLOT_DESTROY, psDestroy),
      vclassSlot(vprintSLOT_BEGIN_DOC, psBeginDoc), vclassSlot(vprintSLOT_BEGIN_PAGE, psBeginPage),
      vclassSlot(vprintSLOT_END_PAGE, psEndPage), vclassSlot(vprintSLOT_END_DOC, psEndDoc),
      vclassSlot(vprintSLOT_WRITE_RAW, psWriteRaw));
}

// The superclass is given as its builder, so building this class also builds vprintPS and sets
// `psClass`.
vclass *buildColourClass() {
  return vclassBuildOnce(&colourClass, buildPSClass, 0, 0, "vprintColorPS",
                         vclassSlot(vprintSLOT_PATH_OPS, &module.colourPaths));
}

}  // namespace

void startup(void) {
  // The class slots point into `module`, so the tables are filled before the classes are built.
  // `started` is set last: if a step raises, the next call does them all again.
  if (!module.started) {
    fillOps(&module.ops);
    // The null driver is copied whole, then its matrix and bounds are replaced; the other entries
    // keep drawing nothing.
    module.driver = vdrawNullDriver;
    module.driver.getDeviceMatrix = deviceMatrix;
    module.driver.getDeviceBounds = deviceBounds;
    fillPathTable(&module.greyPaths, false);
    fillPathTable(&module.colourPaths, true);
    vresource fonts = vprefGetResource(vprefGetRoot(), vscribeLiteral("printfontdict"));
    // A preference that is not a dictionary counts as absent.
    module.fontDict = fonts && vresourceGetType(fonts, nullptr) == vresDICTIONARY ? fonts : 0;
    module.started = true;
  }
  // Outside the test above, so a class build that raised is tried again on the next call.
  buildColourClass();
}

}  // namespace vprintps

vclass *vprintPSGetClass(void) {
  vprintps::startup();
  return vprintps::psClass;
}

vclass *vprintPSGetColorClass(void) {
  vprintps::startup();
  return vprintps::colourClass;
}
