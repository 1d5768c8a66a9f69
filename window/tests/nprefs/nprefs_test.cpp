// The native preference levels over the native window layer: the WIN.INI
// section, level 1's defaults under the application's files, the double
// click time, the colour and font bindings, the tracked classes' set-up
// after system colours and fonts change, the fixed colour table, and the
// tables freed at shutdown.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/profile_testing.h"
#include "platform/window.h"
#include "platform/windows/settings.h"
#include "platform/windows/settings_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"
#include "window/gdi/vfontmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;
using apptest::File;
using apptest::setString;

constexpr int kForeground = 0;          // scheme entry 0: "Foreground"
constexpr int kForegroundDisabled = 1;  // its disabled variant
// Scheme entries come in pairs with bit 0 marking the disabled variant, so 4 is the plain half of
// the pair 4 and 5.
constexpr int kBackground = 4;

std::string roleName(int entry) { return vcolorSchemeGetRoleName(entry); }

// The set-up hooks the refreshes ran, by class name.
std::string &setUps() {
  // One log serves the whole process, so a test has to clear it before the step whose set-ups it
  // wants to count.
  static std::string log;
  return log;
}
// The blank goes before each name except the first, so two set-ups read "npA npB". Comparing the
// whole text therefore checks the order and the number of calls at once.
void noteSetUp(vclass *cls) { setUps() += std::string(setUps().empty() ? "" : " ") + vclassGetName(cls); }

// Fixture that gives each test an empty log, a win.ini in the working directory in place of the
// system's, and an empty toolkit file. The tests write the files they need first and then call
// application(), so that the preferences find them.
class NativePrefs : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    setUps().clear();
    platformTestSetWinIni("win.ini");
    // A toolkit file without preferences: the user file's dictionaries
    // below are the only "Colors" and "Classes" there are.
    toolkit = vresourceCreateScratch();
    _vapplicationUseToolkitFile(toolkit);
  }
  // The base class tears down while the toolkit file is still open. The handle is then set back to
  // 0 so that no later test starts with a closed file.
  void TearDown() override {
    NativeTest::TearDown();
    vresourceCloseFile(toolkit);
    _vapplicationUseToolkitFile(0);
  }
  vresource toolkit = 0;
  // The user file's preferences: "Colors" (with "Disable" when asked for)
  // and "Classes".
  void userDictionaries(bool disable = false, bool colours = true, bool classes = true) {
    File user(userFile());
    if (colours) user.dict({"Preferences", "Colors"});
    if (disable) user.dict({"Preferences", "Colors", "Disable"});
    if (classes) user.dict({"Preferences", "Classes"});
  }
  // Each call replaces the whole file. Binary mode keeps the bytes as given, and the temporary
  // stream is closed at the end of the statement, so the text is on disk before the next call
  // reads it.
  static void winIni(const std::string &text) { std::ofstream("win.ini", std::ios::binary | std::ios::trunc) << text; }
  static vapplication *application() { return vapplicationGetCurrent(); }
  // Whether the root has an entry of that name (an empty text included).
  static bool has(vprefDict *dict, const char *name) {
    // The lookup hands over a reference, which is given back at once; afterwards the pointer is
    // only compared with null and never followed.
    vpref *found = vprefDictLookup(dict, vnameInternLiteral(name));
    if (found) vprefRelease(found);
    return found != nullptr;
  }
  // The dictionary at the path below the root, or null.
  static vprefDict *dictAt(std::vector<const char *> path) {
    // Exactly one reference is held during the walk. The root is retained so that the loop can
    // release every level alike: for "Classes", "npFirst" it takes Classes, drops the root, takes
    // npFirst and drops Classes. A caller that gets a dictionary must release it; on a missing
    // level the parent is already released and null comes back.
    vprefDict *at = vprefGetRoot();
    vprefRetain(&at->pref);
    for (const char *name : path) {
      vprefDict *next = vprefGetDict(at, vscribeLiteral(name));
      vprefRelease(&at->pref);
      if (!next) return nullptr;
      at = next;
    }
    return at;
  }
  // The colour stored under the path's last name, as 8-bit components
  // "r,g,b"; "(none)" when there is none.
  static std::string colourAt(std::vector<const char *> path) {
    const char *last = path.back();
    // The last name is the entry itself, so only the names before it are walked as dictionaries.
    path.pop_back();
    vprefDict *dict = dictAt(path);
    if (!dict) return "(no dictionary)";
    vresource stored = vprefGetResource(dict, vscribeLiteral(last));
    vprefRelease(&dict->pref);
    if (!stored) return "(none)";
    // A stored colour is a dictionary, whereas the placeholder for a negative number is an
    // integer, which must not reach vcolorLoad.
    if (vresourceGetType(stored, nullptr) != vresDICTIONARY) return "(not a colour)";
    vguard<vcolor, vcolorDestroy> colour(vcolorLoad(stored));
    uint16_t r, g, b;
    vcolorGetRGB(colour.get(), &r, &g, &b);
    // An 8-bit value v widens to 16 bits as v * 257, since 255 * 257 = 65535. Dividing undoes it:
    // 20 is stored as 5140 and reads back as 20, in the same form that rgb() gives.
    return std::to_string(r / 257) + "," + std::to_string(g / 257) + "," + std::to_string(b / 257);
  }
  static std::string rgb(COLORREF c) {
    return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
  }
  // A class named `name` below `superclass` whose set-up notes its name.
  static vclass *noting(vclass *superclass, const char *name) {
    vclass *cls = vclassSpawnNamed(superclass, vclassRecordSizeFor(12), 0, name);
    // The hook receives the class it runs for, so every class made here logs its own name, even
    // when its superclass was made by this function too.
    vclassSetSlot(cls, vclassSLOT_NAME_CHANGED, noteSetUp);
    return cls;
  }
  // A failed assertion in a helper leaves only the helper; the test that called it goes on.
  static void setSysColor(int index, COLORREF value) { ASSERT_TRUE(SetSysColors(1, &index, &value)); }
};

// ---- the WIN.INI section ------------------------------------------------------------------------------

TEST_F(NativePrefs, TheApplicationsWinIniSection) {
  std::string keys = "[wintest]\n";
  // Each name takes 8 bytes with its terminator, so 200 names need 1600. key1126 is the 127th name
  // and ends at byte 1016, key1127 is the 128th and ends at byte 1024; the table checks both
  // because they lie on either side of where a 1024-byte list would run full.
  for (int i = 0; i < 200; ++i) keys += "key" + std::to_string(1000 + i) + "=value" + std::to_string(i) + "\n";
  const struct {
    const char *what;
    std::string file;
    std::vector<std::pair<std::string, std::string>> expected;  // "(absent)" for no entry
  } cases[] = {
      {"no section of the application's name", "[other]\nk1=v\n", {{"k1", "(absent)"}}},
      {"a key with an empty value is skipped", "[WinTest]\nk2=\nk3 = x \n", {{"k2", "(absent)"}, {"k3", "x"}}},
      {"a value above 1023 characters is read whole",
       "[wintest]\nk4=" + std::string(1500, 'v') + "\n",
       {{"k4", std::string(1500, 'v')}}},
      {"200 keys, a key list above 1024 bytes, are all read", keys,
       {{"key1000", "value0"}, {"key1126", "value126"}, {"key1127", "value127"}, {"key1199", "value199"}}},
  };
  application();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    winIni(c.file);
    // The cases share one preference root, so each uses key names of its own; an entry left from
    // an earlier case cannot satisfy a later one.
    vapplicationApplyPreferences(application(), 6);
    for (auto &[key, value] : c.expected) {
      const char *text = vprefGetString(vprefGetRoot(), vscribeString(key.c_str()));
      // has() tells a missing entry from one with an empty text, which the string alone would not.
      EXPECT_EQ(has(vprefGetRoot(), key.c_str()) ? std::string(text ? text : "") : "(absent)", value) << key;
    }
  }
  winIni(keys);
  vapplicationApplyPreferences(application(), 6);
  // The table samples four of the keys; this loop checks every one and stops at the first that is
  // wrong instead of reporting up to 200 failures.
  for (int i = 0; i < 200; ++i) {
    std::string key = "key" + std::to_string(1000 + i);
    ASSERT_EQ(pref(key.c_str()), "value" + std::to_string(i)) << key;
  }
}

TEST_F(NativePrefs, SectionKeysAndValuesAreInTheHostCharacterSet) {
  // The code set is global state, so it is put back at the end for the tests that follow. In Mac
  // Roman the byte 0xE9 is a different letter, which is why the second section must not be taken
  // for the application's.
  vcharSetCodeset(vcharCODESET_MAC_ROMAN);
  // Internal 0xE9 (e acute) is 0x8E in the host set.
  winIni("[Caf\x8E]\nK\x8E=v\x8E\n[Caf\xE9]\nwrong=1\n");
  // The level alone: the user file (chunk format) takes no such name for
  // the application's dictionary.
  vapplication *current = application();
  const vname *name = current->name;
  // The name is swapped only around the one call and restored before the checks, so a failing
  // check cannot leave the application renamed.
  current->name = vnameInternLiteral("Caf\xE9");
  _vwindowApplyNativeSettings();
  current->name = name;
  EXPECT_EQ(pref("K\xE9"), "v\xE9");
  EXPECT_EQ(pref("wrong"), "(none)");
  vcharSetCodeset(vcharCODESET_INTERNAL);
}

// ---- level 1 and the double-click time --------------------------------------------------------------------

TEST_F(NativePrefs, LevelOneSetsTheLookThePrintClassTheFontAndTheShowCommand) {
  const struct {
    // The low byte is the major version and the next byte the minor one: 0x5F04 is 4.95 and gives
    // "win95", 0x0A03 is 3.10 and gives "windows". Comparing the whole number with 4 would get the
    // second wrong.
    DWORD version;
    int show;
    const char *look;
    const char *flag;  // the show command's entry, or null
  } cases[] = {
      {3, SW_HIDE, "windows", "hidden"},          {4, SW_SHOWMINIMIZED, "win95", "iconic"},
      {0x5F04, SW_MINIMIZE, "win95", "iconic"},   {0x0A03, SW_SHOWMINNOACTIVE, "windows", "iconic"},
      {4, SW_SHOWMAXIMIZED, "win95", "maximized"}, {4, SW_SHOWNORMAL, "win95", nullptr},
      {4, SW_SHOW, "win95", nullptr},             {4, SW_RESTORE, "win95", nullptr},
  };
  // Both globals are saved here and restored after the loop. The checks inside are EXPECTs, which
  // do not leave the test early, so the restoring lines are reached.
  const DWORD version = vsysWindowsVersion;
  const int show = vmainShowCommand;
  application();
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " show " + std::to_string(c.show));
    vsysWindowsVersion = c.version;
    vmainShowCommand = c.show;
    // Level 1 is applied again for each case over the same root, so a flag from the case before
    // has to disappear: "hidden" from the first case must be absent in the second.
    vapplicationApplyPreferences(application(), 1);
    EXPECT_EQ(pref("laf"), c.look);
    EXPECT_EQ(pref("printclass"), "vprintsysNative");
    EXPECT_EQ(pref("font"), "family:system_font-size:" + std::to_string(_vfontMSWSystemPointSize()));
    for (const char *flag : {"hidden", "iconic", "maximized"}) {
      bool expected = c.flag && std::strcmp(flag, c.flag) == 0;
      EXPECT_EQ(has(vprefGetRoot(), flag), expected) << flag;
      if (expected) {
        EXPECT_EQ(pref(flag), "(none)") << "set to the empty text";
      }
    }
  }
  vsysWindowsVersion = version;
  vmainShowCommand = show;
}

// Level 1 sits below the application's files; level 6 above them.
TEST_F(NativePrefs, LevelOneGivesWayToTheUserFileAndLevelSixOverridesIt) {
  {
    File user(userFile());
    setString(user.dict({"Preferences"}), "printclass", "vprintPS");
    setString(user.dict({"Preferences"}), "doubleclickinterval", "0.2");
  }
  winIni("[wintest]\nfromwinini=1\n");
  // The inner block has ended, so the user file object is destroyed before start-up reads the
  // preferences.
  vwindowStartup();
  EXPECT_EQ(pref("printclass"), "vprintPS");
  EXPECT_EQ(pref("fromwinini"), "1");
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  EXPECT_EQ(pref("doubleclickinterval"), "0.5");
  // The same time in three units: 500 milliseconds from the system, "0.5" seconds in the
  // preference and 500,000,000 nanoseconds here. The user file's 0.2 would have given 200,000,000.
  EXPECT_EQ(vapplicationGetDoubleClickInterval(), 500000000u);
}

// ---- bindings ---------------------------------------------------------------------------------------------------

class SchemeBindings : public NativePrefs, public ::testing::WithParamInterface<bool> {};

// The parameter says whether the user file has a "Disable" dictionary. The disabled variant is
// bound last on purpose: both entries share one role name, so without "Disable" the grey has to
// overwrite the highlight colour.
TEST_P(SchemeBindings, SetColoursAndDisabledVariantsGoToDisableWhenPresent) {
  const bool disable = GetParam();
  userDictionaries(disable);
  application();
  vwindowBindSystemColor(kForeground, COLOR_WINDOWTEXT);
  vwindowBindSystemColor(kForeground, COLOR_HIGHLIGHT);
  vwindowBindSystemColor(kForegroundDisabled, COLOR_GRAYTEXT);
  const std::string role = roleName(kForeground);
  const std::string grey = rgb(GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(colourAt({"Colors", role.c_str()}), disable ? rgb(GetSysColor(COLOR_HIGHLIGHT)) : grey)
      << "the second number kept; without Disable the disabled variant lands here last";
  if (disable) {
    EXPECT_EQ(colourAt({"Colors", "Disable", role.c_str()}), grey);
  }
}

INSTANTIATE_TEST_SUITE_P(Disable, SchemeBindings, ::testing::Bool());

TEST_F(NativePrefs, ClassBindingsMakeTheClassDictionaryAndANegativeNumberGivesThePlaceholder) {
  userDictionaries();
  application();
  const vname *first = vnameInternLiteral("npFirst"), *second = vnameInternLiteral("npSecond");
  // Checked first, so that finding the dictionary later proves the binding made it.
  ASSERT_EQ(dictAt({"Classes", "npFirst"}), nullptr);
  vwindowBindClassSystemColor(first, kBackground + 1, COLOR_WINDOW);
  vwindowBindClassSystemColor(second, kForeground, -1);
  const std::string background = roleName(kBackground), foreground = roleName(kForeground);
  EXPECT_EQ(colourAt({"Classes", "npFirst", background.c_str()}), rgb(GetSysColor(COLOR_WINDOW)))
      << "bit 0 of the entry ignored";
  vprefDict *own = dictAt({"Classes", "npSecond"});
  ASSERT_NE(own, nullptr);
  vresource placeholder = vprefGetResource(own, vscribeString(foreground.c_str()));
  vprefRelease(&own->pref);
  ASSERT_NE(placeholder, 0u);
  EXPECT_EQ(vresourceGetType(placeholder, nullptr), vresINTEGER);
  EXPECT_EQ(vresourceGetType(vwindowGetColorPlaceholder(), nullptr), vresINTEGER);
}

// A binding makes the dictionary of a single class, but not the "Colors" or "Classes" above it.
TEST_F(NativePrefs, MissingColorsAndClassesMakeTheirStepsDoNothing) {
  userDictionaries(false, false, false);
  application();
  vwindowBindSystemColor(kForeground, COLOR_WINDOWTEXT);
  vwindowBindClassSystemColor(vnameInternLiteral("npThird"), kForeground, COLOR_WINDOW);
  EXPECT_EQ(dictAt({"Colors"}), nullptr);
  EXPECT_EQ(dictAt({"Classes"}), nullptr);
}

TEST_F(NativePrefs, SchemeEntriesOutsideTheSchemeAreRefused) {
  application();
  // The scheme has entries 0 to 23, so these are the nearest numbers on either side.
  for (int entry : {-1, 24}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(raised([&] { vwindowBindSystemColor(entry, 0); }), &vexArgClass);
    EXPECT_EQ(raised([&] { vwindowBindClassSystemColor(vnameInternLiteral("c"), entry, 0); }), &vexArgClass);
  }
  EXPECT_EQ(raised([] { vwindowBindSystemColor(23, COLOR_WINDOW); }), nullptr) << "the last entry is taken";
}

// ---- followed system colours ------------------------------------------------------------------------------------

TEST_F(NativePrefs, ChangedSystemColoursRefreshAndRerunTheTrackedClassesDepthFirst) {
  userDictionaries();
  application();
  vclass *a = noting(vinstanceGetClass(), "npA");
  vclass *b = noting(a, "npB");
  noting(b, "npC");
  noting(a, "npD");
  vwindowTrackSystemClass(a);
  // Tracked a second time to show that a refresh still runs each set-up once.
  vwindowTrackSystemClass(a);
  vwindowBindSystemColor(kForeground, COLOR_HIGHLIGHT);
  const std::string role = roleName(kForeground);
  // A window has to be open before the colours change, because Windows announces the change to
  // windows by message.
  opened(vwindowSTYLE_ERASE);
  // Cleared after the window is opened, so only set-ups run by the colour change are counted.
  setUps().clear();
  setSysColor(COLOR_HIGHLIGHT, RGB(10, 20, 30));
  EXPECT_EQ(setUps(), "npA npD npB npC") << "the class, then its subclasses newest first, depth first, once";
  EXPECT_EQ(colourAt({"Colors", role.c_str()}), "10,20,30");
  setUps().clear();
  setSysColor(COLOR_HIGHLIGHT, RGB(10, 20, 30));
  EXPECT_EQ(setUps(), "") << "an unchanged colour refreshes nothing";
  setSysColor(COLOR_INFOBK, RGB(1, 1, 1));
  EXPECT_EQ(setUps(), "npA npD npB npC") << "a colour no binding names changes the followed colours too";
}

TEST_F(NativePrefs, AFixedColourTableStopsFollowingTheSystemColours) {
  userDictionaries();
  application();
  vclass *a = noting(vinstanceGetClass(), "npFixed");
  vwindowTrackSystemClass(a);
  // Followed first: the colours' array holds 25 numbers when the table of
  // 41 comes.
  vwindowBindSystemColor(kForeground, COLOR_HIGHLIGHT);
  // Three 16-bit components per entry, counting up through the table: entry 30 holds 90, 91, 92
  // and entry 40 holds 120, 121, 122, so a wrong index or stride shows in the result.
  std::vector<uint16_t> table;
  for (int i = 0; i < 41; ++i)
    for (int c = 0; c < 3; ++c) table.push_back(static_cast<uint16_t>((i * 3 + c) * 257));
  vwindowSetSystemColorTable(table.data(), 41);
  vwindowBindSystemColor(kBackground, 40);
  vwindowBindSystemColor(kForeground, 30);
  const std::string foreground = roleName(kForeground), background = roleName(kBackground);
  EXPECT_EQ(colourAt({"Colors", background.c_str()}), "120,121,122");
  EXPECT_EQ(colourAt({"Colors", foreground.c_str()}), "90,91,92");
  opened(vwindowSTYLE_ERASE);
  setUps().clear();
  setSysColor(COLOR_HIGHLIGHT, RGB(200, 100, 50));
  EXPECT_EQ(setUps(), "") << "no refresh";
  vapplicationApplyPreferences(application(), 6);
  EXPECT_EQ(colourAt({"Colors", foreground.c_str()}), "90,91,92") << "level 6 reads no system colour";
  // The last valid number is 40, so 41 is the first one past the end.
  vwindowBindSystemColor(kForeground, 41);
  EXPECT_EQ(colourAt({"Colors", foreground.c_str()}), "90,91,92") << "a number past the table sets nothing";
}

// ---- system fonts -----------------------------------------------------------------------------------------------

TEST_F(NativePrefs, SystemFontChangesRefreshOnlyWhenAFontDiffers) {
  userDictionaries();
  application();
  vwindowStartup();
  EXPECT_EQ(_vwindowMSWFontStore(), 0u);
  platformTestSetSystemFonts(PlatformTestSystemFonts{});
  EXPECT_EQ(_vwindowMSWFontStore(), 0u) << "no class font bound: nothing read";
  vclass *tracked = noting(vinstanceGetClass(), "npFonts");
  vwindowTrackSystemClass(tracked);
  const vname *cls = vnameInternLiteral("npFonts");
  vwindowBindClassSystemFont(cls, 1);
  ASSERT_NE(_vwindowMSWFontStore(), 0u);
  EXPECT_EQ(_vwindowReadSystemFonts(), 0) << "nothing changed since the binding's reading";
  opened(vwindowSTYLE_ERASE);

  vfont *arial = vfontFind(vscribeLiteral("family:Arial-size:12"));
  LOGFONTA menu{};
  ASSERT_TRUE(_vfontGetMSWLogFont(arial, &menu));
  // Copied by value, because the recorded array may change at the next reading. Index 3 is the
  // status font and index 1 the menu font.
  const LOGFONTA unchanged = _vwindowMSWRecordedSystemFonts()[3];
  setUps().clear();
  PlatformTestSystemFonts same;
  same.status = &unchanged;
  platformTestSetSystemFonts(same);
  EXPECT_EQ(setUps(), "") << "the same fonts again";

  PlatformTestSystemFonts fonts;
  fonts.menu = &menu;
  platformTestSetSystemFonts(fonts);
  EXPECT_EQ(setUps(), "npFonts");
  vprefDict *own = dictAt({"Classes", "npFonts"});
  ASSERT_NE(own, nullptr);
  vresource font = vprefGetResource(own, vscribeLiteral("Font"));
  vprefRelease(&own->pref);
  ASSERT_NE(font, 0u);
  EXPECT_STREQ(vresourceGetTag(font, nullptr), vfontGetSpec(_vfontFromMSWLogFont(&menu)));
  EXPECT_EQ(vwindowMatchesMSWSystemFont(arial, 1), 1) << "the recorded menu font";
}

TEST_F(NativePrefs, TheFirstReadingCountsEveryFontAndANegativeNumberGivesNoFont) {
  userDictionaries();
  application();
  // With nothing recorded yet there is nothing to compare with, so the first reading reports a
  // change and the second does not.
  EXPECT_EQ(_vwindowReadSystemFonts(), 1);
  EXPECT_EQ(_vwindowReadSystemFonts(), 0);
  vwindowBindClassSystemFont(vnameInternLiteral("npNoFont"), -1);
  vprefDict *own = dictAt({"Classes", "npNoFont"});
  ASSERT_NE(own, nullptr);
  vresource font = vprefGetResource(own, vscribeLiteral("Font"));
  vprefRelease(&own->pref);
  ASSERT_NE(font, 0u);
  EXPECT_EQ(vresourceGetType(font, nullptr), vresINTEGER);
}

// Without the non-client metrics (Windows before version 4) the first
// reading records the system font for the menu, message and status fonts.
TEST_F(NativePrefs, WithoutTheMetricsTheSystemFontStandsForTheOtherThree) {
  application();
  platformTestFailNext("SystemParametersInfoA", 1, ERROR_INVALID_PARAMETER, 1);
  EXPECT_EQ(_vwindowReadSystemFonts(), 1);
  // Shows that the planned failure was really used up by the reading; otherwise the checks below
  // would prove nothing.
  EXPECT_FALSE(platformTestFaultPending("SystemParametersInfoA"));
  LOGFONTA system{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof system, &system);
  const LOGFONTA *recorded = _vwindowMSWRecordedSystemFonts();
  ASSERT_NE(recorded, nullptr);
  // Index 0 is the system font itself, so the loop starts at 1. The comparison covers the whole
  // structure, which is why the local copy starts zeroed.
  for (int n = 1; n < 4; ++n) EXPECT_EQ(std::memcmp(&recorded[n], &system, sizeof system), 0) << n;
  platformTestFailNext("SystemParametersInfoA", 2, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(_vwindowReadSystemFonts(), 0) << "later failures keep the recorded fonts";
  EXPECT_EQ(std::memcmp(&_vwindowMSWRecordedSystemFonts()[2], &system, sizeof system), 0);
}

TEST_F(NativePrefs, ShutdownFreesTheTablesAndTheFontStore) {
  userDictionaries();
  application();
  vwindowStartup();
  vwindowBindClassSystemFont(vnameInternLiteral("npGone"), 0);
  vwindowBindSystemColor(kForeground, COLOR_WINDOW);
  // Makes sure the store exists before shutdown, so that the 0 afterwards means it was freed and
  // not that it was never made.
  ASSERT_NE(_vwindowMSWFontStore(), 0u);
  _vwindowMSWShutdownNow();
  EXPECT_EQ(_vwindowMSWFontStore(), 0u);
  EXPECT_EQ(_vwindowMSWRecordedSystemFonts(), nullptr);
}

}  // namespace
