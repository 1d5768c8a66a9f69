// The look-and-feel record over the native window layer: the looks "laf"
// chooses on colour and monochrome displays, the switch preferences in
// order, the native-menu-bar rule before and from Windows 4, the mouse
// bindings and the command key, the scheme bindings each look makes (in
// order, through a recording seam), the fixed colour sets, the binding
// operations' tests and the dialog units.
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/look/vlaf_testing.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

// The binding calls, one line each.
std::vector<std::string> &calls() {
  static std::vector<std::string> log;
  return log;
}

const vlafSystemBindings recording = {
    [](const uint16_t *table, int count) {
      calls().push_back("table " + std::to_string(count) + " " + std::to_string(table[0] >> 8) + "/" +
                        std::to_string(table[1] >> 8) + "/" + std::to_string(table[2] >> 8));
    },
    [](int entry, int colour) { calls().push_back(std::to_string(entry) + "=" + std::to_string(colour)); },
    [](const vname *cls, int entry, int colour) {
      calls().push_back(std::string(cls) + " " + std::to_string(entry) + "=" + std::to_string(colour));
    },
    [](const vname *cls, int font) { calls().push_back(std::string(cls) + " font " + std::to_string(font)); },
    [](vclass *cls) { calls().push_back(std::string("track ") + vclassGetName(cls)); },
};

class LookTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The Windows looks draw their stipple into an image.
    vdrawMSWInstallHooks();
    vwindowGetClass();  // its start registers the driver
    calls().clear();
    _vlafSetSystemBindingsForTesting(&recording);
    version = vsysWindowsVersion;
    // Opening the display rebuilds the preferences: before the tests set
    // theirs.
    vwindowOpen(vwindowGetRoot());
  }
  void TearDown() override {
    _vlafResetForTesting();
    _vlafSetSystemBindingsForTesting(nullptr);
    vsysWindowsVersion = version;
    NativeTest::TearDown();
  }
  static void set(const char *name, const char *value) {
    vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeLiteral(value));
  }
  // A fresh record on Windows of that major version.
  static vlafLook *build(int major = 4) {
    _vlafResetForTesting();
    vsysWindowsVersion = (vsysWindowsVersion & ~0xFFu) | (DWORD)major;
    calls().clear();
    return vlafGetCurrent();
  }
  DWORD version = 0;
};

TEST_F(LookTest, LafValuesChooseTheTemplates) {
  struct Row {
    const char *laf;  // null: absent
    int major;
    uint32_t flags;
    vlafKind kind;
    const char *name;
  };
  const Row rows[] = {
      {"windows", 3, 0x378807, vlafWINDOWS, "Windows"},
      // No native menu bars from Windows 4 on, and so no global one in MDI.
      {"windows", 4, 0x270807, vlafWINDOWS, "Windows"},
      {"windows2d", 3, 0x378806, vlafWINDOWS, "Windows"},
      {"windows3d", 3, 0x378807, vlafWINDOWS, "Windows"},
      {"motif", 4, 0x20817, vlafMOTIF, "Motif"},
      {"openlook", 4, 0x7F9, vlafOPEN_LOOK, "Open Look"},
      {"openlook2d", 4, 0xFF8, vlafOPEN_LOOK, "Open Look"},
      {"openlook3d", 4, 0x7F9, vlafOPEN_LOOK, "Open Look"},
      {"cua", 4, 0x60807, vlafCUA, "CUA"},
      {"win95", 4, 0x3F8807, vlafWIN95, "Win95"},
      {"win95", 3, 0x2F0807, vlafWIN95, "Win95"},  // no native menu bars before Windows 4
      {"Windows", 4, 0x3F8807, vlafWIN95, "Win95"},  // compared exactly
      {"nonsense", 4, 0x3F8807, vlafWIN95, "Win95"},
      {nullptr, 4, 0x3F8807, vlafWIN95, "Win95"},
  };
  for (const Row &row : rows) {
    if (row.laf) set("laf", row.laf);
    vlafLook *l = build(row.major);
    EXPECT_EQ(l->flags, row.flags) << (row.laf ? row.laf : "(absent)") << " on " << row.major;
    EXPECT_EQ(l->kind, row.kind) << (row.laf ? row.laf : "(absent)");
    EXPECT_STREQ(l->nameAtom, row.name);
    EXPECT_NE(l->dictionary, 0u) << "the look's own dictionary";
  }
}

// On a monochrome display "windows" and "openlook" choose their 2-D
// templates; the named variants keep theirs.
class MonochromeLookTest : public LookTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_MONO_1));
    LookTest::SetUp();
  }
};

TEST_F(MonochromeLookTest, LafValuesChooseTheTwoDimensionalTemplates) {
  ASSERT_EQ(vwindowIsMonochrome(), 1);
  const struct {
    const char *laf;
    int major;
    uint32_t flags;
  } rows[] = {
      {"windows", 3, 0x378806},   {"windows3d", 3, 0x378807}, {"windows2d", 3, 0x378806},
      {"openlook", 4, 0xFF8},     {"openlook3d", 4, 0x7F9},   {"openlook2d", 4, 0xFF8},
      {"win95", 4, 0x3F8807},     {"motif", 4, 0x20817},
  };
  for (const auto &row : rows) {
    set("laf", row.laf);
    EXPECT_EQ(build(row.major)->flags, row.flags) << row.laf;
  }
}

TEST_F(LookTest, SwitchPreferencesApplyInOrderAndTheMenuBarRuleLast) {
  struct Row {
    const char *laf;
    std::vector<const char *> switches;
    int major;
    uint32_t flags;
  };
  const Row rows[] = {
      {"motif", {"keynav", "leftscrollbar"}, 4, 0x20817 | 0x1000},
      {"openlook2d", {"keynav"}, 4, 0xFFA},
      {"motif", {"globalmenubar", "noglobalmenubar"}, 4, 0x20817},  // the clearing one comes later
      {"motif", {"mdi"}, 4, 0x30817},                               // MDI without native menu bars: no global bar
      {"motif", {"mdi", "nomdi"}, 4, 0x20817},
      {"win95", {"nonativemenubar"}, 4, 0x2F0807},                  // MDI: no global menu bar either
      {"win95", {"nonativemenubar", "nomdi"}, 4, 0x2E8807},         // without MDI it stays
      {"windows3d", {"nativemenubar"}, 4, 0x270807},
      {"windows3d", {"nativemenubar", "nomdi"}, 4, 0x268807},
      {"windows3d", {"nativemenubar", "mdi"}, 3, 0x378807},
  };
  for (const Row &row : rows) {
    for (const char *name : {"keynav", "leftscrollbar", "globalmenubar", "noglobalmenubar", "mdi", "nomdi",
                             "nativemenubar", "nonativemenubar"})
      set(name, "");
    set("laf", row.laf);
    std::string named;
    for (const char *name : row.switches) {
      set(name, "1");
      named += std::string(" ") + name;
    }
    EXPECT_EQ(build(row.major)->flags, row.flags) << row.laf << named << " on " << row.major;
  }
}

TEST_F(LookTest, MouseBindingsFollowTheCommandKey) {
  vapplication *application = vapplicationGetCurrent();
  auto bound = [&](unsigned code) -> std::string {
    const void *name = vdictGet(application->mouseBindings, reinterpret_cast<const void *>((uintptr_t)code + 1));
    return name ? static_cast<const char *>(name) : "";
  };
  // A command key of its own first (the toolkit file's default is Ctrl).
  set("commandkey", "command");
  set("laf", "win95");
  build();
  EXPECT_EQ(bound(0x10), "Select");
  EXPECT_EQ(bound(0x22), "Grab");
  EXPECT_EQ(bound(0x16), "Menu");
  set("commandkey", "control");
  build();
  EXPECT_EQ(bound(0x28), "Grab") << "Grab 0x22 with Ctrl as the command key";
  EXPECT_EQ(bound(0x58), "Grab");
  EXPECT_EQ(bound(0x10), "Select");
  set("laf", "openlook");
  build();
  EXPECT_EQ(bound(0x20), "Adjust");
  EXPECT_EQ(bound(0x18), "Drag") << "Open Look's Drag 0x12";
  EXPECT_EQ(application->lineWidth, 1);
  set("commandkey", "command");
}

TEST_F(LookTest, EachLookBindsTheSchemeInItsOrder) {
  struct Row {
    const char *laf;
    int major;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> windowsCommon = {"8=14", "10=13", "4=20", "6=16", "16=6", "1=17",
                                                  "3=15", "9=14",  "11=13", "5=20", "7=16", "17=6"};
  auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Row rows[] = {
      {"windows3d", 4, with(with({"table 26 192/192/192"}, windowsCommon), {"0=18", "2=15"})},
      {"windows2d", 4, with(with({"table 26 192/192/192"}, windowsCommon), {"0=8", "2=5"})},
      {"windows3d", 3, with(windowsCommon, {"0=18", "2=15"})},
      {"win95", 4, with(windowsCommon, {"0=18", "2=15", "20=22", "22=21", "21=22", "23=21"})},
      {"win95", 3, with(with({"table 26 192/192/192"}, windowsCommon), {"0=18", "2=15", "20=22", "22=21", "21=22", "23=21"})},
      {"cua", 4, {"table 41 128/128/128", "0=32", "2=16", "4=9",  "6=11", "8=17", "10=18", "12=10",
                  "14=18", "16=31", "18=12", "1=4",  "3=16", "5=9",  "7=11", "9=17", "11=18", "13=10",
                  "15=18", "17=31", "19=12"}},
      {"motif", 4, {}},
      {"openlook", 4, {}},
  };
  for (const Row &row : rows) {
    set("laf", row.laf);
    build(row.major);
    EXPECT_EQ(calls(), row.calls) << row.laf << " on " << row.major;
  }
}

TEST_F(LookTest, BindingOperationsTestKindVariantAndSystemColours) {
  set("laf", "windows2d");
  build();
  calls().clear();
  vlafSetSystemColor(vlafWINDOWS, 1, 4, 9);   // 3-D only: not in a 2-D look
  vlafSetSystemColor(vlafWIN95, -1, 4, 9);    // another kind
  vlafSetSystemColor(vlafWINDOWS, 0, 4, 9);   // 2-D: bound
  vlafSetSystemColor(vlafWINDOWS, -1, 5, 20);  // either: the Windows table's 25
  vlafSetSystemColor(vlafWINDOWS, -1, 6, -3);  // passed on unmapped
  vlafSetClassSystemColor(vlafWINDOWS, -1, vapplicationGetClass(), 2, 0);
  vlafTrackSystemColors(vlafWINDOWS, vapplicationGetClass());
  vlafTrackSystemFont(vlafWINDOWS, vapplicationGetClass(), 1);  // fonts follow only in Win95
  EXPECT_EQ(calls(), (std::vector<std::string>{"4=13", "5=25", "6=-3", "vapplication 2=15", "track vapplication"}));

  set("laf", "motif");
  build();
  vlafSetSystemColor(vlafMOTIF, -1, 4, 9);
  vlafTrackSystemColors(vlafMOTIF, vapplicationGetClass());
  EXPECT_EQ(calls(), std::vector<std::string>{}) << "Motif follows no system colours";

  set("laf", "win95");
  build();
  calls().clear();
  vlafTrackSystemFont(vlafWIN95, vapplicationGetClass(), 2);
  EXPECT_EQ(calls(), std::vector<std::string>{"vapplication font 2"});
}

TEST_F(LookTest, ColoursCompareWithTheLiveSystemColour) {
  set("laf", "win95");
  build();
  const COLORREF face = GetSysColor(15);  // COLOR_BTNFACE, index 0
  vcolor colour;
  vcolorInit(&colour);
  const uint16_t r = (uint16_t)((face & 0xFF) * 257), g = (uint16_t)((face >> 8 & 0xFF) * 257),
                 b = (uint16_t)((face >> 16 & 0xFF) * 257);
  vcolorSetRGB(&colour, r, g, b);
  EXPECT_TRUE(vlafColorIsSystemColor(&colour, 0));
  vcolorSetRGB(&colour, r ^ 1, g, b);
  EXPECT_FALSE(vlafColorIsSystemColor(&colour, 0)) << "all 16 bits count";
  vcolorSetRGB(&colour, r, g, b ^ 0x100);
  EXPECT_FALSE(vlafColorIsSystemColor(&colour, 0));
}

TEST_F(LookTest, DialogUnitsRoundUp) {
  // Fonts whose 52 letters are 364 and 351 pixels wide: a = 14 and 13, c = 7.
  vfontMetricTable saved = vfontMetrics;
  static int letters;
  vfontMetricTable metrics = saved;
  metrics.stringAdvance = [](vfont *, const char *, size_t, vfixed *x, vfixed *y) {
    *x = letters << 16;
    *y = 0;
  };
  metrics.ascent = [](vfont *) -> vfixed { return 10 << 16; };
  metrics.descent = [](vfont *) -> vfixed { return 3 << 16; };
  vfontMetrics = metrics;
  vfont *font = vapplicationGetCurrent()->font;
  for (int width : {364, 351}) {
    letters = width;
    EXPECT_EQ(vlafDialogUnitsToWidth(font, 10), 18) << width;
    EXPECT_EQ(vlafDialogUnitsToWidth(font, 4), 7) << width;
    EXPECT_EQ(vlafDialogUnitsToWidth(font, 0), 0) << width;
  }
  EXPECT_EQ(vlafDialogUnitsToHeight(font, 8), 13);
  EXPECT_EQ(vlafDialogUnitsToHeight(font, 9), 15);
  EXPECT_EQ(vlafDialogUnitsToHeight(font, 1), 2);
  EXPECT_EQ(raised([&] { vlafDialogUnitsToWidth(font, -1); }), &vexArgRangeClass);
  vfontMetrics = saved;
}

}  // namespace
