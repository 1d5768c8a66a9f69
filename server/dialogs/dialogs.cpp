// Fills the browser's hook table with the dialogs of this folder.
#include "server/dialogs/dialogs.h"

#include "server/browser/browser.h"
#include "server/dialogs/bookmark.h"
#include "server/dialogs/hsearch.h"
#include "server/dialogs/pref.h"
#include "server/dialogs/toc.h"

namespace {

// Hands the same list to both dialogs' modules; hsearchForgetDocuments closes a Search dialog or
// navigator that still uses one of them.
void documentsClosing(helpdocDocument *const *documents, int count) {
  tocForgetDocuments(documents, count);
  hsearchForgetDocuments(documents, count);
}

}  // namespace

void helpsrvInstallDialogs(void) {
  // Zeroed first, so a hook that nothing below fills stays empty.
  browserHooks hooks{};
  bookmarkFillHooks(&hooks);
  hooks.preferencesGet = prefGetDialog;
  hooks.tocShow = tocShow;
  hooks.searchShow = hsearchShowDialog;
  hooks.documentsClosing = documentsClosing;
  browserSetHooks(&hooks);
}
