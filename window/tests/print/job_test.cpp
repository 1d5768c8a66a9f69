// Print jobs: the document and page protocol, the page range, the paper and
// spool preferences, copies, the stored form and the class by preference.
#include "window/tests/print/print_test.h"

#include "resource/objects/vobject.h"
#include "window/draw/vdraw_int.h"

namespace printtest {
namespace {

using JobTest = PrintTest;

TEST_F(JobTest, NewJobTakesTheLetterDefaults) {
  vprint *job = make(vprintGetBaseClass());
  EXPECT_EQ(job->paper.width, 612.0f);
  EXPECT_EQ(job->paper.height, 792.0f);
  // The default page leaves a margin at the left and bottom only: 18 + 594 reaches the paper's
  // full width of 612, and 7.92 + 784.08 its full height of 792.
  EXPECT_EQ(job->page.x, 18.0f);
  EXPECT_EQ(job->page.y, 7.92f);
  EXPECT_EQ(job->page.width, 594.0f);
  EXPECT_EQ(job->page.height, 784.08f);
  EXPECT_EQ(job->flags, 0u);
  EXPECT_EQ(job->firstPage, 0);
  // Minus one means no last page, so a new job prints all its pages.
  EXPECT_EQ(job->lastPage, -1);
  EXPECT_EQ(make(vprintStreamGetClass())->options, 1u);
  // Six joins the two PostScript option bits, vprintPS_PAGES (4) and vprintPS_COMMENTS (2).
  EXPECT_EQ(make(vprintPSGetClass())->options, 6u);
}

TEST_F(JobTest, BeginDocOpensAJobThatIsNotOpenAndEndDocClosesIt) {
  vprint *job = make(vprintGetBaseClass());
  vprintBeginDoc(job);
  // The middle bit records that the document opened the job itself; vprintEndDoc goes by it to
  // decide whether to close the job as well.
  EXPECT_EQ(job->flags, vprintOPEN | vprintOPENED_BY_DOCUMENT | vprintDOCUMENT_OPEN);
  vprintEndDoc(job);
  EXPECT_EQ(job->flags, 0u);

  vprintOpen(job);
  vprintBeginDoc(job);
  // The job was already open, so the bit that would make vprintEndDoc close it is not set.
  EXPECT_EQ(job->flags, vprintOPEN | vprintDOCUMENT_OPEN);
  vprintEndDoc(job);
  EXPECT_EQ(job->flags, vprintOPEN);  // an explicit open survives the document
  vprintClose(job);
  EXPECT_EQ(job->flags, 0u);
}

TEST_F(JobTest, PagesOutsideTheRangeDrawOnTheNullDevice) {
  vprint *job = make(vprintGetBaseClass());
  // Pages count from 0 and both limits are inclusive, so of the three pages begun below only the
  // middle one reaches the job.
  vprintSetFirstPage(job, 1);
  vprintSetLastPage(job, 1);
  vprintBeginDoc(job);
  std::vector<void *> targets;
  std::vector<uint32_t> skipped;
  for (int i = 0; i < 3; ++i) {
    vprintBeginPage(job);
    // The target has to be read while the page is open, because vprintEndPage puts the null device
    // back, as the check after it shows.
    targets.push_back(vdrawCurrentState->device->target);
    skipped.push_back(job->flags & vprintPAGE_SKIPPED);
    vprintEndPage(job);
    EXPECT_EQ(vdrawCurrentState->device->target, nullptr);
  }
  EXPECT_EQ(targets, (std::vector<void *>{nullptr, job, nullptr}));
  EXPECT_EQ(skipped, (std::vector<uint32_t>{vprintPAGE_SKIPPED, 0, vprintPAGE_SKIPPED}));
  // Skipped pages are counted too; otherwise the counter would stay at 0 and page 1 would never
  // come.
  EXPECT_EQ(job->pageCounter, 3);
  vprintEndDoc(job);
}

// Every misuse raises Arg and leaves the flags as they were.
TEST_F(JobTest, MisuseRaisesArgAndChangesNothing) {
  // Plain function pointers are enough: the lambdas capture nothing, so they and the print
  // functions themselves fit the same fields.
  struct Case {
    const char *name;
    void (*prepare)(vprint *);
    void (*misuse)(vprint *);
  };
  const Case cases[] = {
      {"endPage without beginPage", [](vprint *j) { vprintBeginDoc(j); }, vprintEndPage},
      {"endPage without a document", [](vprint *) {}, vprintEndPage},
      {"beginPage without a document", [](vprint *) {}, vprintBeginPage},
      {"beginPage inside a page", [](vprint *j) { vprintBeginDoc(j), vprintBeginPage(j); }, vprintBeginPage},
      {"beginDoc inside a document", [](vprint *j) { vprintBeginDoc(j); }, vprintBeginDoc},
      {"endDoc inside a page", [](vprint *j) { vprintBeginDoc(j), vprintBeginPage(j); }, vprintEndDoc},
      {"endDoc without a document", [](vprint *) {}, vprintEndDoc},
      {"open when open", [](vprint *j) { vprintOpen(j); }, vprintOpen},
      {"close when closed", [](vprint *) {}, vprintClose},
      {"close with a document", [](vprint *j) { vprintOpen(j), vprintBeginDoc(j); }, vprintClose},
  };
  for (const Case &c : cases) {
    vprint *job = make(vprintGetBaseClass());
    c.prepare(job);
    // Taken after `prepare`, so that the comparison covers the misuse alone and not the valid
    // calls that led up to it.
    uint32_t flags = job->flags;
    int32_t pages = job->pageCounter;
    EXPECT_EQ(raisedWithMessage([&] { c.misuse(job); }), std::make_pair(&vexArgClass, std::string())) << c.name;
    EXPECT_EQ(job->flags, flags) << c.name;
    EXPECT_EQ(job->pageCounter, pages) << c.name;
  }
}

TEST_F(JobTest, DestroyingAJobWithAnOpenDocumentRaisesAndKeepsIt) {
  vprint *job = make(vprintPSGetClass());
  // This job is destroyed by hand at the end of the test, so the fixture must not keep it for its
  // own cleanup.
  forget(job);
  vprint *capture = vprintCreate(captureClass(false));
  vprintBeginDoc(capture);
  // The refusal comes before anything is torn down: the job stays valid with its document open,
  // and can be ended and then destroyed in the proper order.
  EXPECT_EQ(raised([&] { vprintDestroy(capture); }), &vexArgClass);
  EXPECT_EQ(capture->flags & vprintDOCUMENT_OPEN, vprintDOCUMENT_OPEN);
  vprintEndDoc(capture);
  vprintDestroy(capture);
  // The document mark went with the document: another job prints.
  vprint *next = make(captureClass(false));
  vprintBeginDoc(next);
  vprintEndDoc(next);
  vprintDestroy(job);
}

TEST_F(JobTest, CopyingAJobRaises) {
  vprint *job = make(vprintGetBaseClass());
  // Cloning goes through the general object interface, so the print class itself has to refuse. A
  // copy would share one printer connection between two jobs.
  EXPECT_EQ(raisedWithMessage([&] { vobjectClone(&job->object); }),
            std::make_pair(&vexModuleUnimplementedClass, std::string("unable to copy printer connection")));
}

TEST_F(JobTest, StoredJobLoadsBackWithItsPaperPageAndSpoolBit) {
  vprint *job = make(vprintGetBaseClass());
  const vrectFloat paper = {0, 0, 595, 842}, page = {20, 20, 555, 802};
  vprintSetPaper(job, &paper);
  vprintSetPage(job, &page);
  vprintSetSpool(job, 1);
  // The job is stored while open and with a last page set, to show that neither state is kept: the
  // loaded job is closed and has its last page back at -1.
  vprintOpen(job);
  vprintSetLastPage(job, 4);
  vresource stored = scratch.dict("job");
  vobjectStore(&job->object, stored);
  vprintClose(job);

  vprint *loaded = reinterpret_cast<vprint *>(vobjectLoadNew(stored));
  // The loaded job didn't come from make(), so it is added to the fixture's list by hand.
  jobs.push_back(loaded);
  EXPECT_EQ(vprintClassOf(loaded), vprintGetBaseClass());
  EXPECT_EQ(loaded->paper.width, 595.0f);
  EXPECT_EQ(loaded->page.height, 802.0f);
  EXPECT_EQ(loaded->flags, vprintSPOOL);  // the open flag is not kept
  EXPECT_EQ(loaded->lastPage, -1);

  vresource missing = scratch.dict("missing");
  vobjectStore(&job->object, missing);
  // A stored job without its page rectangle is refused; loading doesn't fill in the default page.
  vresourceRemoveIfPresent(missing, N("Page"));
  EXPECT_NE(raised([&] { vobjectLoadNew(missing); }), nullptr);
}

// One preference lookup and its outcome. The expected rectangles hold x, y, width and height,
// unlike the array in the preference, which gives the page by two corners.
struct PaperCase {
  const char *name;
  const char *paper;
  std::function<void(vresource)> entry;  // puts the entry "a4" into the dictionary
  vrectFloat expectedPaper, expectedPage;
};

class PaperTest : public PrintTest, public ::testing::WithParamInterface<PaperCase> {};

const vrectFloat kLetter = {0, 0, 612, 792}, kLetterPage = {18, 7.92f, 594, 784.08f};

// The array is exactly as long as the list, which lets a case store too few numbers.
void floats(vresource dict, std::initializer_list<double> values) {
  vresource a = vresourceCreateArray(dict, N("a4"), vresFLOAT, static_cast<uint32_t>(values.size()));
  uint32_t i = 0;
  for (double v : values) vresourceSetElementFloat(a, i++, v);
}

// An entry holds the paper's width and height, then the page's lower left and upper right corners.
// For 595, 842, 20, 20, 575, 822 the page is 575 - 20 = 555 wide and 822 - 20 = 802 high. An
// unusable entry is dropped as a whole: five numbers don't set the paper and leave the page at its
// default, both stay Letter.
const PaperCase kPapers[] = {
    {"Found", "a4", [](vresource d) { floats(d, {595, 842, 20, 20, 575, 822}); }, {0, 0, 595, 842}, {20, 20, 555, 802}},
    {"Unknown", "b5", [](vresource d) { floats(d, {595, 842, 20, 20, 575, 822}); }, kLetter, kLetterPage},
    {"FiveNumbers", "a4", [](vresource d) { floats(d, {595, 842, 20, 20, 575}); }, kLetter, kLetterPage},
    {"Integers", "a4",
     [](vresource d) {
       // Integers serve as well as floats: the corners 10, 10 and 90, 190 give a page of 80 by
       // 180.
       vresource a = vresourceCreateArray(d, N("a4"), vresINTEGER, 6);
       const int v[] = {100, 200, 10, 10, 90, 190};
       for (uint32_t i = 0; i < 6; ++i) vresourceSetElementInteger(a, i, v[i]);
     },
     {0, 0, 100, 200}, {10, 10, 80, 180}},
    {"Strings", "a4",
     [](vresource d) {
       // The length is right and each string reads as a number, but the element type alone rules
       // the array out.
       vresource a = vresourceCreateArray(d, N("a4"), vresSTRING, 6);
       for (uint32_t i = 0; i < 6; ++i) vresourceSetElementString(a, i, "1", 1);
     },
     kLetter, kLetterPage},
    {"NotAnArray", "a4", [](vresource d) { vresourceSetInteger(d, N("a4"), 5); }, kLetter, kLetterPage},
};

TEST_P(PaperTest, PaperPreferenceSetsPaperAndPage) {
  const PaperCase &c = GetParam();
  vresource papers = scratch.dict("papers");
  c.entry(papers);
  // The dictionary and the paper name must both be set before the job is made, because creation
  // already looks them up.
  vprefSetFromResource(vprefGetRoot(), vscribeLiteral("printpaperdict"), papers);
  setPref("printpaper", c.paper);
  vprint *job = make(vprintGetBaseClass());
  auto same = [](const vrectFloat &a, const vrectFloat &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  EXPECT_TRUE(same(job->paper, c.expectedPaper));
  EXPECT_TRUE(same(job->page, c.expectedPage));
  // setupDialog applies it again and confirms.
  const vrectFloat other = {0, 0, 1, 1};
  vprintSetPaper(job, &other);
  // Static, because the callback has to be a plain function and can't capture a local. It keeps
  // its value from one case to the next, hence the reset to -1 before each use.
  static int confirmed;
  confirmed = -1;
  vprintSetSetupCallback(job, [](vprint *, int yes) { confirmed = yes; });
  vprintSetupDialog(job);
  EXPECT_EQ(confirmed, 1);
  // When the lookup fails, the dialog leaves the paper as it is, so the width of 1 set above
  // survives and Letter is not restored. A usable entry replaces it, for example with 595.
  EXPECT_EQ(job->paper.width, same(c.expectedPaper, kLetter) ? 1.0f : c.expectedPaper.width);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Papers, PaperTest, ::testing::ValuesIn(kPapers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JobTest, SpoolPreferenceSetsTheSpoolFlagOnlyWhenNotEmpty) {
  setPref("spool", "");
  EXPECT_EQ(make(vprintGetBaseClass())->flags & vprintSPOOL, 0u);
  setPref("spool", "On");
  vprint *job = make(vprintGetBaseClass());
  EXPECT_EQ(job->flags & vprintSPOOL, vprintSPOOL);
  setPref("spool", "");
  // The print dialog reads the preference again for an existing job, and it can clear the flag as
  // well as set it.
  vprintPrintDialog(job);
  EXPECT_EQ(job->flags & vprintSPOOL, 0u);
}

TEST_F(JobTest, ClassComesFromPrintclassAndFallsBackToTheBaseClass) {
  EXPECT_EQ(vprintGetClass(), vprintGetBaseClass());
  setPref("printclass", "vprintColorPS");
  EXPECT_EQ(vprintGetClass(), vprintPSGetColorClass());
  setPref("printclass", "vprintPS");
  EXPECT_EQ(vprintGetClass(), vprintPSGetClass());
  // A name that leads to no class here is not an error; the base class takes its place.
  setPref("printclass", "vprintsysNative");
  EXPECT_EQ(vprintGetClass(), vprintGetBaseClass());
  setPref("printclass", "vobjectClass");  // a class, but no print class
  EXPECT_EQ(vprintGetClass(), vprintGetBaseClass());
}

TEST_F(JobTest, WriteScribeWritesEveryKindOfScribe) {
  vprint *job = make(captureClass(false));
  // The three writes cover a literal, a joined pair of short parts and a joined text of 701
  // characters. Comparing the whole capture shows that the parts arrive in order, uncut and with
  // nothing between them.
  std::string longText(700, 'x');
  vprintWriteScribe(job, vscribeLiteral("in place "));
  vprintWriteScribe(job, vscribeCatenate(vscribeLiteral("two "), vscribeLiteral("parts "), nullptr));
  vprintWriteScribe(job, vscribeCatenate(vscribeString(longText.c_str()), vscribeLiteral("!"), nullptr));
  EXPECT_EQ(captured(), "in place two parts " + longText + "!");
}

}  // namespace
}  // namespace printtest
