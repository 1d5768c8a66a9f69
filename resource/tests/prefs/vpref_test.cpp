// The preference manager: texts of values of every kind, the command line
// (switches, values, arrays, what remains, the two parses), resource levels
// in precedence order, the environment, the command key, resources, nested
// dictionaries and key bindings read back, and the references handed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "resource/objects/vcommand.h"
#include "resource/prefs/vpref.h"
#include "resource/prefs/vpref_testing.h"
#include "resource/prefs/vprefdict.h"
#include "resource/tests/support/pref_items.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/vcharset.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

using restest::N;
using restest::Path;

const std::string kNull = "<null>";

std::string shown(const char *text) { return text ? std::string(text) : kNull; }

vprefDict *root() { return vprefGetRoot(); }

const char *text(const char *name) { return vprefGetString(root(), vscribeString(name)); }
void setText(const char *name, const char *value) {
  vprefSetString(root(), vscribeString(name), vscribeString(value));
}

std::vector<std::string> toStrings(int count, vstr **vector) {
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.emplace_back(vector[i], vstrLength(vector[i]));
  return result;
}

std::vector<std::string> remaining() {
  int count = -1;
  vstr **vector = nullptr;
  vprefGetRemainingArguments(&count, &vector);
  return toStrings(count, vector);
}

std::vector<std::string> stored() {
  int count = -1;
  vstr **vector = nullptr;
  vprefGetArguments(&count, &vector);
  return toStrings(count, vector);
}

// The texts of an array preference's items of the root.
std::vector<std::string> items(const char *name) {
  return preftest::arrayItems(root(), N(name)).value_or(std::vector<std::string>{kNull});
}

// A resource file for levels, the program's arguments (kept alive for the
// whole test, as a program's argv is), and the manager reset at the end.
class Prefs : public ::testing::Test {
 protected:
  void SetUp() override {
    restest::useToolkitFile();
    for (const char *variable : kVariables) unsetenv(variable);
    Path path("levels.vr");
    file = vresourceCreateFile(path.path, 0600);
  }
  void TearDown() override {
    _vprefResetForTests();
    if (file) vresourceCloseFile(file);
    for (const char *variable : kVariables) unsetenv(variable);
  }

  // A new dictionary resource of the file.
  vresource level(const char *name) { return vresourceCreate(file, N(name), vresDICTIONARY); }
  void push(vresource resource) { vprefSetResource(&root()->pref, resource); }

  void setArguments(std::vector<std::string> arguments) {
    argumentTexts = std::move(arguments);
    argumentVector.clear();
    for (std::string &argument : argumentTexts) argumentVector.push_back(argument.data());
    argumentVector.push_back(nullptr);
    vprefSetArguments(static_cast<int>(argumentTexts.size()), argumentVector.data());
  }

  static constexpr const char *kVariables[] = {"laf", "LAF", "w", "W", "unknownpref", "UNKNOWNPREF"};
  vresource file = 0;
  std::vector<std::string> argumentTexts;
  std::vector<char *> argumentVector;
};

// ---- texts -------------------------------------------------------------------------------------

// A value of each resource type, read from a level and entered with
// vprefSetFromResource: its text, and the flag it is entered with.
TEST_F(Prefs, TextOfEachKindOfResourceValue) {
  vresource values = level("values");
  vresourceSetBoolean(values, N("on"), 1);
  vresourceSetBoolean(values, N("off"), 0);
  vresourceSetInteger(values, N("int"), 42);
  vresourceSetInteger(values, N("negative"), -7);
  vresourceSetFixed(values, N("fixed"), 98304);
  vresourceSetFloat(values, N("float"), 2.5);
  vresourceSetCharacter(values, N("char"), 'x');
  vresourceSetTag(values, N("tag"), N("Foo"));
  vresourceSetString(values, N("string"), "some text", 9);
  vresourceSetString(values, N("emptystring"), "", 0);
  vresourceSetOpaque(values, N("opaque"), "ab", 2);
  vresourceCreateArray(values, N("array"), vresINTEGER, 2);
  vresourceSetInteger(vresourceCreate(values, N("dict"), vresDICTIONARY), N("inner"), 1);

  struct Case {
    const char *name;
    const char *expected;
    uint32_t flag;  // with which vprefSetFromResource enters it
  };
  const Case cases[] = {
      {"on", "On", vprefFLAG_SCALAR},         {"off", nullptr, vprefFLAG_SCALAR},
      {"int", "42", vprefFLAG_SCALAR},        {"negative", "-7", vprefFLAG_SCALAR},
      {"fixed", "1.5", vprefFLAG_SCALAR},     {"float", "2.5", vprefFLAG_SCALAR},
      {"char", "x", vprefFLAG_SCALAR},        {"tag", "Foo", vprefFLAG_SCALAR},
      {"string", "some text", vprefFLAG_SCALAR}, {"emptystring", nullptr, vprefFLAG_SCALAR},
      {"opaque", nullptr, vprefFLAG_STRUCTURED}, {"array", nullptr, vprefFLAG_STRUCTURED},
      {"dict", nullptr, vprefFLAG_STRUCTURED},
  };
  push(values);
  for (const Case &c : cases) EXPECT_EQ(shown(text(c.name)), shown(c.expected)) << "from the level: " << c.name;

  // Entered under other names: the flag decides whether a text is looked for at all.
  vprefDict *own = reinterpret_cast<vprefDict *>(vinstanceCreate(vprefGetDictClass()));
  for (const Case &c : cases) {
    vprefSetFromResource(own, vscribeString(c.name), vresourceGet(values, N(c.name)));
    vpref *entered = vprefDictLookup(own, N(c.name));
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->flags & (vprefFLAG_SCALAR | vprefFLAG_STRUCTURED), c.flag) << c.name;
    vprefRelease(entered);
    EXPECT_EQ(shown(vprefGetString(own, vscribeString(c.name))), shown(c.expected)) << "entered: " << c.name;
  }
  vprefRelease(&own->pref);

  // A tag and "On" are the names they are; made texts are interned: equal
  // texts are one pointer, and it outlives the preference.
  EXPECT_EQ(text("tag"), N("Foo"));
  EXPECT_EQ(text("on"), N("On"));
  setText("first", "same");
  setText("second", "same");
  const char *first = text("first");
  EXPECT_EQ(first, text("second"));
  setText("first", "changed");
  EXPECT_STREQ(first, "same");
}

TEST_F(Prefs, StringValuesAndAbsentPreferences) {
  setText("empty", "");
  setText("on", "On");
  setText("word", "word");
  EXPECT_EQ(shown(text("empty")), kNull);
  EXPECT_EQ(shown(text("on")), "On");
  EXPECT_EQ(shown(text("word")), "word");
  EXPECT_EQ(shown(text("absent")), kNull);
  EXPECT_EQ(vprefGetResource(root(), vscribeString("word")), 0u) << "a string value has no resource";
  EXPECT_EQ(vprefGetResource(root(), vscribeString("absent")), 0u);
}

// ---- the command line --------------------------------------------------------------------------

struct LineCase {
  const char *what;
  std::vector<std::string> arguments;
  std::vector<std::pair<const char *, const char *>> expected;  // name, text (null: none)
  std::vector<std::string> left;
};

TEST_F(Prefs, SwitchesAndValuesOnTheCommandLine) {
  const LineCase cases[] = {
      {"-v turns a switch on", {"prog", "-v"}, {{"v", "On"}}, {"prog"}},
      {"+v turns it off", {"prog", "-v", "+v"}, {{"v", nullptr}}, {"prog"}},
      {"a switch that is on", {"prog", "-on"}, {{"on", "On"}}, {"prog"}},
      {"a switch turned off", {"prog", "+on"}, {{"on", nullptr}}, {"prog"}},
      {"-name help takes the value", {"prog", "-name", "help"}, {{"name", "help"}}, {"prog"}},
      {"+name takes a value as well", {"prog", "+name", "x"}, {{"name", "x"}}, {"prog"}},
      {"-name -noserver: empty name, then the switch",
       {"prog", "-name", "-noserver"},
       {{"name", nullptr}, {"noserver", "On"}},
       {"prog"}},
      {"-name +noserver", {"prog", "-name", "+noserver"}, {{"name", nullptr}, {"noserver", nullptr}}, {"prog"}},
      {"-name last", {"prog", "file", "-name"}, {{"name", nullptr}}, {"prog", "file"}},
      {"an empty argument is a value", {"prog", "-name", ""}, {{"name", nullptr}}, {"prog"}},
      {"a value that only begins like a name", {"prog", "-name", "v"}, {{"name", "v"}, {"v", nullptr}}, {"prog"}},
      {"unknown options and files stay in order",
       {"prog", "a.vhd", "-x", "b.vhd", "+y", "-", "+", "--v", "-V", ""},
       {{"v", nullptr}},
       {"prog", "a.vhd", "-x", "b.vhd", "+y", "-", "+", "--v", "-V", ""}},
      {"the program path stays first even when it looks like a switch",
       {"-v", "-name", "n", "doc"},
       {{"v", nullptr}, {"name", "n"}},
       {"-v", "doc"}},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.what);
    _vprefResetForTests();
    setText("v", "");
    setText("on", "On");
    setText("name", "Nembra");
    setText("noserver", "");
    setArguments(c.arguments);
    for (const auto &[name, expected] : c.expected) EXPECT_EQ(shown(text(name)), shown(expected)) << name;
    EXPECT_EQ(remaining(), c.left);
    EXPECT_EQ(stored(), c.arguments);
  }
}

// A boolean from a resource level reads as a switch; an integer takes a value.
TEST_F(Prefs, ResourceValuesOnTheCommandLine) {
  vresource values = level("values");
  vresourceSetBoolean(values, N("verbose"), 1);
  vresourceSetBoolean(values, N("quiet"), 0);
  vresourceSetInteger(values, N("count"), 42);
  push(values);
  setArguments({"prog", "+verbose", "-quiet", "-count", "7", "doc"});
  EXPECT_EQ(shown(text("verbose")), kNull);
  EXPECT_EQ(shown(text("quiet")), "On");
  EXPECT_EQ(shown(text("count")), "7");
  EXPECT_EQ(remaining(), (std::vector<std::string>{"prog", "doc"}));
}

TEST_F(Prefs, ArraysTakeAsManyArgumentsAsTheyHaveItems) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::vector<std::string> items;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"three arguments whatever they look like",
       {"prog", "-size", "-a", "+b", "-size", "rest"},
       {"-a", "+b", "-size"},
       {"prog", "rest"}},
      {"one argument left: two empty texts", {"prog", "-size", "x"}, {"x", "", ""}, {"prog"}},
      {"none left", {"prog", "file", "-size"}, {"", "", ""}, {"prog", "file"}},
      {"+ takes them too", {"prog", "+size", "1", "2", "3", "4"}, {"1", "2", "3"}, {"prog", "4"}},
  };
  vresource values = level("values");
  vresource array = vresourceCreateArray(values, N("size"), vresSTRING, 3);
  for (uint32_t i = 0; i < 3; ++i) vresourceSetElementString(array, i, "0", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    _vprefResetForTests();
    push(values);
    EXPECT_EQ(items("size"), (std::vector<std::string>{"0", "0", "0"}));
    setArguments(c.arguments);
    EXPECT_EQ(items("size"), c.items);
    EXPECT_EQ(remaining(), c.left);
    // The new value has as many items, so a second parse does the same.
    vprefParseArguments();
    EXPECT_EQ(items("size"), c.items);
    EXPECT_EQ(remaining(), c.left);
  }
}

// The first parse knows only "version"; the second, after a level defines
// "noserver" and "name", sets them too and leaves only the document.
TEST_F(Prefs, TheCommandLineIsParsedTwice) {
  setText("version", "");
  setArguments({"prog", "-noserver", "-version", "-name", "doc", "file.vhd"});
  EXPECT_EQ(shown(text("version")), "On");
  EXPECT_EQ(shown(text("noserver")), kNull);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"prog", "-noserver", "-name", "doc", "file.vhd"}));

  vresource application = level("application");
  vresourceSetBoolean(application, N("noserver"), 0);
  vresourceSetString(application, N("name"), "Nembra", 6);
  push(application);
  EXPECT_EQ(shown(text("name")), "Nembra");
  vprefParseArguments();
  EXPECT_EQ(shown(text("noserver")), "On");
  EXPECT_EQ(shown(text("name")), "doc");
  EXPECT_EQ(shown(text("version")), "On");
  EXPECT_EQ(remaining(), (std::vector<std::string>{"prog", "file.vhd"}));
  EXPECT_EQ(stored(), argumentTexts);
}

TEST_F(Prefs, ArgumentsAreCopiedFromTheCaller) {
  setArguments({"prog", "doc"});
  argumentTexts[1][0] = 'X';
  EXPECT_EQ(remaining(), (std::vector<std::string>{"prog", "doc"}));
  vprefSetArguments(0, nullptr);
  EXPECT_EQ(remaining(), std::vector<std::string>{});
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_EQ(raised([] { vprefSetArguments(1, nullptr); }), &vexArgNullClass);
}

// Arguments and variable values arrive in the host's character set and
// variable names leave in it: under Mac Roman, 0x8E is the internal 0xE9
// and 0x83 the internal 0xC9 (its upper case).
TEST_F(Prefs, HostCharacterSet) {
  vcharCodeset old = vcharSetCodeset(vcharCODESET_MAC_ROMAN);
  setText("name", "Nembra");
  setText("caf\xE9", "orig");
  setArguments({"prog\x8E", "-name", "caf\x8E"});
  EXPECT_EQ(stored(), (std::vector<std::string>{"prog\xE9", "-name", "caf\xE9"}));
  EXPECT_EQ(shown(text("name")), "caf\xE9");
  setenv("CAF\x83", "\x8E", 1);
  vprefLoadEnvironment();
  unsetenv("CAF\x83");
  EXPECT_EQ(shown(text("caf\xE9")), "\xE9");
  vcharSetCodeset(old);
}

// ---- levels ------------------------------------------------------------------------------------

TEST_F(Prefs, LevelsInPrecedenceOrder) {
  vresource toolkit = level("toolkit");
  vresourceSetInteger(toolkit, N("x"), 1);
  vresourceSetInteger(toolkit, N("y"), 1);
  vresource application = level("application");
  vresourceSetInteger(application, N("x"), 2);
  vresource user = level("user");
  vresourceSetInteger(user, N("x"), 3);
  vresource unrelated = level("unrelated");
  vresourceSetInteger(unrelated, N("z"), 9);

  push(toolkit);
  push(application);
  EXPECT_EQ(shown(text("x")), "2") << "a later level overrides an earlier one";
  EXPECT_EQ(shown(text("y")), "1") << "what it lacks shows through";
  setText("x", "set");
  EXPECT_EQ(shown(text("x")), "set") << "a set value overrides the levels pushed before it";
  push(unrelated);
  EXPECT_EQ(shown(text("x")), "set") << "a level without the name leaves it";
  push(user);
  EXPECT_EQ(shown(text("x")), "3") << "a level pushed after the set overrides it";
  push(toolkit);
  EXPECT_EQ(shown(text("x")), "1") << "pushing a level again moves it to the top";
}

// ---- the environment ---------------------------------------------------------------------------

TEST_F(Prefs, EnvironmentUnderMappedOwnAndUpperCaseNames) {
  struct Case {
    const char *what;
    const char *mapping;  // "laf" in "Environment Map Dict"; null: no entry
    std::vector<std::pair<const char *, const char *>> variables;
    const char *expected;
  };
  const Case cases[] = {
      {"own name", nullptr, {{"laf", "a"}}, "a"},
      {"upper case", nullptr, {{"LAF", "b"}}, "b"},
      {"own name first", nullptr, {{"laf", "a"}, {"LAF", "b"}}, "a"},
      {"nothing set", nullptr, {}, "orig"},
      {"set to the empty text", nullptr, {{"laf", ""}}, nullptr},
      {"mapped name", "w", {{"w", "c"}, {"laf", "a"}}, "c"},
      {"mapped name in upper case", "w", {{"W", "d"}, {"laf", "a"}}, "d"},
      {"mapped, nothing set: the own name is not tried", "w", {{"laf", "a"}}, "orig"},
      {"an empty mapping ignores the environment", "", {{"laf", "a"}, {"LAF", "b"}}, "orig"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    _vprefResetForTests();
    for (const char *variable : kVariables) unsetenv(variable);
    if (c.mapping) {
      vresource map = vresourceCreate(file, N("Environment Map Dict"), vresDICTIONARY);
      vresourceSetString(map, N("laf"), c.mapping, static_cast<uint32_t>(std::string(c.mapping).size()));
      vprefSetFromResource(root(), vscribeString("Environment Map Dict"), map);
    }
    setText("laf", "orig");
    for (const auto &[name, value] : c.variables) setenv(name, value, 1);
    setenv("unknownpref", "x", 1);
    vprefLoadEnvironment();
    EXPECT_EQ(shown(text("laf")), shown(c.expected));
    EXPECT_EQ(shown(text("unknownpref")), kNull) << "only known preferences are looked up";
    _vprefResetForTests();
    vresourceRemoveIfPresent(file, N("Environment Map Dict"));
  }
}

// Names that come only from a level are known to the root as well.
TEST_F(Prefs, EnvironmentReachesPreferencesOfTheLevels) {
  vresource toolkit = level("toolkit");
  vresourceSetString(toolkit, N("laf"), "motif", 5);
  push(toolkit);
  setenv("LAF", "win", 1);
  vprefLoadEnvironment();
  EXPECT_EQ(shown(text("laf")), "win");
}

// ---- the command key ---------------------------------------------------------------------------

TEST_F(Prefs, CommandKey) {
  EXPECT_EQ(vprefGetCommandKey(), 8) << "absent";
  const std::pair<const char *, int> cases[] = {
      {"control", 2}, {"shift:alt", 5}, {"meta", 8}, {"bogus", 8}, {"", 8}, {"alt", 1},
  };
  for (const auto &[value, bits] : cases) {
    setText("commandkey", value);
    EXPECT_EQ(vprefGetCommandKey(), bits) << "recomputed after \"" << value << "\" was entered";
  }
  setArguments({"prog", "-commandkey", "shift"});
  EXPECT_EQ(vprefGetCommandKey(), 4) << "recomputed after a parse";
}

// ---- resources, dictionaries, key bindings -----------------------------------------------------

TEST_F(Prefs, ResourcesAndNestedDictionaries) {
  vresource toolkit = level("toolkit");
  vresourceSetInteger(toolkit, N("count"), 3);
  vresource keys = vresourceCreate(toolkit, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(keys, N("Copy"), 67);
  vresource paste = vresourceCreateArray(keys, N("Paste"), vresINTEGER, 2);
  vresourceSetElementInteger(paste, 0, 86);
  vresourceSetElementInteger(paste, 1, 118);
  vresourceSetTag(keys, N("None"), N("None"));
  vresource stored = level("stored");
  vresourceSetInteger(stored, N("inner"), 5);
  push(toolkit);
  setText("plain", "text");
  vprefSetFromResource(root(), vscribeString("structured"), stored);

  EXPECT_EQ(vprefGetResource(root(), vscribeString("count")), vresourceGet(toolkit, N("count")));
  EXPECT_EQ(vprefGetResource(root(), vscribeString("structured")), stored);

  EXPECT_EQ(vprefGetDict(root(), vscribeString("count")), nullptr) << "not a dictionary";
  EXPECT_EQ(vprefGetDict(root(), vscribeString("plain")), nullptr);
  EXPECT_EQ(vprefGetDict(root(), vscribeString("absent")), nullptr);

  // A value over a dictionary resource becomes a dictionary in its place.
  vprefDict *made = vprefGetDict(root(), vscribeString("structured"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(shown(vprefGetString(made, vscribeString("inner"))), "5");
  vpref *entry = vprefDictLookup(root(), N("structured"));
  EXPECT_EQ(entry, &made->pref) << "entered under the name";
  vprefRelease(entry);
  vprefDict *again = vprefGetDict(root(), vscribeString("structured"));
  EXPECT_EQ(again, made);
  vprefRelease(&again->pref);
  vprefRelease(&made->pref);

  vprefDict *keyPrefs = vprefGetDict(root(), vscribeString("Keys"));
  ASSERT_NE(keyPrefs, nullptr);
  setText("unbound", "x");
  vprefSetString(keyPrefs, vscribeString("Typed"), vscribeString("not a resource"));
  vdict *bindings = vprefGetKeyBindings(keyPrefs);
  EXPECT_EQ(vdictCount(bindings), 3u) << "one per resource-backed name";
  auto binding = [&](const char *name) {
    return static_cast<const vcommandKeyBinding *>(vdictGet(bindings, N(name)));
  };
  ASSERT_NE(binding("Copy"), nullptr);
  EXPECT_EQ(vcommandGetKeyCount(binding("Copy")), 1);
  EXPECT_EQ(vcommandGetKey(binding("Copy"), 0), 67);
  ASSERT_NE(binding("Paste"), nullptr);
  EXPECT_EQ(vcommandGetKeyCount(binding("Paste")), 2);
  EXPECT_EQ(vcommandGetKey(binding("Paste"), 1), 118);
  ASSERT_NE(binding("None"), nullptr);
  EXPECT_EQ(vcommandGetKeyCount(binding("None")), 0);
  vcommandDestroyKeyDict(bindings);

  vprefDictIterator iterator;
  vprefDictInitIterator(&iterator, keyPrefs);
  int seen = 0;
  while (vprefDictIteratorNext(&iterator)) {
    const vname *name = vprefDictIteratorGetName(&iterator);
    vresource expected = name == N("Typed") ? 0 : vresourceGet(keys, name);
    EXPECT_EQ(vprefDictIteratorGetResource(&iterator), expected) << name;
    ++seen;
  }
  vprefDictDestroyIterator(&iterator);
  EXPECT_EQ(seen, 4);
  vprefRelease(&keyPrefs->pref);
}

TEST_F(Prefs, RootStorage) {
  vresource notDictionary = vresourceCreate(file, N("number"), vresINTEGER);
  auto [failure, message] = raisedWithMessage([&] { vprefSetRootResource(notDictionary); });
  EXPECT_EQ(failure, &vexArgClass);
  EXPECT_EQ(message, "resource is not a vresourceDICT");
  EXPECT_EQ(root()->pref.flags & vprefFLAG_STORAGE, 0u) << "the root is unchanged";

  vresource storage = level("user");
  EXPECT_EQ(vprefSetRootResource(storage), root());
  setText("saved", "yes");
  vprefDictSave(root(), N("saved"));
  EXPECT_EQ(drain(vresourceGetScribe(storage, N("saved"))), "yes");
}

// ---- references --------------------------------------------------------------------------------

// Setting an object again under its own name, while the dictionary's is
// the only reference, must not free it on the way.
TEST_F(Prefs, SettingTheSameObjectAgainKeepsIt) {
  setText("x", "kept");
  vpref *value = vprefDictLookup(root(), N("x"));
  ASSERT_NE(value, nullptr);
  vprefRelease(value);  // borrowed from here on: the root holds the only reference
  vprefDictSet(root(), N("x"), value);
  EXPECT_EQ(value->count, 1);
  EXPECT_EQ(shown(text("x")), "kept");
}

// The root caches nothing and holds one reference to each of its own
// entries: what every operation leaves when it has given back the
// references it took.
void expectReferencesGivenBack() {
  EXPECT_EQ(root()->pref.count, 2147483647);
  if (root()->cache) {
    vdictIterator cached;
    vdictInitIterator(&cached, root()->cache);
    while (vdictNext(&cached))
      ADD_FAILURE() << "still cached: " << static_cast<const char *>(vdictIteratorKey(&cached));
  }
  ASSERT_NE(root()->own, nullptr);
  vdictIterator own;
  vdictInitIterator(&own, root()->own);
  while (vdictNext(&own)) {
    auto *pref = static_cast<const vpref *>(vdictIteratorValue(&own));
    if (pref) {
      EXPECT_EQ(pref->count, 1) << static_cast<const char *>(vdictIteratorKey(&own));
    }
  }
}

TEST_F(Prefs, EveryReferenceIsGivenBack) {
  vresource toolkit = level("toolkit");
  vresourceSetInteger(toolkit, N("count"), 3);
  vresourceSetBoolean(toolkit, N("verbose"), 0);
  vresourceSetInteger(vresourceCreate(toolkit, N("Keys"), vresDICTIONARY), N("Copy"), 67);
  vresourceSetString(vresourceCreate(toolkit, N("Environment Map Dict"), vresDICTIONARY), N("count"), "", 0);
  vresourceCreateArray(toolkit, N("size"), vresSTRING, 2);
  push(toolkit);
  setText("name", "Nembra");
  setenv("laf", "a", 1);
  setText("laf", "orig");

  EXPECT_EQ(root()->pref.count, 2147483647);
  text("count");
  text("verbose");
  vprefGetResource(root(), vscribeString("count"));
  EXPECT_EQ(vprefGetDict(root(), vscribeString("count")), nullptr);
  vprefDict *keys = vprefGetDict(root(), vscribeString("Keys"));
  ASSERT_NE(keys, nullptr);
  vcommandDestroyKeyDict(vprefGetKeyBindings(keys));
  vprefRelease(&keys->pref);
  vprefLoadEnvironment();
  vprefGetCommandKey();
  setArguments({"prog", "-verbose", "-name", "n", "-size", "a", "b", "-count", "4", "doc"});
  expectReferencesGivenBack();
}

// A value with nothing set raises when its scrap is read. Reading its text
// or resource passes that on (only a scrap that is not a resource scrap means
// "none"); vprefGetDict discards it and answers null, as it does for any
// failure, leaving no exception behind.
TEST_F(Prefs, FailuresWhileReadingAValue) {
  vprefValue *unset = vprefValueCreate(vprefGetValueClass(), nullptr);
  vprefDictSet(root(), N("unset"), &unset->pref);
  vprefRelease(&unset->pref);
  auto [failure, message] = raisedWithMessage([] { text("unset"); });
  EXPECT_EQ(failure, &vexArgClass);
  EXPECT_EQ(message, "Preference Value not set.");
  EXPECT_EQ(raised([] { vprefGetResource(root(), vscribeString("unset")); }), &vexArgClass);
  const vexClass *none = raised([] {
    EXPECT_EQ(vprefGetDict(root(), vscribeString("unset")), nullptr);
    EXPECT_EQ(vprefGetDict(nullptr, vscribeString("unset")), nullptr);
    EXPECT_EQ(vexGetCurrentException(), nullptr);
  });
  EXPECT_EQ(none, nullptr);
  expectReferencesGivenBack();
}

// Each heap allocation of storing and parsing the command line, of making a
// nested dictionary and of reading the environment fails in turn: the
// references taken on the way are given back, vprefGetDict answers null
// instead of raising, and the run that fails nothing gives the full result.
TEST_F(Prefs, EachFailedAllocationGivesBackWhatWasMade) {
  vresource toolkit = level("toolkit");
  vresourceCreateArray(toolkit, N("size"), vresSTRING, 2);
  vresourceSetInteger(vresourceCreate(toolkit, N("Keys"), vresDICTIONARY), N("Copy"), 67);
  vresource stored = level("stored");
  vresourceSetInteger(stored, N("inner"), 5);
  push(toolkit);
  setText("v", "");
  setText("name", "Nembra");
  setText("laf", "orig");
  vprefSetFromResource(root(), vscribeString("stored"), stored);
  setenv("LAF", "upper", 1);

  // Runs `body` with the heap allocation `skip` failing, `prepare` run before
  // each with nothing failing, until a run fails nothing and answers true.
  auto eachFailure = [](const char *what, auto prepare, auto body) {
    for (int skip = 0;; ++skip) {
      ASSERT_LT(skip, 1000) << what << " never succeeds";
      prepare();
      platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
      bool done = false;
      const vexClass *failure = raised([&] { done = body(); });
      platformTestClearFaults();
      if (!failure && done) return;
    }
  };
  eachFailure(
      "the command line",
      [] {
        setText("v", "");
        setText("name", "Nembra");
      },
      [this] {
        setArguments({"prog", "-v", "-name", "n", "-size", "a", "b", "doc"});
        return true;
      });
  EXPECT_EQ(shown(text("v")), "On");
  EXPECT_EQ(shown(text("name")), "n");
  EXPECT_EQ(items("size"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(remaining(), (std::vector<std::string>{"prog", "doc"}));

  for (const char *name : {"stored", "Keys"}) {
    eachFailure(
        name, [] {},
        [name] {
          // vprefGetDict never raises: a failure inside it answers null.
          vprefDict *made = vprefGetDict(root(), vscribeString(name));
          if (!made) return false;
          vprefRelease(&made->pref);
          return true;
        });
  }
  vprefDict *made = vprefGetDict(root(), vscribeString("stored"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(shown(vprefGetString(made, vscribeString("inner"))), "5");
  vprefRelease(&made->pref);

  eachFailure(
      "the environment", [] { setText("laf", "orig"); },
      [] {
        vprefLoadEnvironment();
        return true;
      });
  EXPECT_EQ(shown(text("laf")), "upper");
  expectReferencesGivenBack();
}

// The module's shutdown destroys the root with everything it holds (own
// entries, nested dictionaries, cached level values) and frees the
// arguments, whatever references are still counted; the leak checker sees
// the rest. A later use starts afresh. The level lives in a scratch file in
// memory, which outlives the file system's shutdown.
TEST_F(Prefs, ModuleShutdown) {
  vresourceCloseFile(std::exchange(file, 0));
  vresource scratch = vresourceCreateScratch();
  vresource toolkit = vresourceCreate(scratch, N("toolkit"), vresDICTIONARY);
  vresourceSetInteger(vresourceCreate(toolkit, N("Keys"), vresDICTIONARY), N("Copy"), 67);
  vresourceSetInteger(toolkit, N("count"), 3);
  push(toolkit);
  setText("name", "Nembra");
  vprefDict *keys = vprefGetDict(root(), vscribeString("Keys"));
  vprefSetString(keys, vscribeString("Paste"), vscribeString("86"));  // keeps Keys in the root
  vprefRetain(&keys->pref);  // a count that no release brings down
  vprefRelease(&keys->pref);
  vprefDictLookup(root(), N("count"));  // a level value the root caches, never released
  setArguments({"prog", "-name", "x", "doc"});

  vmoduleDestroy(vmoduleGetMain());

  EXPECT_EQ(shown(text("name")), kNull);
  EXPECT_EQ(root()->pref.count, 2147483647);
  EXPECT_EQ(remaining(), std::vector<std::string>{});
  EXPECT_EQ(stored(), std::vector<std::string>{});
  vresourceCloseMemoryFile(scratch);
}

}  // namespace
