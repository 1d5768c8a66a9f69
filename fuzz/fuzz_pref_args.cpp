// Feeds arbitrary command lines to the preference manager's parser: the
// input split at zero bytes is the argument vector (the first piece the
// program path). The root knows a switch that is off, one that is on, two
// value preferences, a nested dictionary (a preference without text) and an
// array of two items. After each of two parses the values and the remaining
// arguments must be what a plain second reading of the rules gives: the
// remaining arguments a subsequence of the input in order, the program path
// first. The manager is reset after every input, so nothing may leak.
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "resource/prefs/vpref_testing.h"
#include "resource/prefs/vprefdict.h"
#include "resource/tests/support/pref_items.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kScalarNames[] = {"v", "on", "name", "n", "dict"};

// What the rules say the preferences hold: a text (none for the
// dictionary until the command line gives it one), and the array's items.
struct Model {
  std::map<std::string, std::optional<std::string>> texts;
  std::vector<std::string> pair;
  std::vector<std::string> remaining;
};

bool isSwitchCharacter(char c) { return c == '-' || c == '+'; }

void reference(Model &model, const std::vector<std::string> &arguments) {
  model.remaining.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &a = arguments[i];
    if (i == 0 || a.empty() || !isSwitchCharacter(a[0])) {
      model.remaining.push_back(a);
      continue;
    }
    std::string name = a.substr(1);
    if (name == "pair") {
      for (std::string &item : model.pair) item = (i + 1 < arguments.size()) ? arguments[++i] : std::string();
      continue;
    }
    auto found = model.texts.find(name);
    if (found == model.texts.end()) {
      model.remaining.push_back(a);
      continue;
    }
    std::optional<std::string> &text = found->second;
    if (text && (*text == "" || *text == "On")) {
      text = a[0] == '-' ? "On" : "";
    } else if (i + 1 < arguments.size() && (arguments[i + 1].empty() || !isSwitchCharacter(arguments[i + 1][0]))) {
      text = arguments[++i];
    } else {
      text = "";
    }
  }
}

void setText(const char *name, const char *text) {
  vprefSetString(vprefGetRoot(), vscribeString(name), vscribeString(text));
}

vinstance *stringScrap(const char *text) { return vscrapNativeStringCreate(vscribeString(text)); }

void define(Model &model) {
  setText("v", "");
  setText("on", "On");
  setText("name", "Nembra");
  setText("n", "5");
  model.texts = {{"v", ""}, {"on", "On"}, {"name", "Nembra"}, {"n", "5"}, {"dict", std::nullopt}};

  vpref *dict = reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()));
  vprefDictSet(vprefGetRoot(), vnameInternLiteral("dict"), dict);
  vprefRelease(dict);

  vinstance *array = vscrapNativeArrayCreate();
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, array);
  vscrapArraySetCount(stack, 2);
  vscrapArraySetAt(stack, 0, stringScrap("a"));
  vscrapArraySetAt(stack, 1, stringScrap("b"));
  vprefValue *value = vprefValueCreate(vprefGetValueClass(), array);
  vprefDictSet(vprefGetRoot(), vnameInternLiteral("pair"), &value->pref);
  vprefRelease(&value->pref);
  model.pair = {"a", "b"};
}

void compare(const Model &model, const std::vector<std::string> &arguments) {
  for (const char *name : kScalarNames) {
    const char *got = vprefGetString(vprefGetRoot(), vscribeString(name));
    const std::optional<std::string> &expected = model.texts.at(name);
    if (!expected || expected->empty()) {
      check(got == nullptr);
    } else {
      check(got != nullptr && *expected == got);
    }
  }
  check(preftest::arrayItems(vprefGetRoot(), vnameInternLiteral("pair")) == model.pair);

  int count = -1;
  vstr **vector = nullptr;
  vprefGetRemainingArguments(&count, &vector);
  check(count >= 0 && static_cast<size_t>(count) == model.remaining.size());
  // A subsequence of the input in order, the program path first.
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    std::string text(vector[i], vstrLength(vector[i]));
    check(text == model.remaining[static_cast<size_t>(i)]);
    while (at < arguments.size() && arguments[at] != text) ++at;
    check(at < arguments.size());
    check(i != 0 || at == 0);
    ++at;
  }
  check(vector[count] == nullptr);

  vprefGetArguments(&count, &vector);
  check(static_cast<size_t>(count) == arguments.size());
  for (int i = 0; i < count; ++i) check(std::string(vector[i], vstrLength(vector[i])) == arguments[static_cast<size_t>(i)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) arguments.emplace_back();
    else arguments.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<char *> vector;
  for (std::string &argument : arguments) vector.push_back(argument.data());
  vector.push_back(nullptr);

  Model model;
  define(model);
  vprefSetArguments(static_cast<int>(arguments.size()), vector.data());
  reference(model, arguments);
  compare(model, arguments);
  // The second parse starts from the values the first one left.
  vprefParseArguments();
  reference(model, arguments);
  compare(model, arguments);

  _vprefResetForTests();
  return 0;
}
