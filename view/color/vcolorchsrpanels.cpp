// The colour chooser's panels: the panel and panel container classes, a
// loaded panel re-made as one and its tagged items found, showing a panel,
// the tolerance panel (deltas or a distance, the dither limit) and the name
// panel (the named colours of the preferences, sorted by name or by hue).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobject.h"
#include "resource/objects/vobjectlist.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vrect.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/color/vcolorchsritems_int.h"
#include "view/list/vlist.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistitem.h"
#include "view/listview/vlistview.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextview.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"

namespace {

// Turns loaded containers into the chooser's panels and ties their items to the chooser's current
// colour. _vcolorchsrMakePanel copies the container, finds the items by tag, exchanges sliders and
// edits for the chooser's own classes and attaches the handlers. A handler reaches the chooser
// through the item's data, changes chooser->current and then updates the partner item and the
// swatch; _vcolorchsrRefreshTolerance goes the other way, from the colour to the items. The
// classes must be made before the first panel. Tags are interned names, so that they can be
// compared by address.
const vname *tag(const char *text) { return vnameInternLiteral(text); }

// ---- panel and panel container ------------------------------------------------------------------

// A panel draws only when its rectangle meets the clip. It fills its
// rectangle first: the panels share one place, and what the panel shown
// before drew there must not show through.
void panelDraw(vdialogItem *item) {
  if (!vdrawRectIsVisible(&item->rect)) return;
  {
    // Without a background colour the fill uses whatever colour is set. The bracket is closed
    // before the superclass draws, so that the panel's items do not start from the fill colour.
    vdrawSaveBracket saved;
    if (vcolorShared *background = vdrawCurrentState->background) vdrawCurrentOps->setColor(background);
    vdrawCurrentPathOps->rectFill(&item->rect, 1);
    saved.restore();
  }
  vclassGetSlot(vcontainerGetClass(), vdialogItemSLOT_DRAW)(item);
}

void containerMinSize(vdialogItem *item, int *width, int *height) {
  vclassGetSlot(vcontainerGetClass(), vdialogItemSLOT_GET_MIN_SIZE)(item, width, height);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return;
  // Hidden panels count too, and width and height are taken separately: panels of 100 x 80 and 60
  // x 120 ask for at least 100 x 120. The container thus need not grow when another panel is
  // shown.
  for (vcontainer *panel : chooser->panels) {
    if (!panel) continue;
    int w = 0, h = 0;
    vdialogItemGetMinSize(vcontainerItem(panel), &w, &h);
    *width = std::max(*width, w);
    *height = std::max(*height, h);
  }
}

void containerSetRect(vdialogItem *item, const vrect *rect) {
  vclassGetSlot(vcontainerGetClass(), vdialogItemSLOT_SET_RECT)(item, rect);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  // Until the chooser is in the item's data only the container itself is placed. Afterwards each
  // panel gets the rectangle, shown or not, so vcolorchsrShowPanel has nothing to place.
  if (!chooser) return;
  for (vcontainer *panel : chooser->panels)
    if (panel) vdialogItemSetRect(vcontainerItem(panel), rect);
}

// The item of the list (or of a container in it) tagged so; null when none.
vdialogItem *findTagged(vdialogItemList *list, const vname *name) {
  // The list's own items are all tried before a nested container is entered, so a tag on this
  // level wins over the same tag deeper down.
  const int count = vdialogItemListCount(list);
  for (int i = 0; i < count; ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (vobjectGetTag(&item->object) == name) return item;
  }
  for (int i = 0; i < count; ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (vcontainerIsContainer(&item->object)) {
      vdialogItem *found = findTagged(vcontainerGetContent(reinterpret_cast<vcontainer *>(item)), name);
      if (found) return found;
    }
  }
  return nullptr;
}

// A missing item raises an exception, so callers use the result without a null test. The tag is
// passed as the procedure name, which makes the report tell which item is lacking.
vdialogItem *required(vcontainer *panel, const char *name) {
  vdialogItem *item = findTagged(vcontainerGetContent(panel), tag(name));
  if (!item)
    _vexGenerate(&vexArgClass, vexSetMessage, "the colour chooser's panel lacks an item", vexSetProcedureName,
                 name, vexEND);
  return item;
}

// ---- tolerance arithmetic on the current colour ---------------------------------------------------

const vcolorModel *modelOf(const vcolor *c) { return c->spec && c->spec->model ? c->spec->model : &vcolorModelRGB; }

bool hasDistance(const vcolor *c) { return c->spec && (c->spec->deltaType & vcolorDELTA_SINGLE); }

// The setter must suit the colour's own model, recognised by the address of its model record. A
// model other than HLS and CMY, or a colour without a spec, goes the RGB way; setDistance follows
// the same rule.
void setDeltas(vcolor *c, uint16_t d1, uint16_t d2, uint16_t d3) {
  const vcolorModel *m = modelOf(c);
  if (m == &vcolorModelHLS)
    vcolorSetHLSDeltas(c, d1, d2, d3);
  else if (m == &vcolorModelCMY)
    vcolorSetCMYDeltas(c, d1, d2, d3);
  else
    vcolorSetRGBDeltas(c, d1, d2, d3);
}

void setDistance(vcolor *c, uint16_t d) {
  const vcolorModel *m = modelOf(c);
  if (m == &vcolorModelHLS)
    vcolorSetHLSDelta(c, d);
  else if (m == &vcolorModelCMY)
    vcolorSetCMYDelta(c, d);
  else
    vcolorSetRGBDelta(c, d);
}

double percentOf(uint16_t v) { return v * 100.0 / 65535.0; }
// Scales 0-65535 to the slider's 0-10000 and drops the fraction: 65535 gives 10000, 32768 gives
// 5000 and 6 gives 0.
int32_t sliderOf(uint16_t v) { return static_cast<int32_t>(v * 10000LL / 65535); }

// The cast is not checked. It holds for items made from sliderClass and for the option menu, whose
// kind setUpTolerance has tested; setToggle asks vcontrolIsControl first.
vcontrol *asControl(vdialogItem *item) { return reinterpret_cast<vcontrol *>(item); }

void setEnabled(vdialogItem *item, bool on) {
  if (!item) return;
  if (on)
    vdialogItemEnable(item);
  else
    vdialogItemDisable(item);
}

void setTitle(vdialogItem *item, const char *text) {
  if (item && (!item->title || std::strcmp(item->title, text) != 0)) vdialogItemSetTitle(item, vscribeLiteral(text));
}

void setToggle(vdialogItem *item, int on) {
  if (item && vcontrolIsControl(&item->object) && asControl(item)->value != on) vcontrolSetValue(asControl(item), on);
}

// ---- tolerance input -------------------------------------------------------------------------------

void deltaChanged(vcolorchsr *chooser, int i, uint16_t value) {
  vcolor *c = &chooser->current;
  uint16_t d[3] = {c->spec->delta[0], c->spec->delta[1], c->spec->delta[2]};
  // A single distance is held in delta[0], so it is spread over all three before one is replaced:
  // distance 6000 with the second slider at 9000 becomes 6000, 9000, 6000. The colour must have a
  // spec here.
  if (hasDistance(c)) d[1] = d[2] = d[0];
  d[i] = value;
  setDeltas(c, d[0], d[1], d[2]);
  _vcolorchsrRedrawSwatch(chooser);
}

void distanceChanged(vcolorchsr *chooser, uint16_t value) {
  setDistance(&chooser->current, value);
  _vcolorchsrRedrawSwatch(chooser);
}

void toleranceSliderMoved(vdialogItem *item, vevent *) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return;
  vcolorchsrTolerance &t = chooser->tolerance;
  const int32_t value = asControl(item)->value;
  // The item is matched by address against the panel's sliders. Its edit shows the percentage of
  // the 16-bit component that was stored, not of the slider's position.
  const uint16_t component = _vcolorchsrComponentFromSlider(value);
  for (int i = 0; i < 3; ++i)
    if (item == vcontrolItem(t.slider[i])) {
      deltaChanged(chooser, i, component);
      if (t.edit[i]) _vcolorchsrWriteEdit(t.edit[i], percentOf(component));
      return;
    }
  if (t.distanceSlider && item == vcontrolItem(t.distanceSlider)) {
    distanceChanged(chooser, component);
    if (t.distanceEdit) _vcolorchsrWriteEdit(t.distanceEdit, percentOf(component));
  }
}

void commitToleranceEdit(vcolorchsr *chooser, vtextitem *edit) {
  vcolorchsrTolerance &t = chooser->tolerance;
  const double x = _vcolorchsrReadEdit(edit, 100.0);
  // _vcolorchsrReadEdit has clamped x to 0-100, so the result fits 16 bits. For 12.5 the component
  // is lround(8191.875) = 8192 and the slider 1250; 100 gives 65535 and 10000.
  const uint16_t component = static_cast<uint16_t>(std::lround(x * 655.35));
  const int32_t slider = static_cast<int32_t>(x * 100);
  for (int i = 0; i < 3; ++i)
    if (edit == t.edit[i]) {
      deltaChanged(chooser, i, component);
      if (t.slider[i]) _vcolorchsrSetSliderValue(t.slider[i], slider);
      // The edit is written back because the number used may differ from the text: "150" becomes
      // "100.00", and text that is no number becomes "0.00".
      _vcolorchsrWriteEdit(edit, x);
      return;
    }
  if (edit == t.distanceEdit) {
    distanceChanged(chooser, component);
    if (t.distanceSlider) _vcolorchsrSetSliderValue(t.distanceSlider, slider);
    _vcolorchsrWriteEdit(edit, x);
  }
}

void toleranceEditNotify(vtextview *view, vevent *, int code) {
  // Typing has no effect until the edit loses the focus, so a half-typed number is not applied on
  // the way. An edit that still has the focus is handled by _vcolorchsrCommitTolerance.
  if (code != vtextviewNOTIFY_UNFOCUS) return;
  vcolorchsr *chooser = _vcolorchsrOf(&view->item);
  if (chooser) commitToleranceEdit(chooser, reinterpret_cast<vtextitem *>(view));
}

void deltaPressed(vdialogItem *item, vevent *) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return;
  vcolor *c = &chooser->current;
  // Only a change of kind converts the value; pressing the active button again leaves the deltas
  // alone. The refresh runs either way, so that the toggles follow the colour rather than the
  // press.
  if (hasDistance(c)) {
    const uint16_t d = _vcolorchsrDeltaFromDistance(c->spec->delta[0]);
    setDeltas(c, d, d, d);
  }
  _vcolorchsrRefreshTolerance(chooser);
  _vcolorchsrRedrawSwatch(chooser);
}

void distancePressed(vdialogItem *item, vevent *) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return;
  vcolor *c = &chooser->current;
  if (!hasDistance(c)) setDistance(c, _vcolorchsrDistanceFromDeltas(c->spec->delta));
  _vcolorchsrRefreshTolerance(chooser);
  _vcolorchsrRedrawSwatch(chooser);
}

void ditherChosen(vdialogItem *item, vevent *) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return;
  vcolorSetMaxDotDither(&chooser->current, _vcolorchsrDitherOfItem(asControl(item)->value));
  _vcolorchsrRedrawSwatch(chooser);
}

// ---- names ------------------------------------------------------------------------------------------

const vcolorchsrNamed *namedAtRow(vcolorchsr *chooser, int32_t row) {
  int count = 0;
  const int *order = _vcolorchsrNameOrder(chooser->sortOrder, &count);
  // A row outside the list, negative ones included, gives null. Otherwise the row goes through the
  // sort order to an index in the module's array, so the same row can mean another colour after a
  // change of order.
  if (row < 0 || row >= count) return nullptr;
  return &_vcolorchsrModule()->named[order[row]];
}

vcolorchsr *chooserOfList(vlistview *view) { return _vcolorchsrOf(&view->item); }

void drawNameCell(vlistview *view, int32_t row, int32_t, int, const vrect *rect) {
  vcolorchsr *chooser = chooserOfList(view);
  const vcolorchsrNamed *named = chooser ? namedAtRow(chooser, row) : nullptr;
  if (!named) return;
  vdrawSaveBracket saved;
  vcolorShared *text = vdrawCurrentState->foreground;
  // The swatch covers x + 5 to x + 20 and the name starts at x + 25, leaving 5 pixels between. In
  // a row 20 high the swatch is 16 high; in a row of less than 4 the height is held at 0.
  vrect swatch = {static_cast<int16_t>(rect->x + 5), static_cast<int16_t>(rect->y + 2), 15,
                  static_cast<int16_t>(std::max(0, rect->height - 4))};
  vcolorShared *shared = vcolorIntern(&named->colour);
  vdrawCurrentOps->setColor(shared);
  vdrawCurrentPathOps->rectFill(&swatch, 1);
  vcolorRelease(shared);
  if (text) vdrawCurrentOps->setColor(text);
  vdrawCurrentOps->setLineWidth(1);
  vdrawFrameRects(&swatch, 1);
  vrect label = {static_cast<int16_t>(rect->x + 25), rect->y, static_cast<int16_t>(std::max(0, rect->width - 25)),
                 rect->height};
  const char *name = named->name ? named->name : "";
  vdrawStringInRect(name, static_cast<int>(std::strlen(name)), &label, vdrawSTRING_CENTER_Y);
  saved.restore();
}

void namesNotify(vdialogItem *item, vevent *event) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  // A single click does not change the colour; it is taken from the second click on. Calls without
  // an event are ignored.
  if (!chooser || !event || event->u.pointer.clickCount <= 1) return;
  auto *list = reinterpret_cast<vlistitem *>(item);
  const vcolorchsrNamed *named = namedAtRow(chooser, vlistitemGetSelectedRow(list));
  if (!named) return;
  vcolorCopy(&named->colour, &chooser->current);
  vcolorchsrRefresh(chooser);
}

void setUpTolerance(vcolorchsr *chooser, vcontainer *panel) {
  vcolorchsrModule *module = _vcolorchsrModule();
  vcolorchsrTolerance &t = chooser->tolerance;
  t.deltaButton = required(panel, "DeltaBtn");
  t.distanceButton = required(panel, "DistanceBtn");
  vdialogItem *option = required(panel, "OptionMenu");
  if (!vcontrolOptionMenuIsOptionMenu(&option->object))
    _vexGenerate(&vexArgClass, vexSetMessage, "the tolerance panel's OptionMenu is not an option menu",
                 vexSetProcedureName, "_vcolorchsrMakePanel", vexEND);
  t.dither = reinterpret_cast<vcontrolOptionMenu *>(option);
  static const char *const kStat[] = {"Stat1", "Stat2", "Stat3"};
  static const char *const kSlider[] = {"Slider1", "Slider2", "Slider3"};
  static const char *const kEdit[] = {"Edit1", "Edit2", "Edit3"};
  for (int i = 0; i < 3; ++i) {
    t.stat[i] = required(panel, kStat[i]);
    // The replacement destroys the loaded item, so only the returned pointer is kept, and the
    // handlers are attached further down to the new items.
    t.slider[i] = asControl(_vcolorchsrReplaceItem(chooser, required(panel, kSlider[i]), module->sliderClass));
    t.edit[i] = reinterpret_cast<vtextitem *>(_vcolorchsrReplaceItem(chooser, required(panel, kEdit[i]), module->editClass));
  }
  t.distanceLabel = required(panel, "DistLabel");
  t.distanceSlider = asControl(_vcolorchsrReplaceItem(chooser, required(panel, "DistSlider"), module->sliderClass));
  t.distanceEdit = reinterpret_cast<vtextitem *>(_vcolorchsrReplaceItem(chooser, required(panel, "DistEdit"), module->editClass));
  // The replaced sliders and edits already have the chooser as their data; these three remain the
  // panel's own items and need it before their handlers can work.
  for (vdialogItem *item : {t.deltaButton, t.distanceButton, option}) vdialogItemSetData(item, chooser);
  vdialogItemSetNotify(t.deltaButton, deltaPressed);
  vdialogItemSetNotify(t.distanceButton, distancePressed);
  vdialogItemSetNotify(option, ditherChosen);
  for (int i = 0; i < 3; ++i) {
    vdialogItemSetNotify(vcontrolItem(t.slider[i]), toleranceSliderMoved);
    vtextviewSetNotify(vtextitemView(t.edit[i]), toleranceEditNotify);
  }
  vdialogItemSetNotify(vcontrolItem(t.distanceSlider), toleranceSliderMoved);
  vtextviewSetNotify(vtextitemView(t.distanceEdit), toleranceEditNotify);
}

void setUpNames(vcolorchsr *chooser, vcontainer *panel) {
  vdialogItem *item = required(panel, "ListItem");
  if (!vlistitemIsListItem(&item->object))
    _vexGenerate(&vexArgClass, vexSetMessage, "the name panel's ListItem is not a list item", vexSetProcedureName,
                 "_vcolorchsrMakePanel", vexEND);
  chooser->names = reinterpret_cast<vlistitem *>(item);
  vdialogItemSetData(item, chooser);
  vdialogItemSetNotify(item, namesNotify);
  vlistviewSetDrawCellFunction(vlistitemView(chooser->names), drawNameCell);
  _vcolorchsrFillNames(chooser);
}

}  // namespace

// ---- tolerance arithmetic ------------------------------------------------------------------------

uint16_t _vcolorchsrDeltaFromDistance(uint16_t distance) {
  // Spreads the distance so that three equal deltas, taken as a vector, have its length: each is
  // distance / sqrt(3), so 30000 gives 17320. The fraction is dropped.
  const double d = distance / 65535.0;
  return static_cast<uint16_t>(std::sqrt(d * d / 3.0) * 65535.0);
}

uint16_t _vcolorchsrDistanceFromDeltas(const uint16_t delta[3]) {
  // The plain mean, with the fraction dropped: 100, 200 and 301 give 200. The sum can reach
  // 196605, too much for 16 bits, and is made in 32.
  return static_cast<uint16_t>((static_cast<uint32_t>(delta[0]) + delta[1] + delta[2]) / 3);
}

int _vcolorchsrDitherItem(uint16_t maxDither, int unchanged) {
  // Each item takes the sizes up to its own limit, so 5 falls to item 2 and reads back as 16
  // through _vcolorchsrDitherOfItem. Sizes 0 and 1 share item 0.
  if (maxDither <= 1) return 0;
  if (maxDither <= 4) return 1;
  if (maxDither <= 16) return 2;
  if (maxDither <= 64) return 3;
  if (maxDither <= 256) return 4;
  return unchanged;
}

uint16_t _vcolorchsrDitherOfItem(int item) {
  static const uint16_t kSizes[] = {1, 4, 16, 64, 256};
  return kSizes[std::clamp(item, 0, 4)];
}

// ---- panels -------------------------------------------------------------------------------------------

void _vcolorchsrMakePanelClasses(vcolorchsrModule *module) {
  vcontainerStartup();
  vclassBuildOnce(&module->panelClass, vcontainerGetClass, vcontainerRECORD_SIZE, sizeof(vcontainer),
                  "vcolorchsrPanel", vclassSlot(vdialogItemSLOT_DRAW, panelDraw));
  vclassBuildOnce(&module->panelContainerClass, vcontainerGetClass, vcontainerRECORD_SIZE, sizeof(vcontainer),
                  "vcolorchsrPanelContainer", vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, containerMinSize),
                  vclassSlot(vdialogItemSLOT_SET_RECT, containerSetRect));
}

// Takes over the loaded container and destroys it once the copy is set up; from then on only the
// returned panel is valid. When a required item is missing, the exception leaves before that point
// and the loaded container has not been destroyed.
vcontainer *_vcolorchsrMakePanel(vcolorchsr *chooser, int which, vdialogItem *loaded) {
  if (which < 0 || which >= vcolorchsrPANEL_COUNT || !loaded || !vcontainerIsContainer(&loaded->object))
    _vexGenerate(&vexArgClass, vexSetMessage, "a colour chooser panel must be a container", vexSetProcedureName,
                 "_vcolorchsrMakePanel", vexEND);
  vcolorchsrModule *module = _vcolorchsrModule();
  vinstanceGuard made(reinterpret_cast<vinstance *>(vcontainerCreateOfClass(module->panelClass)));
  auto *panel = reinterpret_cast<vcontainer *>(made.get());
  vobjectCopy(&loaded->object, vcontainerObject(panel));
  vdialogItemSetData(vcontainerItem(panel), chooser);
  switch (which) {
    case vcolorchsrPANEL_WHEEL:
      chooser->wheel = _vcolorchsrReplaceItem(chooser, required(panel, "WheelUser"), module->wheelClass);
      break;
    case vcolorchsrPANEL_TOLERANCE:
      setUpTolerance(chooser, panel);
      break;
    default:
      setUpNames(chooser, panel);
      break;
  }
  chooser->panels[which] = panel;
  made.release();
  vdialogItemDestroy(loaded);
  // Every panel stands where the panel container is, whichever of the two
  // was made first.
  if (chooser->container) {
    const vrect place = vcontainerItem(chooser->container)->rect;
    vdialogItemSetRect(vcontainerItem(panel), &place);
  }
  return panel;
}

void vcolorchsrShowPanel(vcolorchsr *chooser, vcontainer *panel) {
  // Null is allowed and leaves no panel shown. Showing the present panel again returns here,
  // without redrawing or refreshing anything.
  if (chooser->currentPanel == panel) return;
  if (chooser->currentPanel) {
    vdialogItemInval(vcontainerItem(chooser->currentPanel), 0);  // its place is drawn afresh
    vdialogItemHide(vcontainerItem(chooser->currentPanel));
    vdialogItemDisable(vcontainerItem(chooser->currentPanel));
  }
  chooser->currentPanel = panel;
  if (panel) {
    vdialogItemEnable(vcontainerItem(panel));
    vdialogItemShow(vcontainerItem(panel));
    // The wheel image is drawn as its item is enabled or not, which
    // follows the panel's state.
    if (panel == chooser->panels[vcolorchsrPANEL_WHEEL]) _vcolorchsrDrawWheelImage(chooser);
  }
  vobject *window = &chooser->confirm.dialog.window.object;
  if (window->instance.isa) vobjectRefreshAttributes(window);
}

// ---- the tolerance panel --------------------------------------------------------------------------

void _vcolorchsrRefreshTolerance(vcolorchsr *chooser) {
  vcolorchsrTolerance &t = chooser->tolerance;
  // deltaButton is the first item setUpTolerance stores, so null means that the tolerance panel
  // has not been set up. From here on the colour is only read and the items are written, so this
  // can run after any change of the colour.
  if (!t.deltaButton) return;
  vcolor *c = &chooser->current;
  if (!c->spec) return;
  if (t.dither) {
    vcontrol *menu = vcontrolOptionMenuControl(t.dither);
    // A limit above 256 has no menu item and comes back as -1; the menu then keeps its setting.
    const int item = _vcolorchsrDitherItem(c->spec->maxDotDither, -1);
    if (item >= 0 && item != menu->value) vcontrolSetValue(menu, item);
  }
  const vcolorModel *m = modelOf(c);
  static const char *const kHLS[] = {"H:", "L:", "S:"}, *const kCMY[] = {"C:", "M:", "Y:"},
                           *const kRGB[] = {"R:", "G:", "B:"};
  const char *const *labels = m == &vcolorModelHLS ? kHLS : m == &vcolorModelCMY ? kCMY : kRGB;
  for (int i = 0; i < 3; ++i) setTitle(t.stat[i], labels[i]);
  // One group of items is enabled and the other disabled. Only the enabled group gets its numbers
  // below; the other keeps those it last showed.
  const bool distance = hasDistance(c);
  setToggle(t.distanceButton, distance ? 1 : 0);
  setToggle(t.deltaButton, distance ? 0 : 1);
  setEnabled(t.distanceLabel, distance);
  setEnabled(vcontrolItem(t.distanceSlider), distance);
  setEnabled(vtextitemItem(t.distanceEdit), distance);
  for (int i = 0; i < 3; ++i) {
    setEnabled(t.stat[i], !distance);
    setEnabled(vcontrolItem(t.slider[i]), !distance);
    setEnabled(vtextitemItem(t.edit[i]), !distance);
  }
  if (distance) {
    _vcolorchsrSetSliderValue(t.distanceSlider, sliderOf(c->spec->delta[0]));
    _vcolorchsrWriteEdit(t.distanceEdit, percentOf(c->spec->delta[0]));
  } else {
    for (int i = 0; i < 3; ++i) {
      _vcolorchsrSetSliderValue(t.slider[i], sliderOf(c->spec->delta[i]));
      _vcolorchsrWriteEdit(t.edit[i], percentOf(c->spec->delta[i]));
    }
  }
}

void _vcolorchsrCommitTolerance(vcolorchsr *chooser) {
  // An edit applies its text when it loses the focus, so a number just typed has to be fetched
  // from the edit that still has it. Edits of a panel not set up are null and passed over.
  vcolorchsrTolerance &t = chooser->tolerance;
  for (vtextitem *edit : {t.edit[0], t.edit[1], t.edit[2], t.distanceEdit})
    if (edit && vdialogItemIsFocused(vtextitemItem(edit))) commitToleranceEdit(chooser, edit);
}

void _vcolorchsrSetTolerancePreset(vcolorchsr *chooser, uint16_t dither, uint16_t delta) {
  vcolorSetMaxDotDither(&chooser->current, dither);
  // Sets three deltas even when the colour had a single distance, so a preset moves the panel to
  // its delta group.
  setDeltas(&chooser->current, delta, delta, delta);
  _vcolorchsrRefreshTolerance(chooser);
  _vcolorchsrRedrawSwatch(chooser);
}

// ---- the name panel --------------------------------------------------------------------------------

void _vcolorchsrFillNames(vcolorchsr *chooser) {
  vlistitem *item = chooser->names;
  if (!item) return;
  int count = 0;
  const int *order = _vcolorchsrNameOrder(chooser->sortOrder, &count);
  vcolorchsrModule *module = _vcolorchsrModule();
  // The row count is set before the strings, so that each cell exists when it is written. A null
  // name becomes an empty string.
  vlistitemSetRowCount(item, count);
  auto *strings = reinterpret_cast<vliststr *>(vlistitemGetList(item));
  for (int r = 0; r < count; ++r) {
    const char *name = module->named[order[r]].name;
    vliststrSetCellString(strings, r, 0, vscribeString(name ? name : ""));
  }
  vlistview *view = vlistitemView(item);
  if (view->list && view->selection) {
    vlistSetSelectMethod(view->list, view->selection, 2);
    // After a new sort the old selection would stand for other colours, so it is cleared and the
    // first row chosen. The max keeps the cleared range at one row when the list is empty.
    vlistUnselectRange(view->list, view->selection, 0, 0, std::max(count, 1), 1);
    if (count > 0) vlistSelectRange(view->list, view->selection, 0, 0, 1, 1);
  }
  vdialogItemInval(vlistitemItem(item), 0);
}

void vcolorchsrSetSortOrder(vcolorchsr *chooser, int order) {
  if (order != vcolorchsrSORT_NAME && order != vcolorchsrSORT_HUE)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "no such sort order", vexSetProcedureName,
                 "vcolorchsrSetSortOrder", vexEND);
  // An equal order returns early only when the list exists. Without a list the order is still
  // stored, and setUpNames fills the rows by it later.
  if (chooser->sortOrder == order && chooser->names) return;
  chooser->sortOrder = order;
  _vcolorchsrFillNames(chooser);
}
