// Test hooks of the help domain modules: records alive in their pools.
#pragma once

#include <cstddef>

size_t hdomainCountConstraints(void);
size_t hdomainCountDomains(void);
size_t hdomainCountResultSets(void);
// Entries made for callers and not yet released.
size_t hdomainCountResultEntries(void);
