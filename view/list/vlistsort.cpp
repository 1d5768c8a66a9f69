// Prefix find over a list's cell texts, and the stable sorts of rows or
// columns by the values or texts of a key column or row.
//
// The sort's stepped road reorders through the list's own exchange and
// move operations, so observers and selections follow every step; it costs
// a shifted word per entry between the two places of every move, and each
// selection's following of each step. When nothing could tell the
// difference (the class keeps the base exchange, move and notification
// operations, no observer is registered, the store is the list's own, and
// no selection would be touched by a move) the direct road permutes the
// cells at once with a stable sort under the same comparison: the same
// order, and nothing to announce. When what the observers and selections
// do with the steps comes down to following the final order (see
// vlist.h), the announced road at once makes the same stable order,
// announces the sort's start, permutes the cells, gives the observers the
// order, moves each selection once, and announces the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/vcharset.h"
#include "runtime/vstr.h"
#include "view/list/vlist.h"
#include "view/list/vlist_int.h"
#include "view/list/vlist_testing.h"

namespace {

long directSorts = 0, orderSorts = 0;

// The observer classes that take a sort's order at once, with the slots
// they had when they registered (a class whose handling of the steps was
// replaced since is not trusted with the order).
struct OrderTaker {
  vclass *cls;
  vlistObserverAcceptsOrderFunc accepts;
  vlistObserverTakeOrderFunc take;
  vlistObserverTwoBlockFunc exchanged, moved;
  vlistObserverSelectionFunc selectionChanged;
  vlistObserverTwoFunc exchangedOne, movedOne;
  vlistObserverIntFunc sort;
};
constexpr int kOrderTakers = 8;
OrderTaker orderTakers[kOrderTakers];

OrderTaker takerOf(vclass *cls) {
  return {cls,
          nullptr,
          nullptr,
          vclassGetSlot(cls, vlistObserverSLOT_EXCHANGED),
          vclassGetSlot(cls, vlistObserverSLOT_MOVED),
          vclassGetSlot(cls, vlistObserverSLOT_SELECTION_CHANGED),
          vclassGetSlot(cls, vlistObserverSLOT_EXCHANGED_ONE),
          vclassGetSlot(cls, vlistObserverSLOT_MOVED_ONE),
          vclassGetSlot(cls, vlistObserverSLOT_SORT)};
}

// The registered entry of the observer's class when its slots are still
// those it registered with, else null.
const OrderTaker *orderTakerFor(vlistObserver *observer) {
  vclass *cls = vobjectClassOf(&observer->object);
  for (const OrderTaker &taker : orderTakers) {
    if (taker.cls != cls) continue;
    const OrderTaker now = takerOf(cls);
    const bool same = now.exchanged == taker.exchanged && now.moved == taker.moved &&
                      now.selectionChanged == taker.selectionChanged && now.exchangedOne == taker.exchangedOne &&
                      now.movedOne == taker.movedOne && now.sort == taker.sort;
    return same ? &taker : nullptr;
  }
  return nullptr;
}

// Case and accents ignored; a missing text sorts before any text.
int compareTextsDefault(const char *a, const char *b) {
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  return vcharCompareFolded(a, b);
}

int compareValuesDefault(vword a, vword b) { return (a > b) - (a < b); }

int32_t countOf(const vlist *list, int which) { return which == vlistCOLUMNS ? list->columns : list->rows; }
int32_t otherCount(const vlist *list, int which) { return which == vlistCOLUMNS ? list->rows : list->columns; }

// The keys of the entries, read on demand.
template <class K>
struct Sorter {
  vlist *list;
  int which;
  int32_t key;
  K (*read)(vlist *list, int32_t row, int32_t column);
  int (*compare)(K, K);

  K keyAt(int32_t i) { return which == vlistCOLUMNS ? read(list, key, i) : read(list, i, key); }

  void sort(int32_t lo, int32_t hi) {
    const int32_t n = hi - lo + 1;
    if (n <= 1) return;
    if (n == 2) {
      if (compare(keyAt(lo), keyAt(hi)) > 0) vlistExchangeOne(list, lo, hi, which);
      return;
    }
    const int32_t mid = lo + n / 2;
    sort(lo, mid);
    sort(mid + 1, hi);
    for (int32_t i = mid + 1; lo < i && i <= hi;) {
      if (compare(keyAt(lo), keyAt(i)) > 0) {
        vlistMove(list, i, lo, 1, which);
        ++lo;
        ++i;
      } else {
        ++lo;
      }
    }
  }

  // The stable order: entry i of the sorted list is entry order[i] now.
  std::vector<int32_t> stableOrder() {
    const int32_t n = countOf(list, which);
    std::vector<std::pair<K, int32_t>> keyed;
    keyed.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) keyed.emplace_back(keyAt(i), i);
    auto less = [this](const std::pair<K, int32_t> &a, const std::pair<K, int32_t> &b) {
      return compare(a.first, b.first) < 0;
    };
    std::stable_sort(keyed.begin(), keyed.end(), less);
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = keyed[static_cast<size_t>(i)].second;
    return order;
  }

  // The order applied to the store.
  void permute(const std::vector<int32_t> &order) {
    const int32_t n = static_cast<int32_t>(order.size());
    std::vector<vword> scratch(static_cast<size_t>(n));
    auto apply = [&](vlistCellGroup *group) {
      for (int32_t i = 0; i < n; ++i) scratch[static_cast<size_t>(i)] = group->entries[order[static_cast<size_t>(i)]];
      std::copy(scratch.begin(), scratch.end(), group->entries);
    };
    vlistCellGroup *top = list->cells;
    if (!top) return;
    const bool groups = vlistIsColumnMajor(list) ? which == vlistCOLUMNS : which != vlistCOLUMNS;
    if (groups) {
      apply(top);
    } else {
      for (int32_t g = 0; g < top->count; ++g) apply(reinterpret_cast<vlistCellGroup *>(top->entries[g]));
    }
  }
};

// Whether the list's own operations are those of the base class and its
// store its own, undeferred: a permutation at once then leaves the cells
// as the steps would.
bool baseOperations(vlist *list) {
  vclass *cls = _vlistClassOf(list);
  vclass *base = vlistGetClass();
  if (list->flags & vlistFLAG_EXTERNAL) return false;
  if (list->deferral > 0) return false;
  auto same = [&](auto slot) { return vclassGetSlot(cls, slot) == vclassGetSlot(base, slot); };
  if (!same(vlistSLOT_EXCHANGE) || !same(vlistSLOT_MOVE) || !same(vlistSLOT_EXCHANGE_ONE) ||
      !same(vlistSLOT_MOVE_ONE) || !same(vlistSLOT_NOTIFY_CELL_CHANGED) || !same(vlistSLOT_NOTIFY_INSERTED) ||
      !same(vlistSLOT_NOTIFY_DELETED) || !same(vlistSLOT_NOTIFY_EXCHANGED) || !same(vlistSLOT_NOTIFY_MOVED) ||
      !same(vlistSLOT_NOTIFY_SELECTION_CHANGED) || !same(vlistSLOT_NOTIFY_SELECT_METHOD_CHANGED) ||
      !same(vlistSLOT_NOTIFY_SELECTION_FLAGS_CHANGED) || !same(vlistSLOT_NOTIFY_STORAGE_CHANGED) ||
      !same(vlistSLOT_NOTIFY_COUNT_CHANGED) || !same(vlistSLOT_NOTIFY_ORIENTATION_CHANGED) ||
      !same(vlistSLOT_NOTIFY_DESTROYED) || !same(vlistSLOT_NOTIFY_SORT))
    return false;
  return true;
}

// Whether a stable permutation at once gives what the steps would,
// announcements and selections included.
bool directRoad(vlist *list) {
  if (!baseOperations(list)) return false;
  for (int16_t i = 0; i < list->observerTableSize; ++i)
    if (list->observers[i]) return false;
  for (int16_t i = 0; i < list->selectionTableSize; ++i) {
    const vlistSelection *selection = list->selections[i];
    if (!selection || selection->count == 0) continue;
    const vrectFixed &r = selection->rects[0];
    if (selection->count != 1 || r.x != 0 || r.y != 0 || r.width != list->columns || r.height != list->rows)
      return false;
  }
  return true;
}

// Whether the announced road at once leaves what the steps would: every
// observer takes the order at once, and every selection ends where the
// steps would leave it. A selection the steps touch (not empty, not the
// whole grid) is imposed again after each step. One that imposing would
// change is changed by the first step, where that step leaves it. One
// that imposing leaves as it is stays so when its cells move, but for a
// rectangle spanning more than one entry along the sort, short of all of
// them: a step that splits it makes it its bounding rectangle.
bool orderRoad(vlist *list, int which) {
  if (!baseOperations(list)) return false;
  for (int16_t i = 0; i < list->observerTableSize; ++i) {
    vlistObserver *observer = list->observers[i];
    if (!observer) continue;
    const OrderTaker *taker = orderTakerFor(observer);
    if (!taker || !taker->accepts(observer, countOf(list, which), which)) return false;
  }
  const int32_t n = countOf(list, which);
  for (int16_t i = 0; i < list->selectionTableSize; ++i) {
    const vlistSelection *selection = list->selections[i];
    if (!selection || selection->count == 0) continue;
    if (!_vlistSelectionIsImposed(list, selection)) return false;
    if (selection->method != vlistRECTANGULAR_SELECTION) continue;
    for (int32_t k = 0; k < selection->count; ++k) {
      const vrectFixed &r = selection->rects[k];
      const int32_t at = which == vlistCOLUMNS ? r.x : r.y, span = which == vlistCOLUMNS ? r.width : r.height;
      if (span > 1 && !(at <= 0 && int64_t{at} + span >= n)) return false;
    }
  }
  return true;
}

template <class K>
void sortBy(vlist *list, int which, int32_t key, K (*read)(vlist *, int32_t, int32_t), int (*compare)(K, K),
            const char *procedure) {
  if (which != vlistCOLUMNS) which = vlistROWS;
  const int32_t n = countOf(list, which);
  if (n < 2) return;
  if (key < 0 || key >= otherCount(list, which)) _vlistRaiseRange("the key lies outside the list", procedure);
  Sorter<K> sorter{list, which, key, read, compare};
  if (directRoad(list)) {
    ++directSorts;
    sorter.permute(sorter.stableOrder());
    return;
  }
  if (orderRoad(list, which)) {
    ++orderSorts;
    const std::vector<int32_t> order = sorter.stableOrder();
    vlistNotifySort(list, 0);
    bool moves = false;
    for (int32_t i = 0; i < n && !moves; ++i) moves = order[static_cast<size_t>(i)] != i;
    // An order the steps would leave as it is makes no step to announce.
    if (moves) {
      sorter.permute(order);
      // Delivered as the list delivers: the table read again at each slot.
      for (int16_t i = 0; i < list->observerTableSize; ++i) {
        vlistObserver *observer = list->observers[i];
        if (!observer) continue;
        if (const OrderTaker *taker = orderTakerFor(observer)) taker->take(observer, order.data(), n, which);
      }
      _vlistFollowOrder(list, order.data(), n, which);
    }
    vlistNotifySort(list, 1);
    return;
  }
  vlistNotifySort(list, 0);
  sorter.sort(0, n - 1);
  vlistNotifySort(list, 1);
}

}  // namespace

long _vlistDirectSortCount(void) { return directSorts; }
long _vlistOrderSortCount(void) { return orderSorts; }

void _vlistRegisterOrderTaker(vclass *observerClass, vlistObserverAcceptsOrderFunc accepts,
                              vlistObserverTakeOrderFunc take) {
  OrderTaker *free = nullptr;
  for (OrderTaker &taker : orderTakers) {
    if (taker.cls == observerClass || (!free && !taker.cls)) free = &taker;
    if (taker.cls == observerClass) break;
  }
  if (!free) _vexGenerate(&vexModuleLimitClass, vexSetMessage, "too many observer classes take sort orders",
                          vexSetProcedureName, "_vlistRegisterOrderTaker", vexEND);
  *free = takerOf(observerClass);
  free->accepts = accepts;
  free->take = take;
}

void _vlistSortByValueDefault(vlist *list, int which, int32_t key, vlistCompareValuesFunc compare) {
  sortBy<vword>(list, which, key, [](vlist *l, int32_t r, int32_t c) { return vlistGetCellValue(l, r, c); },
                compare ? compare : compareValuesDefault, "vlistSortByValue");
}

void _vlistSortByTextDefault(vlist *list, int which, int32_t key, vlistCompareTextsFunc compare) {
  sortBy<const char *>(list, which, key,
                       [](vlist *l, int32_t r, int32_t c) { return vlistGetCellText(l, r, c); },
                       compare ? compare : compareTextsDefault, "vlistSortByText");
}

int _vlistFindStringDefault(vlist *list, const char *text, int32_t *row, int32_t *column, int32_t startRow,
                            int32_t startColumn, int flags) {
  if (startRow < 0 || startColumn < 0) _vlistRaiseRange("negative start cell", "vlistFindString");
  vstrGuard folded(vstrFromScribe(vcharScribeFolded(text ? text : ""), nullptr));
  const size_t length = vstrLength(folded.get());
  const unsigned char *wanted = reinterpret_cast<const unsigned char *>(folded.get());
  const bool byRows = (flags & 0x2) && !(flags & 0x4);
  const int32_t outerEnd = byRows ? list->rows : list->columns, innerEnd = byRows ? list->columns : list->rows;
  const int32_t outerStart = byRows ? startRow : startColumn, innerStart = byRows ? startColumn : startRow;
  int32_t bestRow = 0, bestColumn = 0;
  size_t best = 0;
  bool found = false;
  if (outerStart < outerEnd && innerStart < innerEnd) bestRow = startRow, bestColumn = startColumn;
  for (int32_t outer = outerStart; outer < outerEnd; ++outer) {
    for (int32_t inner = innerStart; inner < innerEnd; ++inner) {
      const int32_t r = byRows ? outer : inner, c = byRows ? inner : outer;
      const auto *cell = reinterpret_cast<const unsigned char *>(vlistGetCellText(list, r, c));
      size_t matched = 0;
      if (cell)
        while (matched < length && cell[matched] && vcharFold(cell[matched]) == wanted[matched]) ++matched;
      if (matched > best) {
        best = matched;
        bestRow = r;
        bestColumn = c;
        found = true;
      }
      if ((flags & 0x1) && found && (matched == 0 || matched == length)) goto done;
    }
  }
done:
  *row = bestRow;
  *column = bestColumn;
  return found ? 1 : 0;
}
