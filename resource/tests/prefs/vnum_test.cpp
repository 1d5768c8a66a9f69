// Number formats, the module's core: digit sets, the vnumFormat class
// (load, store, copy, validation), the cached sets and formats of the
// toolkit's file, and the two exception classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "resource/objects/vregexp.h"
#include "resource/prefs/vinst.h"
#include "resource/prefs/vnum.h"
#include "resource/tests/support/resource_test.h"
#include "runtime/varray.h"
#include "runtime/vmain.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "runtime/vstr.h"
#include "runtime/vstr_testing.h"

namespace {

using restest::N;
using restest::Path;

// ---- fixtures ----------------------------------------------------------------------------

using Stored = restest::StoredComponent;
using restest::writeComponents;

// A component as text, to compare whole formats at a glance.
std::string describe(const vnumComponent &c) {
  static const char *const kTypes[] = {"Text",     "NegativeText", "PositiveText", "Padding", "WhiteSpace",
                                       "Exponent", "Digits",       "Decimal",      "?"};
  std::string out = c.type <= vnumUNKNOWN ? kTypes[c.type] : "bad type";
  switch (c.type) {
    case vnumTEXT:
    case vnumNEGATIVE_TEXT:
    case vnumPOSITIVE_TEXT:
      out += std::string(" '") + (c.print ? c.print : "(null)") + "'";
      if (c.match) out += std::string(" /") + c.match->pattern + "/";
      break;
    case vnumPADDING:
      out += std::string(" '") + static_cast<char>(c.character) + "' x" + std::to_string(c.padCount);
      break;
    case vnumWHITE_SPACE:
      out += std::string(c.required ? " required" : "") + (c.shown ? " shown" : "");
      break;
    case vnumDIGITS:
      out += " " + std::to_string(c.count) + " by " + std::to_string(c.grouping) + " '" +
             static_cast<char>(c.character) + "'";
      break;
    case vnumDECIMAL:
      out += std::string(" '") + static_cast<char>(c.character) + "'";
      break;
    default:
      break;
  }
  return out;
}

std::vector<std::string> describe(const vnumFormat *format) {
  std::vector<std::string> out;
  const auto *c = reinterpret_cast<const vnumComponent *>(format->components);
  for (int i = 0; i < varrayCount(format->components); ++i) out.push_back(describe(c[i]));
  return out;
}

const vnumComponent &componentAt(const vnumFormat *format, int i) {
  return reinterpret_cast<const vnumComponent *>(format->components)[i];
}

void destroy(vnumFormat *format) { vinstanceDestroy(&format->object.instance); }

using restest::ScratchFile;

// A format of every component type, an unknown one last.
const std::initializer_list<Stored> kEveryType = {
    {.type = "Text", .print = "Total:", .match = "tot[a-z]*:"},
    {.type = "WhiteSpace", .required = true, .shown = true},
    {.type = "NegativeText", .print = "(-)"},
    {.type = "PositiveText", .print = "+"},
    {.type = "Padding", .character = '*', .count = 12},
    {.type = "Digits", .character = ',', .count = -1, .grouping = 3},
    {.type = "Decimal", .character = '.'},
    {.type = "Digits", .character = ' ', .count = 2},
    {.type = "Exponent"},
    {.type = "Fancy", .print = "ignored"},
};
const std::vector<std::string> kEveryTypeLoaded = {
    "Text 'Total:' /tot[a-z]*:/", "WhiteSpace required shown", "NegativeText '(-)'", "PositiveText '+'",
    "Padding '*' x12",            "Digits -1 by 3 ','",        "Decimal '.'",       "Digits 2 by 0 ' '",
    "Exponent",                   "?"};

// ---- load and store ----------------------------------------------------------------------

class NumFormatStore : public ::testing::TestWithParam<uint32_t> {};

// Every component type survives a store, a close and a load again; the
// unknown type loads as type 8 and, having no name, is not stored.
TEST_P(NumFormatStore, EveryComponentTypeRoundTrips) {
  ScratchFile file(GetParam());
  vresource source = file.entry("Source");
  vresourceSetInteger(source, N("Version"), 2);
  vresourceSetBoolean(source, N("OptimizeParse"), 1);
  writeComponents(source, kEveryType);

  vnumFormat *loaded = vnumFormatLoad(source);
  EXPECT_EQ(vobjectClassOf(&loaded->object), vnumGetFormatClass());
  EXPECT_EQ(describe(loaded), kEveryTypeLoaded);
  EXPECT_EQ(componentAt(loaded, 9).type, vnumUNKNOWN);
  EXPECT_EQ(componentAt(loaded, 9).print, nullptr);
  EXPECT_EQ(loaded->flags, vnumFormatFLAG_OPTIMIZE_PARSE);
  EXPECT_EQ(loaded->validated, 0);
  vobjectSetTag(&loaded->object, N("Money"));
  vobjectStore(&loaded->object, file.entry("Stored"));
  destroy(loaded);
  file.reopen();

  vresource stored = vresourceGet(file.root, N("Stored"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vnumFormat"));
  EXPECT_EQ(vresourceGetInteger(stored, N("Version")), 2);
  vnumFormat *again = vnumFormatLoad(stored);
  std::vector<std::string> known(kEveryTypeLoaded.begin(), kEveryTypeLoaded.end() - 1);
  EXPECT_EQ(describe(again), known);
  EXPECT_EQ(again->flags, vnumFormatFLAG_OPTIMIZE_PARSE);
  EXPECT_EQ(vobjectGetTag(&again->object), N("Money"));
  // The match expression came back as a working regular expression.
  long length = 0;
  EXPECT_NE(vregexpSearch(componentAt(again, 0).match, "TOTAL: 12", -1, &length), nullptr);
  EXPECT_EQ(length, 6);
  destroy(again);

  // The generic loader makes the same object.
  auto *generic = reinterpret_cast<vnumFormat *>(vobjectLoadNew(stored));
  EXPECT_EQ(describe(generic), known);
  destroy(generic);
}

INSTANTIATE_TEST_SUITE_P(Formats, NumFormatStore, ::testing::Values(vresourceFLAG_CHUNK, 0u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

// "OptimizeParse" is read only under a "Version", which must be 2; stored
// values that do not fit their fields and dictionaries of other classes are
// refused, and nothing of a failed load is left behind.
TEST(NumFormatLoad, VersionsAndRefusedFormats) {
  ScratchFile file;
  const std::initializer_list<Stored> digits = {{.type = "Digits", .character = ',', .count = -1}};
  struct Case {
    const char *name;
    int version;  // 0: none stored
    bool optimize;
    std::initializer_list<Stored> components;
    const vexClass *failure;
    const char *message;
    int flags;
  } cases[] = {
      {"unversioned", 0, true, digits, nullptr, "", 0},
      {"plain", 2, false, digits, nullptr, "", 0},
      {"optimized", 2, true, digits, nullptr, "", vnumFormatFLAG_OPTIMIZE_PARSE},
      {"version 3", 3, true, digits, &vexModuleUnimplementedClass, "Unknown format version", 0},
      {"count past 16 bits", 2, false, {{.type = "Digits", .character = ',', .count = 40000}}, &vexArgRangeClass,
       nullptr, 0},
      {"count below -1", 2, false, {{.type = "Digits", .character = ',', .count = -2}}, &vexArgRangeClass, nullptr,
       0},
      {"negative grouping", 2, false, {{.type = "Digits", .character = ',', .count = 1, .grouping = -3}},
       &vexArgRangeClass, nullptr, 0},
      // A count of 2^31 - 1 would print every number two gigabytes wide.
      {"padding past the widest", 2, false,
       {{.type = "Padding", .character = '*', .count = vnumMAX_PADDING + 1}, *digits.begin()}, &vexArgRangeClass,
       "number format component value out of range", 0},
      {"padding of two gigabytes", 2, false,
       {{.type = "Padding", .character = '*', .count = INT32_MAX}, *digits.begin()}, &vexArgRangeClass,
       "number format component value out of range", 0},
      {"negative padding", 2, false, {{.type = "Padding", .character = '*', .count = -1}, *digits.begin()},
       &vexArgRangeClass, "number format component value out of range", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vresource stored = file.entry(c.name);
    if (c.version) vresourceSetInteger(stored, N("Version"), c.version);
    vresourceSetBoolean(stored, N("OptimizeParse"), c.optimize);
    writeComponents(stored, c.components);
    vnumFormat *format = nullptr;
    auto [failure, message] = raisedWithMessage([&] { format = vnumFormatLoad(stored); });
    EXPECT_EQ(failure, c.failure);
    if (c.message) {
      EXPECT_EQ(message, c.message);
    }
    if (!format) continue;
    EXPECT_EQ(format->flags, c.flags);
    EXPECT_EQ(describe(format), std::vector<std::string>{"Digits -1 by 0 ','"});
    destroy(format);
  }

  // A stored object of another class is not a format.
  vregexp *regexp = vregexpCreate(vscribeLiteral("a+"));
  vobjectStore(&regexp->object, file.entry("Pattern"));
  vregexpDestroy(regexp);
  auto [failure, message] = raisedWithMessage([&] { destroy(vnumFormatLoad(vresourceGet(file.root, N("Pattern")))); });
  EXPECT_EQ(failure, &vexArgClass);
  EXPECT_EQ(message, "resource object is not a number format");
  // A format without components.
  EXPECT_NE(raised([&] { destroy(vnumFormatLoad(file.entry("Empty"))); }), nullptr);
}

// Loading components into a format appends them and makes it not validated.
TEST(NumFormatLoad, LoadingComponentsAppendsAndInvalidates) {
  ScratchFile file;
  vresource first = file.entry("First");
  writeComponents(first, {{.type = "Digits", .character = ',', .count = 1}, {.type = "Decimal", .character = '.'}});
  vresource second = file.entry("Second");
  writeComponents(second, {{.type = "Digits", .character = ',', .count = 4}});
  vnumFormat *format = vnumFormatLoad(first);
  vnumFormatValidate(format);
  EXPECT_EQ(format->fractionDigits, 0);
  vnumFormatLoadComponents(format, second);
  EXPECT_EQ(format->validated, 0);
  EXPECT_EQ(describe(format), (std::vector<std::string>{"Digits 1 by 0 ','", "Decimal '.'", "Digits 4 by 0 ','"}));
  vnumFormatValidate(format);
  EXPECT_EQ(format->fractionDigits, 4);
  destroy(format);
}

// An allocation failing anywhere in a load, a clone, a copy or a store
// passes the exception on and leaves nothing of the half-made format, its
// texts or its match expressions behind. Formats, expressions and texts
// live in pools, out of the leak checker's sight, so their pools are
// counted.
TEST(NumFormatLoad, FailedAllocationsLeaveNothingBehind) {
  ScratchFile file;
  vresource source = file.entry("Source");
  writeComponents(source, kEveryType);
  vresource other = file.entry("Other");
  writeComponents(other, {{.type = "Text", .print = "x", .match = "x+"}});
  struct Destroy {
    void operator()(vnumFormat *format) const { destroy(format); }
  };
  using Format = std::unique_ptr<vnumFormat, Destroy>;
  int run = 0;
  auto body = [&] {
    Format loaded(vnumFormatLoad(source));
    Format clone(reinterpret_cast<vnumFormat *>(vobjectClone(&loaded->object)));
    Format target(vnumFormatLoad(other));
    vobjectCopy(&clone->object, &target->object);
    vobjectStore(&target->object, file.entry(("Stored" + std::to_string(run++)).c_str()));
  };
  body();  // the classes and names are made once, outside the failures
  auto inUse = [] {
    std::vector<size_t> counts{vpoolCountInUse(vclassGetInstancePool(vnumGetFormatClass())),
                               vpoolCountInUse(vclassGetInstancePool(vregexpGetClass()))};
    for (int i = 0; i < 8; ++i) counts.push_back(vstrCountInPool(i));
    return counts;
  };
  const std::vector<size_t> before = inUse();
  int skip = 0;
  for (; skip < 400; ++skip) {
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *failure = raised(body);
    platformTestClearFaults();
    EXPECT_EQ(inUse(), before) << "with heap allocation " << skip << " failing";
    if (!failure) break;
  }
  EXPECT_LT(skip, 400) << "the body still failed with no allocation failing";
  EXPECT_GT(skip, 10);
}

// ---- copies ------------------------------------------------------------------------------

// A clone and a copy own their texts and match expressions: they outlive
// the original and differ from it in every owned pointer.
TEST(NumFormatCopy, ClonesAndCopiesAreIndependent) {
  ScratchFile file;
  vresource stored = file.entry("Source");
  writeComponents(stored, {{.type = "Text", .print = "Sum", .match = "s[u]m"},
                           {.type = "Digits", .character = ',', .count = -1, .grouping = 3},
                           {.type = "Decimal", .character = '.'},
                           {.type = "Digits", .character = ',', .count = 2}});
  vresource other = file.entry("Other");
  writeComponents(other, {{.type = "PositiveText", .print = "plus", .match = "p"}});

  vnumFormat *original = vnumFormatLoad(stored);
  vobjectSetTag(&original->object, N("Amount"));
  vnumFormatValidate(original);
  const std::vector<std::string> expected = describe(original);

  auto *clone = reinterpret_cast<vnumFormat *>(vobjectClone(&original->object));
  vnumFormat *target = vnumFormatLoad(other);
  vobjectCopy(&original->object, &target->object);
  for (vnumFormat *copy : {clone, target}) {
    EXPECT_EQ(describe(copy), expected);
    EXPECT_NE(copy->components, original->components);
    EXPECT_NE(componentAt(copy, 0).print, componentAt(original, 0).print);
    EXPECT_NE(componentAt(copy, 0).match, componentAt(original, 0).match);
    EXPECT_EQ(vobjectGetTag(&copy->object), N("Amount"));
    EXPECT_EQ(copy->validated, 1);
    EXPECT_EQ(copy->decimalIndex, 2);
    EXPECT_EQ(copy->fractionDigits, 2);
  }
  destroy(original);
  // Copying a format onto itself keeps it whole.
  vobjectCopy(&target->object, &target->object);
  for (vnumFormat *copy : {clone, target}) {
    EXPECT_EQ(describe(copy), expected);
    long length = 0;
    EXPECT_NE(vregexpSearch(componentAt(copy, 0).match, "a SUM", -1, &length), nullptr);
    EXPECT_EQ(length, 3);
    destroy(copy);
  }
}

// ---- validation --------------------------------------------------------------------------

// A format built in memory from (type, count) pairs.
vnumFormat *formatOf(std::initializer_list<std::pair<vnumComponentType, int>> components) {
  auto *format = reinterpret_cast<vnumFormat *>(vinstanceCreate(vnumGetFormatClass()));
  for (auto [type, count] : components) {
    vnumComponent c;
    std::memset(&c, 0, sizeof c);
    c.type = type;
    c.count = static_cast<int16_t>(count);
    varrayAppend(reinterpret_cast<void **>(&format->components), &c, sizeof c);
  }
  return format;
}

TEST(NumFormatValidate, DecimalIndexAndFractionDigits) {
  vnumFormat *empty = formatOf({});
  EXPECT_EQ(varrayCount(empty->components), 0);
  EXPECT_EQ(varrayCapacity(empty->components), 10);
  EXPECT_EQ(empty->validated, 0);
  EXPECT_EQ(empty->flags, 0);
  destroy(empty);

  constexpr auto D = vnumDIGITS, P = vnumDECIMAL, T = vnumTEXT, X = vnumEXPONENT, U = vnumUNKNOWN;
  struct Case {
    std::initializer_list<std::pair<vnumComponentType, int>> components;
    int decimalIndex, fractionDigits;
  } cases[] = {
      {{}, -1, 0},
      {{{D, -1}, {X, 0}}, -1, 0},
      {{{D, 3}, {D, 4}, {P, 0}}, 2, 0},                   // digits before the decimal do not count
      {{{T, 0}, {D, -1}, {P, 0}, {D, 2}, {T, 0}, {D, 1}}, 2, 3},
      {{{P, 0}, {D, 2}, {D, -1}, {D, 4}}, 0, -1},         // -1 stays, whatever follows
      {{{U, 0}, {P, 0}, {U, 5}, {D, 0}}, 1, 0},
      {{{P, 0}, {D, 30000}, {D, 30000}}, 0, INT16_MAX},  // the 16-bit field holds the largest count
  };
  for (const Case &c : cases) {
    vnumFormat *format = formatOf(c.components);
    vnumFormatValidate(format);
    EXPECT_EQ(format->validated, 1);
    EXPECT_EQ(format->decimalIndex, c.decimalIndex);
    EXPECT_EQ(format->fractionDigits, c.fractionDigits);
    destroy(format);
  }

  vnumFormat *twice = formatOf({{D, 1}, {P, 0}, {D, 1}, {P, 0}});
  auto [failure, message] = raisedWithMessage([&] { vnumFormatValidate(twice); });
  EXPECT_EQ(failure, &vexArgClass);
  EXPECT_EQ(message, "More than one decimal in number format.");
  EXPECT_EQ(twice->validated, 0);
  destroy(twice);
}

// ---- digit sets --------------------------------------------------------------------------

// A set loads from its "Digits" (2 to 255 characters) and an optional
// "Version" 2; any failure inside the load, the wrong version included, is
// replaced by Module/State, with nothing of the cause left in the chain.
TEST(NumDigitSet, LoadsOrFailsAsModuleState) {
  ScratchFile file;
  std::string all255;
  for (int c = 1; c <= 255; ++c) all255 += static_cast<char>(c);
  struct Case {
    const char *name;
    std::string digits;  // "-" stores none
    int version;         // 0: none stored
    int base;            // 0: the load fails
    int consecutive;
  } cases[] = {
      {"binary", "01", 0, 2, 1},
      {"hex", "0123456789abcdef", 2, 16, 0},
      {"letters", "ABCDEFG", 2, 7, 1},
      {"255 characters", all255, 2, 255, 1},
      {"one character", "0", 2, 0, 0},
      {"empty", "", 0, 0, 0},
      {"256 characters", std::string(256, 'x'), 2, 0, 0},
      {"version 3", "0123456789", 3, 0, 0},
      {"no digits", "-", 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vresource stored = file.entry(c.name);
    if (c.digits != "-") vresourceSetString(stored, N("Digits"), c.digits.data(), c.digits.size());
    if (c.version) vresourceSetInteger(stored, N("Version"), c.version);
    vnumDigitSet *set = nullptr;
    RaisedChain chain = raisedChain([&] { set = vnumLoadDigitSet(stored); });
    if (!c.base) {
      EXPECT_EQ(chain, (RaisedChain{{&vexModuleStateClass, "Error loading digitset"}}));
      continue;
    }
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->base, c.base);
    EXPECT_EQ(std::string(set->digits, vstrLength(set->digits)), c.digits);
    EXPECT_EQ(set->consecutive, c.consecutive);
    vnumDestroyDigitSet(set);
  }
}

// ---- the toolkit's sets and formats ------------------------------------------------------

// The cached sets and formats come from the generated toolkit file, once;
// destroying a cached set leaves it to the module.
TEST(NumToolkit, CachedSetsAndFormats) {
  restest::useToolkitFile();
  struct Case {
    vnumDigitSet *(*get)(void);
    const char *digits;
    int consecutive;
  } cases[] = {
      {vnumGetDecimalDigits, "0123456789", 1},
      {vnumGetBinaryDigits, "01", 1},
      {vnumGetOctalDigits, "01234567", 1},
      {vnumGetHexDigits, "0123456789abcdef", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.digits);
    vnumDigitSet *set = c.get();
    EXPECT_STREQ(set->digits, c.digits);
    EXPECT_EQ(set->base, static_cast<int>(std::strlen(c.digits)));
    EXPECT_EQ(set->consecutive, c.consecutive);
    vnumDestroyDigitSet(set);
    EXPECT_EQ(c.get(), set);
    EXPECT_STREQ(set->digits, c.digits);
  }

  vnumFormat *normal = vnumGetNormalFormat();
  EXPECT_EQ(vnumGetNormalFormat(), normal);
  EXPECT_EQ(describe(normal), (std::vector<std::string>{"WhiteSpace", "NegativeText '-'", "Padding '0' x1",
                                                        "Digits -1 by 0 ','", "Decimal '.'", "Digits -1 by 0 ','",
                                                        "Exponent"}));
  EXPECT_EQ(normal->flags, vnumFormatFLAG_OPTIMIZE_PARSE);
  vnumFormatValidate(normal);
  EXPECT_EQ(normal->decimalIndex, 4);
  EXPECT_EQ(normal->fractionDigits, -1);

  vnumFormat *exponent = vnumGetExponentFormat();
  EXPECT_EQ(describe(exponent), (std::vector<std::string>{"Text 'e' /e/", "NegativeText '-'", "PositiveText '+'",
                                                          "Padding '0' x1", "Digits -1 by 0 ','"}));
  EXPECT_EQ(exponent->flags, vnumFormatFLAG_OPTIMIZE_PARSE);

  EXPECT_EQ(_vnumTypeName(vnumWHITE_SPACE), N("WhiteSpace"));
  EXPECT_EQ(_vnumTypeName(vnumUNKNOWN), nullptr);
}

// A start-up or a first load that fails part-way starts afresh at the next
// call. (The toolkit's file is opened beforehand: its own recovery is the
// installation lookup's business.)
TEST(NumToolkit, RecoversFromEachFailedAllocation) {
  restest::useToolkitFile();
  vinstGetResource();
  expectRecoversFromEachFailedAllocationForked(
      [] {
        return vnumGetHexDigits()->base == 16 && varrayCount(vnumGetNormalFormat()->components) == 7 &&
               varrayCount(vnumGetExponentFormat()->components) == 5;
      },
      40);
}

// The cached formats are freed by the module's exit clean-up: a checker
// registered before it runs after it and finds their memory back in the
// instance pool.
TEST(NumToolkit, ExitCleanupFreesTheCachedFormats) {
  restest::useToolkitFile();
  EXPECT_EXIT(
      {
        // One format made and freed gives the class its pool.
        vinstanceDestroy(vinstanceCreate(vnumGetFormatClass()));
        static vpool *pool = vclassGetInstancePool(vnumGetFormatClass());
        static size_t before = vpoolCountInUse(pool);
        vmoduleAddExitHandler([] { std::_Exit(vpoolCountInUse(pool) == before ? 0 : 3); });
        vnumGetNormalFormat();
        vnumGetExponentFormat();
        if (vpoolCountInUse(pool) != before + 2) std::_Exit(4);
        vmainExit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- exceptions --------------------------------------------------------------------------

// Both classes hang under the root with the slash in their own name;
// Num/Syntax carries the position and prints it.
TEST(NumExceptions, ClassesAndPositionDump) {
  char buffer[64];
  vexClassPath(&vnumSyntaxClass, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/Num/Syntax/");
  vexClassPath(&vnumRangeClass, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/Num/Range/");

  const char *text = "12x";
  std::string dump;
  vexWITH_HANDLING {
    _vexGenerate(&vnumSyntaxClass, vexSetMessage, "Text did not match format", vnumSetPositionArg, text + 2, vexEND);
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vnumSyntaxException *>(vexFindException(&vnumSyntaxClass));
    EXPECT_NE(record, nullptr);
    if (record) {
      EXPECT_EQ(record->position, text + 2);
    }
    dump = printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_NE(dump.find(formatted("\tposition:%p\n", static_cast<const void *>(text + 2))), std::string::npos) << dump;

  // The position setter leaves records of other classes alone.
  EXPECT_EQ(raised([] { _vexGenerate(&vnumRangeClass, vnumSetPositionArg, "x", vexEND); }), &vnumRangeClass);
}

}  // namespace
