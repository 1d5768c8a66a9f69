// Help documents from arbitrary input, shown in a client's browser window.
//
// The input makes a document as fuzz_help_document does: the first byte
// picks the road (even: the rest is a resource file of either format,
// opened read-only; odd: the rest builds a dictionary tree over the
// document's vocabulary, copied into a scratch file of its own). A client
// context gets the document (under the name "Other", which the seeds'
// links to another document name) and a window; the window shows every
// node in turn (its text made, the Section Popup filled with the node's
// ancestors and children), and for each node every link of its text is
// followed through the client's own link operation (a popup link opens the
// popup window and sizes it to the popup topic's text; a link to a context
// nobody has beeps); then Next Topic runs through the document, Previous
// Topic and Go Back walk back, and the client goes with its window, its
// document and the document's file.
//
// Checks:
// - a raise is never Memory (no table allocates from an unchecked count);
// - the window's topic is a node of the document it shows, its history
//   within its limit and every entry a node, the Section Popup no longer
//   than the walks that fill it allow;
// - a popup opened is open, owned by the window and no wider than the
//   widest width its sizing tries plus its frame;
// - nothing is left behind: no client, document, browser window, string,
//   image, image representation, text style or platform object (graphics
//   object, window, menu, accelerator table, timer), after a first pass has
//   filled what the process keeps once made (the first window of the
//   process sizes its menu bar with the look's glyphs, kept from then on).
//
// Run it with a timeout (tools/fuzz.sh fuzz_help_browser -timeout=10): a
// walk over the topic tree that did not end would show as a hang.
//
// Seed corpus: fuzz/corpus/help_browser/ (the help document seeds).
//
// fuzz-links: nembra_server
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/server_fuzz.h"
#include "fuzz/help_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "helpdoc/vhelpdocnode.h"
#include "helpdoc/vhelpdoctext.h"
#include "runtime/vclass.h"
#include "runtime/vring.h"
#include "runtime/vpool.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/resource/helpsrv.h"
#include "text/vtext.h"
#include "window/raster/vimage.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {
    "Type",        "Version",      "Title",       "NodeBlock",     "ContextBlock", "KeywordBlock", "FontBlock",
    "Image",       "Count",        "Titles",      "NodeData",      "NodeTexts",    "Counts",       "Default",
    "vhelpDocument", "Win95",      "pic",         "Text",          "Contexts",     "Keywords",     "Links",
};

// Nodes shown per input: enough for every tree the seeds and their
// mutations make, few enough that one input stays quick.
constexpr int32_t kMostNodes = 64;
// Next Topic steps; Previous Topic and Go Back steps.
constexpr int kSteps = 70;

size_t instances(vclass *cls) {
  vpool *pool = vclassGetInstancePool(cls);
  return pool ? vpoolCountInUse(pool) : 0;
}

int issue(browserDialog *w, const char *command) {
  int handled = 0;
  fuzzhelp::refused([&] { handled = vobjectIssueCommand(browserObjectOf(w), vnameInternLiteral(command), nullptr); });
  return handled;
}

void holdsTogether(browserDialog *w) {
  helpdocDocument *d = w->document;
  if (d) check(w->nodeIndex >= -1 && w->nodeIndex < d->nodeCount);
  check(w->historyCount >= 0 && w->historyCount <= browserHISTORY_LIMIT);
  for (int i = 0; i < w->historyCount; i++) {
    const browserHistoryEntry &e = w->history[i];
    check(e.document && e.nodeIndex >= 0 && e.nodeIndex < e.document->nodeCount);
  }
  if (w->sectionPopup && d) {
    vmenu *menu = vcontrolOptionMenuGetMenu(w->sectionPopup);
    if (menu) check(vmenuGetItemCount(menu) <= 2 * d->nodeCount);
  }
  vdialog *popup = browserGetPopup();
  if (popup && vwindowIsOpen(&popup->window)) {
    check(browserGetPopupOwner() == w);
    // The widest try is three fifths of the screen, plus the frame.
    const vrect *screen = vwindowGetRect(vwindowGetRoot());
    check(vwindowGetRect(&popup->window)->width <= screen->width * 3 / 5 + 8);
  }
}

// Every link of the text the window shows, followed from the middle of
// the screen, the window back at its topic before each.
void followEveryLink(browserDialog *w) {
  if (!w->helpView || !w->helpView->view.text) return;
  auto *text = reinterpret_cast<vhelpdocText *>(w->helpView->view.text);
  int count = text->linkCount;
  if (count <= 0 || !text->links) return;
  helpdocDocument *d = w->document;
  int32_t shown = w->nodeIndex;
  for (int i = 0; i < count && i < kMostNodes; i++) {
    if (w->document != d || w->nodeIndex != shown) {
      fuzzhelp::refused([&] { browserShowNodeIndex(w, d, shown, browserSHOW_NO_RECORD); });
      text = reinterpret_cast<vhelpdocText *>(w->helpView->view.text);
      if (!text || i >= text->linkCount) return;
    }
    // Following replaces the shown text, and the link with it.
    helpdocLink link = text->links[i];
    fuzzhelp::refused([&] { browserFollowLink(w, &link, 400, 300); });
    holdsTogether(w);
  }
}

void browse(browserDialog *w, helpdocDocument *d) {
  int32_t count = d->nodeCount;
  for (int32_t i = 0; i < count && i < kMostNodes; i++) {
    fuzzhelp::refused([&] { browserShowNodeIndex(w, d, i, browserSHOW_RECORD); });
    holdsTogether(w);
    followEveryLink(w);
  }
  // Back to the first topic, then through the document and back.
  if (count > 0) fuzzhelp::refused([&] { browserShowNodeIndex(w, d, 0, 0); });
  for (int i = 0; i < kSteps && issue(w, "Next Topic"); i++) holdsTogether(w);
  for (int i = 0; i < kSteps && issue(w, "Previous Topic"); i++) holdsTogether(w);
  for (int i = 0; i < kSteps && w->historyCount > 0; i++) {
    int before = w->historyCount;
    issue(w, "Go Back");
    holdsTogether(w);
    check(w->historyCount < before);
  }
}

// A client given the document's file (which it closes when it goes),
// browsed in its window.
void pass(vresource root) {
  hclientContext *client = hclientCreate();
  vstr *name = vstrFromBytes("Other", 5);
  if (fuzzhelp::refused([&] { hclientAddDocument(client, name, root); })) vresourceCloseFile(root);
  vstrDestroy(name);
  helpdocDocument *d = nullptr;
  if (hclientGetDocumentCount(client) > 0) fuzzhelp::refused([&] { d = hclientGetDocument(client, 0); });
  if (d && !fuzzhelp::refused([&] { helpdocLoadNodes(d); }) && d->nodes) {
    fuzzhelp::refused([&] { helpdocLoadContexts(d); });
    browserDialog *w = nullptr;
    if (!fuzzhelp::refused([&] { w = hclientGetWindow(client, 1); })) browse(w, d);
  }
  if (vdialog *popup = browserGetPopup()) vdialogDestroy(popup);
  hclientDestroy(client);
  fuzzapp::runOffSpentEvents();
  check(hclientCount() == 0);
  check(browserCountWindows() == 0);
  check(helpdocCountDocuments() == 0);
}

// Twice, each pass on a root of its own: the first fills what the process
// keeps once made (the cursors' images, the styles the text views share),
// the second must leave nothing more behind.
template <class Open>
void exercise(Open open) {
  vresource root = open();
  if (!root) return;
  pass(root);
  size_t strings = fuzzhelp::strings(), images = instances(vimageGetClass()), styles = instances(vtextStyleGetClass());
  unsigned long members = vringCountInUse();
  const std::vector<int> objects = fuzzhelp::platformObjects();
  root = open();
  if (!root) return;
  pass(root);
  check(vringCountInUse() == members);
  check(fuzzhelp::strings() == strings);
  check(instances(vimageGetClass()) == images);
  check(instances(vtextStyleGetClass()) == styles);
  check(fuzzhelp::platformObjects() == objects);
}

void fromFile(const uint8_t *data, size_t size) {
  fuzzhelp::withInputFile("help-browser", data, size, [](vfsPath *file) {
    exercise([&] {
      vresource root = 0;
      fuzzhelp::refused([&] { root = vresourceOpenFile(file, vfsOPEN_READ_ONLY); });
      return root;
    });
  });
}

// The tree copied into a scratch file, the client's to close.
void fromTree(vresource tree) {
  exercise([&] {
    vresource root = vresourceCreateScratch();
    if (fuzzhelp::refused([&] { vresourceCopyTree(tree, root); })) {
      vresourceCloseFile(root);
      return vresource{0};
    }
    return root;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzzserver::start();
    helpdocRegisterImage(vnameInternLiteral("pic"), vimageCreate(2, 2, 2));
    hclientGetWindowClass();
    started = true;
  }
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fromFile(data + 1, size - 1);
  } else {
    fuzzdict::run(data + 1, size - 1, kWords, sizeof kWords / sizeof kWords[0],
                  [](vresource root, vresource) { fromTree(root); }, true, false, nullptr, true);
  }
  return 0;
}
