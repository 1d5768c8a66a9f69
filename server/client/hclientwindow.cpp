// The client's browser windows: the per-client browser class, whose
// operations act on the window's client (its Data word), finding and
// making a client's windows by id, and the one shared window.
#include <vector>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/client/hclient_int.h"
#include "server/resource/helpsrv.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

using hclientinternal::Module;
using hclientinternal::module;

namespace {

// The window blocked (the busy cursor shown) for a scope.
struct Blocked {
  vwindow *window;
  explicit Blocked(browserDialog *w) : window(browserWindowOf(w)) { vwindowBlock(window); }
  Blocked(const Blocked &) = delete;
  ~Blocked() {
    // A destructor must not let an exception out: it may be running because a load in the scope
    // raised, and a second exception during that unwinding would end the program. So whatever the
    // unblocking raises is dropped.
    vexDiscarding([&] { vwindowUnblock(window); });
  }
};

// 1 when the browser module still lists the window (it destroys what is
// left of its windows at its own end).
bool stillThere(browserDialog *window) {
  // Compares addresses only and never looks inside `window`, so a pointer to a window that has
  // already been destroyed may be passed.
  browserWindowIterator iterator;
  browserIterateWindows(&iterator);
  while (browserNextWindow(&iterator)) {
    if (iterator.current == window) return true;
  }
  return false;
}

// Closes a window on the server's behalf. Data is cleared first because `close` below stops at a
// null client: it then leaves the module's lists alone and sends no notification, so callers must
// have taken the window out of those lists themselves.
void closeWithoutClient(browserDialog *window) {
  vwindowSetData(browserWindowOf(window), nullptr);
  vwindowClose(browserWindowOf(window));
}

// ---- the class's operations --------------------------------------------------------------

void close(vwindow *w) {
  auto *window = reinterpret_cast<browserDialog *>(w);
  // Read before the inherited close runs. After that call `window` serves only as an address to
  // compare and hand on, so nothing here depends on the state the close leaves it in.
  auto *client = static_cast<hclientContext *>(const_cast<void *>(w->data));
  vclassGetSlot(browserGetDialogClass(), vwindowSLOT_CLOSE)(w);
  if (!client) return;
  Module *data = module();
  if (data->shared == window) {
    data->shared = nullptr;
  } else {
    for (int32_t i = 0; i < client->windowCount; i++) {
      if (client->windows[i] == window) {
        // The last window takes the freed place, so the order of the list is not kept: closing A
        // in {A, B, C} leaves {C, B} with a count of 2.
        client->windows[i] = client->windows[--client->windowCount];
        break;
      }
    }
  }
  // Comes after the window has left the lists, so a notify function that looks at the client's
  // windows no longer finds it there.
  hclientNotify(client, hclientWINDOW_CLOSED, window);
}

void newWindow(browserDialog *window) {
  hclientContext *client = hclientOfWindow(window);
  if (!client) return;
  browserDialog *made = hclientGetWindow(client, 0);
  // Offset from the window it came from, not exactly over it.
  helpsrvCascadeWindow(browserWindowOf(made), browserWindowOf(window));
  if (window->document && window->nodeIndex >= 0)
    browserShowNodeIndex(made, window->document, window->nodeIndex, browserSHOW_RECORD);
}

void tableOfContents(browserDialog *window) {
  hclientContext *client = hclientOfWindow(window);
  if (!client) return;
  Blocked blocked(window);
  if (const browserHooks *hooks = browserGetHooks(); hooks && hooks->tocShow) hooks->tocShow(client, window);
}

// Searches every document of the client that loads: one that does not is
// left out rather than ending the search.
void search(browserDialog *window) {
  hclientContext *client = hclientOfWindow(window);
  if (!client) return;
  Blocked blocked(window);
  std::vector<helpdocDocument *> documents;
  for (int32_t i = 0; i < hclientGetDocumentCount(client); i++) {
    helpdocDocument *document = nullptr;
    // A document that fails to load raises Arg from hclientGetDocument. The raise is caught inside
    // the loop, so the push is skipped for that one and the walk goes on.
    if (vexSucceeds([&] { document = hclientGetDocument(client, i); })) documents.push_back(document);
  }
  // The hook gets a pointer into the local vector, which is freed when this function returns, so
  // the array is good only for the length of the call.
  if (const browserHooks *hooks = browserGetHooks(); hooks && hooks->searchShow)
    hooks->searchShow(window, client, documents.data(), static_cast<int>(documents.size()));
}

void addBookmark(browserDialog *window) {
  hclientContext *client = hclientOfWindow(window);
  if (!client) return;
  if (const browserHooks *hooks = browserGetHooks(); hooks && hooks->bookmarkAdd) hooks->bookmarkAdd(window, client);
}

void goToBookmark(browserDialog *window, int index) {
  hclientContext *client = hclientOfWindow(window);
  if (!client) return;
  if (const browserHooks *hooks = browserGetHooks(); hooks && hooks->bookmarkGoTo)
    hooks->bookmarkGoTo(window, client, index);
}

// Shows the link's node: in the popup for a popup link, else in this
// window. A document or context that is missing or does not load beeps.
void followLink(browserDialog *window, helpdocLink *link, int x, int y) {
  hclientContext *client = hclientOfWindow(window);
  if (!client || !link) return;
  Blocked blocked(window);
  helpdocDocument *document = nullptr;
  if (link->linkType == helpdocLINK_DOCUMENT) {
    // A name the client lacks raises rather than answering null. Caught here, it leaves `document`
    // null, which ends in the same beep as a failed load.
    if (link->document) vexSucceeds([&] { document = hclientFindDocument(client, link->document); });
  } else {
    document = window->document;
  }
  helpdocNode *node = nullptr;
  if (document && link->context) {
    // Nodes and contexts are loaded before the lookup that relies on them. A raise from any of the
    // three calls leaves `node` null.
    vexSucceeds([&] {
      helpdocLoadNodes(document);
      helpdocLoadContexts(document);
      node = helpdocFindContext(document, link->context);
    });
  }
  if (!node) {
    vwindowBeep();
    return;
  }
  // A popup link is not a document link, so `document` is the window's own here.
  if (link->linkType == helpdocLINK_POPUP) {
    browserShowPopup(window, document, node, x, y);
  } else {
    browserShowNode(window, document, node, browserSHOW_RECORD);
  }
}

// The window comes back with no client set: the caller must set its Data, or every operation above
// returns without doing anything.
browserDialog *makeWindow(hclientContext *client, int id) {
  browserDialog *window = browserCreateOfClass(hclientGetWindowClass());
  browserSetWindowId(window, id);
  if (client->name) browserSetClientName(window, client->name);
  return window;
}

}  // namespace

namespace hclientinternal {

void startWindows() { browserGetDialogClass(); }

void closeWindows(hclientContext *client) {
  Module *data = module();
  while (client->windowCount > 0) {
    // The count drops before the window is closed, so each pass shortens the list whether or not
    // the window still exists. `close` cannot do it, since it sees no client.
    browserDialog *window = client->windows[--client->windowCount];
    if (stillThere(window)) closeWithoutClient(window);
  }
  if (data->shared && hclientOfWindow(data->shared) == client) closeSharedWindow(data);
}

void closeSharedWindow(Module *data) {
  browserDialog *window = data->shared;
  data->shared = nullptr;
  if (window && stillThere(window)) closeWithoutClient(window);
}

}  // namespace hclientinternal

vclass *hclientGetWindowClass(void) {
  Module *data = module();
  if (!data->windowClass) {
    vclass *super = browserGetDialogClass();
    // The record size is the superclass's own: the class adds no fields and only replaces
    // operations, so its windows can be used as plain browserDialog records.
    vclass *cls = vclassSpawnNamed(super, vclassGetRecordSize(super), 0, nullptr);
    vclassSetSlot(cls, vwindowSLOT_CLOSE, close);
    vclassSetSlot(cls, browserSLOT_NEW_WINDOW, newWindow);
    vclassSetSlot(cls, browserSLOT_TABLE_OF_CONTENTS, tableOfContents);
    vclassSetSlot(cls, browserSLOT_SEARCH, search);
    vclassSetSlot(cls, browserSLOT_ADD_BOOKMARK, addBookmark);
    vclassSetSlot(cls, browserSLOT_GO_TO_BOOKMARK, goToBookmark);
    vclassSetSlot(cls, browserSLOT_FOLLOW_LINK, followLink);
    // Stored only once every slot is set, so a raise on the way never leaves a half-filled class
    // to be found by the next call.
    data->windowClass = cls;
  }
  return data->windowClass;
}

hclientContext *hclientOfWindow(browserDialog *window) {
  return static_cast<hclientContext *>(const_cast<void *>(browserWindowOf(window)->data));
}

browserDialog *hclientGetSharedWindow(void) { return module()->shared; }

browserDialog *hclientGetWindow(hclientContext *client, int id) {
  Module *data = module();
  if (id == -1) {
    if (!data->shared) data->shared = makeWindow(client, -1);
    // Set on every request, not just when the window is made: this is how the shared window passes
    // to the client that asked last. It is never entered in a client's own list.
    vwindowSetData(browserWindowOf(data->shared), client);
    return data->shared;
  }
  // Windows made for id 0 all carry that id, so a search would find an earlier one instead of
  // making a new one.
  if (id != 0) {
    for (int32_t i = 0; i < client->windowCount; i++) {
      if (browserGetWindowId(client->windows[i]) == id) return client->windows[i];
    }
  }
  // Room is made before the window, so a failure to grow the array cannot leave a window that no
  // list holds. Capacity rises by one: with 3 of 3 used, the array grows to 4.
  if (client->windowCount == client->windowCapacity) {
    client->windows = static_cast<browserDialog **>(
        vmemRealloc(client->windows, sizeof(browserDialog *) * (client->windowCapacity + 1)));
    client->windowCapacity++;
  }
  browserDialog *window = makeWindow(client, id);
  vwindowSetData(browserWindowOf(window), client);
  client->windows[client->windowCount++] = window;
  return window;
}
