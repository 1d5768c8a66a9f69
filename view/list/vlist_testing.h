// Test hooks of the list model.
#pragma once

// How many sorts took the direct road (a stable permutation at once) since
// the process started.
long _vlistDirectSortCount(void);
// How many sorts reordered at once with their announcements (observers
// taking the order, selections following it once) since the process
// started.
long _vlistOrderSortCount(void);
