// Test hooks of the list model.
#pragma once

// How many sorts took the direct road (a stable permutation at once) since
// the process started.
long _vlistDirectSortCount(void);
