// Shared colours: interning, reference counts and permanence, private
// shared colours, per-device data, and the module's shut-down and restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "runtime/varray.h"
#include "window/color/vcolor.h"
#include "window/color/vcolor_int.h"
#include "window/tests/support/window_test.h"

namespace {

// Checks the table that makes equal colours one object, and the counts that decide how long each
// stays. Interning and retaining add a reference and releasing takes one away; at 0 the colour
// leaves the table and its device data is destroyed, while at 64000 the count stops moving. The
// tests look at the internal table directly, so expected sizes include black and white and assume
// that no other colours are interned when a test begins.
vcolor rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return c;
}

int tableCount() { return varrayCount(vcolorinternal::module()->table); }

// Per-device data that counts how often it is destroyed.
int destroyed;
void countDestroy(vring *) { ++destroyed; }
const vringOps deviceKind = {nullptr, nullptr, nullptr, countDestroy, nullptr, nullptr};
// Holds the same functions as deviceKind. Kinds are told apart by the address of their table, so
// the two still give separate members.
const vringOps otherKind = {nullptr, nullptr, nullptr, countDestroy, nullptr, nullptr};

TEST(SharedColour, InterningGivesOneColourPerValueAndSpec) {
  vcolor red = rgb(65535, 0, 0);
  vcolorShared *a = vcolorIntern(&red);
  vcolorShared *b = vcolorIntern(&red);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(a->outsideTable, 0);
  EXPECT_EQ(a->ring, nullptr);

  vcolor tolerant = red;
  vcolorSetRGBDelta(&tolerant, 100);
  vcolorShared *c = vcolorIntern(&tolerant);
  EXPECT_NE(c, a) << "same RGB, other deltas";
  EXPECT_EQ(c->count, 1);

  // Another model interns as RGB.
  vcolor hls;
  vcolorInitModel(&hls, &vcolorModelHLS);
  // Full lightness is white whatever the hue, so the RGB form has 65535 in its components.
  vcolorSetHLS(&hls, 0, 65535, 0);
  vcolorShared *white = vcolorIntern(&hls);
  EXPECT_EQ(white->color.spec->model, &vcolorModelRGB);
  EXPECT_EQ(white->color.component[2], 65535);

  vcolorRelease(c);
  // a and b are one object with count 2, so this release leaves 1 and the release of a removes the
  // colour.
  vcolorRelease(b);
  EXPECT_EQ(a->count, 1);
  vcolorRelease(a);
  vcolorRelease(white);
  EXPECT_EQ(tableCount(), 2) << "only black and white remain";
  EXPECT_EQ(vcolorIntern(&red)->count, 1) << "a colour that reached 0 left the table";
}

TEST(SharedColour, BlackAndWhiteArePermanent) {
  vcolorShared *black = vcolorGetBlack();
  vcolorShared *white = vcolorGetWhite();
  EXPECT_EQ(black->count, 64000);
  EXPECT_EQ(black->color.component[0], 0);
  EXPECT_EQ(white->color.component[1], 65535);
  vcolor value;
  // A freshly initialised colour is black with the default spec, so interning it finds the
  // permanent entry.
  vcolorInit(&value);
  EXPECT_EQ(vcolorIntern(&value), black);
  vcolorRelease(black);
  vcolorRelease(black);
  EXPECT_EQ(black->count, 64000);
  EXPECT_EQ(vcolorGetBlack(), black);

  // Any colour whose count reaches 64000 stays from then on.
  vcolor grey = rgb(5, 5, 5);
  vcolorShared *shared = vcolorIntern(&grey);
  // The count starts at 1 and the loop retains 63998 times, giving 63999, one short of permanence.
  for (int i = 1; i < 63999; ++i) vcolorRetain(shared);
  EXPECT_EQ(shared->count, 63999);
  vcolorRetain(shared);
  EXPECT_EQ(shared->count, 64000);
  vcolorRetain(shared);
  // More releases than references were ever taken: a count that still moved would pass 0 and the
  // colour would go.
  for (int i = 0; i < 70000; ++i) vcolorRelease(shared);
  EXPECT_EQ(shared->count, 64000);
  EXPECT_EQ(vcolorIntern(&grey), shared);
}

// Many colours interned in random order: each is found again, and the table
// empties back to black and white when they are released.
TEST(SharedColour, TheTableStaysSortedAndFindable) {
  // A fixed seed gives the same values on each run. With 2000 colours and only 64 reds, many share
  // a red, so the order must also rest on the later parts of the key.
  std::mt19937 random(7);
  std::vector<vcolor> values;
  for (int i = 0; i < 2000; ++i) {
    values.push_back(rgb(random() % 64, random() % 64, random() % 64));
    if (i % 5 == 0) vcolorSetRGBDelta(&values.back(), static_cast<uint16_t>(random() % 3));
  }
  std::vector<vcolorShared *> shared;
  for (const vcolor &v : values) shared.push_back(vcolorIntern(&v));
  vcolorShared **table = vcolorinternal::module()->table;
  for (int i = 1; i < tableCount(); ++i) {
    const vcolor &p = table[i - 1]->color, &q = table[i]->color;
    // The table's order: the three components, then the address of the spec. The strict comparison
    // below also proves that no colour is in the table twice.
    auto key = [](const vcolor &c) {
      return std::make_tuple(c.component[0], c.component[1], c.component[2], reinterpret_cast<uintptr_t>(c.spec));
    };
    ASSERT_LT(key(p), key(q)) << "at " << i;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // Interning adds a reference that the next line gives back, so shared still owns exactly one
    // per element, duplicates included.
    EXPECT_EQ(vcolorIntern(&values[i]), shared[i]);
    vcolorRelease(shared[i]);
  }
  std::shuffle(shared.begin(), shared.end(), random);
  for (vcolorShared *s : shared) vcolorRelease(s);
  EXPECT_EQ(tableCount(), 2);
}

TEST(SharedColour, PrivateSharedColoursStayOutsideTheTable) {
  vcolorShared *own = vcolorCreateSharedModel(&vcolorModelCMY);
  EXPECT_EQ(own->count, 1);
  EXPECT_NE(own->outsideTable, 0);
  EXPECT_EQ(own->color.spec->model, &vcolorModelCMY);
  EXPECT_EQ(tableCount(), 2);
  vcolorShared *plain = vcolorCreateShared();
  vcolor black;
  vcolorInit(&black);
  // This intern needs no release, since black's count no longer moves.
  EXPECT_NE(plain, vcolorIntern(&black)) << "not the table's black";
  // Only plain gets device data, so the one destruction counted below is its own.
  vcolorAttachData(plain, &deviceKind);
  destroyed = 0;
  vcolorRelease(plain);
  vcolorRelease(own);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(tableCount(), 2);
}

TEST(SharedColour, DeviceDataIsAttachedOncePerKind) {
  vcolor value = rgb(1, 2, 3);
  vcolorShared *shared = vcolorIntern(&value);
  vring *member = vcolorAttachData(shared, &deviceKind);
  EXPECT_EQ(member->data, shared);
  EXPECT_EQ(shared->ring, member);
  // Attaching a kind that is already there returns the existing member, so callers need not look
  // for it first.
  EXPECT_EQ(vcolorAttachData(shared, &deviceKind), member);
  vring *other = vcolorAttachData(shared, &otherKind);
  EXPECT_NE(other, member);
  EXPECT_EQ(vringFind(shared->ring, &deviceKind), member);

  // With two references, the first release must leave the device data alone.
  vcolorRetain(shared);
  destroyed = 0;
  vcolorRelease(shared);
  EXPECT_EQ(destroyed, 0);
  vcolorRelease(shared);
  EXPECT_EQ(destroyed, 2) << "both members go with the colour";
}

// Shut-down releases every shared colour (destroying its device data) and
// frees the pools; the module then starts afresh on the next use.
TEST(SharedColour, ShutDownAndRestart) {
  vcolor value = rgb(9, 8, 7);
  vcolorSetRGBDeltas(&value, 1, 2, 3);
  vcolorShared *held = vcolorIntern(&value);
  vcolorAttachData(held, &deviceKind);
  // White is permanent under release, but shut-down destroys its data too, which makes the
  // expected count 2.
  vcolorAttachData(vcolorGetWhite(), &deviceKind);
  // Uses the pool of plain colours and gives the colour back before shut-down frees that pool.
  vcolor *pooled = vcolorCreate();
  vcolorDestroy(pooled);
  destroyed = 0;
  _vcolorShutdown();
  EXPECT_EQ(destroyed, 2);
  _vcolorShutdown();  // a second shut-down does nothing

  // Pointers from before the shut-down, such as held, are dead now; black must be fetched again.
  vcolorShared *black = vcolorGetBlack();
  EXPECT_EQ(black->count, 64000);
  EXPECT_EQ(tableCount(), 2);
  vcolor again = rgb(9, 8, 7);
  vcolorSetRGBDeltas(&again, 1, 2, 3);
  vcolorShared *shared = vcolorIntern(&again);
  EXPECT_EQ(shared->count, 1);
  // The spec is made afresh too, with its middle delta intact.
  EXPECT_EQ(shared->color.spec->delta[1], 2);
  EXPECT_EQ(tableCount(), 3);
}

}  // namespace
