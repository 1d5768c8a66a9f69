// Font specifications: parsing into terms, finding among the test
// platform's faces, deriving, the canonical specification and the stored
// form.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "resource/prefs/vnum.h"
#include "runtime/vguard.h"
#include "window/font/vfont.h"
#include "window/font/vfont_int.h"
#include "window/tests/font/font_test.h"

namespace {

using fonttest::FontTest;
using wintest::N;
using wintest::Scratch;

// The terms of a specification as text: kind, "~" when negated, then the
// text's name (or "?" when never interned) and variant, the matrix or the
// driver.
std::string terms(const char *spec) {
  vfontTermList list{};
  vguard<vfontTermList, _vfontFreeTerms> held(&list);
  _vfontParseSpec(spec, &list);
  static const char *const kinds[] = {"word", "family", "foundry", "encoding", "face", "matrix", "size", "device"};
  std::string out;
  for (int i = 0; i < list.count; ++i) {
    const vfontTerm &t = list.terms[i];
    if (!out.empty()) out += " ";
    out += (t.kind & vfontTermNEGATED) ? "~" : "";
    out += kinds[_vfontTermKind(&t)];
    out += "(";
    switch (_vfontTermKind(&t)) {
      case vfontTermMATRIX:
      case vfontTermSIZE: {
        char text[vmatrixFORMAT_SIZE];
        vmatrixFormat(&t.matrix, text);
        out += text;
        break;
      }
      case vfontTermDRIVER:
        out += std::to_string(t.driver);
        break;
      default:
        out += t.text.name ? t.text.name : "?";
        out += "|";
        out += t.text.variant ? t.text.variant : "?";
    }
    out += ")";
  }
  return out;
}

TEST_F(FontTest, ParsingIntoTerms) {
  for (const char *name : {"Times", "Bold", "Italic", "bold", "misc"}) N(name);
  struct Case {
    const char *spec, *terms;
  };
  const Case cases[] = {
      {"family:Times-face:Bold Italic", "family(Times|?) face(Bold|bold) face(Italic|?)"},
      // A "-" ends face-word mode; inside it keywords are plain words.
      {"face:Bold-family:Times", "face(Bold|bold) family(Times|?)"},
      {"face:Bold family:Times", "face(Bold|bold) face(?|?)"},
      {"~face:Italic", "~face(Italic|?)"},
      {"face:bold ~Italic", "face(bold|Bold) ~face(Italic|?)"},
      {"12", "size([12 0 0 12 0 0 ])"},
      {"size:12.5pt-Times", "size([12.5 0 0 12.5 0 0 ]) word(Times|?)"},
      {"[1 0 0 2 0 0]", "matrix([1 0 0 2 0 0 ])"},
      {"matrix:[1 0 0 2 3 4]family:Times", "matrix([1 0 0 2 3 4 ]) family(Times|?)"},
      {"matrix:[2", "matrix([2 0 0 1 0 0 ])"},
      // Keywords ignore case and accents.
      {"FAMILY:Times-Size:9", "family(Times|?) size([9 0 0 9 0 0 ])"},
      {"f\xe1mily:Times", "family(Times|?)"},
      {"foundry:misc-encoding:latin1-device:0", "foundry(misc|?) encoding(?|?) device(0)"},
      {"Times New-misc", "word(?|?) word(misc|?)"},
      // Empty words make no term; an explicit empty family does.
      {"--Times--  -", "word(Times|?)"},
      {"face:bold  Italic ", "face(bold|Bold) face(Italic|?)"},
      {"family:-~", "family(|?)"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(terms(c.spec), c.terms) << c.spec;
}

TEST_F(FontTest, TermsThatCannotBeRead) {
  vfontRegisterDriver();  // two drivers: 0 and 1
  EXPECT_EQ(terms("device:1"), "device(1)");
  const char *const driver = "font driver not registered", *const notFinite = "font matrix is not finite";
  struct Case {
    const char *spec;
    const vexClass *raises;
    const char *message;  // for the range refusals made here
  };
  const Case cases[] = {
      {"device:2", &vexArgRangeClass, driver},
      {"family:Times-device:5", &vexArgRangeClass, driver},
      {"device:", &vnumSyntaxClass, nullptr},
      {"device:x", &vnumSyntaxClass, nullptr},
      {"size:", &vnumSyntaxClass, nullptr},
      {"size:big", &vnumSyntaxClass, nullptr},
      {"size:1e39", &vexArgRangeClass, "font size out of range"},  // no single-precision form
      {"size:1e400", &vnumRangeClass, nullptr},
      {"[nan 0 0 1 0 0]", &vexArgRangeClass, notFinite},
      {"matrix:[1 0 0 inf 0 0]", &vexArgRangeClass, notFinite},
  };
  for (const Case &c : cases) {
    auto [exception, message] = raisedWithMessage([&] { terms(c.spec); });
    EXPECT_EQ(exception, c.raises) << c.spec;
    if (c.message) {
      EXPECT_EQ(message, c.message) << c.spec;
    }
    EXPECT_EQ(raised([&] { find(c.spec); }), c.raises) << c.spec;
  }
  EXPECT_EQ(fonttest::registrarCalls, 1);
}

TEST_F(FontTest, FindingFilterAndDefaults) {
  struct Case {
    const char *spec, *font;
  };
  const Case cases[] = {
      {"family:Times-face:Bold", "Times/bold roman/12"},
      {"family:Times-face:Italic-size:14", "Times/medium italic/14"},
      {"family:Times-~face:Italic-~face:Bold", "Times/medium roman/12"},
      {"~face:Italic-family:Times-face:medium", "Times/medium roman/12"},
      // An empty specification: the first face the default terms leave.
      {"", "Helvetica/medium/12"},
      {"family:Times", "Times/medium roman/12"},
      // Sizes filter among the sizes registered for a driver.
      {"size:14", "Times/medium roman/14"},
      {"size:10-~family:Times", "Courier/medium/10"},
      {"Courier", "Courier/medium/12"},
      {"latin1-face:italic", "Times/medium italic/12"},
      // A term that matches nothing is ignored.
      {"family:NoSuchFamily-size:10", "Courier/medium/10"},
      // No face has 11: the size term is ignored, a font at 11 is made.
      {"face:roman-size:11", "Times/medium roman/11"},
      {"device:0-face:medium", "Helvetica/medium/12"},
  };
  for (const Case &c : cases) EXPECT_EQ(describe(find(c.spec)), c.font) << c.spec;
  EXPECT_EQ(find("family:NoSuchFamily-size:10"), find("size:10"));
  EXPECT_EQ(fonttest::registrarCalls, 1);
}

TEST_F(FontTest, FindsAreCachedAndShareMatrices) {
  vfont *font = find("family:Courier");
  EXPECT_EQ(find("family:Courier"), font);
  EXPECT_EQ(find("family:Courier-size:12"), font);
  EXPECT_EQ(find("size:12")->matrix, find("")->matrix);
  vfont *tilted = find("family:Courier-[12 1 0 12 0 0]");
  EXPECT_EQ(tilted->face, font->face);
  EXPECT_EQ(tilted->flags, 0);
  EXPECT_EQ(tilted->driverMask, 0u) << "a find registers for no driver";

  // Registering more fonts does not change what a cached find answers.
  vfontFamily *newer = vfontRegisterFamily(N("Courier"), N("adobe"), N("latin1"), 1, 0);
  vfontFace *face = vfontRegisterFace(newer, N("bold"), 0);
  vfontRegisterPointSize(face, 12);
  EXPECT_EQ(find("family:Courier"), font);
  EXPECT_EQ(describe(find("family:Courier-face:bold")), "Courier/bold/12");
}

TEST(FontFind, TheRegistrarIsCalledWhenNoFontExists) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1);
  auto [exception, message] = raisedWithMessage([] { vfontFind(vscribeLiteral("family:Times")); });
  EXPECT_EQ(exception, &vexModuleStartupClass);
  EXPECT_EQ(message, "no fonts have been registered");
  EXPECT_EQ(vfontSortFamilies(), 0);

  fonttest::testDriver = vfontRegisterDriver();
  fonttest::registrarCalls = 0;
  vfontSetRegistrar(fonttest::testRegistrar);
  vfont *font = vfontFind(vscribeLiteral("family:Times-face:bold"));
  EXPECT_EQ(std::string(font->face->name), "bold roman");
  vfontFind(vscribeLiteral("size:10"));
  EXPECT_EQ(fonttest::registrarCalls, 1);
  // The registrar set the default terms.
  EXPECT_EQ(std::string(vfontFind(vscribeLiteral(""))->face->family->name), "Helvetica");
}

// A registrar that asks for a font before registering any finds none,
// instead of calling itself without end.
TEST(FontFind, ARegistrarThatFindsDoesNotRecurse) {
  static int calls;
  vfontSetRegistrar([] {
    ++calls;
    vfontFind(vscribeLiteral("family:Times"));
  });
  EXPECT_EQ(raisedWithMessage([] { vfontFind(vscribeLiteral("")); }).second, "no fonts have been registered");
  EXPECT_EQ(calls, 1);
}

// The test platform's families registered one at a time as the registry
// asks for them (names compared without regard to case, as the platform
// does), each ask noted.
std::string asked;

void registerTestFamily(const char *name) {
  static const char *const kFamilies[] = {"Times", "Helvetica", "Courier"};
  for (const char *family : kFamilies) {
    if (strcasecmp(name, family) != 0) continue;
    const vname *misc = N("misc"), *latin1 = N("latin1");
    bool courier = std::string(family) == "Courier";
    vfontFamily *registered = vfontRegisterFamily(N(family), misc, latin1, courier, fonttest::testDriver);
    std::vector<std::pair<const char *, std::vector<float>>> faces;
    if (std::string(family) == "Times")
      faces = {{"medium roman", {10, 12, 14}}, {"bold roman", {10, 12, 14}}, {"medium italic", {10, 12, 14}}};
    else
      faces = {{"medium", courier ? std::vector<float>{10, 12} : std::vector<float>{12}}};
    for (auto &[face, sizes] : faces)
      for (float size : sizes) {
        vmatrix matrix{size, 0, 0, size, 0, 0};
        vfontRegisterSize(vfontRegisterFace(registered, N(face), fonttest::testDriver), &matrix,
                          fonttest::testDriver);
      }
  }
  vfontSetDefaultSpec(vscribeLiteral("family:Helvetica-face:medium-~face:bold-~face:italic"));
}

void startLazyPlatform() {
  _vfontResetForTests();
  asked.clear();
  fonttest::testDriver = vfontRegisterDriver();
  vfontSetMetrics(&fonttest::testMetrics);
  vfontSetDefaultSpec(vscribeLiteral("family:Helvetica-face:medium-~face:bold-~face:italic"));
  vfontSetFamilyFinder(
      [] {
        asked += asked.empty() ? "all" : " all";
        for (const char *family : {"Times", "Helvetica", "Courier"}) registerTestFamily(family);
      },
      [](const char *name) {
        asked += (asked.empty() ? "" : " ") + std::string(name);
        registerTestFamily(name);
      });
}

// What a find answers with the families found as they are asked for is
// what it answers with all of them registered at once (the cases of
// FindingFilterAndDefaults). A find that a family's name decides, its first
// term's or the default terms' first for an empty specification, asks for
// that family alone; any other asks for all.
TEST_F(FontTest, FamiliesFoundWhenAskedForAnswerAsAllRegisteredAtOnce) {
  struct Case {
    const char *spec, *font, *asked;
  };
  const Case cases[] = {
      {"family:Times-face:Bold", "Times/bold roman/12", "Times"},
      {"family:times-face:Italic-size:14", "Times/medium italic/14", "times"},
      {"", "Helvetica/medium/12", "Helvetica"},
      {"~face:Italic-family:Times-face:medium", "Times/medium roman/12", "all"},
      {"~family:Times-face:medium", "Helvetica/medium/12", "all"},
      {"size:10-~family:Times", "Courier/medium/10", "all"},
      {"Courier", "Courier/medium/12", "all"},
      {"family:NoSuchFamily-size:10", "Courier/medium/10", "NoSuchFamily all"},
      {"face:roman-size:11", "Times/medium roman/11", "all"},
  };
  for (const Case &c : cases) {
    startLazyPlatform();
    EXPECT_EQ(describe(find(c.spec)), c.font) << c.spec;
    EXPECT_EQ(asked, c.asked) << c.spec;
  }

  // A name is asked for once; all families once, whoever asks.
  startLazyPlatform();
  int other = vfontRegisterDriver();
  EXPECT_NE(vfontFindFamily("courier", fonttest::testDriver), nullptr);
  EXPECT_EQ(vfontFindFamily("Courier", other), nullptr) << "registered for the test driver only";
  EXPECT_EQ(vfontFindFamily("Nothing", -1), nullptr);
  EXPECT_EQ(vfontFindFamily("Nothing", -1), nullptr);
  EXPECT_EQ(describe(find("family:Courier-size:10")), "Courier/medium/10");
  EXPECT_EQ(asked, "courier Nothing");
  EXPECT_EQ(vfontSortFamilies(), 3);
  EXPECT_EQ(describe(find("family:Nothing")), "Helvetica/medium/12");
  EXPECT_EQ(vfontSortFamilies(), 3);
  EXPECT_EQ(asked, "courier Nothing all");
  EXPECT_EQ(fonttest::registrarCalls, 0);
}

TEST_F(FontTest, DeriveLetsTheGivenTermsWin) {
  vfont *bold = find("family:Times-face:bold-size:12");
  vfont *larger = vfontDerive(bold, vscribeLiteral("size:14"));
  EXPECT_EQ(larger->face, bold->face);
  EXPECT_EQ(larger->matrix->d, 14);
  EXPECT_EQ(vfontDerive(bold, vscribeLiteral("")), bold);
  EXPECT_EQ(describe(vfontDerive(bold, vscribeLiteral("face:italic"))), "Times/medium italic/12");
  EXPECT_EQ(describe(vfontDerive(larger, vscribeLiteral("family:Courier"))), "Courier/medium/14");
}

TEST_F(FontTest, CanonicalSpecificationAndStoredForm) {
  struct Case {
    const char *spec, *canonical;
  };
  const Case cases[] = {
      {"family:Times-face:bold", "family:Times-face:bold roman-size:12-encoding:latin1-foundry:misc"},
      {"Courier-size:10.5", "family:Courier-face:medium-size:10.5-encoding:latin1-foundry:misc"},
      {"Courier-[1 0 0 2 0 0]", "family:Courier-face:medium-matrix:[1 0 0 2 0 0 ]-encoding:latin1-foundry:misc"},
      {"Courier-[-3 0 0 -3 0 0]", "family:Courier-face:medium-matrix:[-3 0 0 -3 0 0 ]-encoding:latin1-foundry:misc"},
      // A size that prints with a negative exponent would hold a "-": it is
      // written as a matrix so that the specification reads back.
      {"Courier-size:0.000000001", "family:Courier-face:medium-matrix:[1e-09 0 0 1e-09 0 0 ]-encoding:latin1-foundry:misc"},
  };
  for (const Case &c : cases) {
    vfont *font = find(c.spec);
    EXPECT_EQ(std::string(vfontGetSpec(font)), c.canonical) << c.spec;
    EXPECT_EQ(vfontGetSpec(font), font->spec) << "interned and kept";
    EXPECT_EQ(find(c.canonical), font) << c.spec;

    Scratch file;
    vresource stored = vresourceCreate(file.root, N("Font"), vresTAG);
    vfontStore(font, stored);
    EXPECT_EQ(vresourceGetTag(file.root, N("Font")), font->spec);
    EXPECT_EQ(vfontLoad(stored), font) << c.spec;
  }
}

}  // namespace
