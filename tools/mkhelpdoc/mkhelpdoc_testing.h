// Test hook of the help document writer.
#pragma once

#include <cstddef>

namespace mkhelpdoc {

// Lowers the most characters a topic's text may have (its images counted);
// 0 restores it to what a text holds.
void setTextLimitForTests(size_t limit);

}  // namespace mkhelpdoc
