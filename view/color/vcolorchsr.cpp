// The colour chooser dialog: the module record, the class (commands, key
// dictionary, shutdown), init and load from the "vcolorchsr" dictionary,
// store, destroy, the models and their refresh, the rows' input, the apply
// and revert hooks, opening, and the arithmetic the rows share.
#include "view/color/vcolorchsr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/control/vslider.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemdetach.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/menubar/vmenubar.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vnum.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr_int.h"
#include "window/app/vapp.h"
#include "window/look/vlaf.h"

namespace {

// State shared by the choosers: the class, the item classes, the dictionary, the arrows and the
// labels. It starts as zeros, so a null pointer or a 0 flag means "not made yet", which is what
// each lazy step below tests.
constinit vcolorchsrModule gModule = {};

// Interned names, kept so that a tag is looked for by comparing pointers, as findIn does, and not
// by comparing text.
struct Names {
  const vname *dialog, *tolerancePanel, *wheelPanel, *namePanel, *topArrow, *bottomArrow, *modelLabels,
      *planeLabels, *root;
  const vname *choice, *container, *optionMenu, *user[3], *text[3], *nameStat[3], *label[3], *savedColors;
  const vname *state, *toggle, *title, *enabled, *disabled, *on, *off;
};

// Fills the table on the first call and returns the same one afterwards; `dialog` doubles as the
// "already filled" mark.
const Names &names() {
  static Names n;
  if (!n.dialog) {
    n.tolerancePanel = vnameInternLiteral("TolerancePanel");
    n.wheelPanel = vnameInternLiteral("WheelPanel");
    n.namePanel = vnameInternLiteral("NamePanel");
    n.topArrow = vnameInternLiteral("TopArrow");
    n.bottomArrow = vnameInternLiteral("BottomArrow");
    n.modelLabels = vnameInternLiteral("ModelLabels");
    n.planeLabels = vnameInternLiteral("PlaneLabels");
    n.root = vnameInternLiteral("vcolorchsr");
    n.choice = vnameInternLiteral("vcolorchsrCHOICE");
    n.container = vnameInternLiteral("Container");
    n.optionMenu = vnameInternLiteral("OptionMenu");
    const char *const users[] = {"vcolorchsrUSER1", "vcolorchsrUSER2", "vcolorchsrUSER3"};
    const char *const texts[] = {"vcolorchsrTEXT1", "vcolorchsrTEXT2", "vcolorchsrTEXT3"};
    const char *const stats[] = {"vcolorchsrNAME1_STAT", "vcolorchsrNAME2_STAT", "vcolorchsrNAME3_STAT"};
    const char *const labels[] = {"vcolorchsrLABEL1", "vcolorchsrLABEL2", "vcolorchsrLABEL3"};
    for (int i = 0; i < 3; ++i) {
      n.user[i] = vnameInternLiteral(users[i]);
      n.text[i] = vnameInternLiteral(texts[i]);
      n.nameStat[i] = vnameInternLiteral(stats[i]);
      n.label[i] = vnameInternLiteral(labels[i]);
    }
    n.savedColors = vnameInternLiteral("SavedColors");
    n.state = vnameInternLiteral("State");
    n.toggle = vnameInternLiteral("Toggle");
    n.title = vnameInternLiteral("Title");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.on = vnameInternLiteral("On");
    n.off = vnameInternLiteral("Off");
    // Must stay the last name set, since its null is the test at the top: if an interning raises
    // halfway, the next call fills the whole table again.
    n.dialog = vnameInternLiteral("vcolorchsrDialog");
  }
  return n;
}

// Raises an exception of class `kind` and does not come back. The unreachable mark lets callers
// with a result end in a call to this without a return.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// The cast goes through void, so the address is not adjusted: it holds because the confirm, and
// the object within it, lie at the start of the chooser's record. A member put before `confirm`
// would break it.
vcolorchsr *asChooser(void *object) { return static_cast<vcolorchsr *>(object); }
vclass *confirmClass() { return vconfirmGetClass(); }
vdialog *dialogOf(vcolorchsr *c) { return &c->confirm.dialog; }
vobject *objectOf(vcolorchsr *c) { return &c->confirm.dialog.window.object; }

// The chooser an item of its dialog or panels names as its data.
vcolorchsr *chooserOf(vdialogItem *item) {
  // The data pointer is set by replace, findItems and addPanels. The notification functions get
  // only an item or a view, and come back to their chooser this way; they do nothing when this
  // gives null.
  return item ? static_cast<vcolorchsr *>(const_cast<void *>(vdialogItemGetData(item))) : nullptr;
}

// Which colour component each row edits, by model (HLS keeps hue,
// lightness, saturation; its rows are lightness, hue, saturation).
int componentOfRow(int model, int row) {
  // The result indexes the triple in the order the vcolorGet and vcolorSet functions use. In HLS
  // row 0 gives 1, the lightness in {hue, lightness, saturation}, and row 1 gives 0, the hue. The
  // other models use the row number as it is.
  if (model == vcolorchsrHLS) {
    static constexpr int kHLS[3] = {1, 0, 2};
    return kHLS[row];
  }
  return row;
}

// The kind decides the range and the rounding of a row's text: hue runs to 360, the others to 100.
// HLS percentages have a kind of their own because _vcolorchsrComponentFromEdit cuts them off
// where it rounds the RGB and CMY ones.
int rowKind(int model, int row) {
  if (model != vcolorchsrHLS) return _vcolorchsrROW_PERCENT;
  return row == 1 ? _vcolorchsrROW_HUE : _vcolorchsrROW_HLS_PERCENT;
}

// Gray falls to the default: it has no record of its own and is kept as RGB with three equal
// components.
const vcolorModel *modelRecord(int model) {
  switch (model) {
    case vcolorchsrHLS: return &vcolorModelHLS;
    case vcolorchsrCMY: return &vcolorModelCMY;
    default: return &vcolorModelRGB;
  }
}

// ---- labels ---------------------------------------------------------------------------------------

char *copyScribe(vscribe *text) {
  // The guard holds the text while the allocation, which may raise, is made; only then is the text
  // handed on to vscribeCopyOut.
  vscribeGuard held(text);
  size_t length = vscribeLength(text);
  char *copy = static_cast<char *>(vmemAlloc(length + 1));
  // The copy returns the position just after the last character, which is where the terminator
  // goes; the extra byte allocated above is for it.
  char *end = static_cast<char *>(vscribeCopyOut(held.release(), copy));
  *end = '\0';
  return copy;
}

// Reads `count` strings of the array `tag` of the dictionary into `out`;
// elements the array lacks read as empty texts. All or nothing.
void readLabelArray(vresource dict, const vname *tag, const char **out, int count) {
  // The copies are gathered in `read` first and `out` is written only once the last has succeeded,
  // so a raise leaves `out` as it was. With 12 asked for and 9 present, elements 9 to 11 become
  // allocated empty strings, so the caller frees every element alike with vmemFree.
  vresource array = vresourceGet(dict, tag);
  uint32_t present = vresourceCount(array);
  std::vector<char *> read;
  try {
    for (int i = 0; i < count; ++i) {
      vscribe *text = static_cast<uint32_t>(i) < present ? vresourceGetElementScribe(array, static_cast<uint32_t>(i))
                                                         : vscribeLiteral("");
      read.push_back(copyScribe(text));
    }
  } catch (...) {
    for (char *text : read) vmemFree(text);
    throw;
  }
  for (int i = 0; i < count; ++i) out[i] = read[static_cast<size_t>(i)];
}

// Each pointer is cleared before its text is freed, and the flag goes back to 0 so that the next
// _vcolorchsrReadLabels reads the arrays again.
void freeLabels() {
  for (const char *&text : gModule.modelLabels) vmemFree(const_cast<char *>(std::exchange(text, nullptr)));
  for (const char *&text : gModule.planeLabels) vmemFree(const_cast<char *>(std::exchange(text, nullptr)));
  gModule.labelsRead = 0;
}

// The twelve labels are three rows for each of four models. An index out of range, or a label not
// read yet, gives an empty string, so callers need no null test.
const char *modelLabel(int index) {
  const char *text = index >= 0 && index < 12 ? gModule.modelLabels[index] : nullptr;
  return text ? text : "";
}

// Indexes 0 to 2 are the RGB names of the planes and 3 to 5 the CMY names; querySelector works out
// the index.
const char *planeLabel(int index) {
  const char *text = index >= 0 && index < 6 ? gModule.planeLabels[index] : nullptr;
  return text ? text : "";
}

// ---- the module's life -----------------------------------------------------------------------------

void destroyImage(vimage *&image) {
  // The pointer is cleared before the image is destroyed, so the owner never holds a dead image
  // and a second call does nothing.
  if (vimage *old = std::exchange(image, nullptr)) vinstanceDestroy(&old->pixmap.object.instance);
}

// Whether this module run has the shutdown registered: what the module
// loads (arrows, labels, colours) goes at its shutdown, and a module that
// starts again registers it again.
constinit bool gShutdownRegistered = false;

// Whatever is dropped here goes back to its "not made" state, so chooserInit,
// _vcolorchsrReadLabels and chooserDictionary make or look it up again if the module is used once
// more.
void shutdown() {
  gShutdownRegistered = false;
  destroyImage(gModule.topArrow);
  destroyImage(gModule.bottomArrow);
  freeLabels();
  _vcolorchsrReleaseModuleColors(&gModule);
  gModule.dict = 0;
}

// The flag is set after the registration: if that raises, the flag stays false and the next call
// tries again.
void ensureShutdown() {
  if (gShutdownRegistered) return;
  vmoduleAddShutdown(shutdown);
  gShutdownRegistered = true;
}

// Looked up once in the current application's toolkit resources and then kept in gModule until
// shutdown sets it back to 0.
vresource chooserDictionary() {
  if (!gModule.dict) gModule.dict = vapplicationGetToolkitResource(vapplicationGetCurrent(), names().root);
  return gModule.dict;
}

// ---- finding the dialog's items ---------------------------------------------------------------------

vdialogItem *findIn(vdialogItemList *list, const vname *tag, int depth) {
  // Looks through a whole level before it enters that level's containers, so an item lying
  // directly in the dialog wins over one with the same tag deeper down. The depth limit bounds the
  // recursion: levels 0 to 16 are searched, and anything below counts as not found.
  if (!list || depth > 16) return nullptr;
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (item && vobjectGetTag(vdialogItemObject(item)) == tag) return item;
  }
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (item && vcontainerIsContainer(vdialogItemObject(item)))
      if (vdialogItem *found = findIn(vcontainerGetContent(reinterpret_cast<vcontainer *>(item)), tag, depth + 1))
        return found;
  }
  return nullptr;
}

// Puts the tag into the exception, so whoever handles it can tell which item the resources lack.
[[noreturn]] void missing(const vname *tag) {
  _vexGenerate(&vexArgArgTagClass, vexSetMessage, "the colour chooser's resources lack a tagged item",
               vexSetProcedureName, "vcolorchsrLoad", vexSetTagArg, tag, vexEND);
  __builtin_unreachable();
}

vdialogItem *requireIn(vdialogItemList *list, const vname *tag) {
  vdialogItem *item = findIn(list, tag, 0);
  if (!item) missing(tag);
  return item;
}

vdialogItem *requireItem(vcolorchsr *c, const vname *tag) { return requireIn(&dialogOf(c)->items, tag); }

// Every item the chooser finds in its dialog, checked on a dialog loaded
// for the purpose: a resource that lacks one fails before the chooser's
// own dialog is loaded, so nothing is left half made.
void checkDialog(vresource stored) {
  const Names &n = names();
  // Loaded as a confirm whatever class the entry names, as the chooser's
  // own load reads it.
  vclass *cls = confirmClass();
  // Raw memory from the class's allocator: until vobjectLoadInit has succeeded there is no
  // finished instance to destroy, so the handler below gives the memory back directly.
  auto *memory = static_cast<vobject *>(vclassAllocInstanceMemory(cls));
  try {
    memory->instance.isa = cls;
    vobjectLoadInit(memory, stored);
  } catch (...) {
    vclassFreeInstanceMemory(cls, memory);
    throw;
  }
  // From here on the probe is a whole instance, and the guard destroys it on the way out, whether
  // the checks pass or one of them raises.
  vinstanceGuard probe(&memory->instance);
  vdialogItemList *list = &reinterpret_cast<vconfirm *>(memory)->dialog.items;
  for (const vname *tag : {n.choice, n.container, n.savedColors}) requireIn(list, tag);
  for (int i = 0; i < 3; ++i)
    for (const vname *tag : {n.user[i], n.text[i], n.nameStat[i], n.label[i]}) requireIn(list, tag);
  // Being present is not enough for these two: findItems casts them to an option menu and a
  // container without looking again, so their kind is checked here.
  if (!vcontrolOptionMenuIsOptionMenu(vdialogItemObject(requireIn(list, n.optionMenu))))
    fail(&vexArgClass, "the colour chooser's \"OptionMenu\" is not an option menu", "vcolorchsrLoad");
  if (!vcontainerIsContainer(vdialogItemObject(requireIn(list, n.container))))
    fail(&vexArgClass, "the colour chooser's \"Container\" is not a container", "vcolorchsrLoad");
}

// The tags each panel must hold.
void checkPanel(vdialogItem *panel, int which) {
  // Comes before the cast below, which is valid only for a container. The search then runs over
  // the panel's own content, so an item elsewhere with the same tag cannot satisfy it.
  if (!vcontainerIsContainer(vdialogItemObject(panel)))
    fail(&vexArgClass, "a colour chooser panel is not a container", "vcolorchsrLoad");
  vdialogItemList *list = vcontainerGetContent(reinterpret_cast<vcontainer *>(panel));
  static const char *const kTolerance[] = {"DeltaBtn", "DistanceBtn", "OptionMenu", "Stat1",     "Stat2",
                                           "Stat3",    "Slider1",     "Slider2",    "Slider3",   "Edit1",
                                           "Edit2",    "Edit3",       "DistLabel",  "DistSlider", "DistEdit"};
  switch (which) {
    case vcolorchsrPANEL_WHEEL: requireIn(list, vnameInternLiteral("WheelUser")); break;
    case vcolorchsrPANEL_NAME: requireIn(list, vnameInternLiteral("ListItem")); break;
    default:
      for (const char *tag : kTolerance) requireIn(list, vnameInternLiteral(tag));
      break;
  }
}

// With a null class the loaded item stays in use; otherwise _vcolorchsrReplaceItem makes another
// in its place. Callers must keep the returned pointer and not the one they passed, since the
// chooser is set as data on the returned item.
vdialogItem *replace(vcolorchsr *c, vdialogItem *item, vclass *cls) {
  vdialogItem *made = cls ? _vcolorchsrReplaceItem(c, item, cls) : item;
  vdialogItemSetData(made, c);
  return made;
}

// ---- row input through the items' notifications ----------------------------------------------------

int rowOfSlider(vcolorchsr *c, vdialogItem *item) {
  // A row is known by the identity of its item. An item that is none of the three sliders gives
  // -1, which the caller ignores; rowOfEdit does the same for the edits' views.
  for (int i = 0; i < 3; ++i)
    if (c->slider[i] && &c->slider[i]->item == item) return i;
  return -1;
}

int rowOfEdit(vcolorchsr *c, vtextview *view) {
  for (int i = 0; i < 3; ++i)
    if (c->edit[i] && vtextitemView(c->edit[i]) == view) return i;
  return -1;
}

void sliderNotify(vdialogItem *item, vevent *) {
  vcolorchsr *c = chooserOf(item);
  if (!c) return;
  int row = rowOfSlider(c, item);
  if (row >= 0) _vcolorchsrSliderMoved(c, row, vcontrolGetValue(c->slider[row]));
}

// An edit commits on code 3: Return, or the focus leaving it.
void editNotify(vtextview *view, vevent *, int code) {
  if (code != vtextviewNOTIFY_UNFOCUS) return;
  vcolorchsr *c = chooserOf(&view->item);
  if (!c) return;
  int row = rowOfEdit(c, view);
  if (row >= 0) _vcolorchsrEditCommitted(c, row);
}

void optionNotify(vdialogItem *item, vevent *) {
  vcolorchsr *c = chooserOf(item);
  if (!c || !c->modelMenu) return;
  // The menu counts its entries from 0 and the models count from 1, so value 0 selects model 1. A
  // value that fits no model is dropped on the next line, since vcolorchsrSetModel would raise for
  // it.
  int model = static_cast<int>(vcontrolGetValue(vcontrolOptionMenuControl(c->modelMenu))) + 1;
  if (model < vcolorchsrHLS || model > vcolorchsrGRAY) return;
  vcolorchsrSetModel(c, model);
}

// The row's component of the current colour as the chooser's model sees
// it, whatever model the colour is kept in.
uint16_t rowComponent(vcolorchsr *c, int row) {
  // Reads through the model's own getter and leaves c->current unconverted, so merely showing a
  // colour cannot change it. In HLS, row 0 takes v[1]; Gray reads RGB, where the three components
  // are equal.
  uint16_t v[3];
  switch (c->model) {
    case vcolorchsrHLS: vcolorGetHLS(&c->current, &v[0], &v[1], &v[2]); break;
    case vcolorchsrCMY: vcolorGetCMY(&c->current, &v[0], &v[1], &v[2]); break;
    default: vcolorGetRGB(&c->current, &v[0], &v[1], &v[2]); break;
  }
  return v[componentOfRow(c->model, row)];
}

// Writes the component the colour now holds, not what was typed, so the field shows the value
// after clamping.
void writeEdit(vcolorchsr *c, int row) {
  if (!c->edit[row]) return;
  char text[32];
  _vcolorchsrFormatComponent(rowKind(c->model, row), rowComponent(c, row), text, sizeof text);
  vtextitemSetString(c->edit[row], text);
}

void setSliderFromComponent(vcolorchsr *c, int row) {
  if (!c->slider[row]) return;
  // Held in 32 bits because the product passes 16: the largest, 65535 * 10000 = 655350000, still
  // fits. The division cuts off: component 32768 gives 5000, the middle of the slider's 0 to
  // 10000.
  uint32_t component = rowComponent(c, row);
  vcontrolSetValue(c->slider[row], static_cast<int32_t>(component * 10000u / 65535u));
}

// Sets the row's component of the current colour in the chooser's model,
// into which the colour is converted first, so that the other two keep
// their values.
void setComponent(vcolorchsr *c, int row, uint16_t value) {
  vcolor &colour = c->current;
  vcolorSetModel(&colour, modelRecord(c->model));
  switch (c->model) {
    case vcolorchsrHLS: {
      uint16_t hls[3];
      vcolorGetHLS(&colour, &hls[0], &hls[1], &hls[2]);
      hls[componentOfRow(c->model, row)] = value;
      vcolorSetHLS(&colour, hls[0], hls[1], hls[2]);
      break;
    }
    case vcolorchsrRGB: {
      uint16_t rgb[3];
      vcolorGetRGB(&colour, &rgb[0], &rgb[1], &rgb[2]);
      rgb[row] = value;
      vcolorSetRGB(&colour, rgb[0], rgb[1], rgb[2]);
      break;
    }
    case vcolorchsrCMY: {
      uint16_t cmy[3];
      vcolorGetCMY(&colour, &cmy[0], &cmy[1], &cmy[2]);
      cmy[row] = value;
      vcolorSetCMY(&colour, cmy[0], cmy[1], cmy[2]);
      break;
    }
    default:
      // Gray has a single level, so all three components take it. The callers refuse rows 1 and 2
      // in this model, so the value comes from row 0.
      vcolorSetRGB(&colour, value, value, value);
      break;
  }
}

// What follows a new row value: gradients, wheel or plane, swatch, edit.
void rowChanged(vcolorchsr *c, int row, uint16_t value) {
  // Comes first because everything after it draws from c->current.
  setComponent(c, row, value);
  // The other rows' gradients depend on the component that changed, so they are made again, unless
  // image reforming is switched off. The changed row's own gradient is left as it is.
  if (c->reformImages)
    for (int other = 0; other < 3; ++other)
      if (other != row) _vcolorchsrBuildGradients(c, other);
  if (c->model == vcolorchsrHLS) {
    _vcolorchsrBuildWheelColors(c);
    _vcolorchsrDrawWheelImage(c);
  } else if (c->model == vcolorchsrRGB || c->model == vcolorchsrCMY) {
    // The plane holds one component fixed: the first for BG, the second
    // for RB, the third for RG.
    int fixed = c->plane == vcolorchsrPLANE_BG ? 0 : c->plane == vcolorchsrPLANE_RB ? 1 : 2;
    // Only a change of the fixed component alters the plane's picture. In RGB with the BG plane
    // that is row 0, red; a change of green or blue only moves the position within the same
    // picture, so the fill is skipped.
    if (row == fixed) _vcolorchsrFillPlane(c);
  }
  _vcolorchsrRedrawSwatch(c);
  _vcolorchsrRedrawWheel(c);
  writeEdit(c, row);
}

// Reads an edit's number; text that is not one reads as 0.
double readEdit(vtextitem *edit) {
  // Only the number syntax and range errors are turned into 0; any other exception is raised again
  // for the caller. In _vcolorchsrEditCommitted that 0 then counts as a typed 0, so the field is
  // rewritten as "0.00".
  double value = 0;
  vexWITH_HANDLING {
    value = vtextitemGetReal(edit);
  } vexON_EXCEPTION {
    if (!vexFindException(&vnumSyntaxClass) && !vexFindException(&vnumRangeClass)) vexRERAISE();
    value = 0;
    vexDISCARD();
  } vexEND_HANDLING;
  return value;
}

// Starts at row 1: row 0 is in use in every model, and in Gray it is the only one that edits
// anything. The same call enables the two rows again when the model changes back.
void setRowsEnabled(vcolorchsr *c) {
  bool enable = c->model != vcolorchsrGRAY;
  for (int row = 1; row < 3; ++row) {
    vdialogItem *items[2] = {c->slider[row] ? &c->slider[row]->item : nullptr,
                             c->edit[row] ? vtextitemItem(c->edit[row]) : nullptr};
    for (vdialogItem *item : items) {
      if (!item) continue;
      if (enable)
        vdialogItemEnable(item);
      else
        vdialogItemDisable(item);
    }
  }
}

// ---- the class's operations -----------------------------------------------------------------------------

void chooserInit(vinstance *instance) {
  vresource dict = chooserDictionary();
  const Names &n = names();
  // Registered before the arrows are loaded, so there is a shutdown to release them.
  ensureShutdown();
  // Only the top arrow is tested, so the two must be set together. The bottom one is loaded while
  // a guard holds the top one, and gModule.topArrow is set only when both are there: if the second
  // load raises, the top image is destroyed and the next chooser tries again.
  if (!gModule.topArrow) {
    vimage *top = vimageLoad(vresourceGet(dict, n.topArrow));
    vinstanceGuard held(&top->pixmap.object.instance);
    gModule.bottomArrow = vimageLoad(vresourceGet(dict, n.bottomArrow));
    gModule.topArrow = top;
    (void)held.release();
  }
  // Passes the whole chooser dictionary, not the dialog's entry: chooserLoadInit needs the panels
  // and takes the dialog out of it by its tag.
  vobjectLoadInit(reinterpret_cast<vobject *>(instance), dict);
}

// Has to run right after the confirm's own load and before findItems. The later steps, the refresh
// and chooserDestroy test these pointers for null, so they need a defined value even if a step in
// between raises.
void setFields(vcolorchsr *c) {
  c->chooserFlags = vcolorchsrTOLERANCE_ALLOWED;
  c->swatch = nullptr;
  c->container = nullptr;
  c->modelMenu = nullptr;
  for (int i = 0; i < 3; ++i) {
    c->slider[i] = nullptr;
    c->edit[i] = nullptr;
    c->nameLabel[i] = nullptr;
    c->label[i] = nullptr;
    c->gradient[i] = nullptr;
  }
  c->strip = nullptr;
  c->model = vcolorchsrHLS;
  c->wheelImage = nullptr;
  c->planeImage = nullptr;
  c->reformImages = 1;
  c->apply = nullptr;
  for (vcontainer *&panel : c->panels) panel = nullptr;
  c->currentPanel = nullptr;
  c->plane = vcolorchsrPLANE_BG;
  c->sortOrder = vcolorchsrSORT_NAME;
  c->wheel = nullptr;
  c->names = nullptr;
  std::memset(&c->tolerance, 0, sizeof c->tolerance);
  c->nativeAllowed = 0;
  c->native = nullptr;
  std::memset(&c->wheelDrawn, 0, sizeof c->wheelDrawn);
}

// All three colours start as the same black, so Revert has something to go back to before
// vcolorchsrSetColor is ever called. A colour's model is initialised before its components are
// set, and vcolorInitCopy takes the source first.
void initialColours(vcolorchsr *c) {
  vcolorInitModel(&c->initial, &vcolorModelRGB);
  vcolorSetRGB(&c->initial, 0, 0, 0);
  vcolorSetRGBDeltas(&c->initial, 511, 511, 511);
  vcolorSetMaxDotDither(&c->initial, 64);
  vcolorInitCopy(&c->initial, &c->applied);
  vcolorInitCopy(&c->initial, &c->current);
  for (vcolor &wheel : c->wheelColors) {
    vcolorInitModel(&wheel, &vcolorModelHLS);
    vcolorSetHLS(&wheel, 0, 0, 0);
    vcolorSetHLSDeltas(&wheel, 511, 511, 511);
    vcolorSetMaxDotDither(&wheel, 64);
  }
}

// The three panels as loaded, before the dialog: a panel entry that does
// not load stops the load before anything else is made.
struct LoadedPanels {
  // Indexed by the panel constants. Panels not yet taken out by addPanels are destroyed with this
  // structure, so a raise anywhere in the load leaves none behind.
  vinstanceGuard held[vcolorchsrPANEL_COUNT];
};

void loadPanels(vresource dict, LoadedPanels &out) {
  const Names &n = names();
  struct Panel {
    const vname *tag;
    int which;
  } const kPanels[] = {{n.tolerancePanel, vcolorchsrPANEL_TOLERANCE},
                       {n.wheelPanel, vcolorchsrPANEL_WHEEL},
                       {n.namePanel, vcolorchsrPANEL_NAME}};
  for (const Panel &p : kPanels) {
    // The panel is held by its own guard while it is checked, and moves into `out` only if it
    // passes; otherwise it is destroyed here and the panels loaded earlier go with `out`.
    vinstanceGuard loaded(&vobjectLoadNew(vresourceGet(dict, p.tag))->instance);
    checkPanel(reinterpret_cast<vdialogItem *>(loaded.get()), p.which);
    out.held[p.which] = std::move(loaded);
  }
}

// Each panel re-made as a panel of the chooser, added to the dialog, given
// the chooser as data, hidden and disabled.
void addPanels(vcolorchsr *c, LoadedPanels &loaded) {
  for (int which : {vcolorchsrPANEL_TOLERANCE, vcolorchsrPANEL_WHEEL, vcolorchsrPANEL_NAME}) {
    // Ownership leaves the guard here. From the next line on only the panel returned by
    // _vcolorchsrMakePanel is used, so it is the one recorded, added and hidden.
    vdialogItem *item = reinterpret_cast<vdialogItem *>(loaded.held[which].release());
    vcontainer *panel = _vcolorchsrMakePanel(c, which, item);
    c->panels[which] = panel;
    vdialogAddItem(dialogOf(c), vcontainerItem(panel));
    vdialogItemSetData(vcontainerItem(panel), c);
    vdialogItemHide(vcontainerItem(panel));
    vdialogItemDisable(vcontainerItem(panel));
  }
}

// Connects the fields to the loaded items, swapping those the chooser draws or handles itself for
// items of the module's classes. The casts rely on checkDialog having accepted the same stored
// dialog beforehand.
void findItems(vcolorchsr *c) {
  const Names &n = names();
  vcolorchsrModule *m = &gModule;
  c->swatch = replace(c, requireItem(c, n.choice), m->swatchClass);
  c->container = reinterpret_cast<vcontainer *>(replace(c, requireItem(c, n.container), m->panelContainerClass));
  vdialogItemHide(vcontainerItem(c->container));
  for (int i = 0; i < 3; ++i)
    c->slider[i] = reinterpret_cast<vcontrol *>(replace(c, requireItem(c, n.user[i]), m->sliderClass));
  c->strip = replace(c, requireItem(c, n.savedColors), m->stripClass);
  for (int i = 0; i < 3; ++i)
    c->edit[i] = reinterpret_cast<vtextitem *>(replace(c, requireItem(c, n.text[i]), m->editClass));
  // Only the first name label gets a class of the chooser's own; the other two stay as loaded.
  // chooserStore therefore has this one label to turn back into a plain one.
  c->nameLabel[0] = replace(c, requireItem(c, n.nameStat[0]), m->labelClass);
  for (int i = 1; i < 3; ++i) c->nameLabel[i] = requireItem(c, n.nameStat[i]);
  for (int i = 0; i < 3; ++i) c->label[i] = requireItem(c, n.label[i]);
  vdialogItem *menu = requireItem(c, n.optionMenu);
  c->modelMenu = reinterpret_cast<vcontrolOptionMenu *>(menu);
  vdialogItemSetNotify(menu, optionNotify);
  vdialogItemSetData(menu, c);
  // Set after the replacements, so the notifications sit on the items really in use.
  for (int i = 0; i < 3; ++i) {
    vdialogItemSetNotify(&c->slider[i]->item, sliderNotify);
    vtextviewSetNotify(vtextitemView(c->edit[i]), editNotify);
  }
}

void chooserLoadInit(vobject *memory, vresource dict) {
  const Names &n = names();
  vresource stored = vresourceGet(dict, n.dialog);
  // Everything that can refuse the resources does so before the dialog
  // loads: the labels the refresh shows, the panels, the tagged items.
  _vcolorchsrReadLabels();
  LoadedPanels loaded;
  loadPanels(dict, loaded);
  checkDialog(stored);
  // Calls the confirm's slot directly, with the dialog's entry, to build the inherited part in the
  // same memory. Only after this may the chooser's own fields be set.
  vclassGetSlot(confirmClass(), vobjectSLOT_LOAD_INIT)(memory, stored);
  vcolorchsr *c = asChooser(memory);
  setFields(c);
  // Must follow setFields, which clears this field.
  c->nativeAllowed = vcolorchsrUseNative("nonativecolorchooser");
  initialColours(c);
  vconfirmShowApply(&c->confirm, 1);
  vconfirmSetOkHook(&c->confirm, _vcolorchsrApply);
  vconfirmSetResetHook(&c->confirm, _vcolorchsrRevert);
  findItems(c);
  // The panels join the dialog only after findItems has searched it, so that search cannot pick up
  // one of their items: the tolerance panel has an "OptionMenu" of its own.
  addPanels(c, loaded);
  if (c->panels[vcolorchsrPANEL_WHEEL]) vcolorchsrShowPanel(c, c->panels[vcolorchsrPANEL_WHEEL]);
  _vcolorchsrMakeImages(c);
  _vcolorchsrFillPlane(c);
  _vcolorchsrBuildWheelColors(c);
  _vcolorchsrBuildGradients(c, -1);
  // Comes last because it runs the full refresh, which uses the items, panels, colours and images
  // set up above.
  vcolorchsrSetModel(c, vcolorchsrHLS);
}

void chooserDestroy(vinstance *instance) {
  vcolorchsr *c = asChooser(instance);
  // Exceptions from closing the native chooser are dropped, so the images and the inherited part
  // are still released.
  vexDiscarding([&] { _vcolorchsrDestroyNative(c); });
  for (vimage *&image : c->gradient) destroyImage(image);
  destroyImage(c->wheelImage);
  destroyImage(c->planeImage);
  c->apply = nullptr;
  // The inherited destroy goes last, since the lines before it still use the chooser's fields.
  vclassGetSlot(confirmClass(), vinstanceSLOT_DESTROY)(instance);
}

// Swaps an element of an item list for another for as long as it lives,
// without telling anyone: the store walks the list, nothing else runs.
class ElementSwap {
 public:
  // With no list, or an item that is not in it, `slot_` stays null and the destructor has nothing
  // to undo. This is how chooserStore can make one even when there is no first label.
  ElementSwap(vdialogItemList *list, vdialogItem *from, vdialogItem *to) {
    int index = list ? vdialogItemListIndexOf(list, from) : -1;
    if (index < 0) return;
    // Points straight into the list's storage, so the list must not grow, shrink or be reordered
    // while the swap lives.
    slot_ = list->list.begin + index;
    saved_ = *slot_;
    *slot_ = vdialogItemObject(to);
  }
  ~ElementSwap() {
    if (slot_) *slot_ = saved_;
  }
  ElementSwap(const ElementSwap &) = delete;
  ElementSwap &operator=(const ElementSwap &) = delete;

 private:
  vobject **slot_ = nullptr;
  vobject *saved_ = nullptr;
};

// Takes the panels out of the dialog's item list for as long as it lives
// (they are not stored), and puts them back where they were.
class PanelsDetached : public vdialogItemListDetached {
 public:
  // A panel that was never made is passed as null, which keeps the three places fixed.
  explicit PanelsDetached(vcolorchsr *c)
      : vdialogItemListDetached(&dialogOf(c)->items,
                                {c->panels[0] ? vcontainerObject(c->panels[0]) : nullptr,
                                 c->panels[1] ? vcontainerObject(c->panels[1]) : nullptr,
                                 c->panels[2] ? vcontainerObject(c->panels[2]) : nullptr}) {}
};

// The dialog is written into the dictionary itself, the first name label
// as a plain label, without the panels; both are back afterwards whatever
// happens.
void chooserStore(vobject *object, vresource resource) {
  vcolorchsr *c = asChooser(object);
  vdialogItem *first = c->nameLabel[0];
  vinstanceGuard plain;
  if (first) {
    vclass *labelClass = vdialogLabelItemGetClass();
    plain.reset(vinstanceCreate(labelClass));
    // Copies through the plain label class's own slot, so only what a plain label has is taken
    // over. When the stored dialog is loaded again, findItems replaces that plain label as it does
    // the first time.
    vclassGetSlot(labelClass, vobjectSLOT_COPY)(vdialogItemObject(first), reinterpret_cast<vobject *>(plain.get()));
  }
  {
    PanelsDetached panels(c);
    // Made after the panels are taken out and so undone before they are put back. The order
    // matters: the swap holds a place in the list's storage, and that place is only good while the
    // list stays as it was when the swap was made.
    ElementSwap swap(first ? first->list : nullptr, first, reinterpret_cast<vdialogItem *>(plain.get()));
    vclassGetSlot(confirmClass(), vobjectSLOT_STORE)(object, resource);
  }
}

// A chooser's items, panels and images belong to it alone and the
// confirm's copy knows none of them: a copy would share or lose them, so
// choosers are not copied.
[[noreturn]] void refuseCopy() { fail(&vexArgClass, "a colour chooser cannot be copied", "vcolorchsrCopy"); }
void chooserCopy(vobject *, vobject *) { refuseCopy(); }
vobject *chooserCopyInit(vobject *, vobject *) { refuseCopy(); }

// If the native chooser takes over the opening, this dialog's window is not opened; otherwise it
// opens like any confirm.
void chooserOpen(vwindow *window) {
  vcolorchsr *c = asChooser(window);
  if (_vcolorchsrOpenNative(c)) return;
  vclassGetSlot(confirmClass(), vwindowSLOT_OPEN)(window);
}

// ---- commands -------------------------------------------------------------------------------------------

struct Preset {
  uint16_t dither, delta;
};
// Indexed by selector minus 13, in the order of the selectors in buildCommands: SmallDither is 14,
// so it takes entry 1, {4, 4095}. A preset put in elsewhere would shift the ones after it.
constexpr Preset kPresets[6] = {{64, 255}, {4, 4095}, {1, 16383}, {256, 127}, {16, 1023}, {1, 4095}};

// True for the models whose colours are picked from a plane; HLS and Gray show the wheel.
bool planeModel(const vcolorchsr *c) { return c->model == vcolorchsrRGB || c->model == vcolorchsrCMY; }

// The numbers are those buildCommands gives to the command names, and querySelector uses them too,
// so a change has to be made in all three. A selector of the chooser's own returns 1 even when its
// panel is missing; others go on to the confirm.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  vcolorchsr *c = asChooser(object);
  switch (selector) {
    case 9:
      if (c->panels[vcolorchsrPANEL_WHEEL]) vcolorchsrShowPanel(c, c->panels[vcolorchsrPANEL_WHEEL]);
      return 1;
    case 10:
      if ((c->chooserFlags & vcolorchsrTOLERANCE_ALLOWED) && c->panels[vcolorchsrPANEL_TOLERANCE])
        vcolorchsrShowPanel(c, c->panels[vcolorchsrPANEL_TOLERANCE]);
      return 1;
    case 11:
      if (c->panels[vcolorchsrPANEL_NAME]) vcolorchsrShowPanel(c, c->panels[vcolorchsrPANEL_NAME]);
      return 1;
    case 12:
      vcolorchsrSetReformImages(c, !c->reformImages);
      return 1;
    case 13: case 14: case 15: case 16: case 17: case 18: {
      const Preset &p = kPresets[selector - 13];
      // The preset goes into the colour first; the tolerance panel and the swatch are then brought
      // up to date from it.
      _vcolorchsrSetTolerancePreset(c, p.dither, p.delta);
      _vcolorchsrRefreshTolerance(c);
      _vcolorchsrRedrawSwatch(c);
      return 1;
    }
    case vcolorchsrPLANE_RG: case vcolorchsrPLANE_RB: case vcolorchsrPLANE_BG:
      vcolorchsrSetPlane(c, selector);
      return 1;
    case 22:
      vcolorchsrSetSortOrder(c, vcolorchsrSORT_NAME);
      return 1;
    case 23:
      vcolorchsrSetSortOrder(c, vcolorchsrSORT_HUE);
      return 1;
    case 24:
      vcolorchsrSetUserColor(c, _vcolorchsrSelectedUserColor(c), &c->current);
      return 1;
    default:
      return vclassGetSlot(confirmClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
  }
}

// Reports a command's state into `arguments`, which may be null: the helpers then write nothing
// and only the return value tells that the selector is known.
int querySelector(vobject *object, int selector, vdict *arguments) {
  vcolorchsr *c = asChooser(object);
  const Names &n = names();
  auto toggle = [&](bool on) {
    if (arguments) vdictSet(arguments, n.toggle, on ? n.on : n.off);
  };
  auto state = [&](bool enabled) {
    if (arguments) vdictSet(arguments, n.state, enabled ? n.enabled : n.disabled);
  };
  switch (selector) {
    case 9: case 10: case 11: {
      // Selectors 9, 10 and 11 stand for the wheel, tolerance and name panels, which is not the
      // order of the panel constants' use in loadPanels, hence the explicit choice.
      vcontainer *panel = c->panels[selector - 9 == 0 ? vcolorchsrPANEL_WHEEL
                                    : selector - 9 == 1 ? vcolorchsrPANEL_TOLERANCE
                                                        : vcolorchsrPANEL_NAME];
      toggle(panel && c->currentPanel == panel);
      return 1;
    }
    case 12:
      toggle(c->reformImages != 0);
      return 1;
    case 13: case 14: case 15: case 16: case 17: case 18: case 24:
      return 1;
    case vcolorchsrPLANE_RG: case vcolorchsrPLANE_RB: case vcolorchsrPLANE_BG: {
      bool planes = planeModel(c);
      state(planes);
      toggle(planes && c->plane == selector);
      // Without the labels planeLabel would give empty titles, so they are read here in case no
      // refresh has done it yet.
      _vcolorchsrReadLabels();
      if (arguments) {
        // The three RGB names come first and the CMY names after them: RBPlane is 20, so under CMY
        // the index is 20 - 19 + 3 = 4.
        int label = selector - vcolorchsrPLANE_RG + (c->model == vcolorchsrCMY ? 3 : 0);
        vdictSet(arguments, n.title, planeLabel(label));
      }
      return 1;
    }
    case 22: case 23: {
      bool shown = c->panels[vcolorchsrPANEL_NAME] && c->currentPanel == c->panels[vcolorchsrPANEL_NAME];
      state(shown);
      toggle(c->sortOrder == (selector == 22 ? vcolorchsrSORT_NAME : vcolorchsrSORT_HUE));
      return 1;
    }
    default:
      return vclassGetSlot(confirmClass(), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
  }
}

void buildCommands(vclass *cls) {
  vclass *superclass = confirmClass();
  // Works on a clone of the confirm's command space, so the commands added here do not show up in
  // the superclass. The guard destroys the clone if a later step raises.
  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  vcommandSpace *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  // The plane commands 19 to 21 are also the values of the plane constants, which lets
  // issueSelector pass the selector straight on as the plane.
  static const vcommandSelectorEntry kSelectors[] = {
      {"WheelPanel", 9},     {"TolerancePanel", 10}, {"NamePanel", 11},     {"ReformImages", 12},
      {"LargeDither", 13},   {"SmallDither", 14},    {"Solid", 15},         {"PreciseLarge", 16},
      {"PreciseSmall", 17},  {"PreciseSolid", 18},   {"RGPlane", 19},       {"RBPlane", 20},
      {"BGPlane", 21},       {"SortName", 22},       {"SortHue", 23},       {"AddColor", 24},
  };
  // The guard lets go only after vcommandSpaceAddDict has returned, so a raise in between still
  // frees the dictionary. The key dictionary below follows the same pattern.
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, static_cast<int>(std::size(kSelectors))));
  vcommandSpaceAddDict(spaceOf, vnameInternLiteral("Command"), commands.get());
  (void)commands.release();
  // None of the commands has a key binding: the "Key" entry is empty, and
  // the key dictionary is the superclass's with those bindings inverted
  // into it.
  vguard<vdict, vcommandDestroyKeyDict> keys(vdictCreate(vnameHash));
  vcommandSpaceAddDict(spaceOf, vnameInternLiteral("Key"), keys.get());
  (void)keys.release();
  // The superclass's key map is cloned and not extended in place; if it has none, an empty one is
  // made.
  vdict *superKeys = vobjectGetClassKeyMap(superclass);
  vdictGuard keyMap(superKeys ? vdictClone(superKeys) : vdictCreate(vdictHashPointer));
  vcommandSpaceCollectKeys(spaceOf, keyMap.get());
  // The two results are handed to the class at the very end, once the steps that build them are
  // done; up to here the guards own them.
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, reinterpret_cast<vcommandSpace *>(space.release()));
  vclassSetSlot(cls, vobjectSLOT_KEY_MAP, keyMap.release());
}

// Builds the class once; later calls return it from gModule at the first line.
vclass *buildClass() {
  if (gModule.cls) return gModule.cls;
  names();
  // The classes the dialog and its panels are loaded with.
  vdialogItemGetClass();
  vdialogItemListGetClass();
  vdialogLabelItemGetClass();
  vdialogLineItemGetClass();
  vcontainerGetClass();
  vbuttonGetClass();
  vcontrolGetClass();
  vcontrolToggleGetClass();
  vcontrolOptionMenuGetClass();
  vsliderGetClass();
  vsliderScrollBarGetClass();
  vlistitemGetClass();
  vtextitemGetClass();
  vmenuItemGetClass();
  vmenuItemListGetClass();
  vmenuGetClass();
  vmenubarGetClass();
  confirmClass();
  _vcolorchsrReadUserColors(&gModule);
  // The item classes must exist before a chooser is created, because findItems takes them from
  // gModule and keeps the plain loaded item where one is null.
  _vcolorchsrMakeItemClasses(&gModule);
  vclassBuildOnce(&gModule.cls, confirmClass, vconfirmRECORD_SIZE, sizeof(vcolorchsr), "vcolorchsr", buildCommands,
                  vclassSlot(vinstanceSLOT_INIT, chooserInit), vclassSlot(vinstanceSLOT_DESTROY, chooserDestroy),
                  vclassSlot(vobjectSLOT_LOAD_INIT, chooserLoadInit), vclassSlot(vobjectSLOT_STORE, chooserStore),
                  vclassSlot(vobjectSLOT_COPY, chooserCopy), vclassSlot(vobjectSLOT_COPY_INIT, chooserCopyInit),
                  vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector),
                  vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector), vclassSlot(vwindowSLOT_OPEN, chooserOpen));
  // The user colours read above belong to the module, so the shutdown that releases them must be
  // registered even if no chooser is ever created.
  ensureShutdown();
  return gModule.cls;
}

}  // namespace

// ---- the module ---------------------------------------------------------------------------------------

vcolorchsrModule *_vcolorchsrModule(void) { return &gModule; }

// Reads both label arrays once per module run. They go into local arrays first and reach gModule
// only when both are complete, so a failure leaves the module with no labels rather than half of
// them.
void _vcolorchsrReadLabels(void) {
  if (gModule.labelsRead) return;
  const Names &n = names();
  ensureShutdown();
  vresource dict = chooserDictionary();
  const char *models[12] = {};
  const char *planes[6] = {};
  readLabelArray(dict, n.modelLabels, models, 12);
  try {
    readLabelArray(dict, n.planeLabels, planes, 6);
  } catch (...) {
    // The model labels were already read in full and nobody else owns them yet, so they are freed
    // here before the exception goes on.
    for (const char *text : models) vmemFree(const_cast<char *>(text));
    throw;
  }
  std::copy(std::begin(models), std::end(models), gModule.modelLabels);
  std::copy(std::begin(planes), std::end(planes), gModule.planeLabels);
  gModule.labelsRead = 1;
}

// ---- arithmetic ------------------------------------------------------------------------------------------

uint16_t _vcolorchsrComponentFromSlider(int32_t value) {
  // Values outside 0 to 10000 are brought to the nearer end. The result is cut off, not rounded:
  // 5000 gives 32767.5 and so 32767, while 10000 gives the full 65535.
  value = std::clamp<int32_t>(value, 0, 10000);
  double component = value * 0.0001 * 65535;
  return static_cast<uint16_t>(std::clamp(component, 0.0, 65535.0));
}

// Turns a typed number into a component and, if `sliderValue` is not null, into the matching
// slider position. Hue 90 gives 90 * 65535 / 360 = 16383.75, cut off to 16383, and slider 2500.
uint16_t _vcolorchsrComponentFromEdit(int kind, double x, int32_t *sliderValue) {
  double top = kind == _vcolorchsrROW_HUE ? 360.0 : 100.0;
  // Has to come before the clamp, which would let a NaN through because every comparison with it
  // is false; converting a NaN to an integer is undefined.
  if (std::isnan(x)) x = 0;
  x = std::clamp(x, 0.0, top);
  double component;
  double slider;
  switch (kind) {
    case _vcolorchsrROW_HUE:
      component = x * 65535 / 360;
      slider = x * 10000 / 360;
      break;
    case _vcolorchsrROW_HLS_PERCENT:
      component = x / 100 * 65535;
      slider = x * 100;
      break;
    default:
      // RGB and CMY percentages are rounded, unlike the two HLS kinds: 25 gives 16383.75 and so
      // 16384 here, but 16383 as an HLS percentage.
      component = std::round(x * 655.35);
      slider = x * 100;
      break;
  }
  if (sliderValue) *sliderValue = static_cast<int32_t>(std::clamp(std::round(slider), 0.0, 10000.0));
  return static_cast<uint16_t>(std::clamp(component, 0.0, 65535.0));
}

uint16_t _vcolorchsrGray(const vcolor *rgb) {
  uint16_t r, g, b;
  vcolorGetRGB(rgb, &r, &g, &b);
  // The weights add up to 65535, so the quotient always fits in 16 bits. The 64-bit factors keep
  // the products out of int, which 38469 * 65535 would overflow.
  uint64_t sum = uint64_t{19595} * r + uint64_t{38469} * g + uint64_t{7471} * b;
  return static_cast<uint16_t>(sum / 65536);
}

// Hue is shown in degrees and the others in percent, with two decimals: 16384 reads "90.00" as a
// hue and "25.00" as a percentage. Text too long for `size` is cut but still terminated.
void _vcolorchsrFormatComponent(int kind, uint16_t component, char *out, int size) {
  if (!out || size <= 0) return;
  double shown = kind == _vcolorchsrROW_HUE ? component * 360.0 / 65535 : component * 100.0 / 65535;
  std::snprintf(out, static_cast<size_t>(size), "%.2f", shown);
}

// ---- rows --------------------------------------------------------------------------------------------------

void _vcolorchsrSliderMoved(vcolorchsr *chooser, int row, int32_t value) {
  // Rows outside 0 to 2, and the two unused rows in Gray, are ignored. The slider already stands
  // at the new value, so only the colour and what is drawn from it follow.
  if (row < 0 || row > 2) return;
  if (chooser->model == vcolorchsrGRAY && row > 0) return;
  rowChanged(chooser, row, _vcolorchsrComponentFromSlider(value));
}

void _vcolorchsrEditCommitted(vcolorchsr *chooser, int row) {
  if (row < 0 || row > 2 || !chooser->edit[row]) return;
  if (chooser->model == vcolorchsrGRAY && row > 0) return;
  double x = readEdit(chooser->edit[row]);
  int32_t slider = 0;
  uint16_t component = _vcolorchsrComponentFromEdit(rowKind(chooser->model, row), x, &slider);
  // The slider is set to the position computed from the typed number, and rowChanged then rewrites
  // the text from the stored component: typing 150 in an RGB row moves the slider to 10000 and
  // leaves "100.00" in the field.
  if (chooser->slider[row]) vcontrolSetValue(chooser->slider[row], slider);
  rowChanged(chooser, row, component);
}

// ---- hooks --------------------------------------------------------------------------------------------------

int _vcolorchsrApply(vconfirm *confirm, vevent *) {
  vcolorchsr *c = reinterpret_cast<vcolorchsr *>(confirm);
  // An edit normally commits when it loses the focus, which has not happened if it still has it
  // now. Committing it here makes the number just typed part of the colour that is applied.
  if (vdialogItem *focus = vdialogGetFocus(dialogOf(c)))
    for (int row = 0; row < 3; ++row)
      if (c->edit[row] && focus == vtextitemItem(c->edit[row])) _vcolorchsrEditCommitted(c, row);
  // Likewise for the tolerance panel, but only while it is the one shown.
  if (c->currentPanel && c->currentPanel == c->panels[vcolorchsrPANEL_TOLERANCE]) _vcolorchsrCommitTolerance(c);
  vcolorShared *shared = vcolorIntern(&c->current);
  // Gives the shared colour back on every way out, also when the callback raises. Exceptions from
  // the release are dropped because one leaving a destructor during unwinding would end the
  // program.
  struct Release {
    vcolorShared *shared;
    ~Release() { vexDiscarding([&] { vcolorRelease(shared); }); }
  } release{shared};
  // The chooser is still used after this call, so the callback must not destroy it. The shared
  // colour is released when this function returns.
  if (vcolorchsrApplyFunc apply = c->apply) apply(c, shared);
  // Reached only if the callback returned normally, so Revert goes back to the last colour whose
  // apply went through.
  vcolorCopy(&c->current, &c->applied);
  _vcolorchsrRedrawSwatch(c);
  return 1;
}

int _vcolorchsrRevert(vconfirm *confirm, vevent *) {
  vcolorchsr *c = reinterpret_cast<vcolorchsr *>(confirm);
  // Goes back to the last applied colour, not to `initial`; until the first apply the two are the
  // same.
  vcolorCopy(&c->applied, &c->current);
  vcolorchsrRefresh(c);
  _vcolorchsrRedrawSwatch(c);
  return 1;
}

// ---- public ----------------------------------------------------------------------------------------------------

vclass *vcolorchsrGetClass(void) { return buildClass(); }

vcolorchsr *vcolorchsrCreate(void) { return vcolorchsrCreateOfClass(vcolorchsrGetClass()); }

vcolorchsr *vcolorchsrCreateOfClass(vclass *cls) {
  // A null class raises like a wrong one. The subclass test is what makes the cast to a chooser
  // below valid.
  if (!cls || !vclassIsSubclass(cls, vcolorchsrGetClass()))
    fail(&vexArgClass, "not a colour chooser class", "vcolorchsrCreateOfClass");
  return asChooser(vinstanceCreate(cls));
}

void vcolorchsrDestroy(vcolorchsr *chooser) {
  if (chooser) vinstanceDestroy(&objectOf(chooser)->instance);
}

void vcolorchsrSetColor(vcolorchsr *chooser, const vcolor *colour) {
  // Checked before the first copy, so a refused call changes nothing.
  if (!colour) fail(&vexArgNullClass, "no colour", "vcolorchsrSetColor");
  // All three copies are set, so the new colour also becomes the one Revert returns to.
  vcolorCopy(colour, &chooser->initial);
  vcolorCopy(colour, &chooser->applied);
  vcolorCopy(colour, &chooser->current);
  vcolorchsrRefresh(chooser);
}

// A null `apply` is allowed: _vcolorchsrApply then calls nothing but still records the colour as
// applied.
void vcolorchsrSetApplyNotify(vcolorchsr *chooser, vcolorchsrApplyFunc apply) { chooser->apply = apply; }

void vcolorchsrOpen(vcolorchsr *chooser) { vwindowOpen(&chooser->confirm.dialog.window); }

// Brings everything shown into line with the current colour and model. Fields that are null are
// passed over, so it also works on a dialog that lacks some of its items.
void vcolorchsrRefresh(vcolorchsr *c) {
  _vcolorchsrReadLabels();
  // Gray makes the colour its gray level. The other models read and set
  // the colour through their own components, and a colour is converted
  // into the model only when a row, the wheel or the plane sets one: a
  // colour set or reverted to and applied unedited comes back exactly, not
  // through a rounding conversion and back.
  if (c->model == vcolorchsrGRAY) {
    // The conversion to RGB comes before the level is computed, since the level is written back
    // through the RGB components.
    vcolorSetModel(&c->current, &vcolorModelRGB);
    uint16_t gray = _vcolorchsrGray(&c->current);
    vcolorSetRGB(&c->current, gray, gray, gray);
  }
  for (int row = 0; row < 3; ++row) {
    if (c->slider[row]) vdialogItemSetNotify(&c->slider[row]->item, sliderNotify);
    if (c->edit[row]) vtextviewSetNotify(vtextitemView(c->edit[row]), editNotify);
  }
  for (int row = 0; row < 3; ++row) setSliderFromComponent(c, row);
  _vcolorchsrBuildGradients(c, -1);
  _vcolorchsrBuildWheelColors(c);
  // The wheel item shows the wheel (HLS, Gray) or the plane (RGB, CMY),
  // both made from the current colour.
  if (planeModel(c))
    _vcolorchsrFillPlane(c);
  else
    _vcolorchsrDrawWheelImage(c);
  // Each model has three labels in a row and the models count from 1: model 3 starts at 6 and uses
  // labels 6, 7 and 8.
  int first = 3 * (c->model - 1);
  for (int row = 0; row < 3; ++row)
    if (c->nameLabel[row]) vdialogItemSetTitle(c->nameLabel[row], vscribeString(modelLabel(first + row)));
  _vcolorchsrRefreshTolerance(c);
  vobjectRefreshAttributes(objectOf(c));
  setRowsEnabled(c);
  for (vcontrol *slider : c->slider)
    if (slider) vdialogItemInval(&slider->item, 1);
  _vcolorchsrRedrawSwatch(c);
  _vcolorchsrRedrawWheel(c);
  for (int row = 0; row < 3; ++row) writeEdit(c, row);
}

void vcolorchsrSetModel(vcolorchsr *chooser, int model) {
  // Refused before anything changes, because the model number is used to compute the label index.
  if (model < vcolorchsrHLS || model > vcolorchsrGRAY) fail(&vexArgRangeClass, "no such colour model", "vcolorchsrSetModel");
  chooser->model = model;
  if (chooser->modelMenu) {
    vcontrol *menu = vcontrolOptionMenuControl(chooser->modelMenu);
    // Written only when the menu shows something else. When the call comes from optionNotify the
    // menu already stands at this entry.
    if (vcontrolGetValue(menu) != model - 1) vcontrolSetValue(menu, model - 1);
  }
  vcolorchsrRefresh(chooser);
}

// The plane is kept even while HLS or Gray shows the wheel, and its image is filled at once, so a
// later change to RGB or CMY starts from the chosen plane.
void vcolorchsrSetPlane(vcolorchsr *chooser, int plane) {
  if (plane < vcolorchsrPLANE_RG || plane > vcolorchsrPLANE_BG) fail(&vexArgRangeClass, "no such plane", "vcolorchsrSetPlane");
  chooser->plane = plane;
  _vcolorchsrFillPlane(chooser);
  _vcolorchsrRedrawWheel(chooser);
  vobjectRefreshAttributes(objectOf(chooser));
}

void vcolorchsrSetReformImages(vcolorchsr *chooser, int flag) {
  // Any non-zero flag is stored as 1. The refresh after it rebuilds the gradients, which
  // rowChanged leaves untouched while the flag is 0.
  chooser->reformImages = flag ? 1 : 0;
  vcolorchsrRefresh(chooser);
}
