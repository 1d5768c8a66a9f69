// The stored form of a colour: a resource dictionary of its model,
// components, tolerances and dithering limit.
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/color/vcolor.h"
#include "window/color/vcolor_int.h"

using namespace vcolorinternal;

namespace {

// A stored integer taken to 16 bits, or `absent` when the tag is missing.
uint16_t read16(vresource resource, const vname *tag, uint16_t absent) {
  int32_t value;
  // A stored value keeps its low 16 bits, so 65537 reads as 1.
  if (!vresourceTestGetInteger(resource, tag, &value)) return absent;
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

[[noreturn]] void raiseStored(const char *message) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, "vcolorLoadInit", vexEND);
}

// The setters differ only in colour model, so the loader picks them from tables indexed by model
// number.
typedef void (*SetFunc)(vcolor *, uint16_t, uint16_t, uint16_t);
typedef void (*SetDeltaFunc)(vcolor *, uint16_t);

}  // namespace

void vcolorLoadInit(vcolor *colour, vresource resource) {
  const Names &n = names();
  int32_t model;
  if (vresourceTestGetInteger(resource, n.colorClass, &model)) {
    static const SetFunc setters[MODEL_COUNT] = {vcolorSetRGB, vcolorSetHLS, vcolorSetCMY};
    // Checked before the value indexes `setters` and before the colour is written.
    if (model < 0 || model >= MODEL_COUNT) raiseStored("stored colour model is not 0, 1 or 2");
    uint16_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = read16(resource, n.component[i], 0);
    vcolorInitModel(colour, modelAt(model));
    setters[model](colour, c[0], c[1], c[2]);
    int32_t type;
    if (vresourceTestGetInteger(resource, n.deltaType, &type)) {
      static const SetFunc threeDeltas[MODEL_COUNT] = {vcolorSetRGBDeltas, vcolorSetHLSDeltas, vcolorSetCMYDeltas};
      static const SetDeltaFunc oneDelta[MODEL_COUNT] = {vcolorSetRGBDelta, vcolorSetHLSDelta, vcolorSetCMYDelta};
      uint16_t d[3];
      // A missing tolerance reads as unset, so a stored form with only some of them still loads.
      for (int i = 0; i < 3; ++i) d[i] = read16(resource, n.delta[i], vcolorDELTA_UNSET);
      // Types 0 to 2 carry three tolerances, types 16 to 18 a single one. Type 17 gives index 1 in
      // `oneDelta`, which is vcolorSetHLSDelta. The tolerance model is chosen apart from the
      // colour's own model.
      if (type >= vcolorDELTAS_RGB && type <= vcolorDELTAS_CMY)
        threeDeltas[type](colour, d[0], d[1], d[2]);
      else if (type >= vcolorDELTA_RGB && type <= vcolorDELTA_CMY)
        oneDelta[type - vcolorDELTA_SINGLE](colour, d[0]);
      else
        raiseStored("stored colour delta type is not 0, 1, 2, 16, 17 or 18");
    }
  } else if (vresourceTestGetInteger(resource, n.component[0], &model)) {
    // The form without a model number is plain RGB: its components go straight into the fields of
    // a fresh colour, and it has one tolerance under a tag of its own. `model` served only to test
    // that the tag is there.
    vcolorInit(colour);
    for (int i = 0; i < 3; ++i) colour->component[i] = read16(resource, n.component[i], 0);
    int32_t delta;
    if (vresourceTestGetInteger(resource, n.rgbDelta, &delta))
      vcolorSetRGBDelta(colour, static_cast<uint16_t>(static_cast<uint32_t>(delta)));
  } else {
    raiseStored("stored colour has neither vcolorClass nor vcolorComponent1");
  }
  // Read for both forms, and last, once the colour has been initialised by one of them.
  int32_t limit;
  if (vresourceTestGetInteger(resource, n.maxDotDither, &limit))
    vcolorSetMaxDotDither(colour, static_cast<uint16_t>(static_cast<uint32_t>(limit)));
}

vcolor *vcolorLoad(vresource resource) {
  // The guard destroys the new colour if the stored form turns out to be bad.
  vguard<vcolor, vcolorDestroy> colour(vcolorCreate());
  vcolorLoadInit(colour.get(), resource);
  return colour.release();
}

void vcolorStore(const vcolor *colour, vresource resource) {
  const Names &n = names();
  int model = modelIndex(colour->spec->model);
  const vcolorSpec *spec = colour->spec;
  vresourceSetTag(resource, n.type, n.spec);
  vresourceSetInteger(resource, n.colorClass, model);
  for (int i = 0; i < 3; ++i) vresourceSetInteger(resource, n.component[i], colour->component[i]);

  // Becomes 0, 1 or 3. In the three-value case one set tolerance is enough for all three to be
  // written, the unset ones with their unset value, which loads back the same.
  int deltas = 0;  // how many deltas are written
  if (spec->deltaType & vcolorDELTA_SINGLE) {
    if (spec->delta[0] != vcolorDELTA_UNSET) deltas = 1;
  } else {
    for (uint16_t delta : spec->delta)
      if (delta != vcolorDELTA_UNSET) deltas = 3;
  }
  // With no tolerance set the type is left out too, and the loader then leaves the new colour's
  // tolerances alone.
  if (deltas) vresourceSetInteger(resource, n.deltaType, spec->deltaType & vcolorDELTA_TYPE_MASK);
  for (int i = 0; i < deltas; ++i) vresourceSetInteger(resource, n.delta[i], spec->delta[i]);
  bool dither = spec->maxDotDither != vcolorDEFAULT_MAX_DOT_DITHER;
  if (dither) vresourceSetInteger(resource, n.maxDotDither, spec->maxDotDither);

  // Whatever an earlier store left and this one did not write goes.
  if (!deltas) vresourceRemoveIfPresent(resource, n.deltaType);
  // Starts at the first tag not written above: with one tolerance stored, elements 1 to 3 are
  // removed.
  for (int i = deltas; i < 4; ++i) vresourceRemoveIfPresent(resource, n.delta[i]);
  if (!dither) vresourceRemoveIfPresent(resource, n.maxDotDither);
  // This tag belongs to the form without a model number. The loader ignores it once a model number
  // is present.
  vresourceRemoveIfPresent(resource, n.rgbDelta);
  vresourceRemoveIfPresent(resource, n.component[3]);
}
