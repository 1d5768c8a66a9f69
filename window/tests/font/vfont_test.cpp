// The font registry: drivers and their per-driver words, families, faces
// and their words, sizes and interned matrices, sorting, and the nearest
// font of a face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/varray.h"
#include "window/font/vfont.h"
#include "window/font/vfont_int.h"
#include "window/tests/support/window_test.h"

namespace {

using wintest::N;

vmatrix points(float size) { return vmatrix{size, 0, 0, size, 0, 0}; }

TEST(FontRegistry, FamiliesAndFacesAreRegisteredOnce) {
  int driver = vfontRegisterDriver();
  int other = vfontRegisterDriver();
  vfontFamily *times = vfontRegisterFamily(N("Times"), N("misc"), nullptr, 0, driver);
  EXPECT_EQ(times->encoding, N(""));
  EXPECT_EQ(vfontRegisterFamily(N("Times"), N("misc"), N(""), 1, other), times);
  EXPECT_EQ(times->driverMask, 3u);
  EXPECT_EQ(times->flags, vfontFamilyFACES_SORTED) << "the fixed-pitch flag is the first registration's";
  vfontFamily *adobe = vfontRegisterFamily(N("Times"), N("adobe"), nullptr, 1, -1);
  EXPECT_NE(adobe, times);
  EXPECT_EQ(adobe->driverMask, 0u);
  EXPECT_EQ(adobe->flags, vfontFamilyFACES_SORTED | vfontFamilyFIXED_PITCH);

  vfontFace *bold = vfontRegisterFace(times, N("bold  italic"), -1);
  EXPECT_EQ(vfontRegisterFace(times, N("bold  italic"), other), bold);
  EXPECT_EQ(bold->driverMask, 2u);
  EXPECT_EQ(bold->family, times);
  ASSERT_EQ(bold->words->count, 2u);
  EXPECT_EQ(bold->words->words[0], N("bold"));
  EXPECT_EQ(bold->words->words[1], N("italic"));
  EXPECT_EQ(vfontRegisterFace(adobe, N("bold  italic"), -1)->words, bold->words) << "shared by equal names";
  EXPECT_EQ(vfontRegisterFace(adobe, N(""), -1)->words->count, 0u);

  // A driver that is not registered is refused before anything changes.
  EXPECT_EQ(raised([&] { vfontRegisterFamily(N("Nowhere"), nullptr, nullptr, 0, 2); }), &vexArgRangeClass);
  EXPECT_EQ(vfontSortFamilies(), 2);
  EXPECT_EQ(raised([&] { vfontRegisterFace(times, N("thin"), 2); }), &vexArgRangeClass);
  EXPECT_EQ(vfontSortFaces(times), 1);
  EXPECT_EQ(raised([&] { vfontRegisterPointSize(bold, 1e39); }), &vexArgRangeClass);
  vmatrix bad = points(12);
  bad.tx = 1.0f / 0.0f;
  EXPECT_EQ(raised([&] { vfontRegisterSize(bold, &bad, -1); }), &vexArgRangeClass);
  EXPECT_EQ(varrayCount(bold->fonts), 0);
  EXPECT_EQ(raised([] { vfontRegisterFamily(nullptr, nullptr, nullptr, 0, -1); }), &vexArgNullClass);
}

TEST(FontRegistry, SizesShareInternedMatricesAndKnowTheirShape) {
  vfontFamily *family = vfontRegisterFamily(N("F"), nullptr, nullptr, 0, -1);
  vfontFace *a = vfontRegisterFace(family, N("a"), -1);
  vfontFace *b = vfontRegisterFace(family, N("b"), -1);
  vfont *twelve = vfontRegisterPointSize(a, 12);
  EXPECT_EQ(vfontRegisterPointSize(b, 12)->matrix, twelve->matrix);
  EXPECT_EQ(vfontRegisterPointSize(a, 12), twelve);
  vmatrix near = points(12.0001f);
  EXPECT_EQ(vfontRegisterSize(a, &near, -1), twelve) << "equal within vmatrixCompare's tolerance";

  struct Case {
    vmatrix matrix;
    uint16_t flags;
  };
  const Case cases[] = {
      {points(12), vfontPOINT_SIZE | vfontUPRIGHT},
      {points(0), vfontPOINT_SIZE | vfontUPRIGHT},
      {{12, 0, 0, 10, 0, 0}, vfontUPRIGHT},
      {{12, 0, 0, 12, 5, 7}, vfontPOINT_SIZE | vfontUPRIGHT},
      {{12, 0.5f, 0, 12, 0, 0}, 0},
      {{12, 0, 0.5f, 12, 0, 0}, 0},
      {{-12, 0, 0, -12, 0, 0}, 0},
      {{12, 0, 0, -12, 0, 0}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(vfontRegisterSize(b, &c.matrix, -1)->flags, c.flags) << c.matrix.a;

  // Enough matrices to grow the matrix table several times; each is still
  // found, and a copy interns to the same record.
  std::vector<vfont *> fonts;
  for (int i = 0; i < 300; ++i) fonts.push_back(vfontRegisterPointSize(a, 100 + i));
  for (int i = 0; i < 300; ++i) {
    vmatrix copy = *fonts[i]->matrix;
    EXPECT_EQ(vfontRegisterSize(b, &copy, -1)->matrix, fonts[i]->matrix) << i;
  }
}

// Per-driver words: every family, face and font keeps one word per driver;
// growing the number of drivers keeps the words set so far.
TEST(FontRegistry, DriverWordsSurviveNewDrivers) {
  int first = vfontRegisterDriver();
  vfontFamily *family = vfontRegisterFamily(N("F"), nullptr, nullptr, 0, first);
  vfontFace *face = vfontRegisterFace(family, N("plain"), first);
  vfont *font = vfontRegisterPointSize(face, 10);
  vfontSetDriverFont(font, first, 111);
  vfontSetFaceDriverData(face, first, 222);
  family->driverWords[first] = 333;
  std::vector<int> drivers{first};
  for (int i = 1; i < vfontMAX_DRIVERS; ++i) drivers.push_back(vfontRegisterDriver());
  EXPECT_EQ(drivers.back(), 31);
  auto [limit, message] = raisedWithMessage([] { vfontRegisterDriver(); });
  EXPECT_EQ(limit, &vexModuleLimitClass);
  EXPECT_EQ(font->driverWords[first], 111);
  EXPECT_EQ(face->driverWords[first], 222);
  EXPECT_EQ(family->driverWords[first], 333);
  for (int d = 1; d < vfontMAX_DRIVERS; ++d) {
    EXPECT_EQ(font->driverWords[d], 0) << d;
    EXPECT_EQ(face->driverWords[d], 0) << d;
  }
  vfontSetDriverFont(font, 31, 444);
  vfont *later = vfontRegisterPointSize(face, 11);
  vfontSetDriverFont(later, 31, 555);
  EXPECT_EQ(later->driverWords[0], 0);
  for (int bad : {-1, 32})
    EXPECT_EQ(raised([&] { vfontSetFaceDriverData(face, bad, 1); }), &vexArgRangeClass) << bad;
  vfontRegisterSize(font->face, font->matrix, 31);
  EXPECT_EQ(font->driverMask, 1u << 31);
}

TEST(FontRegistry, SortingFamiliesAndFaces) {
  for (const char *name : {"b", "a", "\xe9", "B"}) vfontRegisterFamily(N(name), N("z"), nullptr, 0, -1);
  vfontFamily *a2 = vfontRegisterFamily(N("a"), N("y"), nullptr, 0, -1);
  EXPECT_EQ(vfontSortFamilies(), 5);
  std::vector<std::string> order;
  vfontFamily *const *families = vfontGetFamilies();
  for (int i = 0; i < 5; ++i) order.push_back(std::string(families[i]->name) + "/" + families[i]->foundry);
  EXPECT_EQ(order, (std::vector<std::string>{"B/z", "a/y", "a/z", "b/z", "\xe9/z"})) << "by byte order";

  for (const char *name : {"regular", "bold", "Italic"}) vfontRegisterFace(a2, N(name), -1);
  EXPECT_EQ(a2->flags & vfontFamilyFACES_SORTED, 0);
  EXPECT_EQ(vfontSortFaces(a2), 3);
  EXPECT_EQ(std::string(a2->faces[0]->name), "Italic");
  EXPECT_EQ(std::string(a2->faces[2]->name), "regular");
}

// The nearest font: of the two neighbours, the one whose comparison differs
// in a less important element, then the one with the smaller difference,
// then the upper one; with a driver only fonts registered for it count.
TEST(FontRegistry, NearestSize) {
  int d0 = vfontRegisterDriver(), d1 = vfontRegisterDriver();
  vfontFamily *family = vfontRegisterFamily(N("F"), nullptr, nullptr, 0, -1);
  vfontFace *face = vfontRegisterFace(family, N("f"), -1);
  vmatrix m14 = points(14), m10 = points(10), m12 = points(12);
  EXPECT_EQ(_vfontNearestSize(face, &m12, -1), nullptr);
  vfont *f14 = vfontRegisterSize(face, &m14, d0);
  EXPECT_EQ(_vfontNearestSize(face, &m10, -1), f14) << "a single font";
  EXPECT_EQ(_vfontNearestSize(face, &m10, d1), nullptr) << "a single font without the driver";
  vfont *f10 = vfontRegisterSize(face, &m10, d1);
  vfont *f12 = vfontRegisterSize(face, &m12, d0);
  struct Case {
    float size;
    int driver;
    vfont *expected;
  };
  const Case cases[] = {
      {12, -1, f12},   {12.9f, -1, f12}, {13, -1, f14},  // equal differences: the upper neighbour
      {9, -1, f10},    {20, -1, f14},    {11, d0, f12},  // 10 is not for driver 0
      {9, d0, f12},    {13, d1, f10},    {15, d1, f10},
  };
  for (const Case &c : cases) {
    vmatrix m = points(c.size);
    EXPECT_EQ(_vfontNearestSize(face, &m, c.driver), c.expected) << c.size << " driver " << c.driver;
  }

  // A font that differs only in its translation is nearer than one of
  // another size, whatever the differences' magnitudes.
  vfontFace *other = vfontRegisterFace(family, N("g"), -1);
  vfont *g12 = vfontRegisterSize(other, &m12, d1);
  vfontRegisterSize(other, &m14, d1);
  vmatrix shifted{12, 0, 0, 12, 3, 0};
  EXPECT_EQ(_vfontNearestSize(other, &shifted, -1), g12);
  EXPECT_EQ(_vfontNearestSize(other, &m12, d0), nullptr) << "no font for the driver";
}

}  // namespace
