// What the edit command tests share: a view over a text written with
// selection marks, commands issued by name or selector with arguments, the
// undo groups the view closes, and the text read back with its marks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "resource/objects/vobject.h"
#include "resource/objects/vundo.h"
#include "runtime/vdict.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextviewedit.h"

namespace texteditest {

using textviewtest::N;

// An argument: an integer, or a name (given as its text).
struct Arg {
  const char *name;
  std::variant<int, const char *> value;
};

// "[" and "]" mark a selection, "|" a caret; a text without marks has the
// caret at its end. Marks are taken out of the characters.
struct Marked {
  std::string characters;
  int32_t start, end;
};

inline Marked unmark(const std::string &marked) {
  Marked m{"", -1, -1};
  for (char c : marked) {
    if (c == '[') m.start = static_cast<int32_t>(m.characters.size());
    else if (c == ']') m.end = static_cast<int32_t>(m.characters.size());
    else if (c == '|') m.start = m.end = static_cast<int32_t>(m.characters.size());
    else m.characters += c;
  }
  if (m.start < 0) m.start = m.end = static_cast<int32_t>(m.characters.size());
  return m;
}

// The undo groups the views closed, in order.
inline std::vector<std::string> &groups() {
  static auto *heard = new std::vector<std::string>;
  return *heard;
}

// The test's undo hook: notes the group and seeds the next pending list, so
// every group's name arrives.
inline void noteGroup(vtextview *view, vundoAction *action) {
  groups().push_back(vundoGetActionName(action));
  vinstanceDestroy(&action->instance);
  view->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

class TextEditTest : public textviewtest::TextviewTest {
 protected:
  void SetUp() override {
    TextviewTest::SetUp();
    groups().clear();
  }
  void TearDown() override {
    groups().clear();
    TextviewTest::TearDown();
  }

  // A view over the marked text, its undo groups noted.
  vtextview *editing(const std::string &marked, vrect rect = nativetest::R(10, 10, 200, 100)) {
    Marked m = unmark(marked);
    vtextview *v = view(rect);
    vtext *t = text(m.characters);
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, m.start, m.end));
    vtextviewSetUndoHook(v, noteGroup);
    t->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    return v;
  }

  static vdict *arguments(const std::vector<Arg> &args) {
    vdict *dict = vdictCreate(vdictHashPointer);
    for (const Arg &a : args) {
      if (const int *i = std::get_if<int>(&a.value))
        vdictSet(dict, N(a.name), reinterpret_cast<const void *>(static_cast<intptr_t>(*i)));
      else
        vdictSet(dict, N(a.name), N(std::get<const char *>(a.value)));
    }
    return dict;
  }

  // Issues the command by name through the class command space, the view
  // as its issuer (as keys and menus issue them).
  static int issue(vtextview *v, const char *command, const std::vector<Arg> &args = {}) {
    vdict *dict = arguments(args);
    vdictSet(dict, N("Operator"), vtextviewObject(v));
    int handled = vobjectIssueCommandDict(vtextviewObject(v), N(command), dict);
    vdictDestroy(dict);
    return handled;
  }
  static int issueSelector(vtextview *v, int selector, const std::vector<Arg> &args = {}) {
    vdict *dict = arguments(args);
    int handled = vobjectIssueSelector(vtextviewObject(v), selector, dict);
    vdictDestroy(dict);
    return handled;
  }

  // The view's text with its selection marked as unmark reads it.
  static std::string marked(vtextview *v) {
    vtext *t = vtextviewGetText(v);
    std::string all(static_cast<size_t>(t->length), '\0');
    if (t->length) all.resize(static_cast<size_t>(vtextCopyRange(t, 0, t->length, all.data(), t->length)));
    vtextSelection *s = vtextviewGetSelection(v);
    if (s->start == s->end) return all.insert(static_cast<size_t>(s->start), "|");
    all.insert(static_cast<size_t>(s->end), "]");
    return all.insert(static_cast<size_t>(s->start), "[");
  }
  static std::string plain(vtextview *v) {
    std::string m = marked(v);
    return unmark(m).characters;
  }
  static std::string lastGroup() { return groups().empty() ? "" : groups().back(); }
};

}  // namespace texteditest
