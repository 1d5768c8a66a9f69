// PostScript operators: the exact text each replaced slot writes after the
// engine's default operation, numbers, strings, fonts and image data; every
// document is also read by the outside reader.
#include "window/tests/print/print_test.h"

#include <cmath>

#include "resource/prefs/vnum.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"

namespace printtest {
namespace {

using OperatorTest = PrintTest;

// One row of the operator table. The name becomes the test's parameter name, draw is a plain
// function pointer and so takes only lambdas without captures, and text is the exact output
// between the page's opening and its end, trailing blanks and newlines included.
struct OpCase {
  const char *name;
  void (*draw)();
  const char *text;
};

// Makes a 10 by 2 image whose palette is a grey ramp and whose pixels hold index 0x80. The caller
// owns it and must destroy it through its pixmap's instance.
vimage *greyImage() {
  vimage *image = vimageCreate(10, 2, 256);
  vcolorPalette *palette = vimageGetPalette(image);
  // Multiplying by 257 repeats the byte in both halves of a 16-bit component, so 0 stays 0 and 255
  // becomes 65535. Index 0x80 gives 0x8080, whose top byte is the 80 that the image case expects.
  for (uint16_t i = 0; i < palette->count; ++i) vcolorSetRGB(&palette->colors[i], i * 257, i * 257, i * 257);
  vpixmapFill(&image->pixmap, 0x80);
  return image;
}

const OpCase kOps[] = {
    {"MoveToIntegers", [] { vdrawCurrentPathOps->moveTo(10, 20); }, "10 20 m "},
    {"MoveToReals", [] { vdrawCurrentPathOps->moveToFloat(10.5, 20.25); }, "10.5 20.25 m "},
    {"ShowEscapes", [] { vdrawCurrentPathOps->moveTo(0, 0), vdrawCurrentPathOps->show("(a\\b)", 5); },
     "0 0 m (\\(a\\\\b\\)) s\n"},
    {"ShowOctalAndDropped", [] { vdrawCurrentPathOps->moveTo(0, 0), vdrawCurrentPathOps->show("\xE9\x7F", 2); },
     "0 0 m (\\351) s\n"},
    {"LineCapButtIsZero", [] { vdrawCurrentOps->setLineCap(0xC00); }, "0 setlinecap\n"},
    {"LineCapRound", [] { vdrawCurrentOps->setLineCap(0x800); }, "1 setlinecap\n"},
    {"LineJoinBevel", [] { vdrawCurrentOps->setLineJoin(0x100); }, "2 setlinejoin\n"},
    {"RectFillLastFirst",
     [] {
       // The rectangles differ so that the order shows: the expected text lists the second one
       // first, then the first, then the count 2 and the operator.
       const vrect r[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
       vdrawCurrentPathOps->rectFill(r, 2);
     },
     "5 6 7 8 1 2 3 4 2 rf\n"},
    {"RectClipFloat",
     [] {
       const vrectFloat r[] = {{0.5, 1, 2, 3}};
       vdrawCurrentPathOps->rectClipFloat(r, 1);
     },
     "0.5 1 2 3 1 rc\n"},
    {"InitClip", [] { vdrawCurrentOps->initClip(); }, "initclip\n"},
    {"InitGraphics", [] { vdrawCurrentOps->initGraphics(); }, "initgraphics\n"},
    {"InitMatrix", [] { vdrawCurrentOps->initMatrix(); }, "initmatrix\n"},
    {"SaveRestore", [] { vdrawCurrentOps->gSave(), vdrawCurrentOps->gRestore(); }, "gs\ngr\n"},
    {"RestoreAll", [] { vdrawCurrentOps->gSave(), vdrawCurrentOps->gRestoreAll(); }, "gs\ngrestoreall\n"},
    {"Concat",
     [] {
       const vmatrix m = {1, 0, 0, 1, 0, 0};
       vdrawCurrentOps->concat(&m);
     },
     "[1 0 0 1 0 0 ] concat\n"},
    {"Rotate", [] { vdrawCurrentOps->rotate(-123.45); }, "-123.45 rm\n"},
    {"Scale", [] { vdrawCurrentOps->scale(0.5, 2); }, "0.5 2 sm\n"},
    {"Translate", [] { vdrawCurrentOps->translate(1234567, 0); }, "1234570 0 tm\n"},
    {"SetColorRGB",
     [] {
       vcolor c;
       vcolorInit(&c);
       // The blue component is 32767 / 65535 = 0.4999924, which six significant digits turn into
       // 0.499992.
       vcolorSetRGB(&c, 65535, 0, 32767);
       // Interning gives a shared colour with a reference that this case holds, so it is released
       // once the operator has been written.
       vcolorShared *s = vcolorIntern(&c);
       vdrawCurrentOps->setColor(s);
       vcolorRelease(s);
     },
     "1 0 0.499992 sc\n"},
    {"SetColorHLS",
     [] {
       vcolorShared *s = vcolorCreateSharedModel(&vcolorModelHLS);
       // Lightness is 32767 / 65535 at full saturation, so the brightness written is twice that,
       // 65534 / 65535 = 0.999985, and the saturation is 1. Full lightness would have given white.
       vcolorSetHLS(&s->color, 0, 32767, 65535);  // pure red, a little darker
       vdrawCurrentOps->setColor(s);
       vcolorRelease(s);
     },
     "0 1 0.999985 sethsbcolor\n"},
    {"SetDash",
     [] {
       const float d[] = {3, 1.5};
       vdrawCurrentOps->setDash(2, d, 0.25);
     },
     "[3 1.5 ] 0.25 setdash\n"},
    {"SetFlat", [] { vdrawCurrentOps->setFlat(2); }, "2 setflat\n"},
    {"SetLineWidth", [] { vdrawCurrentOps->setLineWidth(0.75); }, "0.75 sw\n"},
    {"SetMatrix",
     [] {
       const vmatrix m = {2, 0, 0, 2, 10, 20};
       vdrawCurrentOps->setMatrix(&m);
     },
     "[2 0 0 2 10 20 ] setmatrix\n"},
    {"SetMiterLimit", [] { vdrawCurrentOps->setMiterLimit(4); }, "4 setmiterlimit\n"},
    {"ClipPath", [] { vdrawCurrentOps->clipPath(); }, "clippath\n"},
    {"FlattenPath",
     [] {
       vdrawCurrentPathOps->moveTo(0, 0);
       vdrawCurrentPathOps->lineTo(5, 5);
       vdrawCurrentOps->flattenPath();
     },
     "0 0 m 5 5 l flattenpath\n"},
    {"SavedPathFilledEvenOdd",
     [] {
       vdrawCurrentPathOps->moveTo(1, 2);
       vdrawCurrentPathOps->lineTo(3, 4);
       vdrawCurrentPathOps->closePath();
       // The saved path outlives newPath, which writes "a ". Filling, stroking and appending then
       // each write the saved segments again, the first two followed by their paint operator and
       // the last by nothing. Freeing it adds no text.
       vdrawSavedPath *saved = vdrawCurrentOps->savePath();
       vdrawCurrentPathOps->newPath();
       vdrawCurrentOps->fillSavedPath(saved, vdrawFILL_EVEN_ODD);
       vdrawCurrentOps->strokeSavedPath(saved);
       vdrawCurrentOps->appendSavedPath(saved);
       vdrawCurrentOps->freeSavedPath(saved);
     },
     "1 2 m 3 4 l z a 1 2 m 3 4 l z pF\n1 2 m 3 4 l z ps\n1 2 m 3 4 l z "},
    {"CurvesArcs",
     [] {
       vdrawCurrentPathOps->moveTo(0, 0);
       vdrawCurrentPathOps->curveTo(1, 2, 3, 4, 5, 6);
       vdrawCurrentPathOps->rCurveTo(1, 1, 2, 2, 3, 3);
       vdrawCurrentPathOps->rrCurveTo(1, 1, 2, 2, 3, 3);
       // The last argument picks the direction: 1 writes arc, and -1 in the next call writes arcn,
       // with the angles left in the order given.
       vdrawCurrentPathOps->arc(10, 10, 5, 0, 90, 1);
       vdrawCurrentPathOps->arc(10, 10, 5, 90, 0, -1);
       double a, b, c, d;
       // The four results are only received here; the text is made from the two points and the
       // radius passed in.
       vdrawCurrentPathOps->arcTo(20, 10, 20, 20, 2, &a, &b, &c, &d);
     },
     "0 0 m 1 2 3 4 5 6 c 1 1 2 2 3 3 C 1 1 2 2 3 3 CC 10 10 5 0 90 arc 10 10 5 90 0 arcn 20 10 20 20 2 arct "},
    {"RelativeAndPaint",
     [] {
       vdrawCurrentPathOps->moveTo(0, 0);
       vdrawCurrentPathOps->rMoveTo(1, 1);
       vdrawCurrentPathOps->rLineTo(2, 0);
       vdrawCurrentPathOps->rLineToFloat(0.5, 0.5);
       vdrawCurrentPathOps->rMoveToFloat(1.5, 0);
       vdrawCurrentPathOps->lineToFloat(9, 9);
       vdrawCurrentPathOps->stroke();
       vdrawCurrentPathOps->moveTo(0, 0);
       vdrawCurrentPathOps->lineTo(9, 0);
       vdrawCurrentPathOps->lineTo(9, 9);
       // Clipping leaves the path in place, so the fill below writes just "pf" without repeating
       // the segments.
       vdrawCurrentPathOps->clip(vdrawFILL_EVEN_ODD);
       vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
     },
     "0 0 m 1 1 M 2 0 L 0.5 0.5 L 1.5 0 M 9 9 l ps\n0 0 m 9 0 l 9 9 l pC\npf\n"},
    {"TextForms",
     [] {
       vdrawCurrentPathOps->moveTo(0, 0);
       // The character to widen is written as its code, so 'a' appears as 97 between the two pairs
       // of offsets.
       vdrawCurrentPathOps->widthShow(1, 0, 'a', 0.5, 0, "ab", 2);
       const float x[] = {4, 5};
       vdrawCurrentPathOps->advanceShow("xy", 2, x, 1);
       vdrawCurrentPathOps->charPath("c", 1);
     },
     "0 0 m 1 0 97 0.5 0 (ab) S\n(xy) [4 5 ] xshow\n(c) false charpath\n"},
    // A byte left out of the string takes its advance with it: to the
    // character before it, or as a move before the string when it is first.
    {"AdvancesOfBytesLeftOut",
     [] {
       vdrawCurrentPathOps->moveTo(0, 0);
       // The last argument of advanceShow tells what the numbers are: 1 for x alone, 2 for y
       // alone, 3 for x and y pairs. It selects xshow, yshow or xyshow.
       const float x[] = {10, 20, 30};
       // Byte 0x81 is dropped and its 20 joins the 10 of A, giving [30 30 ]. The literal is split
       // because B is a hex digit and would otherwise be read as part of the escape.
       vdrawCurrentPathOps->advanceShow("A\x81" "B", 3, x, 1);
       // Here the dropped byte comes first, so its 10 has no earlier character to join and becomes
       // the move "10 0 M".
       vdrawCurrentPathOps->advanceShow("\x7F" "AB", 3, x, 1);
       const float y[] = {1, 2, 3};
       vdrawCurrentPathOps->advanceShow("\x9D" "A", 2, y, 2);
       const float xy[] = {1, 2, 3, 4, 5, 6};
       // Two dropped bytes in a row both add to A, each axis on its own: 1 + 3 + 5 = 9 and 2 + 4 +
       // 6 = 12.
       vdrawCurrentPathOps->advanceShow("A\x8D\x8E", 3, xy, 3);
     },
     "0 0 m (AB) [30 30 ] xshow\n10 0 M (AB) [20 30 ] xshow\n0 1 M (A) [2 ] yshow\n(A) [9 12 ] xyshow\n"},
    {"GreyImageOfTenByTwo",
     [] {
       vimage *image = greyImage();
       const vmatrix m = {1, 0, 0, 1, 0, 0};
       // The announced 3 lines are the operator line and one line for each of the two rows; a row
       // of ten one-byte pixels takes 20 hex digits.
       vdrawCurrentPathOps->image(image, &m);
       vinstanceDestroy(&image->pixmap.object.instance);
     },
     "\n%%BeginData: 3 Hex Lines\n10 2 8 [1 0 0 1 0 0 ] i\n"
     "80808080808080808080\n80808080808080808080\n%%EndData\n"},
    {"MaskPathAtPoint",
     [] {
       vimage *mask = vimageCreate(4, 2, 2);
       vpixmapRaster r;
       vpixmapOpenRaster(&r, &mask->pixmap);
       // The two set pixels side by side in row 0 come out as one rectangle, 1 0 2 1, and the
       // single one in row 1 as 3 1 1 1, which makes the count 2.
       r.ops.setAt(&r, 1, 0, 1), r.ops.setAt(&r, 2, 0, 1), r.ops.setAt(&r, 3, 1, 1);
       vpixmapCloseRaster(&r);
       vdrawCurrentPathOps->moveTo(10, 20);
       // The origin is moved to the current point for the rectangles and moved back afterwards,
       // hence 10 20 tm and -10 -20 tm around them.
       vdrawCurrentPathOps->maskPathAtPoint(mask);
       vinstanceDestroy(&mask->pixmap.object.instance);
     },
     "10 20 m 10 20 tm\n1 0 2 1 3 1 1 1 2 rp\n-10 -20 tm\n"},
};

class OperatorTable : public PrintTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(OperatorTable, WritesItsTextAfterTheDefault) {
  const OpCase &c = GetParam();
  // page() returns the whole document and also sets body to the text drawn on the page, so it has
  // to run before the comparison.
  std::string doc = page(c.draw);
  EXPECT_EQ(body, c.text);
  expectReadable(doc);
}

// The row names must be unique and made of letters and digits, since the test framework builds the
// test names from them.
INSTANTIATE_TEST_SUITE_P(Slots, OperatorTable, ::testing::ValuesIn(kOps),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OperatorTest, NumbersHaveSixSignificantDigitsWithoutGroupingOrExponent) {
  // Rounding to six digits turns 1234567 into 1234570, and a tiny value is spelled out rather than
  // given an exponent. Values that are not finite become 0, while finite ones that are too large
  // are held to a limit with their sign kept.
  const std::pair<double, const char *> cases[] = {
      {-123.45, "-123.45 "}, {0.5, "0.5 "},   {1234567, "1234570 "},       {0, "0 "},
      {1e-7, "0.0000001 "},  {NAN, "0 "},     {INFINITY, "0 "},            {2e38, "10000000000000000000000000000000000000 "},
      {-1e40, "-10000000000000000000000000000000000000 "},
  };
  for (auto [value, text] : cases) {
    vprint *job = make(captureClass(false));
    // Cleared after the job is made, so that only the number's own text is compared.
    captured().clear();
    vprintps::Writer w(job);
    w.real(value).flush();
    EXPECT_EQ(captured(), text) << value;
  }
}

// Integers near the edges of the range whose texts a document keeps, each
// written twice (made, then kept): the same text both times, and as the
// number format writes it outside the range.
TEST_F(OperatorTest, IntegersReadTheSameMadeKeptAndOutsideTheKeptRange) {
  const std::pair<int64_t, const char *> cases[] = {
      {-1025, "-1025 "}, {-1024, "-1024 "}, {0, "0 "},          {3071, "3071 "},
      {3072, "3072 "},   {-7, "-7 "},       {123456789, "123456789 "},
  };
  // One job serves both rounds of each value, so the second round can meet the text kept by the
  // first.
  vprint *job = make(captureClass(false));
  for (auto [value, text] : cases)
    for (int time = 0; time < 2; ++time) {
      captured().clear();
      vprintps::Writer w(job);
      w.integer(value).flush();
      EXPECT_EQ(captured(), text) << value << " time " << time;
    }
}

TEST_F(OperatorTest, ReversePathAndStrokePathRaiseAndWriteNothing) {
  std::string text;
  page([&] {
    size_t before = captured().size();
    vdrawCurrentPathOps->moveTo(0, 0);
    // The baseline is taken after moveTo, whose text is expected; from here on the two raising
    // calls must leave the length unchanged.
    size_t after = captured().size();
    EXPECT_EQ(raised([] { vdrawCurrentOps->reversePath(); }), &vexModuleUnimplementedClass);
    EXPECT_EQ(raised([] { vdrawCurrentOps->strokePath(); }), &vexModuleUnimplementedClass);
    EXPECT_EQ(captured().size(), after);
    (void)before;
  });
}

TEST_F(OperatorTest, BadArgumentsRaiseBeforeAnyText) {
  page([&] {
    vdrawCurrentPathOps->moveTo(0, 0);
    size_t before = captured().size();
    // 7 is neither the winding nor the even-odd rule.
    EXPECT_EQ(raised([] { vdrawCurrentPathOps->fill(7); }), &vexArgClass);
    EXPECT_EQ(raised([] { vdrawCurrentPathOps->image(nullptr, nullptr); }), &vexArgNullClass);
    // Four colours instead of the two a mask has, so maskPath must refuse the image.
    vimage *deep = vimageCreate(2, 2, 4);
    const vmatrix m = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(raised([&] { vdrawCurrentPathOps->maskPath(deep, &m); }), &vexArgClass);
    vinstanceDestroy(&deep->pixmap.object.instance);
    EXPECT_EQ(captured().size(), before);
  });
}

// Rotated rectangles are painted by the engine through the path table: the
// default's own path and save never reach the document.
TEST_F(OperatorTest, DefaultsDrawingThroughTheTablesWriteNothingOfTheirOwn) {
  page([] {
    // The turn keeps the rectangle from lining up with the pixel grid, which sends the default
    // through the path table.
    vdrawCurrentOps->rotate(30);
    const vrect r = {0, 0, 10, 10};
    vdrawCurrentPathOps->rectFill(&r, 1);
  });
  EXPECT_EQ(body, "30 rm\n0 0 10 10 1 rf\n");
}

TEST_F(OperatorTest, ManyRectanglesGoInBatchesTheOperandStackHolds) {
  std::vector<vrect> rects(250, vrect{1, 1, 2, 2});
  page([&] { vdrawCurrentPathOps->rectFill(rects.data(), 250); });
  // 250 rectangles split into 100, 100 and 50. A full batch puts 100 * 4 coordinates and a count,
  // 401 operands, on the stack.
  EXPECT_NE(body.find("100 rf\n"), std::string::npos);
  // The leading blank matters: without it an unsplit "250 rf" would match as well.
  EXPECT_NE(body.find(" 50 rf\n"), std::string::npos);
  std::string doc = page([&] { vdrawCurrentPathOps->rectClip(rects.data(), 250); });
  EXPECT_EQ(body.rfind("a ", 0), 0u);
  // Clipping can't be split as filling is, because successive clips intersect. The batches are
  // therefore added to one path with rp, and a single pc follows the last of them.
  EXPECT_NE(body.find("50 rp\npc\na "), std::string::npos);
  expectReadable(doc);
}

TEST_F(OperatorTest, FontIsAnnouncedOncePerPageAndAgainOnTheNext) {
  vprint *job = make(captureClass(false));
  vfont *font = vfontFind(vscribeLiteral("size:10"));
  vprintBeginDoc(job);
  // The pages are driven by hand because page() makes a document of just one.
  for (int i = 0; i < 2; ++i) {
    vprintBeginPage(job);
    size_t start = captured().size();
    vdrawCurrentOps->setFont(font);
    vdrawCurrentOps->setFont(font);
    // The second setFont on a page repeats the selection but not the announcement; the next page
    // must produce the same text again, announcement included.
    EXPECT_EQ(captured().substr(start), "\n%%IncludeFont: Courier\n/Courier 10 ssf\n/Courier 10 ssf\n");
    vprintEndPage(job);
    // Searching from this page's start keeps the first page's list from satisfying the check for
    // the second.
    EXPECT_NE(captured().find("%%PageFonts: Courier \n", start), std::string::npos);
  }
  vprintEndDoc(job);
  EXPECT_NE(captured().find("%%DocumentFonts: Courier \n%%DocumentNeededFonts: Courier \n"), std::string::npos);
  expectReadable(captured());
}

class ComposedNameTest : public PrintTest {
 protected:
  // The constructor runs before SetUp, which reads this flag, so the fixture installs no font
  // dictionary of its own.
  ComposedNameTest() { mapFonts = false; }
};

TEST_F(ComposedNameTest, NamesAreComposedAndKeepOnlyPlainCharacters) {
  // No job is made in this test, so the class is fetched here for its own sake before names are
  // asked for.
  vprintPSGetClass();
  const struct {
    const char *family, *face, *name;
  } cases[] = {
      {"times", "bold italic", "Times-BoldItalic"},
      {"courier new", "medium", "CourierNew-Medium"},
      {"a(b)/c%", "x<y>[z]{w}", "Abc-Xyzw"},
      {"caf\xE9\x01", "\x7F" "bold", "Caf-Bold"},
  };
  for (const auto &c : cases) {
    // Words are capitalised and joined, and a hyphen separates family from face. Dropped
    // characters do not start a new word: "a(b)/c%" gives Abc, not ABC.
    vfontFamily *family = vfontRegisterFamily(N(c.family), nullptr, nullptr, 0, -1);
    vfont *font = vfontRegisterPointSize(vfontRegisterFace(family, N(c.face), -1), 12);
    EXPECT_STREQ(vprintps::fontName(font), c.name);
  }
}

TEST_F(ComposedNameTest, MappedNamesDropWhatWouldBreakTheDocument) {
  vresource fonts = scratch.dict("fonts");
  // A mapped name is filtered too: the blank, parentheses, slash and percent sign go, leaving
  // OddName.
  mapFont(fonts, "system", "medium", "Odd (Name)/%");
  vprefSetFromResource(vprefGetRoot(), vscribeLiteral("printfontdict"), fonts);
  vprintPSGetClass();
  EXPECT_STREQ(vprintps::fontName(vfontFind(vscribeLiteral(""))), "OddName");
}

}  // namespace
}  // namespace printtest
