// The chooser handing its interaction to the platform's colour dialog in
// the Windows looks, scripted: the colour and custom colours going out and
// coming back, compact or full opening, the toolkit dialog where the
// preferences, the class or a failing call want it, the centring over the
// owner, toolkit timers while the dialog waits, the grab released when a
// toolkit event raises inside it, and a chooser destroyed during the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/tests/support/dialog_test.h"
#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "resource/prefs/vpref.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "runtime/vtimer.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"
#include "window/native/vwindowmsw.h"

namespace {

using Step = PlatformTestChooseColorStep;
constexpr WORD kAdd = 712, kDefine = 719;
constexpr int kScreenWidth = 800, kScreenHeight = 600;

struct Components {
  uint16_t r, g, b;
  bool operator==(const Components &) const = default;
};
void PrintTo(const Components &c, std::ostream *out) {
  *out << std::hex << "(" << c.r << ", " << c.g << ", " << c.b << ")" << std::dec;
}
Components rgbOf(const vcolor *colour) {
  Components c{};
  vcolorGetRGB(colour, &c.r, &c.g, &c.b);
  return c;
}
// The colour the platform dialog gives for a COLORREF: each byte x 257.
Components fromRef(COLORREF ref) {
  return {static_cast<uint16_t>((ref & 0xFF) * 257), static_cast<uint16_t>((ref >> 8 & 0xFF) * 257),
          static_cast<uint16_t>((ref >> 16 & 0xFF) * 257)};
}
vcolor colourOf(uint16_t r, uint16_t g, uint16_t b) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, r, g, b);
  return colour;
}

// What the apply function saw.
struct Applied {
  int calls = 0;
  vcolorchsr *chooser = nullptr;
  Components colour{};
} applied;
void noteApply(vcolorchsr *chooser, vcolorShared *colour) {
  applied.calls++;
  applied.chooser = chooser;
  applied.colour = rgbOf(&colour->color);
}

class NativeChooser : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    applied = Applied{};
  }
  void TearDown() override {
    if (chooser) vcolorchsrDestroy(chooser);
    EXPECT_TRUE(platformTestTakeChooseColorRuns().empty()) << "a run not looked at";
    EXPECT_FALSE(vwindowGetGrabWindow()) << "a grab left behind";
    DialogTest::TearDown();
  }
  // A chooser in that look (none: the default, "laf" left unset), with
  // those preferences set before it loads.
  void make(const char *laf = "win95", std::vector<std::pair<const char *, const char *>> prefs = {},
            vclass *cls = nullptr) {
    for (const auto &[name, value] : prefs)
      vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeLiteral(value));
    // The look is built once per process (the classes keep what they read of it).
    if (!lookSet && laf) dialogtest::useLook(laf);
    lookSet = true;
    chooser = cls ? vcolorchsrCreateOfClass(cls) : vcolorchsrCreate();
    vcolorchsrSetApplyNotify(chooser, noteApply);
  }
  void setColour(uint16_t r, uint16_t g, uint16_t b) {
    vcolor colour = colourOf(r, g, b);
    vcolorchsrSetColor(chooser, &colour);
  }
  PlatformTestChooseColorRun onlyRun() {
    auto runs = platformTestTakeChooseColorRuns();
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? PlatformTestChooseColorRun{} : runs.front();
  }
  bool windowOpen() { return vwindowIsOpen(&chooser->confirm.dialog.window); }
  std::vector<Components> userColours() {
    std::vector<Components> out;
    for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) out.push_back(rgbOf(vcolorchsrGetUserColor(chooser, i)));
    return out;
  }

  vcolorchsr *chooser = nullptr;
  bool lookSet = false;
};

TEST_F(NativeChooser, TheChosenColourComesBackByteTimes257AndIsAppliedOnce) {
  make();
  // In the RGB model the chooser keeps its colours exactly as given (the
  // HLS model holds them converted).
  vcolorchsrSetModel(chooser, vcolorchsrRGB);
  setColour(0x8000, 0x4000, 0x2000);
  platformTestScriptChooseColor({{Step::choose(0x123456), Step::ok()}});
  vcolorchsrOpen(chooser);
  PlatformTestChooseColorRun run = onlyRun();
  EXPECT_EQ(run.received.lStructSize, DWORD{CHOOSECOLORA_SIZE});
  EXPECT_EQ(run.received.rgbResult, COLORREF{0x204080});
  EXPECT_EQ(run.received.Flags, DWORD{CC_RGBINIT | CC_ENABLEHOOK | CC_FULLOPEN});
  EXPECT_EQ(run.received.lCustData, 0);
  EXPECT_EQ(run.received.hwndOwner, vwindowGetMSWHandle(vwindowGetRoot()));
  EXPECT_EQ(run.received.lpfnHook, &vcolorchsrHookProc);
  EXPECT_FALSE(windowOpen());

  const Components chosen{0x5656, 0x3434, 0x1212};
  EXPECT_EQ(applied.calls, 1);
  EXPECT_EQ(applied.chooser, chooser);
  EXPECT_EQ(applied.colour, chosen);
  EXPECT_EQ(rgbOf(&chooser->current), chosen);
  EXPECT_EQ(rgbOf(&chooser->applied), chosen);
  EXPECT_EQ(rgbOf(&chooser->initial), chosen);

  // Cancelled: nothing changes and nothing is applied.
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::cancel()}});
  vcolorchsrOpen(chooser);
  onlyRun();
  EXPECT_EQ(applied.calls, 1);
  EXPECT_EQ(rgbOf(&chooser->current), chosen);
}

// Black and white open compact until the custom part is opened once; any
// other colour opens fully at once, and from then on.
TEST_F(NativeChooser, BlackAndWhiteOpenCompactUntilTheCustomPartWasOpened) {
  struct Case {
    const char *name;
    uint16_t level;     // the starting grey
    bool define;        // the first run presses "Define Custom Colors"
    bool firstFull, secondFull;
  } const cases[] = {
      {"black", 0, false, false, false},     {"black, defined", 0, true, false, true},
      {"white", 0xFFFF, false, false, false}, {"white, defined", 0xFFFF, true, false, true},
      {"grey", 0x8080, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (chooser) vcolorchsrDestroy(chooser);
    chooser = nullptr;
    make();
    setColour(c.level, c.level, c.level);
    std::vector<Step> first = {Step::cancel()};
    if (c.define) first.insert(first.begin(), Step::press(kDefine));
    platformTestScriptChooseColor({first, {Step::cancel()}});
    vcolorchsrOpen(chooser);
    PlatformTestChooseColorRun run = onlyRun();
    EXPECT_EQ((run.received.Flags & CC_FULLOPEN) != 0, c.firstFull);
    EXPECT_EQ(run.full, c.firstFull || c.define);
    vcolorchsrOpen(chooser);
    run = onlyRun();
    EXPECT_EQ((run.received.Flags & CC_FULLOPEN) != 0, c.secondFull);
    EXPECT_EQ(applied.calls, 0);
  }
}

TEST_F(NativeChooser, AddedCustomColoursAreStoredOnOkOnlyAllSixteen) {
  make();
  vcolor red = colourOf(0xFFFF, 0, 0);
  vcolorchsrSetUserColor(chooser, 3, &red);
  setColour(0, 0, 0xFFFF);
  const std::vector<Components> before = userColours();
  const std::string fileBefore = apptest::fileBytes(userFile());

  // The custom colours go out as the user colours' high bytes.
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::press(kAdd), Step::cancel()}});
  vcolorchsrOpen(chooser);
  PlatformTestChooseColorRun run = onlyRun();
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i)
    EXPECT_EQ(fromRef(run.custom[i]), fromRef(((before[i].r >> 8) | (before[i].g >> 8) << 8 | (before[i].b >> 8) << 16)))
        << i;
  EXPECT_EQ(run.custom[3], COLORREF{0x0000FF});
  // Cancelled after an add: neither the colours nor the file change.
  EXPECT_EQ(userColours(), before);
  EXPECT_EQ(apptest::fileBytes(userFile()), fileBefore);
  EXPECT_EQ(applied.calls, 0);

  // Confirmed after an add: the dialog's 16 custom colours become the user
  // colours, and the file on disk holds them.
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::press(kAdd), Step::choose(0x654321), Step::ok()}});
  vcolorchsrOpen(chooser);
  run = onlyRun();
  std::vector<Components> expected;
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) expected.push_back(fromRef(run.custom[i]));
  expected[0] = fromRef(0x00FF00);
  EXPECT_EQ(userColours(), expected);
  EXPECT_EQ(applied.calls, 1);
  EXPECT_EQ(applied.colour, fromRef(0x654321));
  EXPECT_NE(apptest::fileBytes(userFile()), fileBefore);

  // Confirmed without an add: the user colours stay as they are.
  const std::string fileAfter = apptest::fileBytes(userFile());
  platformTestScriptChooseColor({{Step::choose(0x111111), Step::ok()}});
  vcolorchsrOpen(chooser);
  onlyRun();
  EXPECT_EQ(userColours(), expected);
  EXPECT_EQ(apptest::fileBytes(userFile()), fileAfter);
}

// One OK of the platform dialog is one user action: however many of the
// user colours it changes, the user file is written once, as for one
// colour stored from the strip.
TEST_F(NativeChooser, AnOkThatChangesManyUserColoursWritesTheFileOnce) {
  make();
  // Colours the dialog's 8-bit custom colours cannot hold: each comes back
  // changed.
  vcolor odd = colourOf(0x1234, 0x5678, 0x9ABC);
  const int64_t beforeOne = platformTestWriteCount();
  vcolorchsrSetUserColor(chooser, 1, &odd);
  const int64_t oneWrite = platformTestWriteCount() - beforeOne;
  ASSERT_GT(oneWrite, 0);
  for (int i = 2; i <= 7; ++i) vcolorchsrSetUserColor(chooser, i, &odd);
  setColour(0, 0, 0xFFFF);

  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::press(kAdd), Step::choose(0x654321), Step::ok()}});
  const int64_t beforeOk = platformTestWriteCount();
  vcolorchsrOpen(chooser);
  onlyRun();
  const int64_t okWrites = platformTestWriteCount() - beforeOk;
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(rgbOf(vcolorchsrGetUserColor(chooser, i)), fromRef(0x9A5612)) << i;
  EXPECT_GT(okWrites, 0);
  EXPECT_LT(okWrites, 2 * oneWrite) << "the file written " << okWrites / oneWrite << " times";
}

vclass *subclass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vcolorchsrGetClass, 0, 0, "nativetestChooser");
}

// Where the toolkit's own dialog opens instead: other looks, either
// preference "On", a subclass, and a call that fails (nobody scripted). A
// look is built once per process, so each case is a test of its own.
struct Where {
  const char *name, *laf;
  const char *pref, *value;  // a preference set before the chooser loads, or none
  bool sub, scripted, native, open;
};
void PrintTo(const Where &w, std::ostream *out) { *out << w.name; }

class WhereItOpens : public NativeChooser, public ::testing::WithParamInterface<Where> {};

TEST_P(WhereItOpens, TheToolkitDialogWhereTheNativeOneMayNotRunOrFails) {
  const Where &c = GetParam();
  if (c.pref)
    make(c.laf, {{c.pref, c.value}}, c.sub ? subclass() : nullptr);
  else
    make(c.laf, {}, c.sub ? subclass() : nullptr);
  if (c.scripted) platformTestScriptChooseColor({{Step::ok()}});
  vcolorchsrOpen(chooser);
  EXPECT_EQ(platformTestTakeChooseColorRuns().size(), c.native && c.scripted ? 1u : 0u);
  EXPECT_EQ(windowOpen(), c.open);
  EXPECT_FALSE(vwindowGetGrabWindow());
  platformTestScriptChooseColor({});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhereItOpens,
    ::testing::Values(Where{"Default", nullptr, nullptr, nullptr, false, true, true, false},
                      Where{"Win95", "win95", nullptr, nullptr, false, true, true, false},
                      Where{"Windows", "windows", nullptr, nullptr, false, true, true, false},
                      Where{"Windows3D", "windows3d", nullptr, nullptr, false, true, true, false},
                      Where{"Motif", "motif", nullptr, nullptr, false, true, false, true},
                      Where{"OpenLook", "openlook", nullptr, nullptr, false, true, false, true},
                      Where{"CUA", "cua", nullptr, nullptr, false, true, false, true},
                      Where{"NoNativeColorChooserOn", "win95", "nonativecolorchooser", "On", false, true, false, true},
                      Where{"NoNativeChoosersOn", "win95", "nonativechoosers", "On", false, true, false, true},
                      Where{"NoNativeColorChooserOne", "win95", "nonativecolorchooser", "1", false, true, true, false},
                      Where{"Subclass", "win95", nullptr, nullptr, true, true, false, true},
                      Where{"FailingCall", "win95", nullptr, nullptr, false, false, true, true}),
    [](const ::testing::TestParamInfo<Where> &info) { return std::string(info.param.name); });

// The dialog centred over its owner (the root window when the chooser has
// no leader), kept within the screen's width and below its top.
TEST_F(NativeChooser, TheDialogIsCentredOverItsOwnerWithinTheScreen) {
  make();
  HWND root = vwindowGetMSWHandle(vwindowGetRoot());
  RECT saved{};
  GetWindowRect(root, &saved);
  struct Case {
    const char *name;
    RECT owner;         // screen coordinates
    uint16_t level;     // black opens compact, grey fully
    int x, y;           // where the dialog goes
  } const cases[] = {
      {"whole screen", {0, 0, kScreenWidth, kScreenHeight}, 0, (kScreenWidth - 232) / 2, (kScreenHeight - 324) / 2},
      {"left edge", {-300, -100, 100, 200}, 0, 0, 0},
      {"just inside on the left", {-84, 50, 316, 350}, 0, 0, 38},
      {"right edge", {700, 400, 1100, 700}, 0, kScreenWidth - 232, 388},
      {"just inside on the right", {484, 0, 884, 324}, 0, kScreenWidth - 232, 0},
      {"full width over the right", {600, 100, 900, 300}, 0x8080, kScreenWidth - 464, 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowPos(root, nullptr, c.owner.left, c.owner.top, c.owner.right - c.owner.left, c.owner.bottom - c.owner.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    setColour(c.level, c.level, c.level);
    platformTestScriptChooseColor({{Step::cancel()}});
    vcolorchsrOpen(chooser);
    PlatformTestChooseColorRun run = onlyRun();
    EXPECT_EQ(run.initAnswer, 1u);
    EXPECT_EQ(run.rectAfterInit.left, c.x);
    EXPECT_EQ(run.rectAfterInit.top, c.y);
  }
  SetWindowPos(root, nullptr, saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The leader owns the dialog; only the root (no leader, or the root as the
// leader) has it centred: a leader of its own leaves it where the platform
// puts it, at (100, 100).
TEST_F(NativeChooser, TheLeaderOwnsTheDialogAndOnlyTheRootCentresIt) {
  make();
  vwindow *root = vwindowGetRoot();
  vwindow *other = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, nativetest::R(500, 300, 200, 100));
  HWND rootHandle = vwindowGetMSWHandle(root);
  SetWindowPos(rootHandle, nullptr, 0, 0, kScreenWidth, kScreenHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  const int centredX = (kScreenWidth - 232) / 2, centredY = (kScreenHeight - 324) / 2;
  struct Case {
    const char *name;
    vwindow *leader;
    HWND owner;
    int x, y;
  } const cases[] = {
      {"no leader", nullptr, rootHandle, centredX, centredY},
      {"the root", root, rootHandle, centredX, centredY},
      {"a window of its own", other, vwindowGetMSWHandle(other), 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vwindowSetLeader(&chooser->confirm.dialog.window, c.leader);
    platformTestScriptChooseColor({{Step::cancel()}});
    vcolorchsrOpen(chooser);
    PlatformTestChooseColorRun run = onlyRun();
    EXPECT_EQ(run.received.hwndOwner, c.owner);
    EXPECT_EQ(run.rectAfterInit.left, c.x);
    EXPECT_EQ(run.rectAfterInit.top, c.y);
  }
  vwindowSetLeader(&chooser->confirm.dialog.window, nullptr);
}

// ---- toolkit events inside the run -------------------------------------------------------------

struct Fired {
  std::vector<DWORD> at;
  vcolorchsr **destroy = nullptr;  // destroys this chooser when set
  bool raise = false;
} fired;

void onTimer(vtimer *) {
  fired.at.push_back(GetTickCount());
  if (fired.destroy && *fired.destroy) {
    vcolorchsrDestroy(*fired.destroy);
    *fired.destroy = nullptr;
  }
  if (fired.raise) _vexGenerate(&vexArgClass, vexSetMessage, "raised inside the colour dialog", vexEND);
}

// A toolkit timer of that interval in milliseconds, once.
void startTimer(vtimer *timer, int ms) {
  vtimerInit(timer);
  timer->callback = onTimer;
  timer->seconds = ms / 1000;
  timer->nanoseconds = (ms % 1000) * 1000000;
  vtimerStart(timer);
}

TEST_F(NativeChooser, ToolkitTimersFireWhileTheDialogWaits) {
  make();
  fired = Fired{};
  vtimer timer;
  startTimer(&timer, 300);
  const DWORD start = GetTickCount();
  platformTestScriptChooseColor({{Step::choose(0x0000FF, 500), Step::ok(500)}});
  vcolorchsrOpen(chooser);
  onlyRun();
  EXPECT_EQ(GetTickCount() - start, 1000u);
  ASSERT_EQ(fired.at.size(), 1u);
  // The modal hook runs the toolkit's events on its 200 ms timer.
  EXPECT_GE(fired.at[0] - start, 300u);
  EXPECT_LT(fired.at[0] - start, 500u);
  EXPECT_EQ(applied.colour, fromRef(0x0000FF));
  vtimerStop(&timer);
}

TEST_F(NativeChooser, AToolkitEventRaisingInsideTheDialogReleasesTheGrab) {
  make();
  fired = Fired{};
  fired.raise = true;
  vtimer timer;
  startTimer(&timer, 300);
  platformTestScriptChooseColor({{Step::choose(0x0000FF, 100), Step::ok(900)}});
  bool raised = false;
  vexWITH_HANDLING {
    vcolorchsrOpen(chooser);
  } vexON_EXCEPTION {
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(raised);
  EXPECT_FALSE(vwindowGetGrabWindow());
  platformTestTakeChooseColorRuns();
  EXPECT_EQ(applied.calls, 0);
  vtimerStop(&timer);

  // The chooser runs its dialog again afterwards.
  fired.raise = false;
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::ok()}});
  vcolorchsrOpen(chooser);
  onlyRun();
  EXPECT_EQ(applied.calls, 1);
  EXPECT_EQ(applied.colour, fromRef(0x00FF00));
}

// A toolkit event inside the run destroys the chooser: its dialog window
// goes at once, the run answers cancelled and touches nothing of it (the
// sanitizers watch the freed chooser).
TEST_F(NativeChooser, AChooserDestroyedDuringTheRunTakesTheDialogAlong) {
  make();
  setColour(0x1000, 0x2000, 0x3000);
  fired = Fired{};
  fired.destroy = &chooser;
  vtimer timer;
  startTimer(&timer, 300);
  const DWORD start = GetTickCount();
  platformTestScriptChooseColor({{Step::choose(0x00FF00, 100), Step::press(kAdd), Step::ok(900)}});
  vcolorchsrOpen(chooser);
  EXPECT_EQ(chooser, nullptr);
  PlatformTestChooseColorRun run = onlyRun();
  EXPECT_EQ(run.hookLog.back(), UINT(WM_DESTROY));
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_EQ(applied.calls, 0);
  EXPECT_FALSE(vwindowGetGrabWindow());
  vtimerStop(&timer);

  // A new chooser runs its own dialog as usual.
  make();
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::ok()}});
  vcolorchsrOpen(chooser);
  onlyRun();
  EXPECT_EQ(applied.calls, 1);
}

// A toolkit event inside one chooser's dialog opens another chooser's: each
// run keeps its own notes, so the add pressed in the outer dialog while the
// inner one is up stores the outer dialog's custom colours, and the inner
// run (no add) stores none.
vcolorchsr *inner = nullptr;
void openInner(vtimer *) { vcolorchsrOpen(inner); }

TEST_F(NativeChooser, NestedRunsKeepTheirOwnNotes) {
  make();
  vcolorchsrSetModel(chooser, vcolorchsrRGB);
  setColour(0x8080, 0x8080, 0x8080);  // opens fully: the add is within reach
  inner = vcolorchsrCreate();
  vcolorchsrSetModel(inner, vcolorchsrRGB);
  vcolorchsrSetApplyNotify(inner, noteApply);
  vtimer timer;
  vtimerInit(&timer);
  timer.callback = openInner;
  timer.nanoseconds = 300 * 1000000;
  vtimerStart(&timer);
  // The inner dialog opens at 400 (the modal hook's timer runs the toolkit
  // timer), the outer one's add comes at 500, the inner one ends at 900.
  platformTestScriptChooseColor({{Step::choose(0x0000FF, 100), Step::press(kAdd, 400), Step::ok(500)},
                                 {Step::choose(0x00FF00, 100), Step::ok(400)}});
  vcolorchsrOpen(chooser);
  auto runs = platformTestTakeChooseColorRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(applied.calls, 2);
  EXPECT_EQ(rgbOf(&inner->current), fromRef(0x00FF00));
  EXPECT_EQ(rgbOf(&chooser->current), fromRef(0x0000FF));
  // The outer run's add filled its first custom slot.
  EXPECT_EQ(rgbOf(vcolorchsrGetUserColor(chooser, 0)), fromRef(0x0000FF));
  vtimerStop(&timer);
  vcolorchsrDestroy(inner);
  inner = nullptr;
}

// The hook answers as the platform dialog needs: WM_INITDIALOG 1, the
// rest 0, and keeps answering outside a run.
TEST_F(NativeChooser, TheHookAnswersOutsideARunWithoutTouchingAnything) {
  const struct {
    UINT message;
    WPARAM wParam;
  } messages[] = {{WM_COMMAND, kAdd}, {WM_COMMAND, kDefine}, {WM_COMMAND, 1}, {WM_PAINT, 0}};
  for (const auto &m : messages) EXPECT_EQ(vcolorchsrHookProc(nullptr, m.message, m.wParam, 0), 0u);
}

TEST(NativePreference, EitherPreferenceOnForbidsTheNativeDialog) {
  struct Case {
    const char *all, *named;  // values of "nonativechoosers" and the named preference ("" reads as absent)
    int use;
  } const cases[] = {
      {"", "", 1},       {"On", "", 0},  {"", "On", 0},   {"On", "On", 0},
      {"Off", "Off", 1}, {"on", "1", 1}, {"ON", "On ", 1},
  };
  for (const Case &c : cases) {
    vprefSetString(vprefGetRoot(), vscribeLiteral("nonativechoosers"), vscribeLiteral(c.all));
    vprefSetString(vprefGetRoot(), vscribeLiteral("nonativecolorchooser"), vscribeLiteral(c.named));
    EXPECT_EQ(vcolorchsrUseNative("nonativecolorchooser"), c.use) << "\"" << c.all << "\" \"" << c.named << "\"";
  }
  // Only the named preference counts besides "nonativechoosers".
  vprefSetString(vprefGetRoot(), vscribeLiteral("nonativecolorchooser"), vscribeLiteral("On"));
  vprefSetString(vprefGetRoot(), vscribeLiteral("nonativechoosers"), vscribeLiteral("Off"));
  EXPECT_EQ(vcolorchsrUseNative("othernativechooser"), 1);
}

}  // namespace
