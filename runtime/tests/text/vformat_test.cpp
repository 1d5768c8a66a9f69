// The value formatter: parsing of flags, widths and precisions, the built-in
// keys, registration, and ownership of the pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vformat.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

// Runs body and returns the exception of exClass it raised, or nullptr if it raised nothing. The
// message is copied into the caller's string before vexDISCARD, while the exception is still there
// to read. Callers here use the returned pointer only as a yes or no.
template <class F> const vexException *raised(const vexClass *exClass, F body, std::string *message = nullptr) {
  const vexException *found = nullptr;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    found = vexFindException(exClass);
    if (found && message) *message = found->message ? found->message : "";
    vexDISCARD();
  } vexEND_HANDLING;
  return found;
}

// A decimal conversion for the tests, in the manner of the number keys that
// other modules register: it honours "+" and blank and reports what it got.
int lastFlags, lastPrecision;
// A conversion is entered with the cursor on its key character and must move it past what it
// consumes. It takes its own values from the shared argument list, so the next conversion goes on
// where this one stopped.
vscribe *convertDecimal(int flags, int precision, const char **cursor, size_t left, va_list *arguments) {
  EXPECT_GE(left, 1u);
  lastFlags = flags;
  lastPrecision = precision;
  (*cursor)++;
  // The type read must match the type passed: reading a long where the caller passed an int is
  // undefined and could upset the arguments after it.
  long value = (flags & vformatFLAG_LONG) ? va_arg(*arguments, long) : va_arg(*arguments, int);
  char text[32];
  // Plus wins when both signs are asked for. The longest 64-bit value takes 20 characters with its
  // sign, so 32 bytes are enough.
  snprintf(text, sizeof text, (flags & vformatFLAG_PLUS) ? "%+ld" : (flags & vformatFLAG_BLANK) ? "% ld" : "%ld",
           value);
  // The local buffer ends with this call, so the result wraps a string built from it, not the
  // buffer.
  return vstrScribe(vstrConcat(text, nullptr, nullptr));
}

// Consumes the key and the following character ("%Qx" names x).
vscribe *convertTwoCharacters(int, int, const char **cursor, size_t left, va_list *) {
  // The count includes the key itself, so 1 means that the format ends right after it, as in
  // "a%Q". Only the key may be consumed then.
  if (left < 2) {
    (*cursor)++;
    return vscribeLiteral("?");
  }
  // Kept because the cursor moves on before the named character is taken from the format.
  const char *key = *cursor;
  *cursor += 2;
  return vscribeSized(key + 1, 1);
}

// The format is a closure so that each result is built only when its turn comes, which lets the
// loop check for leaks case by case. A null expect marks a result too long to drain.
struct Case {
  const char *name;
  std::function<vscribe *()> format;
  const char *expect;
};

TEST(FormatTest, ConversionsFlagsWidthsAndPrecisions) {
  // The number cases go through the test's own conversion, so they check the parsing and padding
  // of the formatter and not another module's number key.
  vformatRegister('d', convertDecimal);
  const char *null = nullptr;
  // Several results differ from printf. An unknown key loses only its percent sign, so "<%-5.2q>"
  // gives "<-5.2q>". A negative star width pads nothing, and a negative precision cuts to nothing.
  // Zero padding goes around the finished text, sign included: -5 under "%04d" is "-5" with two
  // zeros in front, "00-5", and "%-04d" puts the zeros behind, so 7 becomes "7000". A null text is
  // "<null>", but with precision 3 it is three blanks.
  Case cases[] = {
      {"two texts", [] { return vformatLiteral("%s and %s", "this", "that"); }, "this and that"},
      {"percent", [] { return vformatLiteral("100%% sure"); }, "100% sure"},
      {"trailing percent", [] { return vformatLiteral("100%"); }, "100%"},
      {"only percent", [] { return vformatLiteral("%"); }, "%"},
      {"unknown key", [] { return vformatLiteral("a%qb"); }, "aqb"},
      {"unknown key keeps flags", [] { return vformatLiteral("<%-5.2q>"); }, "<-5.2q>"},
      {"unknown key percent", [] { return vformatLiteral("%5%s"); }, "5%s"},
      {"high key", [] { return vformatLiteral("%\xE9"); }, "\xE9"},
      {"cut after flags", [] { return vformatLiteral("ab%-0"); }, "ab-0"},
      {"width", [] { return vformatLiteral("[%5s]", "ab"); }, "[   ab]"},
      {"left", [] { return vformatLiteral("[%-5s]", "ab"); }, "[ab   ]"},
      {"zero width", [] { return vformatLiteral("[%05s]", "ab"); }, "[000ab]"},
      {"width not needed", [] { return vformatLiteral("[%2s]", "abc"); }, "[abc]"},
      {"star width", [] { return vformatLiteral("[%*s]", 4, "ab"); }, "[  ab]"},
      {"star negative width", [] { return vformatLiteral("[%*s]", -4, "ab"); }, "[ab]"},
      {"precision", [] { return vformatLiteral("%.3s", "abcdef"); }, "abc"},
      {"star precision", [] { return vformatLiteral("%.*s|", 2, "abcdef"); }, "ab|"},
      {"negative precision", [] { return vformatLiteral("%.*s|", -2, "abc"); }, "|"},
      {"empty precision", [] { return vformatLiteral("%.s|", "abc"); }, "|"},
      {"null", [null] { return vformatLiteral("%s", null); }, "<null>"},
      {"null precision", [null] { return vformatLiteral("[%.3s]", null); }, "[   ]"},
      {"name", [] { return vformatLiteral("%N!", "Title"); }, "Title!"},
      {"literal", [] { return vformatLiteral("%L/%.2L", "lit", "eral"); }, "lit/er"},
      {"scribe", [] { return vformatLiteral("<%S>", vcharScribeUpper("abc")); }, "<ABC>"},
      {"null scribe", [] { return vformatLiteral("%S", (vscribe *)nullptr); }, "<null>"},
      {"character", [] { return vformatLiteral("%c%c", 65, 0xE9); }, "A\xE9"},
      {"sign in zero padding", [] { return vformatLiteral("%04d", -5); }, "00-5"},
      {"plus", [] { return vformatLiteral("%+d", 5); }, "+5"},
      {"blank", [] { return vformatLiteral("% d", 5); }, " 5"},
      {"long", [] { return vformatLiteral("%ld", 1L << 40); }, "1099511627776"},
      {"left zero", [] { return vformatLiteral("[%-04d]", 7); }, "[7000]"},
      {"huge width is bounded", [] { return vformatLiteral("%99999999999999999999s", "x"); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vscribe *result = c.format();
    if (c.expect) {
      EXPECT_EQ(drain(result), c.expect);
    } else {
      // Draining would produce a result as long as the width. The bounded length answers 100 as
      // soon as the text is known to be at least that long.
      EXPECT_EQ(vscribeLengthBounded(result, 100), 100u);
      // This result was measured but not drained, so it still has to be released for the count
      // below to reach 0.
      vscribeDestroy(result);
    }
    // Checked inside the loop so that a leak is reported under the name of the case that caused
    // it.
    EXPECT_EQ(vscribeCountInUse(), 0u);
  }
}

TEST(FormatTest, FlagsAndPrecisionReachTheConversion) {
  vformatRegister('d', convertDecimal);
  // The conversion sees neither the width nor the minus sign: "%-#.7d" reports the alternate flag
  // alone. A missing precision arrives as -1, which keeps it apart from the explicit 0 of
  // "%10.0d".
  struct {
    const char *format;
    int flags;
    int precision;
  } cases[] = {
      {"%d", 0, -1},
      {"%+ #ld", vformatFLAG_PLUS | vformatFLAG_BLANK | vformatFLAG_ALTERNATE | vformatFLAG_LONG, -1},
      {"%-#.7d", vformatFLAG_ALTERNATE, 7},
      {"%10.0d", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    // No case expects -99, so values left over from the case before cannot pass if the conversion
    // is not called.
    lastFlags = lastPrecision = -99;
    // The "l" makes convertDecimal read a long, so that case must pass one.
    if (strchr(c.format, 'l')) vscribeDestroy(vformatLiteral(c.format, 1L));
    else vscribeDestroy(vformatLiteral(c.format, 1));
    EXPECT_EQ(lastFlags, c.flags);
    EXPECT_EQ(lastPrecision, c.precision);
  }
}

TEST(FormatTest, RegistrationReplacesGrowsAndChecksTheKey) {
  EXPECT_EQ(vformatGetFunction('q'), nullptr);
  vformatRegister('Q', convertTwoCharacters);
  EXPECT_EQ(drain(vformatLiteral("a%Qxb")), "axb");
  // The key ends the format here, so the conversion sees one character left and answers "?".
  EXPECT_EQ(drain(vformatLiteral("a%Q")), "a?");
  // Replacing a key.
  vformatRegister('Q', convertDecimal);
  EXPECT_EQ(drain(vformatLiteral("%Q", 12)), "12");
  // More keys than the first vector holds.
  for (int key = 'A'; key <= 'Z'; key++) vformatRegister(key, convertDecimal);
  for (int key = 'a'; key <= 'k'; key++) vformatRegister(key, convertTwoCharacters);
  // A and Z take the arguments 1 and 2. The keys a and k take none but swallow the character after
  // them, giving "x" and "z".
  EXPECT_EQ(drain(vformatLiteral("%A%Z%ax%kz", 1, 2)), "12xz");
  EXPECT_EQ(vformatGetFunction('A'), convertDecimal);
  EXPECT_EQ(vformatGetFunction('k'), convertTwoCharacters);

  // 0 and 128 lie just outside the valid range; 1 and 127, its two ends, are registered below.
  for (int key : {0, 128, -1, 300}) {
    std::string message;
    EXPECT_TRUE(raised(&vexArgClass, [key] { vformatRegister(key, convertDecimal); }, &message)) << key;
    EXPECT_EQ(message, "Format function key out of valid range");
  }
  vformatRegister(1, convertDecimal);
  vformatRegister(127, convertDecimal);
  EXPECT_EQ(drain(vformatLiteral("%\x7F", 3)), "3");
}

// The format may itself be a scribe. In the upper-cased case "%s-%s" is read as "%S-%S", which is
// why its arguments are scribes and not texts.
TEST(FormatTest, FormatScribesInPlaceAndDrained) {
  char text[] = "x=%s;";
  EXPECT_EQ(drain(vformatScribe(vscribeString(text), "1")), "x=1;");
  // The format ends by its length, 4, and not at the terminator, so "ZZ" is not part of it.
  EXPECT_EQ(drain(vformatScribe(vscribeSized("%s%sZZ", 4), "a", "b")), "ab");
  EXPECT_EQ(drain(vformatScribe(vstrScribe(vstrConcat("<%s>", nullptr, nullptr)), "v")), "<v>");
  // A computed scribe is drained into a counted string that the result owns.
  EXPECT_EQ(drain(vformatScribe(vcharScribeUpper("%s-%s"), vscribeLiteral("x"), vscribeLiteral("y"))), "x-y");
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

TEST(FormatTest, ResultsReadBoundedOrUnreadReleaseEverything) {
  // Lower-casing leaves "%s" intact, so the whole result is "abxyzcd", 7 characters.
  vscribe *result = vformatScribe(vcharScribeLower("AB%sCD"), "xyz");
  EXPECT_EQ(vscribeLength(result), 7u);
  // Measuring does not use up the result: it is measured twice and then copied out.
  EXPECT_EQ(vscribeLengthBounded(result, 4), 4u);
  char buffer[8] = {};
  // The copy stops after 4 of the 7 characters, yet it uses up the result: there is no destroy
  // after it, and the count below must still be 0.
  char *end = (char *)vscribeCopyOutBounded(result, buffer, 4);
  EXPECT_EQ(std::string(buffer, end), "abxy");

  // Never read, so destroying the result must also release the pieces inside it, among them the
  // scribe passed for "%S".
  vscribeDestroy(vformatLiteral("%s %S %5c", "a", vscribeLiteral("b"), 'c'));
  vscribeDestroy(vformatLiteral(""));
  EXPECT_EQ(drain(vformatLiteral("")), "");
  EXPECT_EQ(vscribeCountInUse(), 0u);
  EXPECT_EQ(vscribeCountPartListsInUse(), 0u);
}

TEST(FormatTest, RaisingConversionLeavesNothingBehind) {
  const char *null = nullptr;
  // The null for "%L" raises when two pieces already exist. The result that would have owned them
  // is never returned, so the formatter has to release them itself.
  EXPECT_TRUE(raised(&vexArgNullClass, [null] { vformatLiteral("%s %S %L", "a", vscribeLiteral("b"), null); }));
  // A 16-bit piece cannot join 8-bit text.
  EXPECT_TRUE(raised(&vexArgClass, [] { vformatLiteral("a%S", vcharScribeToUnicode("b")); }));
  // Here the format itself is 16-bit text, which is refused as well.
  EXPECT_TRUE(raised(&vexArgClass, [] { vformatScribe(vcharScribeToUnicode("%s"), "b"); }));
  EXPECT_EQ(vscribeCountInUse(), 0u);
  EXPECT_EQ(vscribeCountPartListsInUse(), 0u);
}

// Each of the 50 pieces must land in its place: the expected digits run 0 to 9 five times, in the
// order of the arguments.
TEST(FormatTest, ManyPiecesAndLongResults) {
  std::string format, expect;
  for (int i = 0; i < 50; i++) {
    format += "<%s>";
    expect += "<" + std::to_string(i % 10) + ">";
  }
  const char *digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // 50 conversions with literal stretches between them: well over the six
  // parts of a small compound.
  vscribe *result = vformatScribe(vscribeString(format.c_str()), digits[0], digits[1], digits[2], digits[3],
                                  digits[4], digits[5], digits[6], digits[7], digits[8], digits[9], digits[0],
                                  digits[1], digits[2], digits[3], digits[4], digits[5], digits[6], digits[7],
                                  digits[8], digits[9], digits[0], digits[1], digits[2], digits[3], digits[4],
                                  digits[5], digits[6], digits[7], digits[8], digits[9], digits[0], digits[1],
                                  digits[2], digits[3], digits[4], digits[5], digits[6], digits[7], digits[8],
                                  digits[9], digits[0], digits[1], digits[2], digits[3], digits[4], digits[5],
                                  digits[6], digits[7], digits[8], digits[9]);
  EXPECT_EQ(drain(result), expect);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

}  // namespace
