// The panel container (as large as the largest panel, its rectangle
// given to all three), showing a panel, the model label's and numeric
// edit's natural widths, and the wheel's release writing the row edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog/container/vcontainer.h"
#include "dialog/item/vdialogitemlist.h"
#include "view/listview/vlistitem.h"
#include "view/textview/vtextitem.h"
#include "view/tests/color/items_fixture.h"
#include "window/font/vfont.h"
#include "window/raster/vpixmap.h"

namespace {

using namespace itemstest;

int widthOf(vdialogItem *item, const char *text) {
  vfont *font = vdialogItemDetermineFont(item);
  // The width is taken as 16.16 fixed point: adding 0x8000 before the shift rounds to the nearest
  // pixel, so 0x28000 (2.5) gives 3. The sum is done in 64 bits so that the addition cannot
  // overflow.
  return static_cast<int>((static_cast<int64_t>(vfontStringWidth(font, text, std::strlen(text))) + 0x8000) >> 16);
}

// A panel whose minimum size is the size it was given first.
void sizedMinSize(vdialogItem *item, int *width, int *height) {
  // The size comes from the data of the panel's first item, not from the panel's rectangle,
  // because the container overwrites that rectangle when it places the panels. The panel's own
  // data is taken already: it holds the chooser.
  vdialogItem *inside = vdialogItemListItemAt(vcontainerGetContent(reinterpret_cast<vcontainer *>(item)), 0);
  const vrect *first = static_cast<const vrect *>(vdialogItemGetData(inside));
  *width = first->width;
  *height = first->height;
}

// Tests call make() first, which fills the dialog, the chooser's three panels and its container.
// Panels are not hidden or disabled there, so a test that needs that does it itself.
class Panels : public ItemsTest {
 protected:
  vclass *sizedClass() {
    // Static, so the class is built once and shared by the tests of this fixture; it differs from
    // the module's panel class in the minimum size slot.
    static vclass *cls = nullptr;
    vclassBuildOnce(&cls, module->panelClass, vcontainerRECORD_SIZE, sizeof(vcontainer),
                    "colortestSizedPanel", vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, sizedMinSize));
    return cls;
  }
  // The inner items keep pointers into this array, so it is a member and not a local of make(): it
  // must stay in place as long as sizedMinSize can be called.
  vrect firstSizes[3];
  // Three panels of the given sizes and a container, all in the dialog.
  void make(const int (&sizes)[3][2]) {
    d = dialogtest::newDialog(300, 240);
    for (int i = 0; i < 3; ++i) {
      vcontainer *panel = vcontainerCreateOfClass(sizedClass());
      vrect r = R(0, 0, sizes[i][0], sizes[i][1]);
      firstSizes[i] = r;
      vdialogItemSetRect(vcontainerItem(panel), &r);
      vdialogItem *inside = vdialogItemCreateOfClass(vdialogBoxItemGetClass());
      vdialogItemSetRect(inside, &r);
      vdialogItemSetData(inside, &firstSizes[i]);
      vcontainerAddItem(panel, inside);
      // The data is the item's link back to the chooser. The container gets it below too, since
      // its size depends on the chooser's panels.
      vdialogItemSetData(vcontainerItem(panel), chooser);
      vdialogAddItem(d, vcontainerItem(panel));
      chooser->panels[i] = panel;
    }
    chooser->container = vcontainerCreateOfClass(module->panelContainerClass);
    vdialogItemSetData(vcontainerItem(chooser->container), chooser);
    vdialogAddItem(d, vcontainerItem(chooser->container));
  }
};

TEST_F(Panels, TheContainerIsAsLargeAsTheLargestPanelAndSizesAllThree) {
  // The widest panel is the second and the tallest the first, so the expected 120 x 90 is the size
  // of no single panel: width and height are maximised separately.
  const int sizes[3][2] = {{40, 90}, {120, 30}, {60, 60}};
  make(sizes);
  int own = 0, ownHeight = 0;
  // Calling the slot of the plain container class gives the size the container would ask for
  // without any panels. It is a lower bound, hence the std::max in the expectations.
  vclassGetSlot(vcontainerGetClass(), vdialogItemSLOT_GET_MIN_SIZE)(vcontainerItem(chooser->container), &own, &ownHeight);
  int width = 0, height = 0;
  vdialogItemGetMinSize(vcontainerItem(chooser->container), &width, &height);
  int widest = own, tallest = ownHeight;
  for (vcontainer *panel : chooser->panels) {
    int w = 0, h = 0;
    vdialogItemGetMinSize(vcontainerItem(panel), &w, &h);
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
  }
  EXPECT_EQ(width, std::max(own, 120));
  EXPECT_EQ(height, std::max(ownHeight, 90));
  EXPECT_EQ(widest, width);
  EXPECT_EQ(tallest, height);
  // Neither the position nor the size equals that of any panel, so a panel that was not moved
  // along is noticed.
  vrect place = R(15, 25, 150, 110);
  vdialogItemSetRect(vcontainerItem(chooser->container), &place);
  for (vcontainer *panel : chooser->panels) {
    const vrect &r = vcontainerItem(panel)->rect;
    EXPECT_EQ(r.x, 15);
    EXPECT_EQ(r.y, 25);
    EXPECT_EQ(r.width, 150);
    EXPECT_EQ(r.height, 110);
  }
}

TEST_F(Panels, ShowingAPanelHidesAndDisablesTheOneBefore) {
  const int sizes[3][2] = {{40, 40}, {40, 40}, {40, 40}};
  make(sizes);
  // All three start hidden and disabled, so whatever is shown or enabled later is the work of
  // vcolorchsrShowPanel.
  for (vcontainer *panel : chooser->panels) {
    vdialogItemHide(vcontainerItem(panel));
    vdialogItemDisable(vcontainerItem(panel));
  }
  open();
  auto shown = [](vcontainer *p) { return (vcontainerItem(p)->flags & vdialogItemSHOWN) != 0; };
  auto enabled = [](vcontainer *p) { return (vcontainerItem(p)->flags & vdialogItemENABLED) != 0; };
  vcolorchsrShowPanel(chooser, chooser->panels[vcolorchsrPANEL_WHEEL]);
  EXPECT_EQ(chooser->currentPanel, chooser->panels[vcolorchsrPANEL_WHEEL]);
  EXPECT_TRUE(shown(chooser->panels[0]) && enabled(chooser->panels[0]));
  vcolorchsrShowPanel(chooser, chooser->panels[vcolorchsrPANEL_NAME]);
  EXPECT_FALSE(shown(chooser->panels[0]) || enabled(chooser->panels[0]));
  EXPECT_TRUE(shown(chooser->panels[2]) && enabled(chooser->panels[2]));
  EXPECT_FALSE(shown(chooser->panels[1]) || enabled(chooser->panels[1]));
  // Showing the panel that is current already must not end with it hidden, as would happen if the
  // previous panel were hidden after the new one is shown.
  vcolorchsrShowPanel(chooser, chooser->panels[vcolorchsrPANEL_NAME]);
  EXPECT_TRUE(shown(chooser->panels[2]) && enabled(chooser->panels[2])) << "showing the current panel keeps it";
}

TEST_F(ItemsTest, TheLabelIsAsWideAsTheWidestModelLabelAndTheEditFitsANumber) {
  vdialogItem *label = add(module->labelClass, R(10, 10, 20, 20));
  // A title shorter than the model labels: were the width taken from the title, the comparison
  // with the width of "L" below would fail.
  vdialogItemSetTitle(label, vscribeLiteral("L"));
  _vcolorchsrReadLabels();
  int widest = 0;
  for (const char *text : module->modelLabels)
    if (text) widest = std::max(widest, widthOf(label, text));
  int width = 0, height = 0;
  vdialogItemGetNaturalSize(label, &width, &height);
  EXPECT_EQ(width, widest);
  EXPECT_GT(widest, widthOf(label, "L"));
  int plainWidth = 0, plainHeight = 0;
  // The superclass method called on the same item gives the plain label's height: the label class
  // changes the natural width and leaves the height alone.
  vclassGetSlot(vdialogLabelItemGetClass(), vdialogItemSLOT_GET_NATURAL_SIZE)(label, &plainWidth, &plainHeight);
  EXPECT_EQ(height, plainHeight);

  vdialogItem *edit = add(module->editClass, R(10, 40, 20, 20));
  vdialogItemGetNaturalSize(edit, &width, &height);
  // Room for three digits before the point and two after, plus 10 pixels, measured in the edit's
  // own font. The item's present width of 20 plays no part.
  EXPECT_EQ(width, widthOf(edit, "999.99") + 10);
}

// A release on the wheel rewrites the three row edits from the colour.
TEST_F(ItemsTest, AWheelReleaseWritesTheRowEdits) {
  chooser->model = vcolorchsrHLS;
  // Saturation 0 and hue 0 differ from what the click gives, so the texts checked below cannot
  // come from the starting colour.
  chooser->current = hls(0, 32767, 0);
  chooser->wheel = add(module->wheelClass, R(20, 20, 100, 100));
  for (int row = 0; row < 3; ++row)
    chooser->edit[row] = reinterpret_cast<vtextitem *>(add(module->editClass, R(140, 20 + 30 * row, 80, 20)));
  // The images are made once the wheel has its rectangle, and before the dialog opens and can draw
  // them.
  _vcolorchsrMakeImages(chooser);
  open();
  // The wheel's rectangle is centred on (70, 70), so the point lies 47 pixels left of the centre.
  POINT at = dialogtest::windowToScreen(&d->window, 70 - 47, 70);  // the rim, left: hue 180 degrees
  platformTestMouseMove(at.x, at.y);
  platformTestMouseButton(0, true);
  // The loop runs between press and release so that the wheel handles the press before the release
  // arrives.
  dialogtest::runMainFor(5);
  platformTestMouseButton(0, false);
  dialogtest::runMainFor(5);
  auto text = [](vtextitem *edit) {
    char out[32];
    vtextitemCopyString(edit, out, sizeof out);
    return std::string(out);
  };
  // The wheel sets hue and saturation and leaves the lightness: 32767 of 65535 is 49.999 %,
  // printed as 50.00.
  EXPECT_EQ(text(chooser->edit[0]), "50.00");   // lightness
  EXPECT_EQ(text(chooser->edit[1]), "180.00");  // hue, degrees
  EXPECT_EQ(text(chooser->edit[2]), "100.00");  // saturation
}

}  // namespace

namespace {

using namespace itemstest;

// The eight classes and what they are spawned from; the label is found by
// its name, as a stored dialog names it.
TEST_F(ItemsTest, TheItemClassesDescendFromTheirSuperclasses) {
  const struct {
    vclass *cls;
    vclass *superclass;
  } cases[] = {
      {module->labelClass, vdialogLabelItemGetClass()}, {module->editClass, vtextitemGetClass()},
      {module->sliderClass, vcontrolGetClass()},        {module->swatchClass, vdialogItemGetClass()},
      {module->panelClass, vcontainerGetClass()},       {module->panelContainerClass, vcontainerGetClass()},
      {module->wheelClass, vdialogItemGetClass()},      {module->stripClass, vdialogItemGetClass()},
  };
  for (const auto &c : cases) {
    // Asserted, because the superclass of a null class must not be asked for.
    ASSERT_NE(c.cls, nullptr);
    EXPECT_EQ(vclassGetSuperclass(c.cls), c.superclass);
  }
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vcolorchsrLabel")), module->labelClass);
}

// A new foreground on the wheel item redraws the wheel image: its rim is
// drawn in the item's foreground.
TEST_F(ItemsTest, ANewForegroundRedrawsTheWheelImage) {
  chooser->model = vcolorchsrHLS;
  chooser->current = hls(0, 32767, 65535);
  chooser->wheel = add(module->wheelClass, R(20, 20, 100, 100));
  _vcolorchsrMakeImages(chooser);
  _vcolorchsrBuildWheelColors(chooser);
  // Drawn once by hand, so that the first reading below finds a finished picture; the later
  // readings rely on the item redrawing by itself.
  _vcolorchsrDrawWheelImage(chooser);
  // The first pixel down the middle column that is not the white
  // background.
  auto rim = [&] {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &chooser->wheelImage->pixmap);
    uint32_t value = 0xFFFFFF;
    // The mask drops the top byte, leaving the colour alone to be compared. A column without any
    // rim gives white, which fails both expectations on the rim.
    for (int y = 0; y < 100 && value == 0xFFFFFF; ++y) value = raster.ops.getAt(&raster, 50, y) & 0xFFFFFF;
    vpixmapCloseRaster(&raster);
    return value;
  };
  const uint32_t before = rim();
  vcolor green = rgb(0, 65535, 0);
  vcolorShared *shared = vcolorIntern(&green);
  // No draw call follows: setting the foreground must redraw the image on its own. The reference
  // from vcolorIntern is given back right after.
  vdialogItemSetForeground(chooser->wheel, shared);
  vcolorRelease(shared);
  EXPECT_EQ(before, 0x000000u);
  EXPECT_EQ(rim(), 0x00FF00u);
  // Disabled, the wheel shows spokes and rings, not colours.
  auto inside = [&] {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &chooser->wheelImage->pixmap);
    uint32_t value = raster.ops.getAt(&raster, 50 + 30, 50) & 0xFFFFFF;  // between spokes and rings
    vpixmapCloseRaster(&raster);
    return value;
  };
  EXPECT_NE(inside(), 0xFFFFFFu);
  // Disabling and enabling redraw the image without a draw call as well, since the same pixel is
  // read from the image and not from the window.
  vdialogItemDisable(chooser->wheel);
  EXPECT_EQ(inside(), 0xFFFFFFu);
  vdialogItemEnable(chooser->wheel);
  EXPECT_NE(inside(), 0xFFFFFFu);
  // The model is changed directly, without a redraw, so the image still has the green rim. A black
  // rim afterwards would mean that the foreground change had drawn it.
  chooser->model = vcolorchsrRGB;
  const uint32_t green0 = rim();
  shared = vcolorGetBlack();
  vdialogItemSetForeground(chooser->wheel, shared);
  EXPECT_EQ(rim(), green0) << "the plane models do not show the wheel image";
}

// The wheel image is drawn again only when what it shows changes: after
// every step it holds what drawing it afresh gives, and a step that leaves
// the picture alone (a new hue or saturation) leaves the image untouched.
TEST_F(ItemsTest, TheWheelImageIsDrawnAgainExactlyWhenItsPictureChanges) {
  chooser->model = vcolorchsrHLS;
  chooser->current = hls(0, 32767, 65535);
  chooser->wheel = add(module->wheelClass, R(20, 20, 100, 100));
  _vcolorchsrMakeImages(chooser);
  _vcolorchsrBuildWheelColors(chooser);
  _vcolorchsrDrawWheelImage(chooser);
  auto pixels = [&] {
    std::vector<uint32_t> out;
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &chooser->wheelImage->pixmap);
    // The size is read from the pixmap on each call, because the step with the larger item may
    // change it.
    for (int y = 0; y < chooser->wheelImage->pixmap.height; ++y)
      for (int x = 0; x < chooser->wheelImage->pixmap.width; ++x) out.push_back(raster.ops.getAt(&raster, x, y));
    vpixmapCloseRaster(&raster);
    return out;
  };
  auto setColour = [&](vcolor colour) {
    // The wheel colours are rebuilt before the drawing, which otherwise would be given the spokes
    // and rings of the colour before.
    chooser->current = colour;
    _vcolorchsrBuildWheelColors(chooser);
    _vcolorchsrDrawWheelImage(chooser);
  };
  auto setForeground = [&](vcolor colour) {
    vcolorShared *shared = vcolorIntern(&colour);
    vdialogItemSetForeground(chooser->wheel, shared);
    vcolorRelease(shared);
  };
  auto setBackground = [&](vcolor colour) {
    vcolorShared *shared = vcolorIntern(&colour);
    vdialogItemSetBackground(chooser->wheel, shared);
    vcolorRelease(shared);
  };
  // The steps build on each other and their order counts: the lightness changed while disabled has
  // to show up once the wheel is enabled again, and the last background is set on the enlarged
  // item.
  const struct {
    const char *label;
    std::function<void()> step;
  } steps[] = {
      {"a darker colour", [&] { setColour(hls(0, 12000, 65535)); }},
      {"a new hue", [&] { setColour(hls(30000, 12000, 65535)); }},
      {"a lighter colour of another hue", [&] { setColour(hls(5000, 50000, 20000)); }},
      {"a new foreground", [&] { setForeground(rgb(0, 0, 65535)); }},
      {"a new background", [&] { setBackground(rgb(65535, 65535, 0)); }},
      {"disabled", [&] { vdialogItemDisable(chooser->wheel); }},
      {"a new lightness while disabled", [&] { setColour(hls(5000, 20000, 20000)); }},
      {"enabled again", [&] { vdialogItemEnable(chooser->wheel); }},
      {"a larger item", [&] {
         vrect larger = R(20, 20, 140, 140);
         vdialogItemSetRect(chooser->wheel, &larger);
       }},
      {"a new background on the larger item", [&] { setBackground(rgb(0, 65535, 65535)); }},
  };
  for (const auto &s : steps) {
    s.step();
    // The picture is kept as the step left it, then drawn afresh without the remembered state. A
    // step that should have redrawn but did not leaves an old picture here and the two differ.
    const std::vector<uint32_t> kept = pixels();
    chooser->wheelDrawn.image = nullptr;  // forgets what it was drawn for
    _vcolorchsrDrawWheelImage(chooser);
    EXPECT_EQ(kept, pixels()) << s.label;
  }
  // Nothing changed, or only what the wheel does not show: a pixel of the
  // image's own stays as it is.
  auto mark = [&](uint32_t value) {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &chooser->wheelImage->pixmap);
    raster.ops.setAt(&raster, 0, 0, value);
    vpixmapCloseRaster(&raster);
  };
  const uint32_t corner = pixels()[0];
  // Flipping the lowest bit of each colour byte always gives a value other than the corner's,
  // whatever that is, so the mark tells an untouched image from a redrawn one.
  mark(corner ^ 0x010101);
  _vcolorchsrDrawWheelImage(chooser);
  // The lightness is still 20000 from the step taken while disabled, so just hue and saturation
  // change and the mark must survive. One unit more, 20001, is enough to draw again and wipe it.
  setColour(hls(40000, 20000, 1000));
  EXPECT_EQ(pixels()[0], corner ^ 0x010101);
  setColour(hls(40000, 20001, 1000));
  EXPECT_EQ(pixels()[0], corner) << "a new lightness draws it again";
}

}  // namespace

namespace {

using namespace itemstest;

// A loaded panel: a plain container at `rect` holding one item tagged so.
vdialogItem *loadedPanel(vrect rect, vdialogItem *inside, const char *tagName) {
  vcontainer *loaded = vcontainerCreate();
  vdialogItemSetRect(vcontainerItem(loaded), &rect);
  // The tag goes on the inner item, not on the container around it.
  vobjectSetTag(&inside->object, N(tagName));
  vcontainerAddItem(loaded, inside);
  return vcontainerItem(loaded);
}

// The panels stand where the panel container is, whether the container
// is replaced before the panels are made or after.
TEST_F(ItemsTest, PanelsTakeThePanelContainersPlaceInEitherOrder) {
  d = dialogtest::newDialog(300, 240);
  vdialogItem *plain = vcontainerItem(vcontainerCreate());
  vrect place = R(120, 30, 150, 140);
  vdialogItemSetRect(plain, &place);
  vdialogAddItem(d, plain);
  // The container first, then a panel.
  chooser->container =
      reinterpret_cast<vcontainer *>(_vcolorchsrReplaceItem(chooser, plain, module->panelContainerClass));
  vdialogItem *wheel = vdialogItemCreateOfClass(vdialogItemGetClass());
  vrect inner = R(5, 5, 100, 100);
  vdialogItemSetRect(wheel, &inner);
  // The panel is loaded at (0, 0) with 60 x 60 and must end up in the container's rectangle, which
  // shares neither its position nor its size.
  vcontainer *first = _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_WHEEL, loadedPanel(R(0, 0, 60, 60), wheel, "WheelUser"));
  vdialogAddItem(d, vcontainerItem(first));
  EXPECT_EQ(vcontainerItem(first)->rect.x, 120);
  EXPECT_EQ(vcontainerItem(first)->rect.width, 150);
  EXPECT_EQ(vcontainerItem(first)->rect.height, 140);

  // A panel first, then the container replaced: the container gives it
  // its place.
  chooser->container = nullptr;
  vdialogItem *other = vcontainerItem(vcontainerCreate());
  vrect elsewhere = R(10, 10, 90, 80);
  vdialogItemSetRect(other, &elsewhere);
  vdialogAddItem(d, other);
  // Written straight into the record, past vdialogItemSetRect, to undo the first placement. The
  // checks below then pass only if replacing the container moves the panel.
  vcontainerItem(first)->rect = R(0, 0, 60, 60);
  chooser->container =
      reinterpret_cast<vcontainer *>(_vcolorchsrReplaceItem(chooser, other, module->panelContainerClass));
  EXPECT_EQ(vcontainerItem(first)->rect.x, 10);
  EXPECT_EQ(vcontainerItem(first)->rect.y, 10);
  EXPECT_EQ(vcontainerItem(first)->rect.width, 90);
  EXPECT_EQ(vcontainerItem(first)->rect.height, 80);
}

// The panels share one place: the one shown after another leaves nothing
// of the first showing where it draws no item.
TEST_F(ItemsTest, APanelShownInPlaceOfAnotherCoversWhatTheOtherDrew) {
  d = dialogtest::newDialog(300, 240);
  chooser->model = vcolorchsrHLS;
  chooser->current = hls(0, 32767, 65535);
  vdialogItem *wheel = vdialogItemCreateOfClass(vdialogItemGetClass());
  vrect inner = R(0, 0, 120, 120);
  vdialogItemSetRect(wheel, &inner);
  vcontainer *wheelPanel =
      _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_WHEEL, loadedPanel(R(20, 20, 120, 120), wheel, "WheelUser"));
  vlistitem *list = vlistitemCreate();
  // The list covers just 30 x 20 of the 120 x 120 panel, so the points looked at later lie where
  // the name panel has no item.
  vrect small = R(0, 0, 30, 20);
  vdialogItemSetRect(vlistitemItem(list), &small);
  vcontainer *namePanel =
      _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_NAME, loadedPanel(R(20, 20, 120, 120), vlistitemItem(list), "ListItem"));
  for (vcontainer *panel : {namePanel, wheelPanel}) {
    vcontainerSetFlat(panel, 1);
    vdialogAddItem(d, vcontainerItem(panel));
    vdialogItemHide(vcontainerItem(panel));
    vdialogItemDisable(vcontainerItem(panel));
  }
  _vcolorchsrMakeImages(chooser);
  _vcolorchsrBuildWheelColors(chooser);
  _vcolorchsrDrawWheelImage(chooser);
  vcolorchsrShowPanel(chooser, wheelPanel);
  open();
  RECT client{};
  GetClientRect(nativetest::hwndOf(&d->window), &client);
  auto at = [&](int x, int y) {
    const std::vector<uint32_t> pixels = dialogtest::clientPixels(&d->window);
    // The rows are stored bottom first, so y is flipped: in a client area 240 high, y = 5 is read
    // from row 234.
    return pixels[static_cast<size_t>((client.bottom - 1 - y) * client.right + x)] & 0xFFFFFF;
  };
  // (5, 5) lies outside both panels, which start at (20, 20), so it gives the dialog's bare
  // background.
  const uint32_t background = at(5, 5);
  // Asserted because the comparisons at the end would prove nothing if the wheel had never been
  // drawn. The point is 40 pixels right of the wheel's centre at (80, 80).
  ASSERT_NE(at(120, 80), background) << "the wheel shows";
  vcolorchsrShowPanel(chooser, namePanel);
  // The repainting has to be finished before the window's pixels are read again.
  dialogtest::settle();
  dialogtest::runMainFor(5);
  EXPECT_EQ(at(120, 80), background);
  EXPECT_EQ(at(80, 100), background);
}

}  // namespace
