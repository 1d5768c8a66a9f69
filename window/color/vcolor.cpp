// Colour values, the three colour models and their conversions, interned
// specs, and the module's start-up and shut-down.
#include "window/color/vcolor.h"

#include <algorithm>

#include "runtime/varray.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "window/color/vcolor_int.h"

using namespace vcolorinternal;

namespace {

// Plain data only: the module's state lives until _vcolorShutdown frees it.
Module state;
// Filled by _vcolorStartup before anything that can fail part way; read it through names(), which
// makes sure the start-up has run.
Names tagNames;

// Never returning is what lets modelIndex and _vcolorConvert end in this call without a return
// value.
[[noreturn]] void raiseModel(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, "not a colour model", vexSetProcedureName, procedure, vexEND);
}

// ---- specs --------------------------------------------------------------------------------

bool sameSpec(const vcolorSpec *a, const vcolorSpec *b) {
  if (a->model != b->model || a->reserved != b->reserved || a->deltaType != b->deltaType ||
      a->maxDotDither != b->maxDotDither)
    return false;
  // Under a single type the other two deltas are leftovers from an earlier spec and must not
  // count. A type 16 spec with deltas 5, 20, 30 therefore equals one with 5, 7, 9, and both intern
  // to the same record.
  if (a->deltaType & vcolorDELTA_SINGLE) return a->delta[0] == b->delta[0];
  return a->delta[0] == b->delta[0] && a->delta[1] == b->delta[1] && a->delta[2] == b->delta[2];
}

// The table's spec equal to `wanted`, added when there is none.
const vcolorSpec *internSpec(const vcolorSpec &wanted) {
  // Goes through module() so that the pool and table exist. _vcolorStartup can't use this function
  // for that reason: its own specs are made by newDefaultSpec.
  Module *m = module();
  int n = varrayCount(m->specTable);
  // A linear search over every spec made since start-up. Colours hold the returned pointer, so a
  // record in the table must never be edited; callers change a copy and intern that.
  for (int i = 0; i < n; ++i)
    if (sameSpec(m->specTable[i], &wanted)) return m->specTable[i];
  vcolorSpec *spec = static_cast<vcolorSpec *>(vpoolAlloc(m->specs));
  *spec = wanted;
  // The record isn't reachable from the table until the append succeeds, so on a raise it goes
  // back to the pool here and the table stays as it was.
  try {
    varrayAppend(reinterpret_cast<void **>(&m->specTable), &spec, sizeof spec);
  } catch (...) {
    vpoolFree(m->specs, spec);
    throw;
  }
  return spec;
}

// The mean of a spec's three deltas. The real formula (each delta scaled,
// summed, divided by 3, scaled back and truncated) is exactly the integer
// mean; computing it in doubles would lose one for some equal triples.
uint16_t meanDelta(const vcolorSpec *spec) {
  // The sum can reach 3 * 65535 = 196605, hence the 32-bit arithmetic. Deltas 10, 20, 31 give 61 /
  // 3 = 20, and three unset deltas give 49149 / 3 = 16383, which is vcolorDELTA_UNSET again, so
  // wholly unset stays unset.
  return static_cast<uint16_t>((uint32_t{spec->delta[0]} + spec->delta[1] + spec->delta[2]) / 3);
}

// The spec of a colour converted out of the HLS model or into it: one delta
// of the target model, taken from a single delta of `singleType` or else the
// mean of the three.
const vcolorSpec *singleDeltaSpec(const vcolorSpec *source, const vcolorModel *target, uint16_t singleType,
                                  uint16_t targetType) {
  // Starting from a copy carries the dither limit and the reserved word over to the new model.
  vcolorSpec spec = *source;
  spec.model = target;
  spec.deltaType = targetType;
  // For an RGB source with type 0 and deltas 10, 20, 30 the HLS spec gets type 17 and delta[0] =
  // 20; with type 16 it keeps 10. The other two deltas are copied along but ignored, because the
  // target type is single.
  if ((source->deltaType & vcolorDELTA_TYPE_MASK) != singleType) spec.delta[0] = meanDelta(source);
  return internSpec(spec);
}

// The spec of a colour complemented between RGB and CMY: the model changes,
// the delta type's low nibble follows it, the deltas stay.
const vcolorSpec *complementSpec(const vcolorSpec *source, const vcolorModel *target, uint16_t nibble) {
  vcolorSpec spec = *source;
  spec.model = target;
  // Clearing only the low nibble keeps the single bit: type 18 (one CMY delta) becomes 16 going to
  // RGB, and type 2 (three CMY deltas) becomes 0.
  spec.deltaType = static_cast<uint16_t>((spec.deltaType & ~0xF) | nibble);
  return internSpec(spec);
}

// ---- conversions ----------------------------------------------------------------------------

void complement(const vcolor *source, vcolor *destination) {
  // Each component is read and written at the same index, so source and destination may be one
  // colour. Applying it twice restores the exact values, unlike a trip through HLS.
  for (int i = 0; i < 3; ++i) destination->component[i] = static_cast<uint16_t>(65535 - source->component[i]);
}

void rgbToCmy(const vcolor *source, vcolor *destination) {
  // Interning can raise, so it comes before the first write: on failure an in-place conversion
  // leaves the colour untouched.
  const vcolorSpec *spec = complementSpec(source->spec, &vcolorModelCMY, vcolorDELTAS_CMY);
  complement(source, destination);
  destination->spec = spec;
}

void cmyToRgb(const vcolor *source, vcolor *destination) {
  const vcolorSpec *spec = complementSpec(source->spec, &vcolorModelRGB, vcolorDELTAS_RGB);
  complement(source, destination);
  destination->spec = spec;
}

// The spec is made before the destination (which may be the source) is
// written.
void setReals(vcolor *destination, const vcolorSpec *spec, double a, double b, double c) {
  // The three values arrive as doubles already worked out from the source, so overwriting it here
  // is harmless. Rounding that strays slightly outside 0..1 is clamped by vcolorComponentFromReal.
  destination->component[0] = vcolorComponentFromReal(a);
  destination->component[1] = vcolorComponentFromReal(b);
  destination->component[2] = vcolorComponentFromReal(c);
  destination->spec = spec;
}

void rgbToHls(const vcolor *source, vcolor *destination) {
  double r = vcolorComponentToReal(source->component[0]);
  double g = vcolorComponentToReal(source->component[1]);
  double b = vcolorComponentToReal(source->component[2]);
  double max = std::max(r, std::max(g, b));
  double min = std::min(r, std::min(g, b));
  double lightness = (max + min) / 2;
  // A grey (max == min) keeps hue 0 and saturation 0, and skipping the block avoids dividing by a
  // zero difference.
  double hue = 0, saturation = 0;
  if (max != min) {
    double d = max - min;
    // Neither divisor can be 0 here: max > min makes max + min positive, and min < max <= 1 makes
    // 2 - max - min positive.
    saturation = lightness <= 0.5 ? d / (max + min) : d / (2 - max - min);
    double rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
    // Exact comparison is sound because max is a copy of one of the three. On a tie the branches
    // agree: with r and g both largest, the first gives 1 - 0 and the second 2 + 0 - 1, both 1.
    if (r == max)
      hue = bc - gc;
    else if (g == max)
      hue = 2 + rc - bc;
    else
      hue = 4 + gc - rc;
    hue = hue / 6;
    // Only the red branch can go below 0. For magenta (65535, 0, 65535) it gives -1, then -1/6,
    // and the added turn makes 5/6, stored as 54612.
    if (hue < 0) hue += 1;
  }
  // Three separate deltas are reduced to one here, so converting back to RGB does not bring them
  // back.
  setReals(destination, singleDeltaSpec(source->spec, &vcolorModelHLS, vcolorDELTA_RGB, vcolorDELTA_HLS), hue,
           lightness, saturation);
}

void hlsToRgb(const vcolor *source, vcolor *destination) {
  double h = vcolorComponentToReal(source->component[0]);
  double l = vcolorComponentToReal(source->component[1]);
  double s = vcolorComponentToReal(source->component[2]);
  // q is the distance between the largest and smallest component and m is the smallest. Truncation
  // shows here: pure red has lightness 0.5, stored as 32767, so q is 65534 / 65535 and red comes
  // back as 65534, not 65535.
  double q = l <= 0.5 ? 2 * s * l : 2 * s * (1 - l);
  double m = l - q / 2;
  double r, g, b;
  // With no spread (saturation 0, or lightness 0 or 1) the hue has no effect and all three
  // components equal m.
  if (q == 0) {
    r = g = b = m;
  } else {
    // k runs from 0 to 6, one unit per sixth of the turn; in each sixth one component is at m + q,
    // one at m, and the third moves between them. Hue 65535 gives k = 6, where blue is m + q * 0,
    // the same result as hue 0.
    double k = 6 * h;
    if (k <= 1) {
      r = m + q, g = m + q * k, b = m;
    } else if (k <= 2) {
      r = m + q * (2 - k), g = m + q, b = m;
    } else if (k <= 3) {
      r = m, g = m + q, b = m + q * (k - 2);
    } else if (k <= 4) {
      r = m, g = m + q * (4 - k), b = m + q;
    } else if (k <= 5) {
      r = m + q * (k - 4), g = m, b = m + q;
    } else {
      r = m + q, g = m, b = m + q * (6 - k);
    }
  }
  setReals(destination, singleDeltaSpec(source->spec, &vcolorModelRGB, vcolorDELTA_HLS, vcolorDELTA_RGB), r, g, b);
}

void hlsToCmy(const vcolor *source, vcolor *destination) {
  // Passing through RGB also interns the intermediate RGB spec, which stays in the table. A single
  // delta keeps its value on the way, its type going 17, 16, 18.
  vcolor rgb;
  hlsToRgb(source, &rgb);
  rgbToCmy(&rgb, destination);
}

void cmyToHls(const vcolor *source, vcolor *destination) {
  // The first step turns the delta type into its RGB counterpart, which is what rgbToHls tests
  // for: three CMY deltas end up as their mean, a single one is kept.
  vcolor rgb;
  cmyToRgb(source, &rgb);
  rgbToHls(&rgb, destination);
}

// ---- components of a model ------------------------------------------------------------------

void setIn(vcolor *colour, int model, uint16_t a, uint16_t b, uint16_t c) {
  Module *m = module();
  int own = modelIndex(colour->spec->model);
  if (own == model) {
    colour->component[0] = a, colour->component[1] = b, colour->component[2] = c;
    return;
  }
  // Each scratch colour must carry a spec of its own model, or _vcolorConvert would choose the
  // wrong conversion. Start-up sets this, and converting into a scratch colour keeps it true
  // because the target model matches its index.
  vcolor *from = &m->scratch[model];
  from->component[0] = a, from->component[1] = b, from->component[2] = c;
  // Converting straight into the colour would replace its spec with one derived from the scratch
  // colour's. Only the components are copied out, so the colour keeps its deltas and dither limit.
  vcolor *to = &m->scratch[own];
  _vcolorConvert(from, to, modelAt(own));
  std::copy(to->component, to->component + 3, colour->component);
}

void getIn(const vcolor *colour, int model, uint16_t *a, uint16_t *b, uint16_t *c) {
  const vcolor *in = colour;
  if (modelIndex(colour->spec->model) != model) {
    // The colour itself is never changed by a read. The scratch value lasts only until the next
    // conversion into that model, which is why the components are handed out as copies.
    vcolor *scratch = &module()->scratch[model];
    _vcolorConvert(colour, scratch, modelAt(model));
    in = scratch;
  }
  *a = in->component[0], *b = in->component[1], *c = in->component[2];
}

// Each component becomes trunc(f * other + (1 - f) * colour), both taken in
// the colour's own model (hue as a plain number). A fraction outside 0..1
// could leave the component range: the result is clamped to it.
void blend(vcolor *colour, double fraction, const vcolor *other) {
  int model = modelIndex(colour->spec->model);
  uint16_t o[3];
  getIn(other, model, &o[0], &o[1], &o[2]);
  uint16_t result[3];
  for (int i = 0; i < 3; ++i) {
    // With fraction 0.25, a component of 1000 and 2000 in the other colour, this gives 500 + 750 =
    // 1250.
    double value = fraction * o[i] + (1 - fraction) * colour->component[i];
    // The negated test also sends NaN to 0. Both limits are checked before the cast, since
    // converting an out-of-range double to uint16_t is undefined.
    result[i] = !(value > 0) ? 0 : value >= 65535 ? 65535 : static_cast<uint16_t>(value);
  }
  // The model is the colour's own, so this writes the components directly and leaves the spec
  // alone.
  setIn(colour, model, result[0], result[1], result[2]);
}

void setDeltas(vcolor *colour, int model, uint16_t type, uint16_t d1, uint16_t d2, uint16_t d3) {
  module();
  // The conversion comes first because it installs a new spec; deltas set before it would be
  // averaged or relabelled for the new model.
  if (modelIndex(colour->spec->model) != model) vcolorSetModel(colour, modelAt(model));
  // The current spec may be shared by many colours, so the change is made on a copy and the colour
  // is pointed at the interned result.
  vcolorSpec spec = *colour->spec;
  spec.deltaType = type;
  spec.delta[0] = d1;
  if (!(type & vcolorDELTA_SINGLE)) spec.delta[1] = d2, spec.delta[2] = d3;
  colour->spec = internSpec(spec);
}

vcolorSpec *newDefaultSpec(const vcolorModel *model, uint16_t deltaType) {
  // Uses state directly: during start-up module() would see the module as not started and enter
  // _vcolorStartup again. If the append raises, the record is freed with its pool by freeState.
  vcolorSpec *spec = static_cast<vcolorSpec *>(vpoolAlloc(state.specs));
  *spec = vcolorSpec{model, 0, deltaType, vcolorDEFAULT_MAX_DOT_DITHER,
                     {vcolorDELTA_UNSET, vcolorDELTA_UNSET, vcolorDELTA_UNSET}};
  varrayAppend(reinterpret_cast<void **>(&state.specTable), &spec, sizeof spec);
  return spec;
}

vcolorShared *newPermanent(uint16_t value) {
  vcolorShared *shared = static_cast<vcolorShared *>(vpoolAlloc(state.shared));
  // Needs the default RGB spec, so the default specs must be made first.
  shared->color.spec = state.defaults[RGB];
  std::fill(shared->color.component, shared->color.component + 3, value);
  shared->ring = nullptr;
  shared->outsideTable = 0;
  shared->count = vcolorPERMANENT_COUNT;
  // Appends without looking for the sorted place, so calls must come in ascending colour order:
  // black (0), then white (65535), into an empty table.
  varrayAppend(reinterpret_cast<void **>(&state.table), &shared, sizeof shared);
  return shared;
}

// Frees whatever the module holds; the pools own every record.
void freeState() {
  // Each member is tested because a failed start-up can leave any later one null.
  if (state.table) varrayDestroy(state.table);
  if (state.specTable) varrayDestroy(state.specTable);
  for (vpool *pool : {state.colors, state.shared, state.specs, state.palettes})
    if (pool) vpoolDestroy(pool);
  // Clears the started flag together with the freed pointers, so the next module() call builds
  // everything again.
  state = Module{};
}

}  // namespace

// ---- the models -----------------------------------------------------------------------------

const vcolorModel vcolorModelRGB = {{{&vcolorModelHLS, rgbToHls}, {&vcolorModelCMY, rgbToCmy}},
                                    {{&vcolorModelHLS, hlsToRgb}, {&vcolorModelCMY, cmyToRgb}},
                                    blend};
const vcolorModel vcolorModelHLS = {{{&vcolorModelRGB, hlsToRgb}, {&vcolorModelCMY, hlsToCmy}},
                                    {{&vcolorModelRGB, rgbToHls}, {&vcolorModelCMY, cmyToHls}},
                                    blend};
const vcolorModel vcolorModelCMY = {{{&vcolorModelRGB, cmyToRgb}, {&vcolorModelHLS, cmyToHls}},
                                    {{&vcolorModelRGB, rgbToCmy}, {&vcolorModelHLS, hlsToCmy}},
                                    blend};

namespace vcolorinternal {

// Every path that touches the tables, pools or scratch colours has to come through here first,
// except the start-up's own helpers.
Module *module() {
  if (!state.started) _vcolorStartup();
  return &state;
}

// Compares addresses, so a copy of a model, or null, raises. Several callers use it purely as this
// check and drop the result.
int modelIndex(const vcolorModel *model) {
  if (model == &vcolorModelRGB) return RGB;
  if (model == &vcolorModelHLS) return HLS;
  if (model == &vcolorModelCMY) return CMY;
  raiseModel("vcolor");
}

// The inverse of modelIndex: the array order must match RGB, HLS and CMY, and the index must
// already be in range.
const vcolorModel *modelAt(int index) {
  static const vcolorModel *const models[MODEL_COUNT] = {&vcolorModelRGB, &vcolorModelHLS, &vcolorModelCMY};
  return models[index];
}

const Names &names() {
  module();
  return tagNames;
}

}  // namespace vcolorinternal

// ---- module ---------------------------------------------------------------------------------

void _vcolorStartup(void) {
  if (state.started) return;
  tagNames.type = vnameGetPredefined(vnameINDEX_Type);
  tagNames.spec = vnameInternLiteral("vcolorSpec");
  tagNames.colorClass = vnameInternLiteral("vcolorClass");
  tagNames.component[0] = vnameInternLiteral("vcolorComponent1");
  tagNames.component[1] = vnameInternLiteral("vcolorComponent2");
  tagNames.component[2] = vnameInternLiteral("vcolorComponent3");
  tagNames.component[3] = vnameInternLiteral("vcolorComponent4");
  tagNames.rgbDelta = vnameInternLiteral("vcolorRGBDelta");
  tagNames.deltaType = vnameInternLiteral("vcolorDeltaType");
  tagNames.delta[0] = vnameInternLiteral("vcolorDelta1");
  tagNames.delta[1] = vnameInternLiteral("vcolorDelta2");
  tagNames.delta[2] = vnameInternLiteral("vcolorDelta3");
  tagNames.delta[3] = vnameInternLiteral("vcolorDelta4");
  tagNames.maxDotDither = vnameInternLiteral("vcolorMaxDotDither");
  // Built completely before it counts as started; a start-up that fails
  // part way frees what it made, and the next use starts afresh.
  try {
    // The order below matters: pools before the records taken from them, default specs before the
    // scratch colours and the two permanent colours that point at them.
    state.colors = vpoolCreate(sizeof(vcolor));
    state.shared = vpoolCreate(sizeof(vcolorShared));
    state.specs = vpoolCreate(sizeof(vcolorSpec));
    state.specTable = static_cast<vcolorSpec **>(varrayCreate(sizeof(vcolorSpec *), 0, 8));
    varraySetGrowStep(state.specTable, -1);
    state.defaults[RGB] = newDefaultSpec(&vcolorModelRGB, vcolorDELTA_RGB);
    state.defaults[HLS] = newDefaultSpec(&vcolorModelHLS, vcolorDELTA_HLS);
    state.defaults[CMY] = newDefaultSpec(&vcolorModelCMY, vcolorDELTA_CMY);
    // Gives each scratch colour a spec of its own model, which setIn relies on even for its very
    // first call.
    for (int i = 0; i < MODEL_COUNT; ++i) state.scratch[i] = vcolor{state.defaults[i], {0, 0, 0}};
    state.table = static_cast<vcolorShared **>(varrayCreate(sizeof(vcolorShared *), 0, 16));
    // Doubling, and shrinking only when half is free, keeps inserts and
    // removals cheap in a table of many colours.
    varraySetGrowStep(state.table, -1);
    varraySetShrinkPolicy(state.table, -1);
    state.black = newPermanent(0);
    state.white = newPermanent(65535);
    // Registered last, so a start-up that raised earlier leaves no handler behind, and a raise
    // from this call still frees everything.
    vmoduleAddExitHandler(_vcolorShutdown);
  } catch (...) {
    freeState();
    throw;
  }
  state.started = true;
}

void _vcolorShutdown(void) {
  if (!state.started) return;
  // Must run before freeState, while the shared table and the pools behind it still exist.
  shutdownShared(&state);
  // The exit list that called this is emptied after it runs: a later start
  // registers the handler again (a second registration after a direct call
  // finds the module shut down and does nothing).
  freeState();
}

// ---- values ---------------------------------------------------------------------------------

uint16_t vcolorComponentFromReal(double x) {
  // Written as a negation so that NaN, for which every comparison is false, also ends here instead
  // of reaching the cast.
  if (!(x > 0)) return 0;
  if (x >= 1) return 65535;
  // Truncates and does not round: 0.5 gives 32767.5, stored as 32767.
  return static_cast<uint16_t>(x * 65535.0);
}

void vcolorInit(vcolor *colour) {
  Module *m = module();
  colour->spec = m->defaults[RGB];
  std::fill(colour->component, colour->component + 3, uint16_t{0});
}

void vcolorInitModel(vcolor *colour, const vcolorModel *model) {
  Module *m = module();
  // Raises for an unknown model before the colour is written.
  int index = modelIndex(model);
  colour->spec = m->defaults[index];
  std::fill(colour->component, colour->component + 3, uint16_t{0});
}

vcolor *vcolorCreate(void) { return vcolorCreateModel(&vcolorModelRGB); }

vcolor *vcolorCreateModel(const vcolorModel *model) {
  Module *m = module();
  // Checked before the allocation: vcolorInitModel would raise too, but only after a record had
  // been taken from the pool.
  modelIndex(model);
  vcolor *colour = static_cast<vcolor *>(vpoolAlloc(m->colors));
  vcolorInitModel(colour, model);
  return colour;
}

void vcolorDestroy(vcolor *colour) {
  // Tests started instead of calling module(), so destroying a colour never starts the module. The
  // pool lookup is what tells a pooled colour from one on the stack or inside another record.
  if (colour && state.started && vpoolContains(state.colors, colour)) vpoolFree(state.colors, colour);
}

// Copying the spec pointer is enough, since specs are interned and no colour owns one.
void vcolorCopy(const vcolor *source, vcolor *destination) { *destination = *source; }

void vcolorInitCopy(const vcolor *source, vcolor *destination) {
  vcolorInit(destination);
  vcolorCopy(source, destination);
}

void _vcolorConvert(const vcolor *source, vcolor *destination, const vcolorModel *target) {
  // The conversion functions intern specs, so the module has to be running.
  module();
  const vcolorModel *model = source->spec->model;
  modelIndex(target);
  if (model == target) {
    if (source != destination) *destination = *source;
    return;
  }
  // The source's model is checked before its table is read, so a bad pointer raises instead of
  // being followed.
  modelIndex(model);
  // Each model lists the two others, so with both models checked and different one entry matches.
  // The raise below is for a table that lacks the target.
  for (const vcolorConversion &conversion : model->to)
    if (conversion.model == target) return conversion.convert(source, destination);
  raiseModel("_vcolorConvert");
}

void vcolorSetModel(vcolor *colour, const vcolorModel *model) { _vcolorConvert(colour, colour, model); }

// On a colour of another model the result is subject to that model's rounding: an HLS colour set
// to (65535, 0, 0) holds (0, 32767, 65535) and reads back red as 65534.
void vcolorSetRGB(vcolor *colour, uint16_t red, uint16_t green, uint16_t blue) {
  setIn(colour, RGB, red, green, blue);
}
void vcolorSetHLS(vcolor *colour, uint16_t hue, uint16_t lightness, uint16_t saturation) {
  setIn(colour, HLS, hue, lightness, saturation);
}
void vcolorSetCMY(vcolor *colour, uint16_t cyan, uint16_t magenta, uint16_t yellow) {
  setIn(colour, CMY, cyan, magenta, yellow);
}
void vcolorGetRGB(const vcolor *colour, uint16_t *red, uint16_t *green, uint16_t *blue) {
  getIn(colour, RGB, red, green, blue);
}
void vcolorGetHLS(const vcolor *colour, uint16_t *hue, uint16_t *lightness, uint16_t *saturation) {
  getIn(colour, HLS, hue, lightness, saturation);
}
void vcolorGetCMY(const vcolor *colour, uint16_t *cyan, uint16_t *magenta, uint16_t *yellow) {
  getIn(colour, CMY, cyan, magenta, yellow);
}

namespace {
// Converts all three components to return one; a caller that needs several does less work with
// vcolorGetRGB, vcolorGetHLS or vcolorGetCMY.
uint16_t componentIn(const vcolor *colour, int model, int index) {
  uint16_t c[3];
  getIn(colour, model, &c[0], &c[1], &c[2]);
  return c[index];
}
}  // namespace

uint16_t vcolorGetRed(const vcolor *colour) { return componentIn(colour, RGB, 0); }
uint16_t vcolorGetGreen(const vcolor *colour) { return componentIn(colour, RGB, 1); }
uint16_t vcolorGetBlue(const vcolor *colour) { return componentIn(colour, RGB, 2); }
// A grey held in RGB or CMY gives hue 0, while an HLS colour returns its stored hue even when its
// saturation is 0.
uint16_t vcolorGetHue(const vcolor *colour) { return componentIn(colour, HLS, 0); }
uint16_t vcolorGetLightness(const vcolor *colour) { return componentIn(colour, HLS, 1); }
uint16_t vcolorGetSaturation(const vcolor *colour) { return componentIn(colour, HLS, 2); }
uint16_t vcolorGetCyan(const vcolor *colour) { return componentIn(colour, CMY, 0); }
uint16_t vcolorGetMagenta(const vcolor *colour) { return componentIn(colour, CMY, 1); }
uint16_t vcolorGetYellow(const vcolor *colour) { return componentIn(colour, CMY, 2); }

void vcolorGetRGBReal(const vcolor *colour, double *red, double *green, double *blue) {
  uint16_t c[3];
  getIn(colour, RGB, &c[0], &c[1], &c[2]);
  *red = vcolorComponentToReal(c[0]), *green = vcolorComponentToReal(c[1]), *blue = vcolorComponentToReal(c[2]);
}

void vcolorGetHLSReal(const vcolor *colour, double *hue, double *lightness, double *saturation) {
  uint16_t c[3];
  getIn(colour, HLS, &c[0], &c[1], &c[2]);
  *hue = vcolorComponentToReal(c[0]), *lightness = vcolorComponentToReal(c[1]),
  *saturation = vcolorComponentToReal(c[2]);
}

int vcolorEqual(const vcolor *a, const vcolor *b) {
  uint16_t x[3], y[3];
  // The components are copied out before the second call, since both reads may use the same RGB
  // scratch colour. Equality is exact: red held in HLS reads as 65534 and so differs from 65535 in
  // an RGB colour.
  getIn(a, RGB, &x[0], &x[1], &x[2]);
  getIn(b, RGB, &y[0], &y[1], &y[2]);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// ---- specs ----------------------------------------------------------------------------------

void vcolorSetRGBDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3) {
  setDeltas(colour, RGB, vcolorDELTAS_RGB, d1, d2, d3);
}
void vcolorSetHLSDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3) {
  setDeltas(colour, HLS, vcolorDELTAS_HLS, d1, d2, d3);
}
void vcolorSetCMYDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3) {
  setDeltas(colour, CMY, vcolorDELTAS_CMY, d1, d2, d3);
}
// The two zeros are never stored: with a single type setDeltas leaves the second and third deltas
// as they were.
void vcolorSetRGBDelta(vcolor *colour, uint16_t delta) { setDeltas(colour, RGB, vcolorDELTA_RGB, delta, 0, 0); }
void vcolorSetHLSDelta(vcolor *colour, uint16_t delta) { setDeltas(colour, HLS, vcolorDELTA_HLS, delta, 0, 0); }
void vcolorSetCMYDelta(vcolor *colour, uint16_t delta) { setDeltas(colour, CMY, vcolorDELTA_CMY, delta, 0, 0); }

void vcolorSetMaxDotDither(vcolor *colour, uint16_t limit) {
  module();
  // An unchanged limit needs no new spec, which saves the search through the table.
  if (colour->spec->maxDotDither == limit) return;
  vcolorSpec spec = *colour->spec;
  spec.maxDotDither = limit;
  colour->spec = internSpec(spec);
}
