// What the tests of the GDI object cache and the pooled device contexts
// share: a fake native colour kind whose free function notes the members
// it frees, and a fixture that starts and leaves the module empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowgdi_testing.h"

namespace gditest {

// Members of the fake kind, by number, and what was freed, in order.
inline vring members[8];
inline std::vector<int> freed;

inline int numberOf(const vring *member) { return static_cast<int>(member - members); }

// Frees like the default (deletes an owned, unborrowed object) and notes it.
inline void noteFree(vring *member) {
  freed.push_back(numberOf(member));
  _vwindowMSWCacheDeleteObject(member);
}

inline vwindowMSWKindOps kind{{nullptr, nullptr, _vwindowMSWCachedInit, _vwindowMSWCachedDestroy, nullptr, nullptr},
                              nullptr, nullptr, noteFree};

// The members of a cache, newest first (head back through the previous
// links); checks that the next links run the other way.
inline std::vector<int> order(const vwindowMSWCache *cache) {
  std::vector<int> out;
  if (cache->head < 0) return out;
  int32_t at = cache->head;
  do {
    out.push_back(numberOf(cache->entries[at].member));
    at = cache->entries[at].previous;
  } while (at != cache->head && static_cast<int>(out.size()) <= cache->capacity);
  std::vector<int> forward;
  at = cache->entries[cache->head].next;
  for (size_t i = 0; i < out.size(); ++i, at = cache->entries[at].next)
    forward.insert(forward.begin(), numberOf(cache->entries[at].member));
  EXPECT_EQ(forward, out) << "the next links disagree with the previous links";
  return out;
}

class Test : public testing::Test {
 protected:
  void SetUp() override {
    _vwindowMSWTestResetGDI();
    for (vring &member : members) member = vring{nullptr, &kind.ring, nullptr, 0, 0, nullptr};
    freed.clear();
    kind.cache = nullptr;
    objectsBefore = platformTestGdiObjectCount();
  }
  void TearDown() override { _vwindowMSWTestResetGDI(); }
  int objectsBefore = 0;
};

}  // namespace gditest
