// PostScript documents and print streams: the structuring comments of full
// and encapsulated documents, pages, the one-document limit, the spool file
// and the printer's port with their failures; every document is read by
// the outside reader.
#include "window/tests/print/print_test.h"

#include <unistd.h>

namespace printtest {
namespace {

using DocumentTest = PrintTest;

// A document of `pages` empty pages from a capturing job set up by `prepare`.
std::string document(vprint *job, int pages) {
  // captured() takes no job, so text from earlier documents in the same test would otherwise stand
  // in front of this one.
  captured().clear();
  vprintBeginDoc(job);
  for (int i = 0; i < pages; ++i) {
    vprintBeginPage(job);
    vprintEndPage(job);
  }
  vprintEndDoc(job);
  return captured();
}

// Returns the first line that begins with `start`, without its newline, or an empty string.
// Searching for a newline plus `start` keeps matches in mid-line out; the very first line has no
// newline before it, so it is tried separately. For "a\n%%Pages: 2 \nend\n" and "%%Pages:", `at`
// is 1, the closing newline is at 13, and 13 - 1 - 1 = 11 characters come back, trailing space
// included.
std::string lineStarting(const std::string &doc, const std::string &start) {
  size_t at = doc.find("\n" + start);
  if (at == std::string::npos) return doc.rfind(start, 0) == 0 ? doc.substr(0, doc.find('\n')) : "";
  return doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
}

TEST_F(DocumentTest, FullDocumentOfTwoPages) {
  std::string doc = document(make(captureClass(false)), 2);
  // The box comes from the job's default page, which starts at 18, 7.92 and measures 594 by
  // 784.08. The lower edge 7.92 is written as 7, the right edge is 18 + 594 = 612, and the upper
  // edge, nominally 792, is written as 793.
  EXPECT_EQ(doc.rfind("%!PS-Adobe-3.0\n%%BoundingBox: 18 7 612 793 \n%%Orientation: Portrait\n"
                      "%%Pages: (atend)\n%%PageOrder: Ascend\n",
                      0),
            0u);
  EXPECT_EQ(lineStarting(doc, "%%PageBoundingBox:"), "%%PageBoundingBox: 18 7 612 793 ");
  // The two numbers are the page's label, counted from 0, and its place in the file, counted from
  // 1, so the second page reads "1 2". An empty page still gets its save, restore and showpage,
  // and its font list stays empty.
  EXPECT_NE(doc.find("%%Page: 0 1 \n%%PageFonts: (atend)\nsave\nrestore\nshowpage\n%%PageTrailer\n%%PageFonts: \n"),
            std::string::npos);
  EXPECT_NE(doc.find("%%Page: 1 2 \n"), std::string::npos);
  // The page count was deferred with (atend) in the header and is settled here. Courier is listed
  // although neither page sets a font, because the document itself selects it before the first
  // page.
  EXPECT_NE(doc.find("%%Trailer\nend\n%%Pages: 2 \n%%DocumentFonts: Courier \n"), std::string::npos);
  EXPECT_EQ(doc.find("%%Extensions"), std::string::npos);
  expectReadable(doc);
  std::string colour = document(make(captureClass(true)), 1);
  EXPECT_NE(colour.find("%!PS-Adobe-3.0\n%%Extensions: CMYK\n"), std::string::npos);
  expectReadable(colour);
}

// Orientation compares the paper's width with its height, and a tie counts as landscape: 500 by
// 500 gives Landscape, 612 by 792 gives Portrait. The header and the page comments must agree.
TEST_F(DocumentTest, OrientationFollowsThePaper) {
  const std::pair<vrectFloat, const char *> cases[] = {
      {{0, 0, 792, 612}, "Landscape"}, {{0, 0, 500, 500}, "Landscape"}, {{0, 0, 612, 792}, "Portrait"}};
  for (auto [paper, orientation] : cases) {
    vprint *job = make(captureClass(false));
    vprintSetPaper(job, &paper);
    std::string doc = document(job, 1);
    EXPECT_EQ(lineStarting(doc, "%%Orientation:"), std::string("%%Orientation: ") + orientation);
    EXPECT_EQ(lineStarting(doc, "%%PageOrientation:"), std::string("%%PageOrientation: ") + orientation);
  }
}

TEST_F(DocumentTest, PaperFeatureBlockOnlyForAPlainName) {
  setPref("printpaper", "letter");
  std::string doc = document(make(captureClass(false)), 1);
  // The preference's name is capitalised for the feature comment but used as it stands for the
  // operator. `where` guards the call: an interpreter that doesn't define `letter` skips it
  // instead of stopping with an error.
  EXPECT_NE(doc.find("%%BeginFeature: *PageSize Letter\n/letter where {pop letter} if\n%%EndFeature\n%%EndSetup\n"),
            std::string::npos);
  expectReadable(doc);
  // The space and parentheses can't be part of a PostScript name, so the whole feature block is
  // left out and the document stays readable.
  setPref("printpaper", "a4 (big)");
  doc = document(make(captureClass(false)), 1);
  EXPECT_EQ(doc.find("%%BeginFeature"), std::string::npos);
  expectReadable(doc);
}

// The names the last font list comment of `label` gives: its line and the "%%+ " lines after it.
std::vector<std::string> listedNames(const std::string &doc, const std::string &label) {
  std::vector<std::string> names;
  // The last occurrence is taken because an earlier one in the header may only say "(atend)".
  std::istringstream in(doc.substr(doc.rfind("\n" + label) + 1 + label.size()));
  std::string line;
  std::getline(in, line);
  // Each turn collects the words of one line. The loop condition reads the next line, goes on only
  // if it starts with "%%+ ", and strips those four characters so that the marker isn't taken for
  // a font name.
  do {
    std::istringstream words(line);
    for (std::string name; words >> name;) names.push_back(name);
  } while (std::getline(in, line) && line.rfind("%%+ ", 0) == 0 && (line = line.substr(4), true));
  return names;
}

TEST_F(DocumentTest, LongFontListsGoOnOverContinuationLines) {
  vprint *job = make(captureClass(false));
  captured().clear();
  vprintBeginDoc(job);
  vprintBeginPage(job);
  std::vector<std::string> names;
  // Ten names of 54 characters and two of 55 make 650 characters, far too many for one comment
  // line, so the writer has to continue the list.
  for (int i = 0; i < 12; ++i) {
    std::string family = "family" + std::to_string(i) + std::string(40, 'x');
    vfontFamily *f = vfontRegisterFamily(N(family.c_str()), nullptr, nullptr, 0, -1);
    // The font is set through the current drawing operations while the page is open, which is how
    // it gets into that page's list as well as the document's.
    vdrawCurrentOps->setFont(vfontRegisterPointSize(vfontRegisterFace(f, N("medium"), -1), 12));
    names.push_back("F" + family.substr(1) + "-Medium");
  }
  vprintEndPage(job);
  vprintEndDoc(job);
  const std::string doc = captured();
  EXPECT_EQ(structureFaults(doc), "");
  EXPECT_EQ(listedNames(doc, "%%PageFonts: "), names);
  // The lists keep the order in which the fonts were set. Courier comes first in the document's
  // lists because it was selected before the page began, and for the same reason the page's own
  // list leaves it out.
  names.insert(names.begin(), "Courier");
  EXPECT_EQ(listedNames(doc, "%%DocumentFonts: "), names);
  EXPECT_EQ(listedNames(doc, "%%DocumentNeededFonts: "), names);
}

TEST_F(DocumentTest, OptionsFourAloneWritePrologPagesAndEnd) {
  vprint *job = make(captureClass(false));
  // Without vprintPS_COMMENTS the header and prolog comments disappear, while the page comments
  // stay, as they go with the pages.
  vprintSetOptions(job, vprintPS_PAGES);
  std::string doc = document(job, 1);
  EXPECT_EQ(doc.rfind("60 dict begin\n", 0), 0u);
  EXPECT_EQ(doc.find("%%BeginProlog"), std::string::npos);
  EXPECT_NE(doc.find("/Courier 12 ssf\n%%Page: 0 1 \n"), std::string::npos);
  EXPECT_NE(doc.find("showpage\n%%PageTrailer\n%%PageFonts: \nend\n"), std::string::npos);
  // The last "end" closes the dictionary opened by "60 dict begin", and no trailer comments follow
  // it.
  EXPECT_EQ(doc.substr(doc.size() - 4), "end\n");
  expectReadable(doc, false, false);
}

TEST_F(DocumentTest, SecondDocumentRaisesLimitAndWritesNothing) {
  vprint *first = make(captureClass(false));
  vprint *second = make(captureClass(true));
  vprintBeginDoc(first);
  // Measured after the first document has begun, so that its header isn't mistaken for output of
  // the refused one.
  size_t before = captured().size();
  EXPECT_EQ(raisedWithMessage([&] { vprintBeginDoc(second); }),
            std::make_pair(&vexModuleLimitClass, std::string("unable to open simultaneous PostScript documents")));
  EXPECT_EQ(captured().size(), before);
  // vprintBeginDoc opens a closed job by itself; when the limit refuses the document, that opening
  // has to be undone too, or the retry below would start from a half-open job.
  EXPECT_EQ(second->flags, 0u);
  vprintEndDoc(first);
  vprintBeginDoc(second);
  vprintEndDoc(second);
}

TEST_F(DocumentTest, MisplacedEndPageWritesNothing) {
  vprint *job = make(captureClass(false));
  vprintBeginDoc(job);
  size_t before = captured().size();
  EXPECT_EQ(raised([&] { vprintEndPage(job); }), &vexArgClass);
  // A PostScript job meets the one-document limit even against itself, so this raises the limit
  // class where a base class job raises Arg.
  EXPECT_EQ(raised([&] { vprintBeginDoc(job); }), &vexModuleLimitClass);
  vprintBeginPage(job);
  EXPECT_EQ(raised([&] { vprintEndDoc(job); }), &vexArgClass);
  // Only the three opening lines of the valid page were added; the three refused calls contributed
  // nothing.
  EXPECT_EQ(captured().size(), before + std::string("%%Page: 0 1 \n%%PageFonts: (atend)\nsave\n").size());
}

class EpsTest : public PrintTest {
 protected:
  // The preferences must be in place before a job is made, since the job takes its options from
  // them at creation. A paper name that yields a feature block in a full document is set so that
  // its absence here means something.
  void SetUp() override {
    PrintTest::SetUp();
    setPref("printeps", "On");
    setPref("printpaper", "letter");
  }
};

TEST_F(EpsTest, EncapsulatedDocumentHasNoPages) {
  vprint *job = make(captureClass(false));
  EXPECT_EQ(job->options, vprintPS_COMMENTS);
  std::string doc = document(job, 1);
  // The page count is a fixed 0 instead of (atend), because an encapsulated document has no pages
  // of its own.
  EXPECT_EQ(doc.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 18 7 612 793 \n%%Orientation: Portrait\n%%Pages: 0\n"
                      "%%DocumentFonts: (atend)\n",
                      0),
            0u);
  // One page was begun and ended, yet it leaves no trace: a showpage would eject the page of the
  // document this one is placed in.
  for (const char *absent : {"%%PageOrder", "%%BeginDefaults", "%%Page:", "showpage", "%%Pages: 1", "%%BeginFeature"})
    EXPECT_EQ(doc.find(absent), std::string::npos) << absent;
  EXPECT_NE(doc.find("%%Trailer\nend\n%%DocumentFonts: Courier \n"), std::string::npos);
  expectReadable(doc, true);
}

// ---- stream jobs: the spool file and the printer's port --------------------------------------------

class StreamTest : public PrintTest {
 protected:
  // Makes an absolute path in the working directory, where fileText then finds the file by its
  // bare name.
  std::string full(const char *name) {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer)) + "/" + name;
  }
  // One page with a rectangle through a job of the class.
  void printOnePage(vprint *job) {
    vprintBeginDoc(job);
    vprintBeginPage(job);
    const vrect r = {10, 10, 100, 50};
    vdrawCurrentPathOps->rectFill(&r, 1);
    vprintEndPage(job);
    vprintEndDoc(job);
  }
};

TEST_F(StreamTest, SpoolingWritesTheFileNamedByPrintfile) {
  setPref("spool", "On");
  vprint *job = make(vprintPSGetClass());
  EXPECT_EQ(raisedWithMessage([&] { vprintBeginDoc(job); }),
            std::make_pair(&vexModuleStateClass, std::string("unable to get spool file preference")));
  // The failed start leaves only the spool bit, so the same job can try again. The second attempt
  // succeeds once the preference is set, which shows that the file name is read when a document
  // begins and not when the job is made.
  EXPECT_EQ(job->flags, vprintSPOOL);
  setPref("printfile", full("spooled.ps"));
  printOnePage(job);
  std::string doc = fileText("spooled.ps");
  EXPECT_NE(doc.find("10 10 100 50 1 rf\n"), std::string::npos);
  expectReadable(doc);
}

// The file gets its text in large blocks; a raw write of the caller's
// between two operations still lands between their texts, and the file
// holds what a job handing over each operation's text as made receives.
TEST_F(StreamTest, GatheredTextKeepsItsOrderWithRawWrites) {
  auto draw = [](vprint *job) {
    vprintBeginDoc(job);
    for (int pageNumber = 0; pageNumber < 40; ++pageNumber) {  // past one block
      vprintBeginPage(job);
      for (int line = 0; line < 60; ++line) {
        vdrawCurrentPathOps->moveTo(50, static_cast<int16_t>(720 - 11 * line));
        // The parentheses, the backslash and the byte above ASCII all need escaping in a
        // PostScript string, so escaped text crosses block borders as well.
        static const char kText[] = "text (with) \\ escapes \xE9";
        vdrawCurrentPathOps->show(kText, sizeof kText - 1);
        if (line == 30) vprintWriteScribe(job, vscribeLiteral("%raw\n"));
      }
      vprintEndPage(job);
    }
    vprintEndDoc(job);
  };
  setPref("spool", "On");
  setPref("printfile", full("gathered.ps"));
  draw(make(vprintPSGetClass()));
  captured().clear();
  draw(make(captureClass(false)));
  const std::string file = fileText("gathered.ps");
  // Guards the comparison below: a short file might never fill a block and would prove nothing
  // about gathering.
  EXPECT_GT(file.size(), 64u * 1024);
  EXPECT_EQ(file, captured());
  EXPECT_NE(file.find(") s\n%raw\n50 379 m "), std::string::npos);
}

TEST_F(StreamTest, DeviceEntryNamesThePort) {
  // A run of commas counts as one separator and leading commas are skipped; the port is the third
  // field. "name,,port.ps" therefore has just two fields and no port, while ",,name,drv,port.ps"
  // has all three.
  const std::pair<const char *, bool> entries[] = {
      {",,,", false}, {"name,,port.ps", false}, {"name", false}, {"name,drv,port.ps", true}, {",,name,drv,port.ps", true}};
  for (auto [entry, prints] : entries) {
    // A file left by an earlier entry would otherwise let this one pass without printing.
    std::remove("port.ps");
    platformTestProfileSet("windows", "device", entry);
    vprint *job = make(vprintStreamGetClass());
    if (!prints) {
      EXPECT_EQ(raisedWithMessage([&] { vprintBeginDoc(job); }),
                std::make_pair(&vexReturnNullClass, std::string("unable to open default printer")))
          << entry;
      EXPECT_EQ(job->flags, 0u) << entry;
      continue;
    }
    vprintBeginDoc(job);
    vprintWriteScribe(job, vscribeLiteral("bytes"));
    vprintEndDoc(job);
    EXPECT_EQ(fileText("port.ps"), "bytes") << entry;
  }
}

TEST_F(StreamTest, FullDiskOnThePortRaisesAndTheNextDocumentPrints) {
  platformTestProfileSet("windows", "device", "printer,driver,port.ps");
  vprint *job = make(vprintPSGetClass());
  // A thousand failures outlast the print attempt, so ending the page and the document runs into
  // the full disk as well.
  platformTestFailNext("crtStorage", 1000, ENOSPC);
  EXPECT_EQ(raisedWithMessage([&] { printOnePage(job); }),
            std::make_pair(&vexReturnClass, std::string("unable to write to printer driver")));
  platformTestClearFaults();
  // Whatever failed, the job's document ended.
  if (job->flags & vprintPAGE_OPEN) vexDiscarding([&] { vprintEndPage(job); });
  // The page had to end first, since vprintEndDoc raises Arg while a page is open.
  if (job->flags & vprintDOCUMENT_OPEN) vexDiscarding([&] { vprintEndDoc(job); });
  EXPECT_EQ(job->flags, 0u);
  vprint *next = make(vprintPSGetClass());
  printOnePage(next);
  expectReadable(fileText("port.ps"));
}

TEST_F(StreamTest, FailureAtEachWriteLeavesNoDocumentOpen) {
  platformTestProfileSet("windows", "device", "printer,driver,port.ps");
  // Each round lets `skip` writes through and fails the next one, moving the failure step by step
  // through the document.
  for (int skip = 0; skip < 12; ++skip) {
    vprint *job = make(vprintPSGetClass());
    platformTestFailNext("crtStorage", 1, ENOSPC, skip);
    const vexClass *got = raised([&] { printOnePage(job); });
    // A fault still pending was never reached, so this document printed whole. It has to be asked
    // before the faults are cleared.
    bool failed = !platformTestFaultPending("crtStorage");
    platformTestClearFaults();
    if (failed) {
      EXPECT_EQ(got, &vexReturnClass) << skip;
    }
    if (job->flags & vprintPAGE_OPEN) vexDiscarding([&] { vprintEndPage(job); });
    if (job->flags & vprintDOCUMENT_OPEN) vexDiscarding([&] { vprintEndDoc(job); });
    EXPECT_EQ(job->flags, 0u) << skip;
    // A fresh job can begin only if the failed one gave up the one-document mark.
    vprint *next = make(vprintPSGetClass());
    printOnePage(next);
    // Once a document has fewer writes than are skipped, larger values of `skip` can't fail
    // either.
    if (!failed) break;
  }
}

TEST_F(StreamTest, LastFlushFailingAtCloseRaises) {
  platformTestProfileSet("windows", "device", "printer,driver,port.ps");
  vprint *job = make(vprintStreamGetClass());
  vprintBeginDoc(job);
  // So short a text stays in the stream's buffer, and the first real write happens when the file
  // is closed. That failure must still reach the caller of vprintEndDoc.
  vprintWriteScribe(job, vscribeLiteral("buffered"));
  platformTestFailNext("crtFclose", 1, ENOSPC);
  EXPECT_EQ(raisedWithMessage([&] { vprintEndDoc(job); }),
            std::make_pair(&vexReturnClass, std::string("unable to write to printer driver")));
  platformTestClearFaults();
  // The document counts as ended although ending it raised, so the caller has nothing left to
  // close.
  EXPECT_EQ(job->flags, 0u);
}

}  // namespace
}  // namespace printtest
