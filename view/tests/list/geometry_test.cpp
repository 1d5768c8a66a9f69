// List geometry: uniform and table modes, the switch between them, hits on
// both sides of every edge in both modes, the default size and its absence,
// positions past 2^31 - 1, the stored form and its refusals, and a
// fixed-seed differential test against an array of sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "view/list/vlistsize.h"
#include "view/tests/list/list_test.h"

namespace {

using namespace listtest;

// The table holds edges, not sizes: one entry more than there are rows, starting at 0, so heights
// 16, 16, 30, 16, 16 read {0, 16, 32, 62, 78, 94}. It is meant for table mode, since one height
// for all rows leaves the table null.
std::vector<int32_t> heightOffsets(const vlistsize *size) {
  return std::vector<int32_t>(size->heightTable, size->heightTable + size->heightTableLength);
}

TEST(ListGeometry, UniformRowsAndTheSwitchToATable) {
  vlistsize *size = vlistsizeCreate();
  vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 16);
  vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 50);
  EXPECT_EQ(vlistsizeGetRowHeight(size, 3), 16);
  vrectFixed rect;
  vlistsizeGetCellRect(size, 10, 0, &rect);
  EXPECT_EQ(rect.y, 160);
  EXPECT_EQ(rect.height, 16);
  // Asking for the rectangle of row 10 in an empty list added rows 0 to 10: the query itself
  // changes the count.
  EXPECT_EQ(size->rows, 11);

  vlistsize *five = vlistsizeCreate();
  vlistsizeSetRowHeight(five, vlistsizeALL_ROWS, 16);
  vlistsizeInsert(five, 0, 5, vlistROWS);
  vlistsizeSetRowHeight(five, 2, 30);
  EXPECT_EQ(five->flags & vlistsizeHEIGHTS_UNIFORM, 0);
  // Row 2 now spans 32 to 62, so the edges after it move by 14 and those before it stay.
  EXPECT_EQ(heightOffsets(five), (std::vector<int32_t>{0, 16, 32, 62, 78, 94}));
  // One height for all rows needs no table, so the flag comes back and the table goes, and with it
  // the 30 of row 2.
  vlistsizeSetRowHeight(five, vlistsizeALL_ROWS, 20);
  EXPECT_NE(five->flags & vlistsizeHEIGHTS_UNIFORM, 0);
  EXPECT_EQ(five->heightTable, nullptr);
  EXPECT_EQ(vlistsizeGetRowHeight(five, 4), 20);
  vlistsizeDestroy(five);
  vlistsizeDestroy(size);
}

// The same hits in uniform mode and in a table of equal sizes.
TEST(ListGeometry, HitsLandAlikeInBothModes) {
  for (bool table : {false, true}) {
    vlistsize *size = vlistsizeCreate();
    vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 16);
    vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 50);
    vlistsizeInsert(size, 0, 10, vlistROWS);
    vlistsizeInsert(size, 0, 10, vlistCOLUMNS);
    if (table) {
      // A size set differently and back makes a table of equal sizes.
      vlistsizeSetDefaultHeight(size, 17);
      vlistsizeSetDefaultWidth(size, 51);
      // Row 0 is 16 already. The table comes from the default, now 17, no longer matching the
      // uniform height; with both at 16 this call would leave the list uniform.
      vlistsizeSetRowHeight(size, 0, 16);
      vlistsizeSetColumnWidth(size, 0, 50);
      ASSERT_EQ(size->flags & (vlistsizeHEIGHTS_UNIFORM | vlistsizeWIDTHS_UNIFORM), 0);
    }
    // Both offsets run from the start of cell (2, 3), but dx counts from 0 and dy from 1. So dx 49
    // is the last pixel of column 3 and 50 the first of column 4, while dy 16 is the last of row 2
    // and 17 the first of row 3.
    struct Case {
      int32_t dx, dy, row, column;
    };
    const Case cases[] = {{0, 1, 2, 3}, {49, 16, 2, 3}, {50, 17, 3, 4}, {99, 32, 3, 4}, {100, 33, 4, 5}};
    for (const Case &c : cases) {
      int32_t row = -1, column = -1;
      vlistsizeFindCell(size, 2, 3, c.dx, c.dy, &row, &column);
      EXPECT_EQ(row, c.row) << (table ? "table " : "uniform ") << c.dy;
      EXPECT_EQ(column, c.column) << (table ? "table " : "uniform ") << c.dx;
    }
    vlistsizeDestroy(size);
  }
}

// The width is looked up before the height, so with neither set the message names the width, and
// the height is missed only once a width exists. The order of the calls matters, as each refusal
// depends on what is still unset.
TEST(ListGeometry, WithoutSizesTheDefaultCannotBeDetermined) {
  vlistsize *size = vlistsizeCreate();
  auto [failure, message] = raisedWithMessage([&] { vlistsizeGetColumnWidth(size, 0); });
  EXPECT_EQ(failure, &vexModuleClass);
  EXPECT_EQ(message, "Cannot determine default width.");
  vrectFixed rect;
  std::tie(failure, message) = raisedWithMessage([&] { vlistsizeGetCellRect(size, 0, 0, &rect); });
  EXPECT_EQ(message, "Cannot determine default width.");
  vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 8);
  std::tie(failure, message) = raisedWithMessage([&] { vlistsizeGetCellRect(size, 0, 0, &rect); });
  EXPECT_EQ(message, "Cannot determine default height.");
  // Inserting into a uniform dimension needs no size; the total of none is 0.
  vlistsizeInsert(size, 0, 3, vlistROWS);
  std::tie(failure, message) = raisedWithMessage([&] { vlistsizeGetTotalRect(size, &rect); });
  EXPECT_EQ(message, "Cannot determine default height.");
  vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 4);
  vlistsizeGetTotalRect(size, &rect);
  EXPECT_EQ(rect.width, 8);  // the column the refused rectangle asked for was added
  // Three inserted rows of 4. The rectangle refused for want of a height added no row, or this
  // would be 16.
  EXPECT_EQ(rect.height, 12);
  vlistsizeDestroy(size);
}

TEST(ListGeometry, PositionsPastTwoToTheThirtyOneRaise) {
  vlistsize *size = vlistsizeCreate();
  // With rows of 2^20, 2047 rows end at 2^31 - 2^20 and 2048 rows at exactly 2^31, one past the
  // largest int32_t.
  vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 1 << 20);
  vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 1);
  vrectFixed rect;
  vlistsizeGetCellRect(size, 2046, 0, &rect);  // ends at 2047 * 2^20, within
  EXPECT_EQ(rect.y, 2046 << 20);
  // The row's start, 2047 * 2^20, would still fit; it is its end at 2^31 that is refused.
  EXPECT_EQ(raised([&] { vlistsizeGetCellRect(size, 2047, 0, &rect); }), &vexArgRangeClass);
  EXPECT_EQ(size->rows, 2048);  // the refused row was added: the total is 2^31 now
  EXPECT_EQ(raised([&] { vlistsizeGetTotalRect(size, &rect); }), &vexArgRangeClass);
  // One row fewer brings the total back within range, so the list stays usable after the refusals.
  vlistsizeDelete(size, 0, 1, vlistROWS);
  vlistsizeGetTotalRect(size, &rect);
  EXPECT_EQ(rect.height, 2047 << 20);
  // A table whose total would pass it is refused and left as it was.
  EXPECT_EQ(raised([&] { vlistsizeSetRowHeight(size, 0, INT32_MAX - (2046 << 20) + 1); }),
            &vexArgRangeClass);
  // The height tried and the other 2046 rows of 2^20 add up to 2^31, one too many. The flag still
  // being set shows that the refused call did not leave the list in table mode.
  EXPECT_NE(size->flags & vlistsizeHEIGHTS_UNIFORM, 0);
  EXPECT_EQ(raised([&] { vlistsizeSetRowHeight(size, 0, -1); }), &vexArgRangeClass);
  // An index of -2 is refused and not taken as a way to say all rows.
  EXPECT_EQ(raised([&] { vlistsizeSetRowHeight(size, -2, 5); }), &vexArgRangeClass);
  vlistsizeDestroy(size);
}

TEST(ListGeometry, StoresAndLoadsATableWithTheSameOffsets) {
  Scratch file;
  vlistsize *size = vlistsizeCreate();
  vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 16);
  vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 40);
  vlistsizeInsert(size, 0, 5, vlistROWS);
  vlistsizeSetRowHeight(size, 2, 30);
  // There are no columns yet, so columns 0 to 2 are filled in with the default of 40 before column
  // 3 gets its 7: edges 0, 40, 80, 120, 127.
  vlistsizeSetColumnWidth(size, 3, 7);
  vresource stored = file.entry("size");
  vobjectStore(&size->object, stored);
  auto *loaded = reinterpret_cast<vlistsize *>(vobjectLoadNew(stored));
  EXPECT_EQ(heightOffsets(loaded), heightOffsets(size));
  EXPECT_EQ(std::vector<int32_t>(loaded->widthTable, loaded->widthTable + loaded->widthTableLength),
            (std::vector<int32_t>{0, 40, 80, 120, 127}));
  EXPECT_EQ(loaded->rows, 5);
  EXPECT_EQ(loaded->columns, 4);
  EXPECT_EQ(loaded->defaultHeight, 16);
  auto *copy = reinterpret_cast<vlistsize *>(vobjectClone(&loaded->object));
  // The two objects are destroyed separately below, so the clone needs a table of its own.
  EXPECT_NE(copy->heightTable, loaded->heightTable);
  EXPECT_EQ(heightOffsets(copy), heightOffsets(size));
  vlistsizeDestroy(copy);
  vlistsizeDestroy(loaded);
  vlistsizeDestroy(size);
}

TEST(ListGeometry, LoadingRefusesTablesAndSizesOutsideTheirBounds) {
  vlistsizeGetClass();  // loading finds the class by its name
  struct Case {
    const char *what;
    std::vector<int32_t> heights;  // stored as "HeightTable" for 3 rows
    int32_t fixedHeight;
    const char *named;  // null: loads
  };
  // The stored array holds sizes, one for each row, not edges. Their sum may reach 2^31 - 1:
  // (INT32_MAX - 2) + 1 + 1 loads, while (INT32_MAX - 1) + 1 + 1 is refused. A fixed height of -1
  // is accepted as "none", and -2 is refused even though the heights come from the table.
  const Case cases[] = {
      {"three heights", {1, 2, 3}, 16, nullptr},
      {"two heights", {1, 2}, 16, "\"HeightTable\""},
      {"four heights", {1, 2, 3, 4}, 16, "\"HeightTable\""},
      {"a negative height", {1, -1, 3}, 16, "\"HeightTable\""},
      {"a zero height", {1, 0, 3}, 16, nullptr},
      {"a total of 2^31 - 1", {INT32_MAX - 2, 1, 1}, 16, nullptr},
      {"a total past 2^31 - 1", {INT32_MAX - 1, 1, 1}, 16, "\"HeightTable\""},
      {"fixed height -1", {1, 2, 3}, -1, nullptr},
      {"fixed height -2", {1, 2, 3}, -2, "\"FixedHeight\""},
  };
  for (const Case &c : cases) {
    Scratch file;
    vresource stored = file.entry("size");
    // The entry is written by hand with nothing about the columns. Cases that expect a load
    // therefore also need the missing keys to be accepted.
    vresourceSetTag(stored, N("Class"), N("vlistsize"));
    vresourceSetInteger(stored, N("RowCount"), 3);
    vresourceSetInteger(stored, N("FixedHeight"), c.fixedHeight);
    vresourceSetBoolean(stored, N("IsFixedHeight"), 0);
    vresource array = vresourceCreateArray(stored, N("HeightTable"), vresINTEGER,
                                           static_cast<uint32_t>(c.heights.size()));
    for (size_t i = 0; i < c.heights.size(); ++i)
      vresourceSetElementInteger(array, static_cast<uint32_t>(i), c.heights[i]);
    vobject *loaded = nullptr;
    auto [failure, message] = raisedWithMessage([&] { loaded = vobjectLoadNew(stored); });
    if (c.named) {
      EXPECT_EQ(failure, &vexArgRangeClass) << c.what;
      EXPECT_NE(message.find(c.named), std::string::npos) << c.what << ": " << message;
    } else {
      // This has to be an ASSERT: after a refusal `loaded` is still null, and the next lines read
      // through it.
      ASSERT_EQ(failure, nullptr) << c.what << ": " << message;
      auto *size = reinterpret_cast<vlistsize *>(loaded);
      // The last of the four edges is the sum of the three heights, added in 64 bits so that the
      // sum itself cannot overflow.
      EXPECT_EQ(size->heightTable[3], static_cast<int32_t>(int64_t{c.heights[0]} + c.heights[1] + c.heights[2]))
          << c.what;
      vlistsizeDestroy(size);
    }
  }
}

// ---- differential ----------------------------------------------------------------------------

// One dimension as the description has it: the sizes, the mode, the fixed
// and the default size.
struct ModelDim {
  std::vector<int64_t> sizes;
  bool uniform = true;
  // -1 stands for a size not set yet.
  int64_t fixed = -1, deflt = -1;

  // The size an entry gets when the list grows: the common one in uniform mode, the default in a
  // table.
  int64_t fill() const { return uniform ? fixed : deflt; }
  void grow(int64_t end) {
    while (static_cast<int64_t>(sizes.size()) < end) sizes.push_back(fill());
  }
  // Sets one entry, or all of them for a negative index. The first size ever set also becomes the
  // default; later ones leave an existing default alone, except for the first entry of an empty
  // uniform list.
  void set(int64_t index, int64_t value) {
    if (deflt < 0) deflt = value;
    const bool all = index < 0;
    // While no fixed size exists, setting a single entry sets it for the whole dimension, and the
    // mode stays uniform.
    if (uniform && (all || fixed < 0)) {
      fixed = value;
      std::fill(sizes.begin(), sizes.end(), value);
    } else if (uniform && value == fixed && fixed == deflt) {
    } else if (uniform && sizes.empty() && index == 0) {
      // With no other entry to differ from, the new size can become the common one, and no table
      // is needed.
      fixed = deflt = value;
    } else if (!uniform && all) {
      uniform = true;
      fixed = value;
      std::fill(sizes.begin(), sizes.end(), value);
    } else {
      // Entries already there keep their sizes, but a gap before the index is filled with the
      // default, not the old fixed size. With {16, 16}, default 20 and set(4, 30) the result is
      // {16, 16, 20, 20, 30}.
      uniform = false;
      while (static_cast<int64_t>(sizes.size()) < index) sizes.push_back(deflt);
      if (static_cast<int64_t>(sizes.size()) == index) sizes.push_back(value);
      sizes[static_cast<size_t>(index)] = value;
    }
    // The uniform branches above add no entries themselves, yet setting entry 5 of an empty list
    // still makes six.
    if (!all) grow(index + 1);
  }
  // The edge before entry i. With i equal to the number of entries it is the total; a larger i
  // would read past the end.
  int64_t start(int64_t i) const {
    int64_t at = 0;
    for (int64_t k = 0; k < i; ++k) at += sizes[static_cast<size_t>(k)];
    return at;
  }
};

TEST(ListGeometry, FollowsRandomEditsLikeAnArrayOfSizes) {
  std::mt19937 random(20261214);
  auto pick = [&](int64_t n) { return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(0, n - 1)(random)); };
  for (int which : {vlistROWS, vlistCOLUMNS}) {
    vlistsize *size = vlistsizeCreate();
    ModelDim model;
    // Sends the same change to the list and the model, so that neither can be changed alone. A
    // negative index means all entries.
    auto setSize = [&](int32_t index, int32_t value) {
      if (which == vlistROWS)
        vlistsizeSetRowHeight(size, index < 0 ? vlistsizeALL_ROWS : index, value);
      else
        vlistsizeSetColumnWidth(size, index < 0 ? vlistsizeALL_COLUMNS : index, value);
      model.set(index, value);
    };
    // A size is given before the first step, so the fixed and the default size are both set and no
    // query below is refused for want of one.
    setSize(-1, 16);
    // The other dimension: one uniform size.
    if (which == vlistROWS)
      vlistsizeSetColumnWidth(size, vlistsizeALL_COLUMNS, 10);
    else
      vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 10);
    for (int step = 0; step < 3000; ++step) {
      const int64_t n = static_cast<int64_t>(model.sizes.size());
      // Positions reach two past the end (n + 2), so operations have to grow the list, and a count
      // may be 0.
      const int32_t a = pick(n + 3), b = pick(n + 3), count = pick(4);
      std::string what;
      switch (pick(8)) {
        case 0:
          what = "insert";
          vlistsizeInsert(size, a, count, which);
          if (count) {
            // Growing to the position comes first. With two entries, inserting one at 4 gives
            // five: two fillers, then the new one. A count of 0 does not even grow the list.
            model.grow(a);
            model.sizes.insert(model.sizes.begin() + a, static_cast<size_t>(count), model.fill());
          }
          break;
        case 1: {
          what = "delete";
          vlistsizeDelete(size, a, count, which);
          // A deletion is cut off at the end: of five entries, deleting three from 4 removes one,
          // and from 7 none.
          const int64_t cut = std::min<int64_t>(count, std::max<int64_t>(0, n - a));
          model.sizes.erase(model.sizes.begin() + std::min<int64_t>(a, n), model.sizes.begin() + std::min<int64_t>(a, n) + cut);
          break;
        }
        case 2:
          what = "move";
          vlistsizeMove(size, a, b, count, which);
          if (count && a != b) {
            model.grow(count + std::max(a, b));
            // The iterator is taken after growing, which may reallocate. `b` is where the block
            // starts once moved: moving one entry from 0 to 2 turns A B C D into B C A D.
            auto at = model.sizes.begin();
            if (a < b)
              std::rotate(at + a, at + a + count, at + b + count);
            else
              std::rotate(at + b, at + a, at + a + count);
          }
          break;
        case 3:
          what = "exchange";
          // Overlapping blocks have no exchange, so the step does nothing but the checks below.
          if (std::abs(a - b) < count) break;
          vlistsizeExchange(size, a, b, count, which);
          if (count && a != b) {
            model.grow(count + std::max(a, b));
            std::swap_ranges(model.sizes.begin() + a, model.sizes.begin() + a + count, model.sizes.begin() + b);
          }
          break;
        case 4:
          what = "set";
          // Sizes start at 1: the hit case divides by the fixed size, and entries of size 0 would
          // hold no pixel.
          setSize(a, 1 + pick(40));
          break;
        case 5:
          what = "set all";
          // Only one draw in ten goes through, because each one ends table mode.
          if (pick(10) == 0) setSize(-1, 1 + pick(40));
          break;
        case 6:
          what = "default";
          if (pick(5) == 0) {
            const int32_t value = 1 + pick(40);
            if (which == vlistROWS)
              vlistsizeSetDefaultHeight(size, value);
            else
              vlistsizeSetDefaultWidth(size, value);
            // Only entries added later see the new default; the existing sizes and the mode stay.
            model.deflt = value;
          }
          break;
        default: {
          what = "hit";
          if (n == 0) break;
          // The distance runs from 1 to 20 past the total, so some hits fall beyond the last
          // entry.
          const int32_t from = pick(n), along = 1 + pick(static_cast<int64_t>(model.start(n)) + 20);
          int32_t row = -1, column = -1;
          // Vertical offsets count from 1 and horizontal ones from 0, so `along` and `along - 1`
          // name the same pixel.
          if (which == vlistROWS)
            vlistsizeFindCell(size, from, 0, 0, along, &row, &column);
          else
            vlistsizeFindCell(size, 0, from, along - 1, 1, &row, &column);
          // The entry holding the pixel `along - 1` past the start's edge.
          const int64_t pixel = model.start(from) + along - 1;
          // In uniform mode a hit may name an entry past the end: from 2 with size 16, along 17
          // gives 3 whether or not row 3 exists. In a table it stops at the last entry.
          int64_t expected = from;
          if (model.uniform)
            expected = from + (along - 1) / model.fixed;
          else
            while (expected + 1 < n && model.start(expected + 1) <= pixel) ++expected;
          EXPECT_EQ(which == vlistROWS ? row : column, expected) << "step " << step;
          break;
        }
      }
      // Every entry's place and size, and the total.
      const int32_t known = which == vlistROWS ? size->rows : size->columns;
      // This also shows that a hit past the end adds no entries.
      ASSERT_EQ(known, static_cast<int32_t>(model.sizes.size())) << "step " << step << " " << what;
      ASSERT_EQ((size->flags & (which == vlistROWS ? vlistsizeHEIGHTS_UNIFORM : vlistsizeWIDTHS_UNIFORM)) != 0,
                model.uniform)
          << "step " << step << " " << what;
      for (int32_t i = 0; i < known; ++i) {
        vrectFixed rect;
        vlistsizeGetCellRect(size, which == vlistROWS ? i : 0, which == vlistROWS ? 0 : i, &rect);
        ASSERT_EQ(which == vlistROWS ? rect.y : rect.x, model.start(i)) << "step " << step << " " << what << " " << i;
        ASSERT_EQ(which == vlistROWS ? rect.height : rect.width, model.sizes[static_cast<size_t>(i)])
            << "step " << step << " " << what << " " << i;
      }
      vrectFixed total;
      vlistsizeGetTotalRect(size, &total);
      EXPECT_EQ(which == vlistROWS ? total.height : total.width, model.start(known)) << "step " << step;
      // Keep the lists short enough to check whole at every step.
      if (model.sizes.size() > 60) {
        // The cut comes after the checks, so it cannot hide a difference, and the next step's
        // checks cover the cut itself.
        vlistsizeDelete(size, 0, 30, which);
        model.sizes.erase(model.sizes.begin(), model.sizes.begin() + 30);
      }
    }
    vlistsizeDestroy(size);
  }
}

}  // namespace
