// Test hooks of the help-window bridge (window/app/vhelp.h).
#pragma once

#include <cstdint>

// The id the next proxy gets: the first one from `id` on (0x7FFFFFFF
// wrapping to 1) that no proxy has.
void _vhelpNembraSetNextId(int32_t id);
