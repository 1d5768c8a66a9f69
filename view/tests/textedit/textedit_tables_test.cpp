// The edit command tables: every name once, selectors in range, every
// synthetic command issuing a command of the tables or a generic selector.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "view/textview/vtextviewedit.h"

namespace {

TEST(TextEditTables, NamesAreUniqueAndSelectorsDistinct) {
  std::set<std::string> names;
  std::set<int> selectors;
  for (const vtextviewEditSelector &e : vtextviewEditSelectors) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(selectors.insert(e.selector).second) << e.name;
    EXPECT_GE(e.selector, vtextviewSELECT_FIRST);
    EXPECT_LE(e.selector, vtextviewSELECT_LAST);
  }
  // Every number from 29 to 67 names one command.
  EXPECT_EQ(selectors.size(), static_cast<size_t>(vtextviewSELECT_LAST - vtextviewSELECT_FIRST + 1));
  for (const vtextviewEditSynthetic &e : vtextviewEditSynthetics) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    std::string base = e.base;
    bool known = base == "Copy" || base == "Cut";
    for (const vtextviewEditSelector &s : vtextviewEditSelectors) known = known || base == s.name;
    EXPECT_TRUE(known) << e.name << " issues " << base;
  }
}

}  // namespace
