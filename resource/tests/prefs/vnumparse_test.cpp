// Number parsing: the component scanner on small formats of a scratch
// resource file, the integer and double results, the default parsers with
// the toolkit's formats, and the fast path agreeing with the scanner.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "resource/prefs/vnum.h"
#include "resource/tests/support/resource_test.h"

namespace {

using restest::N;
using restest::Path;

// ---- fixtures ----------------------------------------------------------------------------

using Part = restest::StoredComponent;
using restest::writeComponents;

// Formats and digit sets stored in a scratch file and loaded back; all
// freed with the fixture.
class Formats {
 public:
  Formats() = default;
  ~Formats() {
    for (vnumFormat *format : formats_) vinstanceDestroy(&format->object.instance);
    for (vnumDigitSet *set : sets_) vnumDestroyDigitSet(set);
  }
  Formats(const Formats &) = delete;
  Formats &operator=(const Formats &) = delete;

  vnumFormat *format(std::initializer_list<Part> parts) {
    vresource stored = file_.entry(("f" + std::to_string(next_++)).c_str());
    writeComponents(stored, parts);
    formats_.push_back(vnumFormatLoad(stored));
    return formats_.back();
  }

  vnumDigitSet *digits(const char *characters) {
    vresource stored = file_.entry(("d" + std::to_string(next_++)).c_str());
    vresourceSetString(stored, N("Digits"), characters, std::strlen(characters));
    sets_.push_back(vnumLoadDigitSet(stored));
    return sets_.back();
  }

 private:
  restest::ScratchFile file_;  // closed after the formats and sets go
  int next_ = 0;
  std::vector<vnumFormat *> formats_;
  std::vector<vnumDigitSet *> sets_;
};

// The outcome of one parse: a value and the end offset, or an exception's
// class, message and (for Num/Syntax) position offset.
struct Outcome {
  double value = 0;
  long end = -1;
  const vexClass *error = nullptr;
  std::string message;
  long position = -1;
};

template <class Parse>
Outcome attempt(const char *text, Parse parse) {
  Outcome out;
  vexWITH_HANDLING {
    const char *end = nullptr;
    out.value = parse(&end);
    out.end = end ? end - text : -2;
  } vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    out.error = exception->exClass;
    out.message = exception->message ? exception->message : "";
    if (out.error == &vnumSyntaxClass)
      out.position = reinterpret_cast<vnumSyntaxException *>(exception)->position - text;
    vexDISCARD();
  } vexEND_HANDLING;
  return out;
}

std::string show(const Outcome &o) {
  if (!o.error) return "value " + std::to_string(o.value) + " end " + std::to_string(o.end);
  return std::string(o.error->name) + " \"" + o.message + "\" at " + std::to_string(o.position);
}

// One row of a table: the text and what parsing it must give.
struct Case {
  const char *text;
  double value;
  long end;                        // offset after the number
  const vexClass *error = nullptr;  // or the failure
  const char *message = "";
  long position = -1;  // Num/Syntax only
};

void expectOutcome(const Case &c, const Outcome &got) {
  SCOPED_TRACE(std::string("text \"") + c.text + "\": got " + show(got));
  EXPECT_EQ(got.error, c.error);
  if (c.error) {
    EXPECT_EQ(got.message, c.message);
    if (c.error == &vnumSyntaxClass) {
      EXPECT_EQ(got.position, c.position);
    }
  } else {
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.end, c.end);
  }
}

const vexClass *const kSyntax = &vnumSyntaxClass;
const vexClass *const kRange = &vnumRangeClass;

// ---- the component scanner on small formats -------------------------------------------------

TEST(NumParseScanner, ComponentsReadTheirPartOfTheText) {
  Formats f;
  vnumDigitSet *decimal = f.digits("0123456789");
  vnumFormat *grouped = f.format({{.type = "Digits", .character = ',', .grouping = 3}});
  vnumFormat *ungrouped = f.format({{.type = "Digits", .character = ','}});
  vnumFormat *currency = f.format({{.type = "Text", .print = "$"}, {.type = "Digits"}});
  vnumFormat *labelled = f.format({{.type = "Text", .print = "n", .match = "num=|n="}, {.type = "Digits"}});
  vnumFormat *spaced = f.format({{.type = "Text", .print = "x"}, {.type = "WhiteSpace", .required = true},
                                 {.type = "Digits"}});
  vnumFormat *optionalSpace = f.format({{.type = "WhiteSpace"}, {.type = "Digits"}});
  vnumFormat *fixed = f.format({{.type = "Digits", .count = 3}});
  vnumFormat *clock = f.format({{.type = "Digits", .count = 2}, {.type = "Digits", .count = 2}});
  vnumFormat *starred = f.format({{.type = "Padding", .character = '*', .count = 1}, {.type = "Digits"}});
  vnumFormat *accounting = f.format({{.type = "NegativeText", .print = "("}, {.type = "Digits"},
                                     {.type = "NegativeText", .print = ")"}});
  vnumFormat *plusFirst = f.format({{.type = "PositiveText", .print = "+"}, {.type = "NegativeText", .print = "-"},
                                    {.type = "Digits"}});
  vnumFormat *minusFirst = f.format({{.type = "NegativeText", .print = "-"}, {.type = "PositiveText", .print = "+"},
                                     {.type = "Digits"}});
  // Sign texts that match no characters say nothing about the sign.
  vnumFormat *emptyMinus = f.format({{.type = "NegativeText", .print = ""}, {.type = "Digits"}});
  vnumFormat *emptyPlus = f.format({{.type = "PositiveText", .print = ""}, {.type = "NegativeText", .print = "-"},
                                    {.type = "Digits"}});
  vnumFormat *optionalMinus = f.format({{.type = "NegativeText", .print = "-", .match = "-?"}, {.type = "Digits"}});
  struct Row {
    vnumFormat *format;
    Case expected;
  };
  const Row rows[] = {
      {emptyMinus, {"5", 5, 1}},
      {emptyPlus, {"-5", -5, 2}},
      {optionalMinus, {"5", 5, 1}},
      {optionalMinus, {"-5", -5, 2}},
      {grouped, {"1,234", 1234, 5}},
      {grouped, {"1,234,567;", 1234567, 9}},
      {ungrouped, {"1,234", 1, 1}},
      {currency, {"$12", 12, 3}},
      {currency, {"12", 0, 0, kSyntax, "Text did not match format", 0}},
      {labelled, {"NUM=7", 7, 5}},
      {labelled, {"n=7", 7, 3}},
      {labelled, {"x n=7", 0, 0, kSyntax, "Text did not match format", 0}},
      {spaced, {"x \t5", 5, 4}},
      {spaced, {"x5", 0, 0, kSyntax, "Required white space not present", 1}},
      {optionalSpace, {"5", 5, 1}},
      {fixed, {"007", 7, 3}},
      {fixed, {"12345", 123, 3}},
      {fixed, {"12", 0, 0, kSyntax, "", 2}},
      {clock, {"0930", 930, 4}},
      {starred, {"**42", 42, 4}},
      {starred, {"***", 0, 3}},
      {accounting, {"(15)", -15, 4}},
      {accounting, {"15", 15, 2}},
      {plusFirst, {"+5", 5, 2}},
      {plusFirst, {"+-5", 0, 0, kSyntax, "Negative format text found for positive number", 1}},
      {minusFirst, {"-5", -5, 2}},
      {minusFirst, {"-+5", 0, 0, kSyntax, "Positive format text found for negative number", 1}},
      {minusFirst, {"-", 0, 0, kSyntax, "No digits in number", 0}},
      {grouped, {"", 0, 0, kSyntax, "No digits in number", 0}},
  };
  for (const Row &row : rows) {
    const Case &c = row.expected;
    expectOutcome(c, attempt(c.text, [&](const char **end) {
      return vnumParseIntegerWithFormat(c.text, vnumTO_END, end, decimal, row.format, nullptr, 0);
    }));
  }
}

TEST(NumParseScanner, DigitSetsOfOtherBasesAndCase) {
  Formats f;
  vnumFormat *plain = f.format({{.type = "NegativeText", .print = "-"}, {.type = "Digits"},
                                {.type = "Decimal", .character = '.'}, {.type = "Digits"}});
  struct Row {
    const char *digits;
    const char *text;
    double integer;  // the integer parse; NAN when it must fail as a fraction
    double real;
  };
  const Row rows[] = {
      {"0123456789abcdef", "ff", 255, 255},
      {"0123456789abcdef", "FF", 255, 255},
      {"0123456789ABCDEF", "ff", 255, 255},  // an upper-case set still reads lower case
      {"0123456789abcdef", "-80000000", INT32_MIN, -2147483648.0},
      {"0123456789abcdef", "ff.8", NAN, 255.5},
      {"01", "101.1", NAN, 5.5},
      {"01234567", "777", 511, 511},
      {"xyz", "yzx", 15, 15},  // base 3, digits that are letters
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.digits) + " \"" + row.text + "\"");
    vnumDigitSet *set = f.digits(row.digits);
    Outcome integer = attempt(row.text, [&](const char **end) {
      return vnumParseIntegerWithFormat(row.text, vnumTO_END, end, set, plain, nullptr, 0);
    });
    if (std::isnan(row.integer)) {
      EXPECT_EQ(integer.error, kRange) << show(integer);
      EXPECT_EQ(integer.message, "Number does not resolve to integer");
    } else {
      EXPECT_EQ(integer.error, nullptr) << show(integer);
      EXPECT_EQ(integer.value, row.integer);
    }
    Outcome real = attempt(row.text, [&](const char **end) {
      return vnumParseRealWithFormat(row.text, vnumTO_END, end, set, plain, nullptr, 0);
    });
    EXPECT_EQ(real.error, nullptr) << show(real);
    EXPECT_EQ(real.value, row.real);
    EXPECT_EQ(real.end, static_cast<long>(std::strlen(row.text)));
  }
}

// Integers with a point and an exponent: what is a whole number, the range
// of 32 bits, and where the exponent belongs to the number.
TEST(NumParseScanner, IntegerResults) {
  Formats f;
  vnumDigitSet *decimal = f.digits("0123456789");
  vnumFormat *number = f.format({{.type = "NegativeText", .print = "-"}, {.type = "Digits"},
                                 {.type = "Decimal", .character = '.'}, {.type = "Digits"}, {.type = "Exponent"}});
  vnumFormat *exponent = f.format({{.type = "Text", .print = "e"}, {.type = "NegativeText", .print = "-"},
                                   {.type = "PositiveText", .print = "+"}, {.type = "Digits"}});
  const Case cases[] = {
      {"2147483647", INT32_MAX, 10},
      {"-2147483648", INT32_MIN, 11},
      {"2147483648", 0, 0, kRange, "Overflow parsing number"},
      {"-2147483649", 0, 0, kRange, "Overflow parsing number"},
      {"99999999999999999999999999999999999999", 0, 0, kRange, "Overflow parsing number"},
      {"12.5", 0, 0, kRange, "Number does not resolve to integer"},
      {"-0.001", 0, 0, kRange, "Number does not resolve to integer"},
      {"12.000", 12, 6},
      {"12.", 12, 3},
      {"1.25e2", 125, 6},
      {"5e-0", 5, 4},
      {"3e9", 0, 0, kRange, "Overflow parsing number"},
      {"2e", 2, 1},     // a marker without digits is no exponent
      {"2ex", 2, 1},
      {"2e-", 2, 1},
      {"2x", 2, 1},
      {"0e999999999", 0, 11},
      // Failures inside the exponent other than at its start pass on.
      {"1e99999999999", 0, 0, kRange, "Overflow parsing number"},
      {"1e-+5", 0, 0, kSyntax, "Positive format text found for negative number", 3},
      {".", 0, 0, kSyntax, "No digits in number", 0},
      {"-e5", 0, 0, kSyntax, "No digits in number", 0},
  };
  for (const Case &c : cases) {
    expectOutcome(c, attempt(c.text, [&](const char **end) {
      return vnumParseIntegerWithFormat(c.text, vnumTO_END, end, decimal, number, exponent, 0);
    }));
  }
  // The flag argument lets a fraction go: the integer part is the result.
  for (auto [text, value] : {std::pair{"12.5", 12}, {"-7.99", -7}, {"0.5", 0}}) {
    EXPECT_EQ(vnumParseIntegerWithFormat(text, vnumTO_END, nullptr, decimal, number, exponent, 1), value) << text;
  }
}

TEST(NumParseScanner, RealResults) {
  Formats f;
  vnumDigitSet *decimal = f.digits("0123456789");
  vnumFormat *number = f.format({{.type = "NegativeText", .print = "-"}, {.type = "Digits"},
                                 {.type = "Decimal", .character = ','}, {.type = "Digits"}, {.type = "Exponent"}});
  vnumFormat *exponent = f.format({{.type = "Text", .print = "E", .match = "e"},
                                   {.type = "NegativeText", .print = "-"}, {.type = "Digits"}});
  const std::string sixtyFour(64, '7');
  const std::string sixtyFive = sixtyFour + "1";
  const std::string longZeros = "5" + std::string(100, '0');
  const Case cases[] = {
      {"3,25", 3.25, 4},
      {"-0,5", -0.5, 4},
      {",125", 0.125, 4},
      {"0,1", 0.1, 3},
      {"1e-3", 0.001, 4},
      {"1E-3", 0.001, 4},
      {"2,5e2", 250, 5},
      {"-0", -0.0, 2},
      {"12345678901234567890", 12345678901234567890.0, 20},
      {"4,9406564584124654e-324", 4.9406564584124654e-324, 23},
      {"1e-400", 0, 6},
      {"1e400", 0, 0, kRange, "Overflow parsing number"},
      {sixtyFour.c_str(), std::stod(sixtyFour), 64},
      {longZeros.c_str(), 5e100, 101},
      {sixtyFive.c_str(), 0, 0, kRange, "Too many digits in number"},
  };
  for (const Case &c : cases) {
    expectOutcome(c, attempt(c.text, [&](const char **end) {
      return vnumParseRealWithFormat(c.text, vnumTO_END, end, decimal, number, exponent, 0);
    }));
  }
  EXPECT_TRUE(std::signbit(vnumParseRealWithFormat("-0", vnumTO_END, nullptr, decimal, number, exponent, 0)));
  // With the flag the digits beyond the buffer are left out.
  EXPECT_EQ(vnumParseRealWithFormat(sixtyFive.c_str(), vnumTO_END, nullptr, decimal, number, exponent, 1),
            std::stod(sixtyFour + "0"));
}

// The limit bounds every reader: nothing at or past it is read, which the
// address checker sees on buffers that end exactly at the limit.
TEST(NumParseScanner, LimitBoundsEveryReader) {
  Formats f;
  vnumDigitSet *decimal = f.digits("0123456789");
  vnumFormat *number = f.format({{.type = "WhiteSpace"},
                                 {.type = "NegativeText", .print = "-"},
                                 {.type = "Padding", .character = '0', .count = 1},
                                 {.type = "Digits", .character = ',', .grouping = 3},
                                 {.type = "Decimal", .character = '.'},
                                 {.type = "Digits"},
                                 {.type = "Exponent"}});
  vnumFormat *exponent = f.format({{.type = "Text", .print = "e"}, {.type = "Digits"}});
  vnumFormat *unit = f.format({{.type = "Digits"}, {.type = "Text", .print = "kg"}});
  vnumFormat *matched = f.format({{.type = "Digits"}, {.type = "Text", .print = "k", .match = "kg"}});
  struct Row {
    vnumFormat *format;
    const char *text;  // its first `limit` characters are copied into a buffer of that size
    size_t limit;
    Case expected;
  };
  const Row rows[] = {
      {number, "12345", 3, {"", 123, 3}},
      {number, "1,234", 2, {"", 1, 2}},
      {number, "  000", 5, {"", 0, 5}},
      {number, "1.5e3", 4, {"", 1.5, 3}},
      {number, "1.5e3", 5, {"", 1500, 5}},
      {number, "-", 1, {"", 0, 0, kSyntax, "No digits in number", 0}},
      {number, "7", 0, {"", 0, 0, kSyntax, "No digits in number", 0}},
      {unit, "5kg", 2, {"", 0, 0, kSyntax, "Text did not match format", 1}},
      {unit, "5kg", 3, {"", 5, 3}},
      {matched, "5kg", 2, {"", 0, 0, kSyntax, "Text did not match format", 1}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.text) + " limit " + std::to_string(row.limit));
    std::unique_ptr<char[]> exact(new char[row.limit ? row.limit : 1]);
    std::memcpy(exact.get(), row.text, row.limit);
    Case c = row.expected;
    c.text = row.text;
    expectOutcome(c, attempt(exact.get(), [&](const char **end) {
      return vnumParseRealWithFormat(exact.get(), row.limit, end, decimal, row.format, exponent, 0);
    }));
  }
  // A zero before the limit ends the text as well.
  const char *end = nullptr;
  EXPECT_EQ(vnumParseIntegerWithFormat("42\0" "99", 5, &end, decimal, number, exponent, 0), 42);
  EXPECT_EQ(*end, '\0');
}

// ---- the default parsers with the toolkit's formats ------------------------------------------

class NumParseDefault : public ::testing::Test {
 protected:
  void SetUp() override { restest::useToolkitFile(); }
};

// The fast path: vnumParseInteger and vnumParseReal reading to the end.
TEST_F(NumParseDefault, FastPathResultsAndFailures) {
  const Case integers[] = {
      {"0", 0, 1},
      {"42", 42, 2},
      {" \t-17 ", -17, 5},
      {"+8", 8, 2},
      {"007", 7, 3},
      {"-2147483648", INT32_MIN, 11},
      {"2147483647", INT32_MAX, 10},
      {"2147483648", 0, 0, kRange, "Overflow detected parsing number"},
      {"-2147483649", 0, 0, kRange, "Overflow detected parsing number"},
      {"12.5", 0, 0, kRange, "Overflow detected parsing number"},
      {"0.99999999999999999999", 0, 0, kRange, "Overflow detected parsing number"},
      {"12.0", 12, 4},
      {"1.5e1", 15, 5},
      {"1E3", 1000, 3},
      {"3e9", 0, 0, kRange, "Overflow detected parsing number"},
      {"7e", 7, 1},
      {"7e+x", 7, 1},
      {"1e99999999999", 0, 0, kRange, "Overflow detected parsing exponent"},
      {"  x", 0, 0, kSyntax, "No digits in number", 0},
      {"-", 0, 0, kSyntax, "No digits in number", 0},
  };
  for (const Case &c : integers) {
    expectOutcome(c, attempt(c.text, [&](const char **end) { return vnumParseInteger(c.text, vnumTO_END, end); }));
  }
  const Case reals[] = {
      {"3.25", 3.25, 4},
      {"-0.5", -0.5, 4},
      {".5", 0.5, 2},
      {"5.", 5, 2},
      {"0.1", 0.1, 3},
      {"1e-3x", 0.001, 4},
      {"2.5E+2", 250, 6},
      {"1e-400", 0, 6},
      {"1e400", 0, 0, kRange, "Overflow detected parsing number"},
      {"1e-2147483649", 0, 0, kRange, "Overflow detected parsing exponent"},
      {"e5", 0, 0, kSyntax, "No digits in number", 0},
  };
  for (const Case &c : reals) {
    expectOutcome(c, attempt(c.text, [&](const char **end) { return vnumParseReal(c.text, vnumTO_END, end); }));
  }
}

// Decimal digits are rounded once, as the C library rounds them: halfway
// cases, the ends of the double range, and digits beyond those the fast
// path keeps (a non-zero one among them still decides a halfway case). The
// scanner agrees wherever its 64 digits hold the number.
TEST_F(NumParseDefault, RealsRoundOnceAsTheCLibraryDoes) {
  const std::string zeros(900, '0');
  const std::string texts[] = {
      "0.1",
      "9007199254740993",                   // halfway: to even, below
      "9007199254740995",                   // halfway: to even, above
      "9007199254740993." + zeros + "1",    // just above halfway, seen only past the kept digits
      "9007199254740993." + zeros,          // exactly halfway
      "2.2250738585072011e-308",
      "4.9406564584124654e-324",            // the smallest subnormal
      "2.4703282292062328e-324",            // rounds up to it
      "2.4703282292062327e-324",            // rounds down to 0
      "1.7976931348623157e308",             // the largest double
      "1.7976931348623158e308",             // rounds down to it
      "1.7976931348623159e308",             // beyond: overflow
      "0." + zeros + "1e900",
  };
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponent = vnumGetExponentFormat();
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.size() > 40 ? text.substr(0, 40) + "... (" + std::to_string(text.size()) + ")" : text);
    const double expected = std::strtod(text.c_str(), nullptr);
    const char *begin = text.c_str();
    Outcome fast = attempt(begin, [&](const char **end) { return vnumParseReal(begin, vnumTO_END, end); });
    if (std::isinf(expected)) {
      EXPECT_EQ(fast.error, kRange) << show(fast);
      EXPECT_EQ(fast.message, "Overflow detected parsing number");
    } else {
      EXPECT_EQ(fast.error, nullptr) << show(fast);
      EXPECT_EQ(fast.value, expected);
      EXPECT_EQ(fast.end, static_cast<long>(text.size()));
    }
    Outcome full = attempt(begin, [&](const char **end) {
      return vnumParseRealWithFormat(begin, vnumTO_END, end, digits, format, exponent, 0);
    });
    if (full.error == kRange && full.message == "Too many digits in number") continue;
    if (std::isinf(expected)) {
      EXPECT_EQ(full.error, kRange) << show(full);
      EXPECT_EQ(full.message, "Overflow parsing number");
    } else {
      EXPECT_EQ(full.error, nullptr) << show(full);
      EXPECT_EQ(full.value, expected);
    }
  }
}

// The fast path reads the toolkit file's decimal digits as they are: a set
// whose first character is the zero character still ends the text at its
// terminating zero (the text below ends exactly there, so a read past it is
// caught by the address checker).
TEST(NumParseToolkitFile, FastPathStopsAtTheTerminatingZero) {
  char directory[1024];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  std::filesystem::create_directories(std::string(directory) + "/lib");
  {
    uint32_t old = vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
    Path path(vfsPathCreateFromHost((std::string(directory) + "/lib/vnembra5.vr").c_str()));
    vresource root = vresourceCreateFile(path, 0600);
    vresource vocabulary = vresourceCreate(root, N("vnum"), vresDICTIONARY);
    const char controls[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    vresourceSetString(vresourceCreate(vocabulary, N("DecimalDigits"), vresDICTIONARY), N("Digits"), controls,
                       sizeof controls);
    vresource normal = vresourceCreate(vocabulary, N("NormalFormat"), vresDICTIONARY);
    vresourceSetInteger(normal, N("Version"), 2);
    vresourceSetBoolean(normal, N("OptimizeParse"), 1);
    writeComponents(normal, {{.type = "Digits", .character = ','}});
    writeComponents(vresourceCreate(vocabulary, N("ExponentFormat"), vresDICTIONARY),
                    {{.type = "Text", .print = "e"}, {.type = "Digits", .character = ','}});
    vresourceCloseFile(root);
    vresourceSetDefaultFormat(old);
  }
  setenv("NEMBRAHOME", directory, 1);
  ASSERT_TRUE(vnumGetDecimalDigits()->consecutive);
  std::unique_ptr<char[]> text(new char[3]{1, 2, 0});
  const char *end = nullptr;
  EXPECT_EQ(vnumParseInteger(text.get(), vnumTO_END, &end), 12);
  EXPECT_EQ(end, text.get() + 2);
  EXPECT_EQ(vnumParseReal(text.get(), vnumTO_END, &end), 12.0);
  EXPECT_EQ(end, text.get() + 2);
}

// Texts on which the fast path and the component scanner with the same
// digit set and formats both succeed must give the same value and end; a
// limit other than vnumTO_END takes the scanner too.
TEST_F(NumParseDefault, FastPathAgreesWithTheScanner) {
  const std::string manyDigits = "1." + std::string(60, '3') + "e-5";
  const std::string longInteger = std::string(40, '0') + "123";
  const char *const texts[] = {
      "0",       "-0",         "5",        "  12",        "-2147483648", "2147483647", "000123", "1.5",
      "-0.25",   ".5",         "5.",       "1e3",         "1E3",         "1e+3",       "1e-3",   "2.5e2",
      "1e",      "1e-",        "1e+",      "1.2.3",       "12,345",      "0x1A",       "1e0005", "6.02214076e23",
      "1e-320",  "1e-400",     "1e308",    "4e9",         "7.0e0",       "3 4",        "-5e-1",  "  -9.75e+01z",
      manyDigits.c_str(),      longInteger.c_str(),
  };
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponent = vnumGetExponentFormat();
  ASSERT_TRUE(format->flags & vnumFormatFLAG_OPTIMIZE_PARSE);
  for (const char *text : texts) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    size_t length = std::strlen(text);
    Outcome fastInteger = attempt(text, [&](const char **end) { return vnumParseInteger(text, vnumTO_END, end); });
    Outcome fullInteger = attempt(text, [&](const char **end) {
      return vnumParseIntegerWithFormat(text, vnumTO_END, end, digits, format, exponent, 0);
    });
    Outcome limitedInteger = attempt(text, [&](const char **end) { return vnumParseInteger(text, length, end); });
    Outcome fastReal = attempt(text, [&](const char **end) { return vnumParseReal(text, vnumTO_END, end); });
    Outcome fullReal = attempt(text, [&](const char **end) {
      return vnumParseRealWithFormat(text, vnumTO_END, end, digits, format, exponent, 0);
    });
    Outcome limitedReal = attempt(text, [&](const char **end) { return vnumParseReal(text, length, end); });
    for (auto [fast, full] : {std::pair{&fastInteger, &fullInteger}, {&fastReal, &fullReal}}) {
      if (fast->error || full->error) continue;
      EXPECT_EQ(fast->value, full->value) << show(*fast) << " / " << show(*full);
      EXPECT_EQ(std::signbit(fast->value), std::signbit(full->value));
      EXPECT_EQ(fast->end, full->end);
    }
    EXPECT_EQ(show(limitedInteger), show(fullInteger));
    EXPECT_EQ(show(limitedReal), show(fullReal));
  }
}

// Where the two paths fail differently, each keeps its own texts.
TEST_F(NumParseDefault, ScannerTextsThroughALimit) {
  const Case cases[] = {
      {"12.5", 0, 0, kRange, "Number does not resolve to integer"},
      {"2147483648", 0, 0, kRange, "Overflow parsing number"},
      {"  -x", 0, 0, kSyntax, "No digits in number", 0},
      {"-2147483648", INT32_MIN, 11},
  };
  for (const Case &c : cases) {
    expectOutcome(c, attempt(c.text, [&](const char **end) {
      return vnumParseInteger(c.text, std::strlen(c.text), end);
    }));
  }
}

}  // namespace
