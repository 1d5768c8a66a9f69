// The table of primes shared by string tables and dictionaries: their slot
// counts are primes taken from it. The table starts with 1, 2, 3, 5, 7 (1 is
// counted as a prime here) and grows on demand by trial division.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest value vnameNextPrime accepts: the largest prime below 2^32.
inline constexpr uint32_t vprimeLARGEST = 4294967291u;

// The smallest prime of the table not below n (0 and 1 give 1). An n above
// vprimeLARGEST raises Arg/Range.
uint32_t vnameNextPrime(uint32_t n);
