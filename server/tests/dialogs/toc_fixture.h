// What the table-of-contents tests share: the server started with the
// Windows look, help documents written into the test's folder ("Alpha
// Guide": Intro with Setup and Printing under it, then Reference; "Beta
// Notes": Welcome), clients holding them, windows of those clients showing
// a topic, the browser's hooks pointed at tocShow with recording stand-ins
// for the Preferences and Search dialogs, and scripted pointer input on the
// virtual clock. Every test ends with no help domain, result set or
// fetched result left alive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/vresource.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vstr.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/toc.h"
#include "server/tests/support/server_test.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/tests/native/native_test.h"

namespace toctest {

using servertest::N;

inline const char kAlpha[] =
    "@document Alpha Guide\n"
    "@topic 1 intro Intro\n"
    "Welcome.\n"
    "@topic 2 setup Setup\n"
    "Install the program.\n"
    "@topic 2 printing Printing\n"
    "Printing is simple.\n"
    "@topic 1 reference Reference\n"
    "Every option there is.\n";

inline const char kBeta[] =
    "@document Beta Notes\n"
    "@topic 1 welcome Welcome\n"
    "Hello from Beta.\n";

// What the stand-in Search dialog was asked for.
struct SearchCall {
  browserDialog *window;
  hclientContext *client;
  std::vector<std::string> titles;  // the documents' titles, in order
};
inline std::vector<SearchCall> &searches() {
  static auto *log = new std::vector<SearchCall>;
  return *log;
}
inline void recordSearch(browserDialog *window, hclientContext *client, helpdocDocument **documents, int count) {
  SearchCall call{window, client, {}};
  for (int i = 0; i < count; ++i) call.titles.push_back(documents[i]->title);
  searches().push_back(call);
}

// The stand-in Preferences dialog: a plain dialog made on first use.
inline vdialog *&preferencesDialog() {
  static vdialog *dialog = nullptr;
  return dialog;
}
inline vdialog *getPreferences() {
  vdialog *&d = preferencesDialog();
  if (!d) {
    d = vdialogCreate();
    const vrect r{0, 0, 200, 150};
    vwindowSetRect(vdialogWindow(d), &r);
  }
  return d;
}

inline std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string("(none)"); }

class TocTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    dialogtest::useLook("windows");
    browserGetDialogClass();
    searches().clear();
    preferencesDialog() = nullptr;
    browserHooks hooks{};
    hooks.tocShow = tocShow;
    hooks.searchShow = recordSearch;
    hooks.preferencesGet = getPreferences;
    browserSetHooks(&hooks);
  }
  void TearDown() override {
    tocShutdown();
    while (hclientCount() > 0) {
      hclientIterator iterator;
      hclientIterate(&iterator);
      hclientNext(&iterator);
      hclientDestroy(iterator.current);
    }
    dialogtest::settle();
    if (vdialog *&p = preferencesDialog()) vdialogDestroy(std::exchange(p, nullptr));
    browserSetHooks(nullptr);
    EXPECT_EQ(hdomainCountDomains(), 0u);
    EXPECT_EQ(hdomainCountResultSets(), 0u);
    EXPECT_EQ(hdomainCountResultEntries(), 0u);
    ServerTest::TearDown();
  }

  // Writes the document source to <name>.vhd in the test's folder; its path.
  std::string write(const std::string &source, const std::string &name) {
    std::string path = std::filesystem::current_path().string() + "/" + name + ".vhd", error;
    EXPECT_TRUE(mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error)) << error;
    return path;
  }
  // A client holding the documents, each under its entry name (the
  // client's document entries then keep each file open).
  hclientContext *client(const std::vector<std::pair<std::string, std::string>> &entries) {
    hclientContext *c = hclientCreate();
    for (const auto &[name, path] : entries) {
      vstrGuard n(vstrFromBytes(name.data(), name.size()));
      vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
      vresource file = vresourceOpenFile(p.get(), vfsOPEN_READ_ONLY);
      hclientAddDocument(c, n.get(), file);
    }
    return c;
  }
  // The client of "Alpha Guide" and "Beta Notes".
  hclientContext *standard() {
    return client({{"Alpha Guide", write(kAlpha, "alpha")}, {"Beta Notes", write(kBeta, "beta")}});
  }
  // The client's window of that id showing node `index` of document i.
  static browserDialog *showing(hclientContext *c, int id, int32_t document, int32_t index) {
    browserDialog *w = hclientGetWindow(c, id);
    EXPECT_EQ(browserShowNodeIndex(w, hclientGetDocument(c, document), index, browserSHOW_RECORD), 1);
    dialogtest::settle();
    return w;
  }
  static indexDialog *show(hclientContext *c, browserDialog *w) {
    tocShow(c, w);
    dialogtest::settle();
    return tocGetDialog();
  }

  // The rows of a list, in order.
  static std::vector<std::string> rows(vlistview *view) {
    std::vector<std::string> out;
    vlist *list = vlistviewGetList(view);
    for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
      const char *t = vlistGetCellText(list, r, 0);
      out.push_back(t ? t : "(none)");
    }
    return out;
  }
  // The texts of the selected rows, in order.
  static std::vector<std::string> selected(vlistview *view) {
    std::vector<std::string> out;
    vlist *list = vlistviewGetList(view);
    for (int32_t r = 0; r < vlistGetRowCount(list); ++r)
      if (vlistIsCellSelected(list, vlistviewGetSelection(view), r, 0)) out.push_back(vlistGetCellText(list, r, 0));
    return out;
  }
  static std::string state(indexDialog *d, const char *command) {
    auto *s = static_cast<const vname *>(vdictGet(d->commandState, N(command)));
    return s ? s : "(none)";
  }
  static int issue(indexDialog *d, const char *command) {
    return vobjectIssueCommand(vdialogObject(&d->dialog), N(command), nullptr);
  }
  static std::string nodeTitle(browserDialog *w) {
    return w->nodeIndex >= 0 ? text(w->document->nodes[w->nodeIndex].title) : "(none)";
  }

  // Scripted pointer input over a list view's row (window coordinates of
  // the row's middle).
  static POINT rowPoint(vlistview *view, int32_t row) {
    const vrect *c = vlistviewGetContentRect(view);
    vlistsize *g = vlistviewGetGeometry(view);
    int32_t top = 0;
    for (int32_t r = 0; r < row; ++r) top += vlistsizeGetRowHeight(g, r);
    const int32_t h = vlistsizeGetRowHeight(g, row);
    return POINT{c->x + 20, c->y + c->height - top - h / 2};
  }
  static void clickRow(indexDialog *d, vlistview *view, int32_t row, DWORD time = 0) {
    POINT p = rowPoint(view, row);
    POINT s = dialogtest::windowToScreen(vdialogWindow(&d->dialog), p.x, p.y);
    platformTestMouseMove(s.x, s.y, time);
    platformTestMouseButton(0, true, time);
    platformTestMouseButton(0, false, time);
    dialogtest::settle();
  }
};

}  // namespace toctest
