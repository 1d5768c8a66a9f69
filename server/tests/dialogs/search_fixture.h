// What the Search tests share: the browser fixture with two documents
// whose topics carry keywords ("Printer Guide": Intro, Setup, Fonts, Paper;
// "Other Notes": Welcome), the Search dialog opened for a window over
// them, scripted clicks and keys in its items, and a check after every
// test that no help domain, result set, fetched result or constraint is
// left alive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpdoc/vhelpdomain_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/objects/vobject.h"
#include "server/dialogs/hsearch.h"
#include "server/dialogs/kwsearch.h"
#include "server/tests/browser/browser_fixture.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"

namespace searchtest {

using servertest::N;

inline const char kPrinter[] =
    "@document Printer Guide\n"
    "@topic 1 intro Intro\n"
    "@keywords Printing; Page Setup; print\n"
    "How to print.\n"
    "@topic 1 setup Setup\n"
    "@keywords Printers; Page Setup\n"
    "Choose a printer.\n"
    "@topic 1 fonts Fonts\n"
    "@keywords fonts; Print\n"
    "Fonts for printing.\n"
    "@topic 1 paper Paper\n"
    "@keywords paper\n"
    "Paper sizes.\n";

inline const char kOther[] =
    "@document Other Notes\n"
    "@topic 1 welcome Welcome\n"
    "@keywords Printing; colours\n"
    "Hello.\n";

class SearchTest : public browsertest::BrowserTest {
 protected:
  void TearDown() override {
    if (vdialog *d = hsearchGetNavigator()) issue(d, "Close");
    if (vdialog *d = hsearchGetDialog()) issue(d, "Close");
    dialogtest::settle();
    EXPECT_EQ(hdomainCountDomains(), 0u);
    EXPECT_EQ(hdomainCountResultSets(), 0u);
    EXPECT_EQ(hdomainCountResultEntries(), 0u);
    EXPECT_EQ(hdomainCountConstraints(), 0u);
    BrowserTest::TearDown();
  }

  helpdocDocument *printer() { return document(kPrinter, "printer"); }
  helpdocDocument *other() { return document(kOther, "other"); }

  // The Search dialog for a window showing the first document's Intro,
  // over the documents.
  vdialog *openSearch(std::vector<helpdocDocument *> docs) {
    owner = showing(docs.at(0), 0);
    hsearchShowDialog(owner, nullptr, docs.data(), static_cast<int>(docs.size()));
    dialogtest::settle();
    return hsearchGetDialog();
  }

  static int issue(vdialog *d, const char *command) {
    return vobjectIssueCommand(&d->window.object, N(command), nullptr);
  }
  static vdialogItem *item(vdialog *d, const char *tag) {
    vdialogItemList *list = vdialogGetItemList(d);
    for (int i = 0; i < vdialogItemListCount(list); ++i) {
      vdialogItem *it = vdialogItemListItemAt(list, i);
      if (vobjectGetTag(vdialogItemObject(it)) == N(tag)) return it;
    }
    return nullptr;
  }
  static vlistview *keywordView() { return reinterpret_cast<vlistview *>(item(hsearchGetDialog(), "keyword listview")); }
  static vtextitem *field() { return reinterpret_cast<vtextitem *>(item(hsearchGetDialog(), "search field")); }
  static vlistitem *found() { return hsearchGetNavigatorRecord()->found; }

  // Column 0 of every row.
  static std::vector<std::string> rows(vlist *list) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
      const char *t = vlistGetCellText(list, r, 0);
      out.push_back(t ? t : "(null)");
    }
    return out;
  }
  // The text of the first selected row of a view, or "(none)".
  static std::string selectedText(vlistview *view) {
    int32_t row = -1, column = -1;
    vlistGetFirstSelected(vlistviewGetList(view), vlistviewGetSelection(view), &row, &column);
    if (row < 0) return "(none)";
    return vlistGetCellText(vlistviewGetList(view), row, 0);
  }
  static std::string fieldText() {
    vstr *s = vtextitemGetString(field());
    std::string out = s;
    vstrDestroy(s);
    return out;
  }

  // ---- scripted input ----
  static void clickAt(vdialog *d, vdialogItem *it, int dx = -1, int dy = -1) {
    const vrect &r = it->rect;
    POINT at = dialogtest::windowToScreen(&d->window, r.x + (dx < 0 ? r.width / 2 : dx),
                                          r.y + (dy < 0 ? r.height / 2 : dy));
    platformTestClick(at.x, at.y);
    dialogtest::settle();
  }
  // Gives the field the focus and puts the caret at the end of its text.
  static void focusField() {
    vdialog *d = hsearchGetDialog();
    SetFocus(nativetest::hwndOf(&d->window));
    dialogtest::settle();
    vdialogSetFocus(d, vtextitemItem(field()));
    dialogtest::settle();
  }
  // Types the characters (letters in lower case, blanks) into the focused item.
  static void type(const char *text) {
    for (const char *c = text; *c; ++c) {
      UINT key = static_cast<UINT>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
      platformTestKey(key, true);
      platformTestKey(key, false);
    }
    dialogtest::settle();
  }
  static void key(UINT code, UINT modifier = 0) {
    if (modifier) platformTestKey(modifier, true);
    platformTestKey(code, true);
    platformTestKey(code, false);
    if (modifier) platformTestKey(modifier, false);
    dialogtest::settle();
  }
  // Clicks (count times, quickly) the centre of a row of a list view.
  static void clickRow(vdialog *d, vlistview *view, int32_t row, int count = 1) {
    vrectFixed g;
    vlistsizeGetCellRect(view->geometry, row, 0, &g);
    const vrect &c = view->content;
    const int x = c.x - view->scrollX + g.x + g.width / 2;
    const int y = c.y + c.height - (g.y - view->scrollY) - g.height / 2 - 1;
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    for (int i = 0; i < count; ++i) platformTestClick(at.x, at.y);
    dialogtest::settle();
  }

  browserDialog *owner = nullptr;
};

}  // namespace searchtest
