// Preference levels: one key at every level with the highest winning,
// re-applying from a level, the process-wide preferences of the default
// application, colour preferences and their announcements, the class
// set-up from "Classes", and user files whose entries are of the wrong
// kind.
#include <cstdlib>

#include "window/app/vapp_int.h"
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

// What level 1 and level 6 set, through the native layer's hooks.
struct NativeLevels {
  // Kept in a function-local static and returned by reference, because the hooks get no context
  // argument: a test assigns the pairs here and the hook reads whatever the list holds at the
  // moment it runs.
  static std::vector<std::pair<std::string, std::string>> &one() {
    static std::vector<std::pair<std::string, std::string>> entries;
    return entries;
  }
  static std::vector<std::pair<std::string, std::string>> &six() {
    static std::vector<std::pair<std::string, std::string>> entries;
    return entries;
  }
  // Counts the runs of the third hook, so a test can tell that a start-up passed the command line
  // once, or that a refused call never got that far.
  static int &afterCommandLine() {
    static int calls = 0;
    return calls;
  }
  // Writes into the dictionary handed in for level 1, while settings() below writes to the root
  // dictionary itself. The list is read afresh on each run, so a test can change it between two
  // applications of the levels.
  static void defaults(vprefDict *level) {
    for (auto &[name, value] : one()) vprefSetString(level, vscribeLiteral(name.c_str()), vscribeLiteral(value.c_str()));
  }
  static void settings() {
    for (auto &[name, value] : six())
      vprefSetString(vprefGetRoot(), vscribeLiteral(name.c_str()), vscribeLiteral(value.c_str()));
  }
  static void after() { ++afterCommandLine(); }
  // The statics outlive a test, so they are emptied before the hooks are registered. A test
  // therefore has to fill one() and six() after SetUp and before it starts the application.
  static void install() {
    one().clear();
    six().clear();
    afterCommandLine() = 0;
    vapplicationInstallNativeLevels(defaults, settings, after);
  }
};

// Base of the suites below: it puts the recording hooks in place before each test and, for tests
// that ask for one, owns a scratch toolkit file.
class Levels : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    NativeLevels::install();
  }
  void TearDown() override {
    AppTest::TearDown();
    // The handle is 0 unless toolkitPreferences ran, and then there is nothing to close. The
    // override is reset to 0 in either case, so that the next test is not left with a closed file.
    if (toolkit) vresourceCloseFile(toolkit);
    _vapplicationUseToolkitFile(0);
  }
  // A toolkit file of the test's own whose "Preferences" holds the pairs.
  void toolkitPreferences(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    // The dictionary is filled before the file is handed over. Call this before the application
    // starts, since level 0 is taken from the toolkit file at start-up.
    toolkit = vresourceCreateScratch();
    vresource preferences = vresourceCreate(toolkit, N("Preferences"), vresDICTIONARY);
    for (auto &[name, value] : pairs) setString(preferences, name, value);
    _vapplicationUseToolkitFile(toolkit);
  }
  // The user file's "Preferences" dictionary in memory.
  static vresource userPreferences() { return vresourceGet(_vapplicationGetUserFile(), N("Preferences")); }

  vresource toolkit = 0;
};

// ---- one key at every level -------------------------------------------------------------

class EveryLevel : public Levels, public ::testing::WithParamInterface<int> {};

// Each level from 0 up to the parameter stores its own number under "k", so the value read back
// names the level that won. With 3, the toolkit file says "0", the native hook "1", the
// application file "2" and the user file "3", and "3" is expected.
TEST_P(EveryLevel, TheHighestLevelThatSetsTheKeyWins) {
  const int top = GetParam();
  // Level 0: the toolkit file; "low" only there.
  toolkitPreferences({{"k", "0"}, {"low", "toolkit"}});
  // The key "one" is set at this level alone; it shows at the end whether level 1 survived a run
  // that began above it.
  if (top >= 1) NativeLevels::one() = {{"k", "1"}, {"one", "native"}};
  // The braces end the life of the File object before the application starts; the user file below
  // is handled in the same way.
  if (top >= 2) {
    File application(lib + "/apptest.vr");
    setString(application.dict({"Preferences"}), "k", "2");
  }
  if (top >= 3) {
    // Levels 3 and 4 share the user file: "Preferences" at its root is level 3, and the
    // application's own entry under "ApplicationPreferences" is level 4. That is why 4 is nested
    // in the block of 3.
    File user(userFile());
    setString(user.dict({"Preferences"}), "k", "3");
    if (top >= 4) setString(user.dict({"ApplicationPreferences", "apptest"}), "k", "4");
  }
  // Level 5 is the environment: a variable with the name of the key.
  if (top >= 5) ::setenv("k", "5", 1);
  if (top >= 6) NativeLevels::six() = {{"k", "6"}};
  std::vector<std::string> arguments;
  if (top >= 7) arguments = {"-k", "7"};
  startAs("apptest.exe", arguments);
  vapplicationGetCurrent();
  EXPECT_EQ(pref("k"), std::to_string(top));
  EXPECT_EQ(pref("low"), "toolkit");
  EXPECT_EQ(NativeLevels::afterCommandLine(), 1) << "the hook after the command line ran once";

  // Again from level 2: the toolkit file and the native defaults stay
  // below, everything from the application file up is pushed again.
  vapplicationApplyPreferences(vapplicationGetCurrent(), 2);
  EXPECT_EQ(pref("k"), std::to_string(top));
  EXPECT_EQ(pref("low"), "toolkit");
  // With 0 as the top, the native list was empty and the key is absent, which pref() reports as
  // "(none)". From 1 up the entry must still be there, as a run from level 2 leaves level 1 alone.
  EXPECT_EQ(pref("one"), top >= 1 ? "native" : "(none)");
}

// Range leaves out its end, so the parameter runs from 0 to 7, one test for each level.
INSTANTIATE_TEST_SUITE_P(Top, EveryLevel, ::testing::Range(0, 8));

// Level 1 sits below the application's files: what the native layer sets
// there gives way to them, and a new run of level 1 replaces the old one.
TEST_F(Levels, LevelOneGivesWayToTheFilesAboveItAndIsReplacedWhenItRunsAgain) {
  NativeLevels::one() = {{"shared", "native"}, {"only", "first"}};
  {
    File user(userFile());
    setString(user.dict({"Preferences"}), "shared", "user");
  }
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  EXPECT_EQ(pref("shared"), "user");
  EXPECT_EQ(pref("only"), "first");
  // The assignment drops "only" from the list. If the second run merely added to the old level 1,
  // "only" would still read "first" below.
  NativeLevels::one() = {{"later", "second"}};
  vapplicationApplyPreferences(application, 1);
  EXPECT_EQ(pref("shared"), "user");
  EXPECT_EQ(pref("only"), "(none)") << "the first run's entries are gone";
  EXPECT_EQ(pref("later"), "second");
}

// The toolkit file makes Ctrl the command key (no key of this system's
// keyboards is a command key); a user's own "commandkey" wins.
TEST_F(Levels, TheToolkitFileMakesCtrlTheCommandKeyAndTheUsersOwnWins) {
  // No scratch toolkit file is made here, so "commandkey" comes from the toolkit file the
  // application uses by default.
  startAs("apptest.exe");
  vapplicationGetCurrent();
  EXPECT_EQ(pref("commandkey"), "control");
  EXPECT_EQ(vprefGetCommandKey(), 2);
  // The change is made in the user file's dictionary in memory, so applying from level 3 is enough
  // to pick it up and nothing has to be written or restarted.
  setString(userPreferences(), "commandkey", "command");
  vapplicationApplyPreferences(vapplicationGetCurrent(), 3);
  EXPECT_EQ(vprefGetCommandKey(), 8);
}

TEST_F(Levels, ALevelOutsideZeroToSevenRaisesArgAndChangesNothing) {
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  // 8 and -1 lie just outside the valid range on either side, and 100 is far beyond it.
  for (int level : {8, -1, 100}) {
    EXPECT_EQ(raised([&] { vapplicationApplyPreferences(application, level); }), &vexArgClass) << level;
  }
  // The one run counted is that of start-up: a refused level must raise before the hook after the
  // command line is reached.
  EXPECT_EQ(NativeLevels::afterCommandLine(), 1);
}

// ---- the default application's process-wide preferences ----------------------------------

struct IntervalCase {
  const char *label;
  // Text and not a number, because parsing the preference is part of what is tested.
  const char *text;
  uint32_t expected;
};
// googletest finds this overload by argument lookup and prints the label for a parameter instead
// of the bytes of the struct.
void PrintTo(const IntervalCase &c, std::ostream *out) { *out << c.label; }

class DoubleClick : public Levels, public ::testing::WithParamInterface<IntervalCase> {};

// The seconds are multiplied by 1,000,000,000 and the fraction is cut off: "0.3333333339" gives
// 333333333.9 and so 333333333, where rounding would give 333333334. Negative values become 0, and
// what exceeds 32 bits becomes 0xFFFFFFFF, as "5" does.
TEST_P(DoubleClick, SecondsBecomeNanosecondsTruncatedAndClampedToThirtyTwoBits) {
  {
    File user(userFile());
    setString(user.dict({"Preferences"}), "doubleclickinterval", GetParam().text);
  }
  startAs("apptest.exe");
  vapplicationGetCurrent();
  EXPECT_EQ(vapplicationGetDoubleClickInterval(), GetParam().expected);
}

// "4.294967295" is the last value that fits, and "4.294967296", one nanosecond more, is the first
// to be clamped. Text that is no number yields 333333333, not 0.
const IntervalCase kIntervals[] = {
    {"One", "1", 1000000000u},
    {"Half", "0.5", 500000000u},
    {"Truncated", "0.3333333339", 333333333u},
    {"Zero", "0", 0u},
    {"MinusOne", "-1", 0u},
    {"JustNegative", "-0.0000001", 0u},
    {"Five", "5", 0xFFFFFFFFu},
    {"TwoToThe32Nanoseconds", "4.294967296", 0xFFFFFFFFu},
    {"LargestThatFits", "4.294967295", 4294967295u},
    {"NoNumber", "x", 333333333u},
};
// The label becomes part of the test's name, so labels must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, DoubleClick, ::testing::ValuesIn(kIntervals),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Levels, CreateOriginalMakesNewFilesBTreeFiles) {
  // The default is set to another format first, so that finding B-tree afterwards proves the
  // preference changed it.
  uint32_t before = vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
  {
    File user(userFile());
    setString(user.dict({"Preferences"}), "vresourceCREATE_ORIGINAL", "On");
  }
  startAs("apptest.exe");
  vapplicationGetCurrent();
  EXPECT_EQ(vresourceGetDefaultFormat(), vresourceFORMAT_BTREE);
  // The default format is process-wide and would leak into later tests. The check above is an
  // EXPECT, which does not return on failure, so this line runs in either case.
  vresourceSetDefaultFormat(before);
}

// ---- colour preferences ---------------------------------------------------------------------

TEST_F(Levels, ChangedColoursAreAnnouncedInEntryOrderOnlyWhileTheRootWindowIsOpen) {
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  openWindow();
  vresource colours = vresourceCreate(userPreferences(), N("Colors"), vresDICTIONARY);
  storeColour(colours, "ColorFocus", 1, 2, 3);
  storeColour(colours, "ShadowTop", 4, 5, 6);
  storeColour(colours, "Foreground", 7, 8, 9);
  storeColour(vresourceCreate(colours, N("Disable"), vresDICTIONARY), "Background", 10, 11, 12);
  // This round fills the scheme while the root window is closed. Its colours are the old values
  // that the second round is compared with.
  vapplicationApplyPreferences(application, 3);
  EXPECT_TRUE(Windows::heard().empty()) << "the root window is closed";
  EXPECT_EQ(rgbOf(application->scheme.entries[vcolorSchemeSHADOW_TOP]), (RGB{4, 5, 6}));

  Windows::rootOpen() = 1;
  Windows::coloursHeard() = true;
  storeColour(colours, "ShadowTop", 40, 50, 60);
  storeColour(colours, "Foreground", 7, 8, 9);  // unchanged
  storeColour(colours, "BackgroundEmboss", 70, 80, 90);
  // This "Background" belongs to the "Disable" dictionary, so it is an entry apart from the plain
  // background.
  storeColour(vresourceGet(colours, N("Disable")), "Background", 100, 110, 120);
  vapplicationApplyPreferences(application, 3);
  // "Background" was stored last but is heard first, so the order does not follow the calls that
  // stored the colours. ColorFocus and Foreground kept their values and are not announced. ASSERT,
  // because the lines below index into the list.
  ASSERT_EQ(Windows::attributes(), (std::vector<std::string>{"Background", "ShadowTop", "BackgroundEmboss"}));
  EXPECT_EQ(Windows::heard()[0].oldColour, (RGB{10, 11, 12}));
  EXPECT_EQ(Windows::heard()[0].valueColour, (RGB{100, 110, 120}));
  EXPECT_EQ(Windows::heard()[2].old, nullptr) << "an entry that was absent";
}

struct SchemeCase {
  const char *label;
  // With null the key is not stored at all, which is not the same as storing an empty text.
  const char *laf;          // or null
  const char *colorScheme;  // or null
  int expectedRed;          // the foreground's red, -1 for none
};
void PrintTo(const SchemeCase &c, std::ostream *out) { *out << c.label; }

class NamedSchemes : public Levels, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(NamedSchemes, LafOtherThanMacAndColorschemeApplyTheirSchemesColorsLast) {
  const SchemeCase &c = GetParam();
  {
    File user(userFile());
    vresource preferences = user.dict({"Preferences"});
    if (c.laf) setString(preferences, "laf", c.laf);
    if (c.colorScheme) setString(preferences, "colorscheme", c.colorScheme);
    // These black foregrounds sit one level deeper, under "Colors" in each scheme. The rows expect
    // the red stored in the scheme's dictionary itself, so black must not be the colour that ends
    // up in the application's scheme.
    for (const char *name : {"mac", "cua", "dark"})
      storeColour(user.dict({"Preferences", "colorschemedict", name, "Colors"}), "Foreground", 0, 0, 0);
    // The red component tells the schemes apart: 1 is mac, 2 is cua and 3 is dark.
    storeColour(user.dict({"Preferences", "colorschemedict", "mac"}), "Foreground", 1, 0, 0);
    storeColour(user.dict({"Preferences", "colorschemedict", "cua"}), "Foreground", 2, 0, 0);
    storeColour(user.dict({"Preferences", "colorschemedict", "cua"}), "Background", 2, 2, 2);
    storeColour(user.dict({"Preferences", "colorschemedict", "dark"}), "Foreground", 3, 0, 0);
  }
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  const vcolorScheme &scheme = application->scheme;
  // Bit 0 of the mask says whether entry 0, the foreground, is set. The entry is read only if it
  // is; otherwise -1, which no row uses as a colour, stands for an absent one.
  EXPECT_EQ((scheme.mask & 1u) ? rgbOf(scheme.entries[0]).r : -1, c.expectedRed);
}

// The scheme "mac" exists, yet as "laf" it applies nothing, while as "colorscheme" it gives red 1.
// No scheme is called "windows", so that row stays unset. With both keys present "colorscheme" is
// applied after "laf": cua's 2 is replaced by dark's 3.
const SchemeCase kSchemes[] = {
    {"Nothing", nullptr, nullptr, -1},
    {"LafMacAppliesNothing", "mac", nullptr, -1},
    {"LafOtherApplies", "cua", nullptr, 2},
    {"LafWithoutSchemeChangesNothing", "windows", nullptr, -1},
    {"ColorschemeAfterLaf", "cua", "dark", 3},
    {"ColorschemeAlone", nullptr, "mac", 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, NamedSchemes, ::testing::ValuesIn(kSchemes),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Levels, TheColorsDictionaryComesLastAndABadEntryIsSkippedAlone) {
  {
    File user(userFile());
    setString(user.dict({"Preferences"}), "colorscheme", "cua");
    storeColour(user.dict({"Preferences", "colorschemedict", "cua"}), "Foreground", 2, 0, 0);
    storeColour(user.dict({"Preferences", "colorschemedict", "cua"}), "Background", 2, 2, 2);
    vresource colours = user.dict({"Preferences", "Colors"});
    storeColour(colours, "Foreground", 9, 9, 9);
    vresourceSetInteger(colours, N("Background"), 5);  // not a colour
    // The entry is a dictionary tagged with the colour class but with a tag value that is no
    // colour. The scheme "cua" has no ShadowTop to fall back on, so its mask bit has to stay
    // clear.
    vresourceSetTag(user.dict({"Preferences", "Colors", "ShadowTop"}), N("vcolorClass"), N("nonsense"));
  }
  startAs("apptest.exe");
  const vcolorScheme &scheme = vapplicationGetCurrent()->scheme;
  // "Colors" is applied over the named scheme: the foreground goes from (2,0,0) to (9,9,9).
  EXPECT_EQ(rgbOf(scheme.entries[0]), (RGB{9, 9, 9}));
  EXPECT_EQ(rgbOf(scheme.entries[2]), (RGB{2, 2, 2})) << "the bad entry is skipped, the scheme's stays";
  EXPECT_FALSE(scheme.mask & (1u << vcolorSchemeSHADOW_TOP));
}

// ---- the class set-up ---------------------------------------------------------------------

TEST_F(Levels, ClassesSetTheClassDefaultsAndSubclassesStartFromTheirSuperclass) {
  {
    File user(userFile());
    storeColour(user.dict({"Preferences", "Classes", "vapplication", "Colors"}), "Background", 5, 6, 7);
    // A class can name a scheme too. The scheme is looked up in "colorschemedict" directly under
    // "Preferences", not below the class's own entry.
    setString(user.dict({"Preferences", "Classes", "vapplication"}), "colorscheme", "cua");
    storeColour(user.dict({"Preferences", "colorschemedict", "cua"}), "ColorBorder", 8, 8, 8);
    setString(user.dict({"Preferences", "Classes", "vapplication"}), "Font", "family:nowhere");
    // No class of this name exists yet at start-up; the entry takes effect when the class is
    // spawned below.
    storeColour(user.dict({"Preferences", "Classes", "apptestApplication", "Colors"}), "Foreground", 1, 1, 1);
  }
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  vclass *base = vapplicationGetClass();
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(base, vcolorSchemeBACKGROUND)), (RGB{5, 6, 7}));
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(base, vcolorSchemeCOLOR_BORDER)), (RGB{8, 8, 8}));
  // Neither the class's colours nor its scheme has a foreground, so it reads as black. The (1,1,1)
  // stored for the subclass must not show here.
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(base, vcolorSchemeFOREGROUND)), (RGB{0, 0, 0}));
  // The application has no background of its own, so the colour of its class is used.
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, vcolorSchemeBACKGROUND)), (RGB{5, 6, 7}));
  EXPECT_EQ(vclassGetSlot(base, vapplicationWORD_FONT), nullptr) << "a font no font matches is skipped";

  // Named: the subclass takes its superclass's defaults, then its own.
  vclass *sub = vclassSpawnNamed(base, vapplicationRECORD_SIZE, sizeof(vapplication), "apptestApplication");
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(sub, vcolorSchemeBACKGROUND)), (RGB{5, 6, 7}));
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(sub, vcolorSchemeFOREGROUND)), (RGB{1, 1, 1}));
  // Setting up the subclass must leave its superclass untouched, so the defaults are copied and
  // not shared.
  EXPECT_EQ(rgbOf(vapplicationGetClassColor(base, vcolorSchemeFOREGROUND)), (RGB{0, 0, 0}));
  EXPECT_EQ(raised([&] { vapplicationGetClassColor(sub, 24); }), &vexArgClass);
}

// ---- user files of the wrong kind -------------------------------------------------------

struct BadCase {
  const char *label;
  // Called with the user file before the application starts, to plant the wrong entry. A plain
  // function pointer is enough, as the lambdas in the table capture nothing.
  void (*write)(File &user);
};
void PrintTo(const BadCase &c, std::ostream *out) { *out << c.label; }

class BadUserFiles : public Levels, public ::testing::WithParamInterface<BadCase> {};

// Start-up has to survive the planted entry, and the file must still be usable: a value is saved
// and written, the application is reset, and the value is read back by a newly made one.
TEST_P(BadUserFiles, NothingInThemStopsStartUpAndTheFileIsWrittenBack) {
  {
    File user(userFile());
    GetParam().write(user);
  }
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  ASSERT_NE(application, nullptr);
  setString(vapplicationGetUserPrefDict(application), "saved", "yes");
  ASSERT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  // Without the reset, vapplicationGetCurrent would return the application that already holds
  // "saved" in memory, and the check would say nothing about the file.
  _vapplicationResetForTests();
  vapplication *again = vapplicationGetCurrent();
  vstr *text = nullptr;
  ASSERT_TRUE(vresourceTestGetString(vapplicationGetUserPrefDict(again), N("saved"), &text));
  EXPECT_STREQ(text, "yes");
  // The string that vresourceTestGetString hands out belongs to the caller.
  vstrDestroy(text);
}

// Each row spoils one place, from the root of the file down to the colours of a class. dict()
// supplies the dictionaries on the way there, so only the last step of the path is of the wrong
// kind.
const BadCase kBad[] = {
    {"PreferencesNotADictionary", [](File &u) { vresourceSetInteger(u.root, N("Preferences"), 3); }},
    {"ApplicationPreferencesNotADictionary",
     [](File &u) { setString(u.root, "ApplicationPreferences", "text"); }},
    {"ApplicationEntryNotADictionary",
     [](File &u) { vresourceSetInteger(u.dict({"ApplicationPreferences"}), N("apptest"), 1); }},
    {"ColorsNotADictionary", [](File &u) { vresourceSetInteger(u.dict({"Preferences"}), N("Colors"), 1); }},
    {"ColourOfTheWrongType",
     [](File &u) { vresourceSetBoolean(u.dict({"Preferences", "Colors"}), N("Foreground"), 1); }},
    {"ClassesNotADictionary", [](File &u) { setString(u.dict({"Preferences"}), "Classes", "x"); }},
    {"ClassColoursOfTheWrongType",
     [](File &u) { vresourceSetInteger(u.dict({"Preferences", "Classes", "vapplication"}), N("Colors"), 2); }},
    {"DoubleClickUnparsable", [](File &u) { setString(u.dict({"Preferences"}), "doubleclickinterval", "soon"); }},
    {"LafAnInteger", [](File &u) { vresourceSetInteger(u.dict({"Preferences"}), N("laf"), 7); }},
    {"SchemeDictionaryNotADictionary",
     [](File &u) {
       // A scheme has to be named, or there would be no reason to look into "colorschemedict",
       // which the next line makes an integer.
       setString(u.dict({"Preferences"}), "colorscheme", "x");
       vresourceSetInteger(u.dict({"Preferences"}), N("colorschemedict"), 1);
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, BadUserFiles, ::testing::ValuesIn(kBad),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
