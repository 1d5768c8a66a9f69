// What the browser module's files share: the module record and the names
// it interns.
#pragma once

#include "server/browser/browser.h"

namespace browserinternal {

struct Names {
  const vname *browser, *popupLink, *helpView, *bookmarkMenu, *menuBar, *nextTopic, *previousTopic, *goBack,
      *sectionPopup, *copy;
  const vname *enabled, *disabled, *state, *key, *dialog, *tag, *event, *dispatch, *minSize;
};
const Names &names();

struct Module {
  vclass *dialogClass;
  vclass *popupClass;
  vclass *textviewClass;
  vclass *popupTextviewClass;
  vclass *commandClass;
  vdict *keys;         // "Browser": selector -> binding, owned by the space
  vdict *classKeyMap;  // key code + 1 -> selector
  vcommandSpace *space;  // "Browser Shared Space"
  vdict *sharedState;    // its State dictionary, or null
  browserDialog **windows;
  int windowCount;
  int windowCapacity;
  vdialog *popup;
  browserDialog *popupOwner;
  vcursor *ibeam;
  vcursor *hand;
  int clickCount;
  int historyMode;
  bool started;
};
extern constinit Module gModule;

// Starts the module when it has not started.
void start();
// The popup window: a dialog and its Help View.
struct Popup {
  vdialog dialog;
  browserTextview *helpView;  // the item tagged "Help View", or null
};

// The classes start() builds beside the window class.
void buildTextviewClasses();
void buildPopupTextviewClass();
void buildPopupClass();
// The browser text view's own run drawing (the dashed underline), which
// the popup's view draws through too.
void drawBrowserRun(vtextview *view, const char *characters, int32_t count, vtextStyle *style);
// The hook table as it stands.
const browserHooks &hooks();

// Forgets the popup's owner when it is this window; closes an open popup
// it owns.
void closePopupOf(browserDialog *window);
// Closes the popup when it is open, whichever window it shows for; true
// when it was.
bool closeOpenPopup();
void forgetPopup(vdialog *popup);

// The node's text, or null when it cannot be made (a damaged node).
vhelpdocText *makeText(helpdocDocument *document, helpdocNode *node);

}  // namespace browserinternal
