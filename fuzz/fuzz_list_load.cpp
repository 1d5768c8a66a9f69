// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h,
// with strings and string arrays) and loads it as a stored list, string list
// or list geometry: counts and their older names, orientations, storage
// arrays and size tables of any length and element type. The first byte
// names the class (when the input sets none) and whether the geometry's
// "IsFixedWidth" and "IsFixedHeight" are false.
//
// Checks:
// - loading raises only Arg exceptions (the loaders' refusals, each naming
//   its entry) and what the resource layer raises for entries of the wrong
//   type (Module/State);
// - a loaded object, stored and loaded again, is equal: counts, order and
//   cells of a list (the texts of a string list, every cell owned), every
//   field and table of a geometry;
// - nothing leaks (the sanitizer): a refused load keeps nothing.
// Inputs whose counts name more than 2^10 cells are not loaded: the loader
// accepts up to 2^24, and under the sanitizers every cell costs a loop turn
// of each load, store and reload, so large lists only slow the search while
// finding nothing a list of a thousand cells does not (the load is linear,
// bench/list_bench.cpp; the unit tests hold the limit itself).
// fuzz-links: nembra_view
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/dict_builder.h"
#include "resource/objects/vobject.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/list/vliststr.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kWords[] = {"Class",       "RowCount",     "ColumnCount",   "MaxRow",        "MaxColumn",
                              "Orientation", "RowMajor",     "ColumnMajor",   "ListStorage",   "DefaultWidth",
                              "DefaultHeight", "FixedWidth", "FixedHeight",   "IsFixedWidth",  "IsFixedHeight",
                              "WidthTable",  "HeightTable",  "vlist",         "vliststr",      "vlist data",
                              "vlistsize",   "Tag"};
const char *const kClasses[] = {"vlist", "vliststr", "vlist data", "vlistsize"};

bool sameText(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

void compareLists(vlist *a, vlist *b, bool strings) {
  check(a->rows == b->rows && a->columns == b->columns);
  check(vlistIsColumnMajor(a) == vlistIsColumnMajor(b));
  if (a->rows == 0) return;  // millions of columns of no row hold no cell
  for (int32_t c = 0; c < a->columns; ++c)
    for (int32_t r = 0; r < a->rows; ++r) {
      if (strings) {
        check(sameText(vlistGetCellText(a, r, c), vlistGetCellText(b, r, c)));
        check(vliststrOwnsCell(reinterpret_cast<vliststr *>(b), r, c) == 1);
      } else {
        check(vlistGetCellValue(b, r, c) == 0);
      }
    }
}

void compareSizes(vlistsize *a, vlistsize *b) {
  check(a->rows == b->rows && a->columns == b->columns && a->flags == b->flags);
  check(a->fixedWidth == b->fixedWidth && a->fixedHeight == b->fixedHeight);
  check(a->defaultWidth == b->defaultWidth && a->defaultHeight == b->defaultHeight);
  check(a->widthTableLength == b->widthTableLength && a->heightTableLength == b->heightTableLength);
  if (a->widthTable)
    check(std::memcmp(a->widthTable, b->widthTable, sizeof(int32_t) * static_cast<size_t>(a->widthTableLength)) == 0);
  if (a->heightTable)
    check(std::memcmp(a->heightTable, b->heightTable, sizeof(int32_t) * static_cast<size_t>(a->heightTableLength)) ==
          0);
}

// The cells the input's counts name, read as the loaders read them (the
// current name, else the older one); an entry of another type counts 0.
int64_t cellsNamed(vresource input) {
  auto count = [&](const char *name, const char *older) {
    int32_t value = 0;
    vexWITH_HANDLING {
      if (!vresourceTestGetInteger(input, vnameInternLiteral(name), &value))
        vresourceTestGetInteger(input, vnameInternLiteral(older), &value);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    return value > 0 ? int64_t{value} : 0;
  };
  return count("RowCount", "MaxRow") * count("ColumnCount", "MaxColumn");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vlistGetClass();
  vliststrGetClass();
  vlistsizeGetClass();
  const uint8_t first = size ? data[0] : 0;
  fuzzdict::run(
      data + (size ? 1 : 0), size ? size - 1 : 0, kWords, sizeof kWords / sizeof *kWords,
      [&](vresource input, vresource output) {
        const vname *className = vnameInternLiteral("Class");
        // A class named by the input stays; one of another type is replaced.
        const vname *named = nullptr;
        bool hasClass = false;
        vexWITH_HANDLING {
          hasClass = vresourceTestGetTag(input, className, &named) != 0;
        } vexON_EXCEPTION {
          vexDISCARD();
        } vexEND_HANDLING;
        if (!hasClass) vresourceSetTag(input, className, vnameInternLiteral(kClasses[first & 3]));
        if (first & 4) vresourceSetBoolean(input, vnameInternLiteral("IsFixedWidth"), 0);
        if (first & 8) vresourceSetBoolean(input, vnameInternLiteral("IsFixedHeight"), 0);
        if (cellsNamed(input) > (1 << 10)) return;
        vobject *loaded = nullptr;
        vexWITH_HANDLING {
          loaded = vobjectLoadNew(input);
        } vexON_EXCEPTION {
          check(vexFindException(&vexArgClass) || vexFindException(&vexModuleStateClass));
          vexDISCARD();
        } vexEND_HANDLING;
        if (!loaded) return;
        vobjectStore(loaded, output);
        vobject *again = vobjectLoadNew(output);
        vclass *cls = vobjectClassOf(loaded);
        check(vobjectClassOf(again) == cls);
        if (vclassIsSubclass(cls, vlistsizeGetClass()))
          compareSizes(reinterpret_cast<vlistsize *>(loaded), reinterpret_cast<vlistsize *>(again));
        else if (vclassIsSubclass(cls, vlistGetClass()))
          compareLists(reinterpret_cast<vlist *>(loaded), reinterpret_cast<vlist *>(again),
                       vclassIsSubclass(cls, vliststrGetClass()));
        vinstanceDestroy(&again->instance);
        vinstanceDestroy(&loaded->instance);
      },
      true);
  return 0;
}
