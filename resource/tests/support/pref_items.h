// The texts of an array preference's items, for the preference tests and the
// command-line fuzz target (no test framework needed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resource/prefs/vprefdict.h"
#include "runtime/vclass.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vstr.h"

namespace preftest {

// The texts of the items of the array preference `name` of the dictionary,
// or nullopt when the dictionary has no preference of that name.
inline std::optional<std::vector<std::string>> arrayItems(vprefDict *dict, const vname *name) {
  vpref *pref = vprefDictLookup(dict, name);
  if (!pref) return std::nullopt;
  std::vector<std::string> items;
  vinstance *scrap = vprefGetScrap(pref);
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, scrap);
  uint32_t count = vscrapArrayGetCount(stack);
  for (uint32_t i = 0; i < count; ++i) {
    vinstance *item = vscrapArrayGetAt(stack, i);
    vdelegatorStack itemStack;
    vdelegatorInitStack(&itemStack, item);
    vstr *text = vstrFromScribe(vscrapStringGet(itemStack), nullptr);
    items.emplace_back(text, vstrLength(text));
    vstrDestroy(text);
    vinstanceDestroy(item);
  }
  vinstanceDestroy(scrap);
  vprefRelease(pref);
  return items;
}

}  // namespace preftest
