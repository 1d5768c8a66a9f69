// Printing numbers: digits of integers and reals in several bases, rounding
// and its carries, layout by format components (texts, signs, padding, white
// space, grouped digit runs, the decimal and the exponent), the layout
// errors, the integer-digit and strip controls, and the value formatter's
// numeric conversions over the toolkit's own formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "resource/prefs/vnum.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vformat.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

using restest::N;

// One component of a fixture format.
using Part = restest::StoredComponent;

// Each helper names just the members that its component type needs and leaves the rest at the
// defaults of StoredComponent. Designated initializers must follow the order in which the struct
// declares its members, so reordering them there breaks these helpers.
Part text(const char *print) { return {.type = "Text", .print = print}; }
Part negative(const char *print) { return {.type = "NegativeText", .print = print}; }
Part positive(const char *print) { return {.type = "PositiveText", .print = print}; }
// The count is a total width to reach, not a number of characters to add, and it is measured
// outward from the decimal point. With padding('*', 6) in "[***42]" the "]" and "42" already make
// 3, so 3 stars are added; the "[" lies further out and is not counted.
Part padding(int character, int count) { return {.type = "Padding", .character = character, .count = count}; }
Part space(bool shown) { return {.type = "WhiteSpace", .shown = shown}; }
Part exponent() { return {.type = "Exponent"}; }
// A count of -1 takes whatever digits the fixed runs leave, while a fixed count fills up with
// zeros when the number is too short. So digits(-1), text(":"), digits(2) prints 12345 as
// "123:45". A grouping of 0 means no separators.
Part digits(int count, int grouping = 0, int character = ',') {
  return {.type = "Digits", .character = character, .count = count, .grouping = grouping};
}
Part decimal(int character = '.') { return {.type = "Decimal", .character = character}; }

// Small formats and digit sets stored in a scratch resource file and loaded
// the way the toolkit's own are. The toolkit file is found too, since the
// module starts on its first use.
class NumberPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restest::useToolkitFile();
    restest::Path path("fixtures.vr");
    root = vresourceCreateFile(path.path, 0600);
  }
  // Formats and digit sets are given back before the file they were loaded from is closed. The
  // scribe count comes last, which makes each test of this fixture a leak test too, including
  // those where printing raises halfway.
  void TearDown() override {
    for (vnumFormat *format : formats) vinstanceDestroy(&format->object.instance);
    for (vnumDigitSet *set : sets) vnumDestroyDigitSet(set);
    vresourceCloseFile(root);
    EXPECT_EQ(vscribeCountInUse(), 0u) << "a number scribe or its exponent was left behind";
  }

  // Stores the components in a new dictionary and loads the format from there. The number of
  // formats made so far gives the entry its name ("format0", "format1"), so two formats of one
  // test don't collide. The fixture owns the result and the caller must not destroy it.
  vnumFormat *format(std::initializer_list<Part> parts) {
    vresource stored = vresourceCreate(root, N(("format" + std::to_string(formats.size())).c_str()), vresDICTIONARY);
    restest::writeComponents(stored, parts);
    formats.push_back(vnumFormatLoad(stored));
    return formats.back();
  }

  // The place of a character is the digit value it stands for and the length of the text is the
  // base: "01" gives base 2, and in "0123456789abcdef" the value 15 prints as "f". As with
  // format(), the fixture keeps ownership.
  vnumDigitSet *digitSet(const char *characters) {
    vresource stored = vresourceCreate(root, N(("set" + std::to_string(sets.size())).c_str()), vresDICTIONARY);
    vresourceSetString(stored, N("Digits"), characters, (uint32_t)strlen(characters));
    sets.push_back(vnumLoadDigitSet(stored));
    return sets.back();
  }

  // The layout of the toolkit's normal and exponent formats.
  vnumFormat *normal() {
    // The padding of width 1 supplies the "0" in front of a pure fraction. It sits inside the
    // sign, where the "-" doesn't count towards its width, so -0.25 prints as "-0.25" and not
    // "-.25". The decimal prints nothing when no fraction digits follow, and the exponent
    // component prints nothing when the number has no exponent.
    return format({negative("-"), padding('0', 1), digits(-1), decimal(), digits(-1), exponent()});
  }
  // This lays out the exponent as an integer of its own, which then goes where the number's format
  // has its exponent component. A 4 gives "e+4" and a -4 gives "e-4"; the positive text is what
  // puts in the "+".
  vnumFormat *exponential() {
    return format({text("e"), negative("-"), positive("+"), padding('0', 1), digits(-1)});
  }

  vresource root = 0;
  // Both vectors own what they hold until TearDown, and their sizes also number the next stored
  // entry, so nothing may be removed from them during a test.
  std::vector<vnumFormat *> formats;
  std::vector<vnumDigitSet *> sets;
};

// What reading the scribe raised: "class: message", or the text it printed.
std::string printed(vscribe *scribe) {
  // The scribe is built by the caller, before this function is entered, so what gets caught here
  // is raised while the scribe is being read. An exception raised while it is being built passes
  // by and fails the test.
  std::string text;
  auto [failure, message] = raisedWithMessage([&] { text = drain(scribe); });
  if (!failure) return text;
  // The range class is recognised by its address and given a fixed label, so the expected texts
  // below don't depend on the name it carries.
  return std::string(failure == &vnumRangeClass ? "Num/Range" : failure->name) + ": " + message;
}

TEST_F(NumberPrintTest, IntegersLaidOutByTheirFormat) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  vnumDigitSet *hex = digitSet("0123456789abcdef");
  vnumDigitSet *binary = digitSet("01");
  // Without a padding component this format has nothing to show for zero, which has no digits of
  // its own. That is why the signs format below, also without padding, prints 0 as a bare "+".
  vnumFormat *plain = format({negative("-"), digits(-1)});
  vnumFormat *threeDigits = format({digits(3)});
  // Groups are counted from the decimal point to the left, so the short group comes first: 1234567
  // becomes "1,234,567".
  vnumFormat *grouped = format({negative("-"), digits(-1, 3, ',')});
  vnumFormat *signs = format({positive("+"), negative("-"), digits(-1)});
  vnumFormat *padded = format({text("["), padding('*', 6), digits(-1), text("]")});
  // White space that is shown prints one blank and white space that isn't prints nothing, hence
  // the single blank in "$ 7".
  vnumFormat *currency = format({text("$"), space(true), space(false), digits(-1)});
  vnumFormat *cents = format({digits(-1), decimal(','), digits(2)});
  vnumFormat *split = format({digits(-1), text(":"), digits(2)});
  // With an exponent format, one digit stands before the point and the others become fraction
  // digits: 12345 is laid out as 1.2345 with exponent 4. Zero gets a digit as well in this mode
  // and prints as "0", although the format has no padding.
  vnumFormat *mantissa = format({digits(-1), decimal(), digits(-1), exponent()});
  vnumFormat *powers = exponential();
  // Unsigned rows print the value's bits as an unsigned number.
  struct Case {
    const char *name;
    int64_t value;
    bool isUnsigned;
    vnumDigitSet *set;
    vnumFormat *format;
    vnumFormat *exponentFormat;
    // The number of leading digits to keep, with -1 for no rounding. The first digit dropped
    // decides, and zeros fill the places lost: 1999 at 2 keeps "19", sees a 9 and gives 2000. At 0
    // no digit is kept, yet a carry can still come out, so 7 becomes 10. Half the base rounds up,
    // so binary 1011 at 2 goes to 1100.
    int rounding;
    const char *expect;
  } cases[] = {
      {"fixed count pads with zero digits", 5, false, decimalDigits, threeDigits, nullptr, -1, "005"},
      {"zero has no digits of its own", 0, false, decimalDigits, threeDigits, nullptr, -1, "000"},
      {"grouping in threes", 1234567, false, decimalDigits, grouped, nullptr, -1, "1,234,567"},
      {"grouping a negative", -1234, false, decimalDigits, grouped, nullptr, -1, "-1,234"},
      {"no separator for a short run", 123, false, decimalDigits, grouped, nullptr, -1, "123"},
      {"negative text for negatives", -42, false, decimalDigits, signs, nullptr, -1, "-42"},
      {"positive text for the others", 42, false, decimalDigits, signs, nullptr, -1, "+42"},
      {"zero is not negative", 0, false, decimalDigits, signs, nullptr, -1, "+"},
      {"padding to the running total", 42, false, decimalDigits, padded, nullptr, -1, "[***42]"},
      {"padding a long number does nothing", 12345678, false, decimalDigits, padded, nullptr, -1, "[12345678]"},
      {"white space shown and not", 7, false, decimalDigits, currency, nullptr, -1, "$ 7"},
      {"fixed fraction digits of an integer", 5, false, decimalDigits, cents, nullptr, -1, "5,00"},
      {"digits split over two runs", 12345, false, decimalDigits, split, nullptr, -1, "123:45"},
      {"rounding 1999 at 2", 1999, false, decimalDigits, plain, nullptr, 2, "2000"},
      {"rounding 999 at 1 carries out", 999, false, decimalDigits, plain, nullptr, 1, "1000"},
      {"rounding 7 at 0 carries out", 7, false, decimalDigits, plain, nullptr, 0, "10"},
      {"rounding down", -1449, false, decimalDigits, plain, nullptr, 2, "-1400"},
      {"rounding past the digits", 12, false, decimalDigits, plain, nullptr, 5, "12"},
      {"hexadecimal", 255, true, hex, plain, nullptr, -1, "ff"},
      {"binary", -5, false, binary, plain, nullptr, -1, "-101"},
      {"binary rounds at half the base", 0b1011, true, binary, plain, nullptr, 2, "1100"},
      {"most negative", INT64_MIN, false, decimalDigits, plain, nullptr, -1, "-9223372036854775808"},
      {"largest unsigned in binary", -1, true, binary, plain, nullptr, -1,
       "1111111111111111111111111111111111111111111111111111111111111111"},
      {"with an exponent", -12345, false, decimalDigits, mantissa, powers, -1, "1.2345e+4"},
      {"one digit needs no exponent", 7, false, decimalDigits, mantissa, powers, -1, "7"},
      {"zero with an exponent format", 0, false, decimalDigits, mantissa, powers, -1, "0"},
      {"exponent after a carry", 9960, false, decimalDigits, mantissa, powers, 2, "1e+4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The 0 before the rounding forbids cutting fraction digits that don't fit the format.
    // LayoutErrors covers both settings of that argument.
    vscribe *number =
        c.isUnsigned ? vnumPrintUnsigned((uint64_t)c.value, c.set, c.format, c.exponentFormat, 0, c.rounding)
                     : vnumPrintInteger(c.value, c.set, c.format, c.exponentFormat, 0, c.rounding);
    EXPECT_EQ(printed(number), c.expect);
  }
}

// Padding stops at the widest padding: a stored count may be that large,
// and several of them on either side of the point pad no further.
TEST_F(NumberPrintTest, PaddingStopsAtTheWidest) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  const int widest = vnumMAX_PADDING;
  // The "7" counts as 1, so the padding next to it adds widest - 1 stars, and the two further out
  // find the total already reached.
  vnumFormat *left = format({padding('*', widest), padding('*', widest), padding('*', widest), digits(-1)});
  EXPECT_EQ(printed(vnumPrintInteger(7, decimalDigits, left, nullptr, 0, -1)), std::string(widest - 1, '*') + "7");
  vnumFormat *right = format({digits(-1), decimal(), digits(1), padding('-', widest), padding('-', widest)});
  // The right part counts from the point on.
  EXPECT_EQ(printed(vnumPrintInteger(7, decimalDigits, right, nullptr, 0, -1)), "7.0" + std::string(widest - 2, '-'));
}

TEST_F(NumberPrintTest, RealsDigitsRoundingAndExponents) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  vnumFormat *plain = normal();
  vnumFormat *powers = exponential();
  // The fixed run of two fraction digits also sets where a real is rounded: 2.999 becomes "3.00",
  // and its zeros stay even with stripping on, because the run has a fixed length. A rounding
  // position that keeps fewer digits takes precedence, so 3.14159 at 2 is rounded to 3.1 and then
  // filled to "3.10".
  vnumFormat *cents = format({negative("-"), padding('0', 1), digits(-1), decimal(), digits(2)});
  // With no decimal component there is no place for a fraction, so a real is rounded to an
  // integer, halves away from zero: -2.5 prints as "-3".
  vnumFormat *whole = format({negative("-"), digits(-1)});
  // After the decimal the padding counts the decimal character too.
  vnumFormat *suffixed = format({digits(-1), decimal(), digits(-1, 2, '_'), padding(' ', 6), space(true), text("%")});
  // In the rows for the suffixed format the width of 6 is measured from the point. For 1.5 the
  // ".5" takes 2, so 4 blanks follow, then the white space and "%". For 0.12345 the grouped
  // ".12_34_5" is already 8 wide and gets no padding at all.
  struct Case {
    const char *name;
    double value;
    vnumFormat *format;
    vnumFormat *exponentFormat;
    // As for integers this counts digits from the first one kept, but a carry leaves the last
    // place where it was: 9.99 at 2 keeps one fraction digit and becomes "10.0". The value -1
    // means no position given, which leaves fifteen decimal digits. Other negative values round at
    // a place in front of the number and give zero, without its sign.
    int rounding;
    // 1 drops trailing fraction zeros and 0 keeps those that the rounding position asks for, so
    // 2.5 at 4 shows as "2.500".
    int strip;
    const char *expect;
  } cases[] = {
      {"integral", 100, plain, nullptr, -1, 1, "100"},
      {"fraction", 12.5, plain, nullptr, -1, 1, "12.5"},
      {"below one gets the padding zero", 0.5, plain, nullptr, -1, 1, "0.5"},
      {"negative fraction", -0.25, plain, nullptr, -1, 1, "-0.25"},
      {"zero", 0, plain, nullptr, -1, 1, "0"},
      {"small", 0.001, plain, nullptr, -1, 1, "0.001"},
      {"large", 1e20, plain, nullptr, -1, 1, "100000000000000000000"},
      {"fifteen digits, rounded", 2.0 / 3, plain, nullptr, -1, 1, "0.666666666666667"},
      {"sixteenth digit rounds away", 0.1 + 0.2, plain, nullptr, -1, 1, "0.3"},
      {"9.99 at 2 carries, zeros kept", 9.99, plain, nullptr, 2, 0, "10.0"},
      {"9.99 at 2 carries, zeros stripped", 9.99, plain, nullptr, 2, 1, "10"},
      {"99.96 at 3 carries", 99.96, plain, nullptr, 3, 0, "100.0"},
      {"rounding keeps fraction zeros", 2.5, plain, nullptr, 4, 0, "2.500"},
      {"0.5 at 0 becomes 1", 0.5, plain, nullptr, 0, 1, "1"},
      {"0.4 at 0 has no digits left", 0.4, plain, nullptr, 0, 1, "0"},
      {"a negative position makes zero", -0.5, plain, nullptr, -3, 1, "0"},
      {"0.96 at 1 carries into the integer", 0.96, plain, nullptr, 1, 0, "1.0"},
      {"format fraction digits round", 3.14159, cents, nullptr, -1, 1, "3.14"},
      {"format fraction digits carry", 2.999, cents, nullptr, -1, 1, "3.00"},
      {"half a cent rounds up", 0.005, cents, nullptr, -1, 1, "0.01"},
      {"below the last place is zero, unsigned", -0.0001, cents, nullptr, -1, 1, "0.00"},
      {"a smaller rounding position wins", 3.14159, cents, nullptr, 2, 1, "3.10"},
      {"no decimal rounds to an integer", -2.5, whole, nullptr, -1, 1, "-3"},
      {"components after the decimal", 1.5, suffixed, nullptr, -1, 1, "1.5     %"},
      {"grouped fraction outgrows the padding", 0.12345, suffixed, nullptr, -1, 1, ".12_34_5 %"},
      {"no decimal shown, padding all the same", 2, suffixed, nullptr, -1, 1, "2       %"},
      {"exponent", 12345, plain, powers, -1, 1, "1.2345e+4"},
      {"negative exponent", 0.00012, plain, powers, -1, 1, "1.2e-4"},
      {"exponent of a negative number", -1e-9, plain, powers, -1, 1, "-1e-9"},
      {"first power needs no exponent", 1.5, plain, powers, -1, 1, "1.5"},
      {"zero has no exponent", 0, plain, powers, -1, 1, "0"},
      {"carry raises the exponent", 9.99, plain, powers, 2, 0, "1.0e+1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vscribe *number = vnumPrintReal(c.value, decimalDigits, c.format, c.exponentFormat, 1, c.rounding);
    // Stripping is a setting of the finished scribe and not an argument of the print call, so it
    // has to be set before the text is read.
    vnumSetStripZeros(number, c.strip);
    EXPECT_EQ(printed(number), c.expect);
  }
}

TEST_F(NumberPrintTest, RealsInOtherBases) {
  vnumFormat *plain = normal();
  vnumFormat *powers = exponential();
  vnumDigitSet *binary = digitSet("01");
  vnumDigitSet *octal = digitSet("01234567");
  vnumDigitSet *hex = digitSet("0123456789abcdef");
  // One third is exactly 0.1 in base 3, but the double nearest to it is slightly off. The short
  // expected text therefore shows that the digits are rounded here too.
  vnumDigitSet *ternary = digitSet("012");
  struct Case {
    double value;
    vnumDigitSet *set;
    vnumFormat *exponentFormat;
    // In binary the value of a double comes out exactly. For 0.1 that is three zeros and then 52
    // digits; the 53rd significant bit is a 0 and is dropped as a trailing zero.
    const char *expect;
  } cases[] = {
      {5.5, binary, nullptr, "101.1"},
      {0.375, binary, nullptr, "0.011"},
      {-0.1, binary, nullptr, "-0.0001100110011001100110011001100110011001100110011001101"},
      {8.125, octal, nullptr, "10.1"},
      {0.0625, octal, nullptr, "0.04"},
      {255.5, hex, nullptr, "ff.8"},
      {1.0 / 1024, hex, nullptr, "0.004"},
      {4096, hex, powers, "1e+3"},
      {1.0 / 3, ternary, nullptr, "0.1"},
      {9, ternary, nullptr, "100"},
      {0, hex, nullptr, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(printed(vnumPrintReal(c.value, c.set, plain, c.exponentFormat, 1, -1)), c.expect);
  }
}

TEST_F(NumberPrintTest, LayoutErrors) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  // Integer digits may not be cut, whatever the argument before the rounding says: 123.25 is
  // printed with a 1 there and still raises, since three digits don't fit a run of two.
  vnumFormat *twoDigits = format({digits(2)});
  vnumFormat *noExponent = format({digits(-1), decimal(), digits(-1)});
  // In exponent form 12345 is 1.2345, and this format has no decimal to put the "2345" behind.
  // With 0 as the argument before the rounding that raises; with 1 the fraction is dropped and
  // "1e+4" is left.
  vnumFormat *noDecimal = format({digits(-1), exponent()});
  vnumFormat *oneFraction = format({digits(-1), decimal(), digits(1), exponent()});
  vnumFormat *powers = exponential();
  vnumFormat *mantissa = format({digits(-1), decimal(), digits(-1), exponent()});
  // There is room for one exponent digit, so the exponent 9 fits and 12 doesn't. The error then
  // carries the text for integer digits, because the exponent is laid out as an integer.
  vnumFormat *oneDigitPowers = format({text("e"), digits(1)});
  struct Case {
    const char *name;
    // The print call is deferred so that it runs in the loop under the name of its row. The
    // lambdas capture the formats by reference and must not outlive this test body.
    std::function<vscribe *()> print;
    const char *expect;
  } cases[] = {
      {"integer digits left over", [&] { return vnumPrintInteger(12345, decimalDigits, twoDigits, nullptr, 0, -1); },
       "Num/Range: Digits to the left of decimal overflow format"},
      {"real integer digits left over", [&] { return vnumPrintReal(123.25, decimalDigits, twoDigits, nullptr, 1, -1); },
       "Num/Range: Digits to the left of decimal overflow format"},
      {"exponent with nowhere to go", [&] { return vnumPrintReal(1e9, decimalDigits, noExponent, powers, 1, -1); },
       "Num/Range: Exponent not included in format"},
      {"fraction digits with no decimal",
       [&] { return vnumPrintInteger(12345, decimalDigits, noDecimal, powers, 0, -1); },
       "Num/Range: Digits to the right of decimal overflow format"},
      {"cut allowed", [&] { return vnumPrintInteger(12345, decimalDigits, noDecimal, powers, 1, -1); }, "1e+4"},
      {"fraction digits beyond the fixed run",
       [&] { return vnumPrintInteger(12345, decimalDigits, oneFraction, powers, 0, -1); },
       "Num/Range: Digits to the right of decimal overflow format"},
      {"the fixed run cuts them", [&] { return vnumPrintInteger(12345, decimalDigits, oneFraction, powers, 1, -1); },
       "1.2e+4"},
      // The exponent's own layout fails inside the number's (its scribe is
      // given back all the same: checked in TearDown).
      {"exponent overflows its format, before the decimal",
       [&] { return vnumPrintReal(1e12, decimalDigits, noDecimal, oneDigitPowers, 1, -1); },
       "Num/Range: Digits to the left of decimal overflow format"},
      {"exponent overflows its format, after the decimal",
       [&] { return vnumPrintReal(1.5e12, decimalDigits, mantissa, oneDigitPowers, 1, -1); },
       "Num/Range: Digits to the left of decimal overflow format"},
      {"exponent fits its format", [&] { return vnumPrintReal(1.5e9, decimalDigits, mantissa, oneDigitPowers, 1, -1); },
       "1.5e9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed(c.print()), c.expect);
  }
}

TEST_F(NumberPrintTest, ReadingIntoTooSmallABuffer) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  vnumFormat *plain = normal();
  char buffer[16];
  // The integer part must fit; the fraction is cut at the room left.
  auto [failure, message] = raisedWithMessage(
      [&] { vscribeCopyOutBounded(vnumPrintReal(-12345.5, decimalDigits, plain, nullptr, 1, -1), buffer, 5); });
  // "-12345" needs six characters and the room is five. The sign and integer digits are not
  // shortened, because a truncated integer part would read as a different number.
  EXPECT_EQ(failure, &vnumRangeClass);
  EXPECT_EQ(message, "Not enough space to print number.");

  // A second scribe is needed because the bounded copy gives its scribe back even when it raises,
  // as the count in TearDown confirms.
  vscribe *number = vnumPrintReal(-12345.5, decimalDigits, plain, nullptr, 1, -1);
  // Measuring stops at the bound, so the result is 4 and not the full 8, nothing is raised, and
  // the scribe can still be read afterwards.
  EXPECT_EQ(vscribeLengthBounded(number, 4), 4u);
  // The function returns the end of what was written, and the text is built from that pointer, so
  // no terminator is expected in the buffer. Seven characters hold the integer part and the point,
  // and the last digit is cut.
  char *end = static_cast<char *>(vscribeCopyOutBounded(number, buffer, 7));
  EXPECT_EQ(std::string(buffer, end), "-12345.");

  // An exponent after the decimal is cut at the room like the rest of the
  // right part, however little of it fits.
  vnumFormat *powers = exponential();
  // The whole text is seven characters long. The rooms end after the integer part, the point, the
  // "e" and inside the exponent's digits, and 9 is more than the text needs.
  for (size_t room : {1, 2, 4, 6, 9}) {
    SCOPED_TRACE(room);
    std::string whole = "1.5e+29";
    number = vnumPrintReal(1.5e29, decimalDigits, plain, powers, 1, -1);
    end = static_cast<char *>(vscribeCopyOutBounded(number, buffer, room));
    EXPECT_EQ(std::string(buffer, end), whole.substr(0, room));
  }
}

TEST_F(NumberPrintTest, HandMadeDigitSetsAreChecked) {
  vnumFormat *plain = normal();
  // These sets are built on the stack around one shared string and don't go through digitSet(), so
  // the fixture knows nothing of them and the test destroys the string itself, after the last
  // print that uses it.
  vstr *ten = vstrConcat("0123456789", nullptr, nullptr);
  struct Case {
    const char *name;
    vnumDigitSet set;
    // The last row matters because a digit's value selects its character: base 16 can ask for
    // position 15, while the string ends at position 9.
    const vexClass *expect;
  } cases[] = {
      {"base below two", {1, ten, 0}, &vexArgRangeClass},
      {"base above 255", {256, ten, 0}, &vexArgRangeClass},
      {"no characters", {10, nullptr, 0}, &vexArgRangeClass},
      {"fewer characters than the base", {16, ten, 0}, &vexArgRangeClass},
  };
  // The row is not const because the print functions are handed a plain pointer to its set.
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The scribe is never read here, so the check has to happen while it is being made. Should a
    // call fail to raise, the destroy gives the scribe back, and the failure shows up in this
    // expectation and not as a leak as well.
    EXPECT_EQ(raised([&] { vscribeDestroy(vnumPrintInteger(255, &c.set, plain, nullptr, 0, -1)); }), c.expect);
    EXPECT_EQ(raised([&] { vscribeDestroy(vnumPrintUnsigned(255, &c.set, plain, nullptr, 0, -1)); }), c.expect);
    EXPECT_EQ(raised([&] { vscribeDestroy(vnumPrintReal(2.5, &c.set, plain, nullptr, 1, -1)); }), c.expect);
  }
  // The smallest valid case for base 10: exactly as many characters as the base needs.
  vnumDigitSet fits = {10, ten, 1};
  EXPECT_EQ(printed(vnumPrintReal(2.5, &fits, plain, nullptr, 1, -1)), "2.5");
  vstrDestroy(ten);
}

TEST_F(NumberPrintTest, IntegerDigitsAndStripping) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  vnumFormat *plain = normal();
  vnumFormat *powers = exponential();

  vscribe *number = vnumPrintInteger(42, decimalDigits, plain, nullptr, 0, -1);
  EXPECT_EQ(vnumGetIntegerDigits(number), 2);
  EXPECT_EQ(vscribeLength(number), 2u);  // the widths are computed again after the change below
  // The count may exceed the digits the number has, and the places in front are then filled with
  // zeros.
  vnumSetIntegerDigits(number, 5);
  EXPECT_EQ(vnumGetIntegerDigits(number), 5);
  EXPECT_EQ(printed(number), "00042");

  // Fewer digits than the number has: the leading ones are left out.
  number = vnumPrintInteger(1999, decimalDigits, plain, nullptr, 0, -1);
  vnumSetIntegerDigits(number, 2);
  EXPECT_EQ(printed(number), "99");

  number = vnumPrintReal(0.05, decimalDigits, plain, nullptr, 1, -1);
  // The "0" normally shown before the point comes from the format's padding and is not a digit of
  // the number, so the count is 0. Asking for 3 produces real zero digits, and the padding then
  // adds nothing.
  EXPECT_EQ(vnumGetIntegerDigits(number), 0);
  vnumSetIntegerDigits(number, 3);
  EXPECT_EQ(printed(number), "000.05");

  // Position 5 asks for five digits, so without stripping the text is "1.5000", six characters
  // with the point. Switching stripping on after that measurement must still take effect.
  number = vnumPrintReal(1.5, decimalDigits, plain, nullptr, 1, 5);
  vnumSetStripZeros(number, 0);
  EXPECT_EQ(vscribeLength(number), 6u);
  vnumSetStripZeros(number, 1);
  EXPECT_EQ(printed(number), "1.5");

  // Only number scribes are understood.
  vscribe *other = vscribeLiteral("12");
  // The refused call doesn't take over the scribe, so the test still has to destroy it.
  EXPECT_EQ(raised([&] { vnumGetIntegerDigits(other); }), &vexArgClass);
  vscribeDestroy(other);

  // An unread number gives back its exponent scribe too (checked in TearDown).
  vscribeDestroy(vnumPrintReal(1e30, decimalDigits, plain, powers, 1, -1));
  vscribeDestroy(vnumPrintInteger(123456, decimalDigits, plain, powers, 1, -1));
}

TEST_F(NumberPrintTest, NonFiniteRealsAreRefused) {
  vnumDigitSet *decimalDigits = digitSet("0123456789");
  vnumFormat *plain = normal();
  for (double value : {INFINITY, -INFINITY, NAN}) {
    // As with the digit sets, the refusal comes from the print call itself, before any text is
    // read.
    EXPECT_EQ(raised([&] { vscribeDestroy(vnumPrintReal(value, decimalDigits, plain, nullptr, 1, -1)); }),
              &vnumRangeClass);
  }
}

// ---- over the toolkit's own digit sets and formats ------------------------------------------

class ToolkitNumberTest : public ::testing::Test {
 protected:
  void SetUp() override { restest::useToolkitFile(); }
  void TearDown() override { EXPECT_EQ(vscribeCountInUse(), 0u); }
};

TEST_F(ToolkitNumberTest, DefaultRealPrinting) {
  // The rows sit on both sides of the switch to exponent form: 1e8 and 1e-8 are still written out,
  // while 123456789 and 1e-9 get an exponent. The digit count alone doesn't decide, since 1e8 and
  // 123456789 both have nine integer digits.
  struct {
    double value;
    const char *expect;
  } cases[] = {
      {12.5, "12.5"},      {1e9, "1e+9"},      {-2.5e10, "-2.5e+10"},   {1e8, "100000000"},
      {123456789, "1.23456789e+8"}, {1e-9, "1e-9"}, {1e-8, "0.00000001"}, {0, "0"},
      {-0.75, "-0.75"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(printed(vnumPrintRealDefault(c.value)), c.expect);
  }
}

TEST_F(ToolkitNumberTest, FormatterConversions) {
  // The rows below call nothing but vformatLiteral, so the number module is started explicitly
  // before the first conversion.
  vnumStartup();
  struct Case {
    const char *name;
    std::function<vscribe *()> format;
    // These are not always the texts of C's printf. Exponents have no minimum of two digits
    // ("1.50e-2"), %X and %E print lower-case letters, %.0f rounds 2.5 up to 3, a negative value
    // that rounds to zero loses its sign, and %g without a precision keeps all seven digits of
    // 1234567.
    const char *expect;
  } cases[] = {
      {"zero", [] { return vformatLiteral("%d", 0); }, "0"},
      {"signed", [] { return vformatLiteral("%d|%i", -42, 7); }, "-42|7"},
      {"most negative", [] { return vformatLiteral("%d", INT32_MIN); }, "-2147483648"},
      {"long", [] { return vformatLiteral("%ld", -(1L << 40)); }, "-1099511627776"},
      {"precision adds zeros", [] { return vformatLiteral("%.3d|%.3d|%.1d", 5, 0, 1234); }, "005|000|1234"},
      {"width from the formatter", [] { return vformatLiteral("[%5d|%-4d]", 42, 7); }, "[   42|7   ]"},
      {"plus and blank", [] { return vformatLiteral("%+d|% d|%+d", 5, 5, -5); }, "+5| 5|-5"},
      {"unsigned", [] { return vformatLiteral("%u", 4294967295u); }, "4294967295"},
      {"unsigned long", [] { return vformatLiteral("%lu", 18446744073709551615ul); }, "18446744073709551615"},
      {"binary, octal, hex", [] { return vformatLiteral("%b %o %x %X", 5, 8, 255, 255); }, "101 10 ff ff"},
      {"alternate prefixes", [] { return vformatLiteral("%#b %#o %#x %#X", 5, 8, 255, 255); }, "0b101 010 0xff 0xff"},
      {"no prefix for zero", [] { return vformatLiteral("%#x %#o %#b", 0, 0, 0); }, "0 0 0"},
      {"hex precision", [] { return vformatLiteral("%.4x", 255); }, "00ff"},
      {"pointer", [] { return vformatLiteral("%p|%p", (void *)0xbeef, (void *)0x123456789abcdef0); },
       "beef|123456789abcdef0"},
      {"unsigned above the int range", [] { return vformatLiteral("%x|%u", 0xfffffffeu, 0x80000000u); },
       "fffffffe|2147483648"},
      {"null pointer", [] { return vformatLiteral("%.2p", (void *)nullptr); }, "00"},
      {"f", [] { return vformatLiteral("%f|%.2f|%.0f", 1.5, 3.14159, 2.5); }, "1.500000|3.14|3"},
      {"f carries", [] { return vformatLiteral("%.1f|%.0f|%.2f", 9.99, 0.5, 999.999); }, "10.0|1|1000.00"},
      {"f small", [] { return vformatLiteral("%.0f|%.2f|%f", 0.4, 0.001, 0.0); }, "0|0.00|0.000000"},
      {"f beyond the precision", [] { return vformatLiteral("%.2f|%.2f|%.2f", 0.0004, -0.0004, 0.00004); },
       "0.00|0.00|0.00"},
      {"f just below a power of ten that the digits round up to",
       [] { return vformatLiteral("%.2f|%.0f|%.3f", 9.9999999999999982, 0.99999999999999989, 99.999999999999986); },
       "10.00|1|100.000"},
      {"f at the first digit", [] { return vformatLiteral("%.1f|%.1f", 0.04, 0.05); }, "0.0|0.1"},
      {"f negative", [] { return vformatLiteral("%.3f", -2.0); }, "-2.000"},
      {"f plus", [] { return vformatLiteral("%+.1f", 2.0); }, "+2.0"},
      {"e", [] { return vformatLiteral("%e|%.2E", 12345.678, 0.015); }, "1.234568e+4|1.50e-2"},
      {"e carries", [] { return vformatLiteral("%.2e", 9.999); }, "1.00e+1"},
      {"g", [] { return vformatLiteral("%g|%g|%g|%G", 12.5, 0.001, 100000.0, 12.5); }, "12.5|0.001|100000|12.5"},
      {"g exponent", [] { return vformatLiteral("%g|%g", 0.0001, 1234567.0); }, "1e-4|1.234567e+6"},
      {"g rounds", [] { return vformatLiteral("%g|%.3g", 9.9999999, 3.14159); }, "10|3.14"},
      {"g alternate keeps zeros", [] { return vformatLiteral("%#g", 12.5); }, "12.5000"},
      {"among other keys", [] { return vformatLiteral("%s=%d%c", "n", 12, '!'); }, "n=12!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed(c.format()), c.expect);
  }
  // The formatter passes on the refusal of non-finite values, again without the text being read.
  EXPECT_EQ(raised([] { vscribeDestroy(vformatLiteral("%f", INFINITY)); }), &vnumRangeClass);
}

TEST_F(ToolkitNumberTest, HugePrecisionsStayInRange) {
  vnumStartup();
  // The rounding positions stay in the int range, and a short read of such
  // a number stops where the room ends.
  struct {
    const char *format;
    const char *expect;
  } cases[] = {{"%.*f", "1.500000"}, {"%.*e", "1.500000"}, {"%#.*g", "1.500000"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    // Exactly the eight characters of the expected text, with no room for a terminator.
    char buffer[8];
    // The precision arrives through the "*" as the largest int. Since 1.5 has one digit before the
    // point, adding that digit to the precision would already overflow an int.
    vscribe *text = vformatLiteral(c.format, INT32_MAX, 1.5);
    // The bound keeps this quick, since the full text would run to about two billion zeros. The
    // scribe stays usable for the copy that follows.
    EXPECT_EQ(vscribeLengthBounded(text, 100), 100u);
    char *end = static_cast<char *>(vscribeCopyOutBounded(text, buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, end), c.expect);
  }
}

}  // namespace
