// Test hooks of the channel begetter. Only test programs include this header.
#pragma once

// The most opens of accepted sessions that ran one inside the other since
// the last reset (1 when each ran alone, 0 when none ran).
int _vserviceBegetterTestDeepestOpen(void);
void _vserviceBegetterTestResetDeepestOpen(void);
