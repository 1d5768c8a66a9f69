// Test hooks of the help domain modules: records alive in their pools.
#pragma once

#include <cstddef>
#include <cstdint>

size_t hdomainCountConstraints(void);
size_t hdomainCountDomains(void);
size_t hdomainCountResultSets(void);
// Entries made for callers and not yet released.
size_t hdomainCountResultEntries(void);
// From now on hdomainGetResult answers no entry for result `index` within
// the count, as a failing domain would; -1 ends it.
void hdomainTestNoEntryAt(int32_t index);
