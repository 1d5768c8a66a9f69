// What the browser tests share: the server started with the Windows look,
// help documents written by the document writer into the test's folder
// ("Alpha Guide": Intro with Setup and Printing under it, then Reference;
// Intro holds a link to Setup and a popup link to Printing; "Beta Notes":
// Welcome), browser windows of a class whose follow-link operation records
// what it was given and then shows the link's topic (popup links in the
// popup window), and scripted pointer input on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdocnode.h"
#include "platform/windows/windows_testing.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "server/browser/browser.h"
#include "server/tests/support/server_test.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/tests/native/native_test.h"

namespace browsertest {

using servertest::N;

inline const char kAlpha[] =
    "@document Alpha Guide\n"
    "@topic 1 intro Intro\n"
    "Welcome to {b Alpha}. Read {link setup|the setup guide} first, and {popup printing|a printing note} later.\n"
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

// What the recording follow-link operation heard.
struct Followed {
  int type;
  std::string context;
  int x, y;
};
inline std::vector<Followed> &followed() {
  static auto *log = new std::vector<Followed>;
  return *log;
}

// Each test's documents, by window: the one the window shows.
inline void followLink(browserDialog *w, helpdocLink *link, int x, int y) {
  followed().push_back({link->linkType, link->context ? link->context : "", x, y});
  helpdocDocument *d = w->document;
  if (!d) return;
  helpdocLoadContexts(d);
  helpdocNode *node = helpdocFindContext(d, link->context);
  if (!node) return;
  if (link->linkType == helpdocLINK_POPUP)
    browserShowPopup(w, d, node, x, y);
  else
    browserShowNode(w, d, node, browserSHOW_RECORD);
}

// How many windows of the recording class were destroyed.
inline int &destroyed() {
  static int count = 0;
  return count;
}
inline void countDestroy(vinstance *instance) {
  ++destroyed();
  vclassGetSlot(browserGetDialogClass(), vinstanceSLOT_DESTROY)(instance);
}

inline vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, browserGetDialogClass(), browserDialogRECORD_SIZE, sizeof(browserDialog),
                         "browserRecordingDialog", vclassSlot(browserSLOT_FOLLOW_LINK, followLink),
                         vclassSlot(vinstanceSLOT_DESTROY, countDestroy));
}

class BrowserTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    dialogtest::useLook("windows");
    browserGetDialogClass();
    followed().clear();
  }
  void TearDown() override {
    for (browserDialog *w : windows) {
      if (isLive(w)) vdialogDestroy(browserDialogOf(w));
    }
    windows.clear();
    if (vdialog *popup = browserGetPopup()) vdialogDestroy(popup);
    for (helpdocDocument *d : documents) helpdocClose(d);
    for (vresource r : files) vresourceCloseFile(r);
    ServerTest::TearDown();
  }
  static bool isLive(browserDialog *w) {
    browserWindowIterator it;
    browserIterateWindows(&it);
    while (browserNextWindow(&it))
      if (it.current == w) return true;
    return false;
  }

  // A document written from the source and opened, its nodes loaded.
  helpdocDocument *document(const char *source, const char *name, int mode = vfsOPEN_READ_ONLY) {
    std::string path = root + "/" + name + ".vhd", error;
    EXPECT_TRUE(mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error)) << error;
    vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
    vresource file = vresourceOpenFile(p.get(), mode);
    files.push_back(file);
    helpdocDocument *d = helpdocOpen(file);
    documents.push_back(d);
    helpdocLoadNodes(d);
    return d;
  }
  helpdocDocument *alpha() { return document(kAlpha, "alpha"); }
  helpdocDocument *beta() { return document(kBeta, "beta"); }

  // A browser window of the recording class, not open yet; destroyed after
  // the test unless it went meanwhile.
  browserDialog *window() {
    browserDialog *w = browserCreateOfClass(recordingClass());
    windows.push_back(w);
    return w;
  }
  // A window showing the node, open, its painting done.
  browserDialog *showing(helpdocDocument *d, int index) {
    browserDialog *w = window();
    EXPECT_EQ(browserShowNodeIndex(w, d, index, browserSHOW_RECORD), 1);
    dialogtest::settle();
    return w;
  }

  static int issue(browserDialog *w, const char *command) {
    return vobjectIssueCommand(browserObjectOf(w), N(command), nullptr);
  }
  static std::string state(browserDialog *w, const char *command) {
    const vname *s = browserGetCommandState(w, N(command));
    return s ? s : "(none)";
  }
  static std::string title(browserDialog *w) {
    const char *t = vwindowGetTitle(browserWindowOf(w));
    return t ? t : "";
  }
  static std::string nodeTitle(browserDialog *w) {
    return w->nodeIndex >= 0 ? w->document->nodes[w->nodeIndex].title : "(none)";
  }

  std::vector<browserDialog *> windows;
  std::vector<helpdocDocument *> documents;
  std::vector<vresource> files;
};

}  // namespace browsertest
