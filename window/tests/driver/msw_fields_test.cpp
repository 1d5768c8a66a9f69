// What the native driver keeps in a device's data between calls: the clip
// rectangles and the region made of them, the text font left selected in
// the DC, the exclusive-or combination of modes 16 and 17, and pen style
// entries of any count.
#include <array>

#include "platform/testing.h"
#include "window/gdi/vcolormsw.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

class DriverDataTest : public DriverTest {
 protected:
  static vdrawmsw::Data *data() { return vdrawmsw::dataOf(_vdrawEngine.driverData); }
  static HDC dc() { return data()->dc.get(); }
  static std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (int i = 0; i < data()->clipCount; ++i) out.push_back(text(data()->clipList[i]));
    return out;
  }
};

TEST_F(DriverDataTest, TheClipRectanglesAndTheirRegionAreKeptUntilTheClipChanges) {
  vimage *im = image(10, 8, 32);
  drawInto(im);  // the image's device bitmap made
  vdrawUseNullDevice();
  int before = platformTestGdiObjectCount();
  drawInto(im);
  int open = platformTestGdiObjectCount();
  EXPECT_EQ(listed(), (std::vector<std::string>{"(0,0,10,8)"})) << "the bounds, after openTarget";
  EXPECT_EQ(data()->clipList, &data()->clipRect);
  // Two rectangles, from memory the caller reuses at once: a copy.
  std::array<vrect, 2> part{R(1, 1, 4, 4), R(6, 2, 2, 2)};
  driver()->setClipRects(_vdrawEngine.driverData, part.data(), 2);
  part.fill(R(0, 0, 1, 1));
  EXPECT_EQ(listed(), (std::vector<std::string>{"(1,1,4,4)", "(6,2,2,2)"}));
  EXPECT_NE(data()->clipList, &data()->clipRect);
  ASSERT_NE(data()->clipRegion.get(), nullptr);
  HRGN selected = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetClipRgn(dc(), selected), 1);
  EXPECT_TRUE(EqualRgn(selected, data()->clipRegion.get())) << "the DC clips to the kept region";
  EXPECT_EQ(platformTestGdiObjectCount(), open + 2) << "the kept region, and the test's";
  // One rectangle: the clip rectangle is the list; the old region goes.
  const vrect one = R(2, 3, 5, 4);
  driver()->setClipRects(_vdrawEngine.driverData, &one, 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"(2,3,5,4)"}));
  EXPECT_EQ(data()->clipList, &data()->clipRect);
  EXPECT_EQ(platformTestGdiObjectCount(), open + 2);
  // Covering the target: no region.
  const vrect covering = R(-1, -1, 20, 20);
  driver()->setClipRects(_vdrawEngine.driverData, &covering, 1);
  EXPECT_EQ(data()->clipRegion.get(), nullptr);
  EXPECT_EQ(platformTestGdiObjectCount(), open + 1);
  // A clip mask: no list, no region.
  driver()->setClipRects(_vdrawEngine.driverData, part.data(), 2);
  vimage *mask = bits({"##", "##"});
  driver()->setClipMask(_vdrawEngine.driverData, mask, 1, 1);
  EXPECT_EQ(data()->clipCount, 0);
  EXPECT_EQ(data()->clipList, nullptr);
  EXPECT_EQ(data()->clipRegion.get(), nullptr);
  // Closing with two rectangles and their region: everything goes.
  driver()->setClipRects(_vdrawEngine.driverData, part.data(), 2);
  vdrawUseNullDevice();
  DeleteObject(selected);
  EXPECT_EQ(platformTestGdiObjectCount(), before);
}

// The font text is drawn in stays selected in the target's DC: the next
// text selects nothing, and closing puts the system font back.
TEST_F(DriverDataTest, TheTextFontStaysSelectedUntilClosing) {
  HDC caller = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(60, 30, 1, 32, nullptr);
  HGDIOBJ previous = SelectObject(caller, bitmap);
  std::array<uintptr_t, vdrawMSWCallerDC_WORDS> record{};
  record[vdrawMSWCallerDC_DC] = reinterpret_cast<uintptr_t>(caller);
  record[vdrawMSWCallerDC_WIDTH] = 60;
  record[vdrawMSWCallerDC_HEIGHT] = 30;
  vdrawSetDevice(vdrawMSWTargetCALLER_DC, record.data(), nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
  _vdrawSyncState(vdrawChangedALL);
  setFont("family:System-size:13");
  setColour(0, 0, 0);
  HFONT font = _vfontMSWInstance(attributes().font, nullptr)->font;
  struct Road {
    const char *what;
    int mode;
  };
  for (Road road : {Road{"straight", vdrawMODE_COPY}, Road{"through a mask", vdrawMODE_XOR}}) {
    SCOPED_TRACE(road.what);
    ops()->setTransferMode(road.mode);
    platformTestLogGdiCalls(true);
    showText("Hello", textMatrix(13, 5, 20));
    showText("again", textMatrix(13, 5, 28));
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    size_t selections = 0;
    for (const PlatformTestGdiCall &call : named(calls, "SelectObject"))
      selections += call.arguments[0] == (long long)(uintptr_t)caller;
    EXPECT_EQ(GetCurrentObject(caller, OBJ_FONT), font);
    EXPECT_TRUE(data()->selectionBits & vdrawmsw::vdrawMSWSelectedFONT);
    EXPECT_EQ(data()->selectedFont, font);
    if (road.mode == vdrawMODE_COPY) {
      EXPECT_EQ(selections, 1u) << "selected by the first text only";
    }
  }
  vdrawUseNullDevice();
  EXPECT_EQ(GetCurrentObject(caller, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  SelectObject(caller, previous);
  DeleteObject(bitmap);
  DeleteDC(caller);
}

// Style entries up to and beyond the sixteen a pen takes: the table holds
// them all (shifted by the offset too); up to sixteen the pen is made with
// them, beyond that it falls back to the cosmetic style of the dash's count.
TEST_F(DriverDataTest, StyleEntriesGrowToTheCountTheDashNeeds) {
  struct Case {
    const char *what;
    std::vector<float> lengths;
    double offset;
    std::vector<DWORD> entries;
    int fallback;  // the cosmetic style of CreatePen
  };
  std::vector<DWORD> twos(16, 2), shifted{1};
  shifted.insert(shifted.end(), 15, 2);
  shifted.insert(shifted.end(), {1, 0});
  const Case cases[] = {
      {"nine lengths, written twice", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, PS_SOLID},
      {"sixteen lengths shifted by one pixel", std::vector<float>(16, 2), 1, shifted, PS_SOLID},
      {"sixteen lengths unshifted: sixteen entries, a pen of its own", std::vector<float>(16, 2), 0, twos, -1},
      {"three lengths shifted: eight entries, a pen of its own", {2, 3, 4}, 1, {1, 3, 4, 2, 3, 4, 1, 0}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(12, 4, 32);
    drawInto(im);
    ops()->setDash(int(c.lengths.size()), c.lengths.data(), c.offset);
    platformTestLogGdiCalls(true);
    strokePolyline({P(0, 1), P(11, 1)});
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    std::vector<DWORD> entries(data()->dashes.begin(), data()->dashes.begin() + data()->dashCount);
    EXPECT_EQ(entries, c.entries);
    EXPECT_GE(data()->dashes.size(), entries.size());
    EXPECT_EQ(data()->geometricType, DWORD(PS_USERSTYLE));
    Calls extPens = named(calls, "ExtCreatePen"), pens = named(calls, "CreatePen");
    ASSERT_EQ(extPens.size(), 1u);
    EXPECT_EQ(extPens[0].arguments[4], (long long)c.entries.size());
    if (c.fallback < 0) {
      EXPECT_NE(extPens[0].result, 0);
      EXPECT_TRUE(pens.empty());
    } else {
      EXPECT_EQ(extPens[0].result, 0) << "more entries than the platform takes";
      ASSERT_EQ(pens.size(), 1u);
      EXPECT_EQ(pens[0].arguments[0], c.fallback);
    }
    vdrawUseNullDevice();
  }
}

// Modes 16 and 17 on the palette display: the combination of the two
// colours' device values, so exclusive-or turns either colour into the
// other exactly (the combination of their RGB values would give a third
// palette colour).
class PaletteDataTest : public DriverDataTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
    DriverDataTest::SetUp();
  }
};

TEST_F(PaletteDataTest, ExclusiveOrModesTurnOneColourIntoTheOther) {
  const uint32_t red = 0xFF0000, green = 0x00FF00;
  vimage *im = image(4, 1, 32);
  drawInto(im);
  setColour(255, 0, 0);
  fillRect(0, 0, 2, 1);
  setColour(0, 255, 0);
  fillRect(2, 0, 2, 1);
  vcolorShared *background = colour(0, 255, 0);
  ops()->setBackground(background);
  setColour(255, 0, 0);
  ops()->setTransferMode(vdrawMODE_XOR_BACKGROUND);
  fillRect(1, 0, 2, 1);
  _vdrawSyncState(vdrawSYNC_FILL);
  ASSERT_NE(data()->xorMember, nullptr);
  EXPECT_EQ(data()->xorMember->ops, &_vcolorMSWXorKind.ring);
  EXPECT_EQ(data()->xorOther, background);
  vdrawUseNullDevice();
  EXPECT_EQ(values(im), (std::vector<uint32_t>{red, green, red, green}));
  EXPECT_EQ(vringFind(background->ring, &_vcolorMSWXorKind.ring), nullptr) << "the combination goes at close";
  vcolorRelease(background);
}

// When either colour is not a plain device value the combination is a
// pattern: the brush is a pattern brush of it, and closing takes the
// combination off the other colour's ring with nothing left behind.
TEST_F(PaletteDataTest, AnExclusiveOrCombinationWithADitheredColourIsAPatternBrush) {
  _vcolorMSWStartup();
  int start = 0, gap = 0;
  while (_vcolorMSWAllocRange(1, 1, &start, &gap)) {
  }
  vcolorShared *dithered = ditheredColour();
  vcolorShared *background = colour(255, 0, 0);
  vimage *im = image(8, 8, 32);
  auto draw = [&] {
    drawInto(im);
    ops()->setBackground(background);
    ops()->setColor(dithered);
    ops()->setTransferMode(vdrawMODE_XOR_BACKGROUND);
    fillRect(0, 0, 8, 8);
    ASSERT_NE(data()->xorMember, nullptr);
    EXPECT_TRUE(data()->xorMember->flags & vwindowMSWCACHE_OWNS) << "a pattern";
    LOGBRUSH brush{};
    ASSERT_GT(GetObjectA(GetCurrentObject(dc(), OBJ_BRUSH), sizeof brush, &brush), 0);
    EXPECT_EQ(brush.lbStyle, UINT(BS_PATTERN));
    ops()->setTransferMode(vdrawMODE_COPY);
    vdrawUseNullDevice();
    EXPECT_EQ(vringFind(background->ring, &_vcolorMSWXorKind.ring), nullptr);
  };
  draw();  // pooled DCs and the colours' own values made
  int before = platformTestGdiObjectCount();
  draw();
  EXPECT_EQ(platformTestGdiObjectCount(), before) << "the combination's pattern and the brush made of it go";
  vcolorRelease(background);
  vcolorRelease(dithered);
}

}  // namespace
}  // namespace drivertest
