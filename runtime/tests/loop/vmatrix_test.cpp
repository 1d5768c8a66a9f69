// Matrices: composition order, inversion (singular and unrepresentable
// determinants included), the transforms, comparison, the fixed-point form
// with its flags, and the text form in both directions.
#include "runtime/vmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "runtime/tests/support/runtime_test.h"

namespace {

// Elements are listed as a, b, c, d, tx, ty, and a point maps to x' = a*x + c*y + tx, y' = b*x +
// d*y + ty. The tests use it as an operand, as an expected result and as a recognisable value that
// a failed call must not overwrite.
const vmatrix kIdentity = {1, 0, 0, 1, 0, 0};

// The text form, with -0 shown as 0.
std::string show(const vmatrix &m) {
  // Adding +0 turns -0 into +0 and leaves other values as they are, so an inverse or product that
  // yields a negative zero still compares equal as text.
  const vmatrix n = {m.a + 0.0f, m.b + 0.0f, m.c + 0.0f, m.d + 0.0f, m.tx + 0.0f, m.ty + 0.0f};
  char text[vmatrixFORMAT_SIZE];
  // Numbers come out with six significant digits, so two matrices that differ only beyond those
  // digits count as equal wherever a test compares `show` results.
  vmatrixFormat(&n, text);
  return text;
}

// The message of the exception `body` raised, or "" when it raised none.
template <class Body>
std::string raisedMessage(Body body) {
  // Declared outside the handling block and filled by copying, so the text outlives the exception
  // discarded below. An exception of another class gives a fixed text that matches no expected
  // message, so the test fails instead of passing by accident.
  std::string message;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    message = exception->exClass == &vexArgClass ? exception->message : "(another class)";
    vexDISCARD();
  } vexEND_HANDLING;
  return message;
}

// Row vectors are multiplied from the left, so m acts on a point before n does. In the "general"
// row a is 1*7 + 2*9 = 25 and tx is 5*7 + 6*9 + 11 = 100; the "reversed" row swaps the operands to
// show that order matters.
TEST(Vmatrix, ConcatAppliesTheFirstMatrixFirst) {
  struct Case {
    const char *name;
    vmatrix m, n, want;
  } cases[] = {
      {"identity on the left", kIdentity, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"identity on the right", {1, 2, 3, 4, 5, 6}, kIdentity, {1, 2, 3, 4, 5, 6}},
      {"general", {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {25, 28, 57, 64, 100, 112}},
      {"reversed", {7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}, {31, 46, 39, 58, 52, 76}},
      {"translate then scale", {1, 0, 0, 1, 10, 0}, {2, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 20, 0}},
      {"scale then translate", {2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 0}, {2, 0, 0, 2, 10, 0}},
  };
  for (const Case &c : cases) {
    vmatrix got;
    vmatrixConcat(&c.m, &c.n, &got);
    EXPECT_EQ(show(got), show(c.want)) << c.name;
    // Into either input.
    vmatrix first = c.m, second = c.n;
    // The output may be either input, so every input element must be read before a result is
    // stored. Writing a = 25 early in the "general" row would make b 25*8 + 2*10 = 220 instead of
    // 28.
    vmatrixConcat(&first, &c.n, &first);
    vmatrixConcat(&c.m, &second, &second);
    EXPECT_EQ(show(first), show(c.want)) << c.name << " into m";
    EXPECT_EQ(show(second), show(c.want)) << c.name << " into n";
  }
  // A translation by (10, 0) then a scale by 2 takes the origin to (20, 0).
  vmatrix translate = kIdentity, both;
  const vmatrix scale = {2, 0, 0, 2, 0, 0};
  vmatrixTranslate(&translate, 10, 0, &translate);
  vmatrixConcat(&translate, &scale, &both);
  double x, y;
  // The origin moves to 10 and is then doubled to 20. The opposite order would scale 0 first and
  // end at 10.
  vmatrixTransformPoint(&both, 0, 0, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 0);
}

// The "general" row has determinant 1*4 - 2*3 = -2, giving a = 4/-2 = -2, b = -2/-2 = 1 and tx =
// (3*6 - 4*5)/-2 = 1.
TEST(Vmatrix, Invert) {
  struct Case {
    const char *name;
    vmatrix m, want;
  } cases[] = {
      {"identity", kIdentity, kIdentity},
      {"scale", {2, 0, 0, 4, 0, 0}, {0.5f, 0, 0, 0.25f, 0, 0}},
      {"translation", {1, 0, 0, 1, 10, -4}, {1, 0, 0, 1, -10, 4}},
      {"general", {1, 2, 3, 4, 5, 6}, {-2, 1, 1.5f, -0.5f, 1, -2}},
      {"rotation by 90", {0, 1, -1, 0, 0, 0}, {0, -1, 1, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    vmatrix got = c.m;
    // Inverts in place on a copy, which leaves c.m intact for the product check below.
    vmatrixInvert(&got, &got);
    EXPECT_EQ(show(got), show(c.want)) << c.name;
    vmatrix product;
    vmatrixConcat(&c.m, &got, &product);
    EXPECT_EQ(vmatrixCompare(&product, &kIdentity, nullptr), 0) << c.name;
  }

  const char *kMessage = "matrix inverse requires non-zero determinant";
  // Each row must be refused with the same message. 1e-30 squared is 1e-60, which a float rounds
  // to 0, and 1e30 squared overflows it. 1e-20 * 1e-19 = 1e-39 still fits as a subnormal float,
  // but its reciprocal 1e39 does not.
  struct Singular {
    const char *name;
    vmatrix m;
  } singular[] = {
      {"dependent rows", {1, 2, 2, 4, 7, 8}},
      {"all zero", {0, 0, 0, 0, 0, 0}},
      {"determinant below single precision", {1e-30f, 0, 0, 1e-30f, 0, 0}},
      {"determinant beyond single precision", {1e30f, 0, 0, 1e30f, 0, 0}},
      {"reciprocal beyond single precision", {1e-20f, 0, 0, 1e-19f, 0, 0}},
      {"not a number", {NAN, 0, 0, 1, 0, 0}},
  };
  for (const Singular &c : singular) {
    // Starts as a known value so that a partial write before the exception would show.
    vmatrix out = kIdentity;
    EXPECT_EQ(raisedMessage([&] { vmatrixInvert(&c.m, &out); }), kMessage) << c.name;
    EXPECT_EQ(show(out), show(kIdentity)) << c.name << ": the output is left alone";
  }
}

TEST(Vmatrix, RandomMatricesTimesTheirInverseAreTheIdentity) {
  // A constant seed makes a failing round repeatable on the same standard library.
  std::mt19937 random(1212);
  std::uniform_real_distribution<float> element(-4.0f, 4.0f), shift(-10.0f, 10.0f);
  for (int round = 0; round < 500; round++) {
    vmatrix m = {element(random), element(random), element(random), element(random), shift(random),
                 shift(random)};
    // The products are taken in double so that the filter itself adds little rounding. With a
    // determinant of at least 1 in size, no a, b, c or d of the inverse exceeds 4, which keeps
    // rounding errors small enough for the comparisons below.
    if (std::fabs((double)m.a * m.d - (double)m.b * m.c) < 1.0) continue;  // badly conditioned
    vmatrix inverse, product, back;
    vmatrixInvert(&m, &inverse);
    vmatrixConcat(&m, &inverse, &product);
    EXPECT_EQ(vmatrixCompare(&product, &kIdentity, nullptr), 0) << show(m) << " * " << show(inverse);
    // Both orders are checked, because the translation part is computed differently in each.
    vmatrixConcat(&inverse, &m, &product);
    EXPECT_EQ(vmatrixCompare(&product, &kIdentity, nullptr), 0) << show(inverse) << " * " << show(m);
    vmatrixInvert(&inverse, &back);
    // Points go there and back again.
    double x, y, px, py;
    vmatrixTransformPoint(&m, 3.0, -7.0, &x, &y);
    vmatrixTransformPoint(&inverse, x, y, &px, &py);
    // The tolerance is wide because the matrix elements are single precision, even though the
    // points are doubles.
    EXPECT_NEAR(px, 3.0, 1e-2) << show(m);
    EXPECT_NEAR(py, -7.0, 1e-2) << show(m);
  }
}

TEST(Vmatrix, RotateScaleTranslateAndTransforms) {
  vmatrix m = kIdentity;
  vmatrixRotate(&m, 90, &m);
  // Near, not equal: the cosine of 90 degrees computed in floating point need not be exactly 0.
  EXPECT_NEAR(m.a, 0, 1e-7);
  EXPECT_FLOAT_EQ(m.b, 1);
  EXPECT_FLOAT_EQ(m.c, -1);
  EXPECT_NEAR(m.d, 0, 1e-7);
  // The rotation applies before an existing translation.
  vmatrix moved = {1, 0, 0, 1, 10, 0};
  // (1, 0) turns to (0, 1) and then shifts to (10, 1). Shifting first would give (11, 0) and then
  // (0, 11).
  vmatrixRotate(&moved, 90, &moved);
  double x, y;
  vmatrixTransformPoint(&moved, 1, 0, &x, &y);
  EXPECT_NEAR(x, 10, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);
  // A distance ignores tx and ty, so only the turn remains.
  vmatrixTransformDistance(&moved, 1, 0, &x, &y);
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);

  vmatrix s = {1, 2, 3, 4, 5, 6};
  // Scaling first multiplies a and b by 2 and c and d by 3, and leaves the translation alone.
  vmatrixScale(&s, 2, 3, &s);
  EXPECT_EQ(show(s), show({2, 4, 9, 12, 5, 6}));
  vmatrix t = {2, 0, 0, 3, 1, 1};
  // The offset passes through the existing scale: tx = 5*2 + 1 = 11 and ty = 7*3 + 1 = 22.
  vmatrixTranslate(&t, 5, 7, &t);
  EXPECT_EQ(show(t), show({2, 0, 0, 3, 11, 22}));
  vmatrix general = {1, 2, 3, 4, 5, 6};
  vmatrixTransformPoint(&general, 1, 1, &x, &y);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 12);
  vmatrixTransformDistance(&general, 1, 1, &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 6);

  // The bounds of the turned corners.
  vrectFloat turned;
  const vrectFloat rect = {0, 0, 2, 1};
  // m is still the quarter turn from the start. Corner (2, 0) goes to (0, 2) and (0, 1) to (-1,
  // 0), so the bounds run from -1 to 0 in x and from 0 to 2 in y.
  vmatrixTransformRect(&m, &rect, &turned);
  EXPECT_NEAR(turned.x, -1, 1e-6);
  EXPECT_NEAR(turned.y, 0, 1e-6);
  EXPECT_NEAR(turned.width, 1, 1e-6);
  EXPECT_NEAR(turned.height, 2, 1e-6);
  const vmatrix flip = {-2, 0, 0, 1, 100, 0};
  const vrectFloat box = {10, 20, 5, 5};
  // The mirror swaps the left and right edges: 10 maps to 80 and 15 to 70. The result must take
  // the smaller as x and keep the width positive.
  vmatrixTransformRect(&flip, &box, &turned);
  EXPECT_EQ(turned.x, 70);
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.y, 20);
  EXPECT_EQ(turned.height, 5);
}

// Rotate, scale and translate each put their transform before the existing
// one: the same as composing with that transform first.
TEST(Vmatrix, StepsEqualCompositionWithTheStepFirst) {
  std::mt19937 random(77);
  std::uniform_real_distribution<float> element(-10.0f, 10.0f), angle(-360.0f, 360.0f);
  for (int round = 0; round < 200; round++) {
    const vmatrix m = {element(random), element(random), element(random), element(random), element(random),
                       element(random)};
    const double degrees = angle(random), sx = element(random), sy = element(random);
    const double tx = element(random), ty = element(random);
    const double radians = degrees * 0.017453292519943295;
    const float s = (float)std::sin(radians), k = (float)std::cos(radians);
    // Same layout as the 90 degree result above: b holds the sine and c its negative. The steps
    // take doubles, while these matrices hold the values rounded to float.
    const vmatrix rotation = {k, s, -s, k, 0, 0}, scale = {(float)sx, 0, 0, (float)sy, 0, 0},
                  translation = {1, 0, 0, 1, (float)tx, (float)ty};
    vmatrix stepped, composed;
    vmatrixRotate(&m, degrees, &stepped);
    vmatrixConcat(&rotation, &m, &composed);
    // Compared with a tolerance, since the two routes may round differently.
    EXPECT_EQ(vmatrixCompare(&stepped, &composed, nullptr), 0) << "rotate " << degrees << " " << show(m);
    vmatrixScale(&m, sx, sy, &stepped);
    vmatrixConcat(&scale, &m, &composed);
    EXPECT_EQ(vmatrixCompare(&stepped, &composed, nullptr), 0) << "scale " << show(m);
    vmatrixTranslate(&m, tx, ty, &stepped);
    vmatrixConcat(&translation, &m, &composed);
    EXPECT_EQ(vmatrixCompare(&stepped, &composed, nullptr), 0) << "translate " << show(m);
    // Turning there and back again.
    vmatrixRotate(&m, degrees, &stepped);
    // Each turn goes in front of the matrix, so the opposite angle cancels it whatever m is.
    vmatrixRotate(&stepped, -degrees, &stepped);
    EXPECT_EQ(vmatrixCompare(&stepped, &m, nullptr), 0) << "rotate back " << degrees << " " << show(m);
  }
}

// The size of the result names the deciding element (6 d, 5 a, 4 b, 3 c, 2 ty, 1 tx) and its sign
// says whether m's is larger or smaller. The difference is m minus n for that element. On a 0
// result it need not be 0: the row with tx 0.00005 still reports that amount, while the 1.0003 row
// reports none.
TEST(Vmatrix, Compare) {
  struct Case {
    const char *name;
    vmatrix m, n;
    int want;
    double difference;
  } cases[] = {
      {"equal", kIdentity, kIdentity, 0, 0},
      {"d larger", {1, 0, 0, 2, 0, 0}, kIdentity, 6, 1},
      {"d decides before a", {0, 0, 0, 0.5f, 0, 0}, {1, 0, 0, 1, 0, 0}, -6, -0.5},
      {"a smaller", {0.5f, 0, 0, 1, 0, 0}, kIdentity, -5, -0.5},
      {"b", {1, 0.25f, 0, 1, 0, 0}, kIdentity, 4, 0.25},
      {"c", {1, 0, -0.25f, 1, 0, 0}, kIdentity, -3, -0.25},
      {"ty", {1, 0, 0, 1, 0, 3}, kIdentity, 2, 3},
      {"tx", {1, 0, 0, 1, -2, 0}, kIdentity, -1, -2},
      {"within the relative tolerance", {1, 0, 0, 1.0003f, 0, 0}, kIdentity, 0, 0},
      {"outside it", {1, 0, 0, 1.0005f, 0, 0}, kIdentity, 6, 0.0005},
      {"translation within 0.0001", {100, 0, 0, 100, 0.00005f, 0}, {100, 0, 0, 100, 0, 0}, 0, 0.00005},
      {"translation tolerance is absolute", {100, 0, 0, 100, 0.0002f, 0}, {100, 0, 0, 100, 0, 0}, 1, 0.0002},
  };
  for (const Case &c : cases) {
    // A value no row expects, so the check also proves that the difference is written when the
    // matrices are equal.
    double difference = -99;
    EXPECT_EQ(vmatrixCompare(&c.m, &c.n, &difference), c.want) << c.name;
    EXPECT_NEAR(difference, c.difference, 1e-6) << c.name;
  }
}

// A scale flag means a or d is not 1 in size, so -1 sets only a flip flag while -2 sets flip and
// scale. In the quarter turn a and d are 0, which counts as scaled too.
TEST(Vmatrix, FixedFormAndFlags) {
  struct Case {
    const char *name;
    vmatrix m;
    unsigned flags;
  } cases[] = {
      {"identity", kIdentity, 0},
      {"translated", {1, 0, 0, 1, 1, 0}, vmatrixFixedTX},
      {"translated in y", {1, 0, 0, 1, 0, -0.5f}, vmatrixFixedTY},
      {"mirrored in x", {-1, 0, 0, 1, 0, 0}, vmatrixFixedFLIP_X},
      {"flipped and scaled in y", {1, 0, 0, -2, 0, 0}, vmatrixFixedFLIP_Y | vmatrixFixedSCALE_Y},
      {"scaled in x", {2, 0, 0, 1, 0, 0}, vmatrixFixedSCALE_X},
      {"sheared", {1, 0.5f, 0, 1, 0, 0}, vmatrixFixedROTATE},
      {"quarter turn", {0, 1, -1, 0, 0, 0}, vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y | vmatrixFixedROTATE},
      {"below one unit is 0", {1, 0, 0, 1, 1e-6f, 0}, 0},
  };
  for (const Case &c : cases) {
    vmatrixFixed fixed;
    vmatrixToFixed(&c.m, &fixed);
    EXPECT_EQ(fixed.flags, c.flags) << c.name;
    vmatrix back;
    vmatrixFixedToFloat(&fixed, &back);
    // One unit is 1/65536, so a tx of 1e-6 becomes 0 and cannot come back. Its flags are 0 as
    // well, so they must follow the converted value rather than the float.
    if (std::strcmp(c.name, "below one unit is 0") != 0) {
      EXPECT_EQ(show(back), show(c.m)) << c.name;
    }
  }
  // Values outside the fixed range stop at its ends instead of wrapping. In range, 0.25 * 0x10000
  // is 0x4000.
  const vmatrix big = {1e6f, -1e6f, 0.25f, -3, 0, 0};
  vmatrixFixed fixed;
  vmatrixToFixed(&big, &fixed);
  EXPECT_EQ(fixed.a, vfixedMAX);
  EXPECT_EQ(fixed.b, vfixedMIN);
  EXPECT_EQ(fixed.c, 0x4000);
  EXPECT_EQ(fixed.d, -0x30000);

  // Scale removed: units by sign, the scale flags of non-zero a and d gone.
  vmatrixFixed scaled;
  const vmatrix m = {2, 0, 0, -3, 5, 0};
  vmatrixToFixed(&m, &scaled);
  vmatrixFixedRemoveScale(&scaled, &scaled);
  EXPECT_EQ(scaled.a, vfixedONE);
  EXPECT_EQ(scaled.d, -vfixedONE);
  EXPECT_EQ(scaled.tx, 5 * vfixedONE);
  EXPECT_EQ(scaled.flags, vmatrixFixedTX | vmatrixFixedFLIP_Y);
  vmatrixFixed turned;
  // With a and d at 0, the units go to b and c by their signs: 2 becomes one and -0.5 becomes
  // minus one.
  const vmatrix quarter = {0, 2, -0.5f, 0, 0, 1};
  vmatrixToFixed(&quarter, &turned);
  vmatrixFixedRemoveScale(&turned, &turned);
  EXPECT_EQ(turned.a, 0);
  EXPECT_EQ(turned.b, vfixedONE);
  EXPECT_EQ(turned.c, -vfixedONE);
  EXPECT_EQ(turned.d, 0);
  EXPECT_EQ(turned.flags, vmatrixFixedTY | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y | vmatrixFixedROTATE)
      << "zero a and d keep their scale flags";
}

TEST(Vmatrix, Format) {
  char text[vmatrixFORMAT_SIZE];
  char *close = vmatrixFormat(&kIdentity, text);
  EXPECT_STREQ(text, "[1 0 0 1 0 0 ]");
  // The returned pointer is at the closing bracket itself, not at the terminator after it.
  EXPECT_EQ(close, text + std::strlen(text) - 1);
  EXPECT_EQ(*close, ']');
  const vmatrix odd = {0.5f, -2, 1e10f, 1e-5f, -1234567, 3.25f};
  vmatrixFormat(&odd, text);
  EXPECT_STREQ(text, "[0.5 -2 1e+10 1e-05 -1.23457e+06 3.25 ]");
}

// Elements the text does not reach keep the identity's value. An unreadable word still uses up its
// place, so in "[1 2 x 4 5 6]" c becomes 0 and the 4 lands in d.
TEST(Vmatrix, Parse) {
  struct Case {
    const char *text;
    vmatrix want;
  } cases[] = {
      {"[2 0 0 2]", {2, 0, 0, 2, 0, 0}},
      {"[1 0 0 1 0 0 ]", kIdentity},
      {"[0.5 -2 1e+10 1e-05 -1.23457e+06 3.25 ]", {0.5f, -2, 1e10f, 1e-5f, -1234567, 3.25f}},
      {"", kIdentity},
      {"[", kIdentity},
      {"[]", kIdentity},
      {"[3]", {3, 0, 0, 1, 0, 0}},
      {"[3] 4 5", {3, 0, 0, 1, 0, 0}},  // a "]" ends the reading
      {"4 5", {4, 5, 0, 1, 0, 0}},     // the bracket is optional
      {"[ 7\t8\n9 ]", {7, 8, 9, 1, 0, 0}},
      {"[1 2 x 4 5 6]", {1, 2, 0, 4, 5, 6}},  // unreadable: the identity's value
      {"[1 2 3 4 5 6 7 8]", {1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    // Filled with nines so that an element the parser leaves unset shows up.
    vmatrix got = {9, 9, 9, 9, 9, 9};
    vmatrixParse(c.text, &got);
    // Equal as text only: "-1.23457e+06" reads as -1234570, which prints the same as the expected
    // -1234567.
    EXPECT_EQ(show(got), show(c.want)) << "\"" << c.text << "\"";
  }
  vmatrix got;
  vmatrixParse(nullptr, &got);
  EXPECT_EQ(show(got), show(kIdentity));
  // Only the first 48 characters of a number are read: a hexadecimal 16
  // written in exactly 48 characters reads, one zero more cuts it to 0.
  std::string exact = "0x" + std::string(43, '0') + "1p4";
  // Guards the sample itself: 2 + 43 + 3 characters. The value is 1 times 2 to the power 4, and
  // the 2 after it must still land in b.
  ASSERT_EQ(exact.size(), 48u);
  vmatrixParse(("[" + exact + " 2]").c_str(), &got);
  EXPECT_EQ(show(got), show({16, 2, 0, 1, 0, 0}));
  vmatrixParse(("[0" + exact + " 2]").c_str(), &got);
  EXPECT_EQ(show(got), show({0, 2, 0, 1, 0, 0}));
  // Only b is checked. If the rest of the long number were read as further numbers, b would
  // receive sevens instead of 2.
  vmatrixParse(("[" + std::string(5000, '7') + " 2]").c_str(), &got);
  EXPECT_EQ(got.b, 2) << "a very long number is skipped whole";

  // What is written reads back exactly when six digits hold the numbers.
  std::mt19937 random(5);
  // Eighths up to 999.875 need at most three digits on each side of the point, so six digits hold
  // them exactly, and a float does too.
  std::uniform_int_distribution<int> eighths(-7999, 7999);
  for (int round = 0; round < 100; round++) {
    float e[6];
    for (float &v : e) v = eighths(random) / 8.0f;
    const vmatrix m = {e[0], e[1], e[2], e[3], e[4], e[5]};
    char text[vmatrixFORMAT_SIZE];
    vmatrixFormat(&m, text);
    vmatrix back;
    vmatrixParse(text, &back);
    // Compares bits, which is stricter than `show`. That works because the integer source never
    // produces -0.
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0) << text << " read back as " << show(back);
  }
}

}  // namespace
