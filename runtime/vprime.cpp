// The shared prime table.
#include "runtime/vprime.h"

#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vprime_testing.h"

namespace {

// Primes found above this are not stored: the table holds every prime up to
// it (a few megabytes at most), which covers the trial divisors of every
// 32-bit candidate.
constexpr uint32_t kStoreLimit = 1u << 24;

struct PrimeData {
  uint32_t *primes;  // ascending; 1, 2, 3, 5, 7 at first
  size_t count;
  size_t capacity;
};

// Process-wide, like the names and dictionaries that share it: made on
// first use and kept until the process ends.
PrimeData primeData;

PrimeData *getPrimes(void) {
  if (!primeData.primes) {
    static const uint32_t initial[] = {1, 2, 3, 5, 7};
    uint32_t *primes = (uint32_t *)vmemAlloc(64 * sizeof(uint32_t));
    memcpy(primes, initial, sizeof initial);
    primeData.primes = primes;
    primeData.capacity = 64;
    primeData.count = 5;
  }
  return &primeData;
}

// Trial division by the stored odd primes up to the square root.
bool isPrime(const PrimeData *data, uint32_t candidate) {
  for (size_t i = 2; i < data->count; i++) {
    uint64_t p = data->primes[i];
    if (p * p > candidate) return true;
    if (candidate % p == 0) return false;
  }
  return true;
}

void append(PrimeData *data, uint32_t prime) {
  if (data->count == data->capacity) {
    data->primes = (uint32_t *)vmemRealloc(data->primes, data->capacity * 2 * sizeof(uint32_t));
    data->capacity *= 2;
  }
  data->primes[data->count++] = prime;
}

}  // namespace

uint32_t vnameNextPrime(uint32_t n) {
  if (n > vprimeLARGEST)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "no prime of 32 bits is that large", vexEND);
  PrimeData *data = getPrimes();
  if (data->primes[data->count - 1] >= n) {
    // The first stored prime not below n.
    size_t low = 0, high = data->count - 1;
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (data->primes[middle] < n) low = middle + 1;
      else high = middle;
    }
    return data->primes[low];
  }
  // Extend the table by testing the odd numbers above its largest prime.
  uint32_t candidate = data->primes[data->count - 1];
  while (candidate < kStoreLimit) {
    candidate += 2;
    if (isPrime(data, candidate)) {
      append(data, candidate);
      if (candidate >= n) return candidate;
    }
  }
  // Beyond the stored range: search without storing. Every divisor needed
  // (up to 65536) is in the table. The loop ends: vprimeLARGEST is prime
  // and n is not above it.
  candidate = n | 1u;
  while (!isPrime(data, candidate)) candidate += 2;
  return candidate;
}

size_t vprimeCountKnown(void) { return getPrimes()->count; }
