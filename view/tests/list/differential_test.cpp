// A fixed-seed differential test of the list model: random operations on a
// list with selections of every method and flag and a recording observer,
// against the naive model of list_model.h. Cells, selected cells, band
// order and the announcement log agree after every step; for a sort, the
// announced exchanges and moves replayed on the model give its stable order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "view/tests/list/list_model.h"

namespace {

using namespace listtest;

TEST(ListDifferential, RandomOperationsAgreeWithTheNaiveModel) {
  std::mt19937 random(74);
  auto pick = [&](int64_t n) { return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(0, n - 1)(random)); };
  const unsigned flagSets[] = {0, vlistSelectionAT_LEAST_ONE, vlistSelectionWHOLE_ROWS, vlistSelectionWHOLE_COLUMNS,
                               vlistSelectionAT_LEAST_ONE | vlistSelectionWHOLE_ROWS};
  for (int round = 0; round < 100; ++round) {
    Session session(pick(2) != 0, [&](int) { return flagSets[pick(5)]; });
    for (int step = 0; step < 150; ++step) {
      const bool going = session.step(pick);
      if (!going) {
        ASSERT_EQ(session.failed, "") << "round " << round << " step " << step << ": " << session.what;
        break;
      }
      ASSERT_EQ(session.mismatch(), "") << "round " << round << " step " << step << ": " << session.what;
    }
  }
}

}  // namespace
