// The user's help preferences and bookmarks from a user file of any shape.
//
// The input builds a dictionary tree (fuzz/dict_builder.h, strings and
// arrays of dictionaries included) over the vocabulary of the user file:
// the bookmark and preference keys, a stored path's and a stored colour's
// keys, and a few plausible names. The tree becomes the application's
// dictionary of the user file; then the preferences are read (prefLoad)
// and the bookmarks (bookmarkLoad), the table is written back and read
// again, a client holding a small document gets a browser window and every
// bookmark read is gone to in it (and the slots either side of the table),
// the topic it then shows is bookmarked (past the table's end when it held
// five or more), and the Preferences dialog is made, opened and confirmed
// with OK, which applies it and closes it (its close stores the settings
// in the user dictionary); the settings stored are read once more.
//
// A bookmark's path may name anything. Before the tree is used, every
// stored path of a bookmark that loads is put in this process's own folder
// of documents (its last element, or its volume name when it has none,
// kept when it is a plain file name, else one of the folder's names picked
// by the path): the set file the client reads, the two documents, a file
// that is no document and a name with no file. Paths that do not load are
// left as they are, for the reader to refuse.
//
// Checks:
// - nothing raises out of prefLoad, bookmarkLoad, going to a bookmark,
//   adding one or the dialog's OK, and going to a bookmark never ends the
//   process;
// - the table holds at most 10 used slots, and they form a prefix (every
//   used slot whole: entry name, document name, path; the rest empty); the
//   cursor is the count modulo 10 after a read, one past the slot taken
//   after a bookmark is added;
// - the settings stay in range (click count 1..3, underlines 0..2, both
//   colours loaded), after load and after the dialog's OK;
// - the stored "Bookmarks" holds one element per used slot and reads back
//   to the same table, the added bookmarks too; after OK the dialog is
//   closed, the user dictionary holds the five keys in range, and reading
//   them back changes no setting;
// - the window always shows a node of the document it holds;
// - nothing is left behind: the table freed by bookmarkShutdown, the
//   dialog destroyed by prefShutdown, no client, browser window, document,
//   help domain, result set or entry alive, and no ring member, string or
//   platform object (graphics object, window, menu, accelerator table,
//   timer) more after the second of two passes (the first fills what the
//   process keeps once made).
//
// Seed corpus: fuzz/corpus/help_userprefs/ (well-formed user files with
// bookmarks and settings, and malformed ones).
//
// fuzz-links: nembra_server mkhelpdoc_writer
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog/button/vconfirm.h"
#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/server_fuzz.h"
#include "fuzz/help_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vring_testing.h"
#include "runtime/vstr.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/bookmark.h"
#include "server/dialogs/pref.h"
#include "server/resource/helpsrv.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"

namespace {

// Aborts with the failed check's line, for the finding's report.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

const char *const kWords[] = {
    "Bookmarks",        "Entry Name",       "Document Name",      "Document Path",  "Node Number",
    "Link Underline",   "Popup Underline",  "Click Count",        "Link Color",     "Popup Color",
    "Underline",        "Type",             "vfsPath",            "Version",        "PathType",
    "VolName",          "Elems",            "Flags",              "vcolorClass",    "vcolorComponent1",
    "vcolorComponent2", "vcolorComponent3", "vcolorDeltaType",    "vcolorDelta1",   "vcolorDelta2",
    "vcolorDelta3",     "vcolorRGBDelta",   "vcolorMaxDotDither", "vcolorSpec",     "vcolorComponent4",
    "Alpha Guide",      "Beta Notes",       "alpha.vhs",          "alpha.vhd",      "beta.vhd",
    "junk.vhd",         "gone.vhd",         "Preferences",        "Intro",          "",
};

const vname *N(const char *text) { return vnameInternLiteral(text); }

// The names of the folder of documents: the client's set file, the two
// documents, a file that is no document, a name with no file.
const char *const kFiles[] = {"alpha.vhs", "alpha.vhd", "beta.vhd", "junk.vhd", "gone.vhd"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

const char kAlpha[] =
    "@document Alpha Guide\n"
    "@topic 1 intro Intro\n"
    "Welcome to Alpha.\n"
    "@topic 2 setup Setup\n"
    "Install the program.\n"
    "@topic 2 printing Printing\n"
    "Printing is simple.\n"
    "@topic 1 reference Reference\n"
    "Every option there is.\n";

const char kBeta[] =
    "@document Beta Notes\n"
    "@topic 1 welcome Welcome\n"
    "Hello from Beta.\n";

std::string gFolder;  // the folder of documents, with a trailing "/"

void writeDocument(const std::string &source, const char *file) {
  std::string error;
  if (!mkhelpdoc::buildText(source, gFolder + file + ".txt", gFolder + file, vresourceFORMAT_CHUNK, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", file, error.c_str());
    std::abort();
  }
}

void makeFolder() {
  gFolder = std::string(fuzzapp::home) + "/docs/";
  std::filesystem::create_directories(gFolder);
  writeDocument(kAlpha, "alpha.vhd");
  writeDocument(kBeta, "beta.vhd");
  // The client holds Alpha only: a bookmark of Beta Notes opens it from
  // the bookmark's path.
  writeDocument("@set Alpha\n@entry document path " + gFolder + "alpha.vhd\n", "alpha.vhs");
  std::FILE *junk = std::fopen((gFolder + "junk.vhd").c_str(), "wb");
  if (!junk) std::abort();
  std::fputs("not a help document\n", junk);
  std::fclose(junk);
}

vfsPath *folderPath(const char *file) { return vfsPathCreateFromHost((gFolder + file).c_str()); }

void clear(vresource dict) {
  while (vresourceCount(dict) > 0) vresourceRemove(dict, vresourceGetNthTag(dict, 0));
}

// ---- keeping bookmark paths in the folder --------------------------------------------------------

// A path's type, volume and elements as text. Not its print: a path the
// reader loads may be one that does not print (a relative path without
// elements).
std::string describe(const vfsPath *path) {
  std::string out = std::to_string(path->type & vfsPathTYPE_MASK) + ":";
  if (const char *volume = vfsPathGetVolumeName(path)) out += volume;
  for (int i = 0; i < vfsPathGetElementCount(path); ++i) out += std::string("\\") + vfsPathGetElement(path, i);
  return out;
}

// The folder's name for a loaded path: its last element (its volume name
// when it has no elements) when that is a plain file name, else one of the
// folder's names picked by the rest of it.
std::string nameInFolder(const vfsPath *path) {
  const int count = vfsPathGetElementCount(path);
  const char *volume = vfsPathGetVolumeName(path);
  const std::string last = count > 0 ? vfsPathGetElement(path, count - 1) : volume ? volume : "";
  bool plain = !last.empty() && last.size() <= 64 && last != "." && last != "..";
  for (char c : last)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) plain = false;
  if (plain) return last;
  uint32_t hash = 0;
  for (char c : describe(path)) hash = hash * 31 + static_cast<unsigned char>(c);
  return kFiles[hash % kFileCount];
}

void keepPathsInFolder(vresource root) {
  fuzzhelp::refused([&] {
    vresource array = 0;
    if (!vresourceTestGet(root, N("Bookmarks"), &array) || vresourceGetType(array, nullptr) != vresARRAY) return;
    for (uint32_t i = 0; i < vresourceCount(array); ++i) {
      fuzzhelp::refused([&] {
        vresource element = vresourceGetElement(array, i);
        vresource stored = 0;
        if (vresourceGetType(element, nullptr) != vresDICTIONARY ||
            !vresourceTestGet(element, N("Document Path"), &stored))
          return;
        vfsPath *loaded = nullptr;
        if (fuzzhelp::refused([&] { loaded = vfsPathLoad(stored); }) || !loaded) return;
        const std::string name = nameInFolder(loaded);
        vfsPathDestroy(loaded);
        vfsPathGuard kept(folderPath(name.c_str()));
        vresourceRemove(element, N("Document Path"));
        vfsPathStore(kept.get(), vresourceCreate(element, N("Document Path"), vresDICTIONARY));
      });
    }
  });
}

// ---- the checks ------------------------------------------------------------------------------------

bool raises(void (*body)()) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

std::string textOf(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string(); }

struct Slot {
  std::string entry, document, path;
  int32_t node;
  bool operator==(const Slot &) const = default;
};

// The used slots, after checking the table's shape; `cursor` the slot the
// next bookmark is to take (-1: the count modulo 10, as a read leaves it).
std::vector<Slot> checkedTable(int cursor = -1) {
  const int count = bookmarkGetCount();
  check(count >= 0 && count <= bookmarkMAX);
  check(bookmarkGetCursor() == (cursor < 0 ? count % bookmarkMAX : cursor));
  std::vector<Slot> slots;
  for (int i = 0; i < bookmarkMAX; ++i) {
    const bookmarkEntry *e = bookmarkGetEntry(i);
    check(e != nullptr);
    if (i < count) {
      check(e->entryName && e->documentName && e->documentPath);
      slots.push_back({textOf(e->entryName), textOf(e->documentName), describe(e->documentPath), e->nodeNumber});
    } else {
      check(!e->entryName && !e->documentName && !e->documentPath);
    }
  }
  check(!bookmarkGetEntry(-1) && !bookmarkGetEntry(bookmarkMAX));
  return slots;
}

struct Settings {
  int linkUnderline, popupUnderline, clickCount;
  uint16_t link[3], popup[3];
  bool operator==(const Settings &) const = default;
};

Settings checkedSettings() {
  const prefSettings *s = prefGetSettings();
  check(s->linkUnderline >= prefUNDERLINE_NONE && s->linkUnderline <= prefUNDERLINE_DASHED);
  check(s->popupUnderline >= prefUNDERLINE_NONE && s->popupUnderline <= prefUNDERLINE_DASHED);
  check(browserGetClickCount() >= 1 && browserGetClickCount() <= prefCLICK_COUNT_MAX);
  check(s->linkColor && s->popupColor);
  Settings out{s->linkUnderline, s->popupUnderline, browserGetClickCount(), {}, {}};
  vcolorGetRGB(&s->linkColor->color, &out.link[0], &out.link[1], &out.link[2]);
  vcolorGetRGB(&s->popupColor->color, &out.popup[0], &out.popup[1], &out.popup[2]);
  return out;
}

// After OK: the five keys stored, each in range and each colour loading.
void checkStored(vresource user) {
  int32_t value = -1;
  check(vresourceTestGetInteger(user, N("Link Underline"), &value) && value >= 0 && value <= 2);
  check(vresourceTestGetInteger(user, N("Popup Underline"), &value) && value >= 0 && value <= 2);
  check(vresourceTestGetInteger(user, N("Click Count"), &value) && value >= 1 && value <= prefCLICK_COUNT_MAX);
  for (const char *tag : {"Link Color", "Popup Color"}) {
    vresource stored = 0;
    check(vresourceTestGet(user, N(tag), &stored));
    vcolor loaded;
    check(!fuzzhelp::refused([&] { vcolorLoadInit(&loaded, stored); }));
  }
}

void checkWindow(browserDialog *w) {
  if (helpdocDocument *d = w->document) check(w->nodeIndex >= -1 && w->nodeIndex < d->nodeCount);
  check(w->historyCount >= 0 && w->historyCount <= browserHISTORY_LIMIT);
}

// What a previous input set is put back, so each input starts alike: both
// underlines and the click count at their defaults, both colours black.
void resetSettings(vresource user) {
  clear(user);
  vresourceSetInteger(user, N("Link Underline"), prefUNDERLINE_SOLID);
  vresourceSetInteger(user, N("Popup Underline"), prefUNDERLINE_DASHED);
  vresourceSetInteger(user, N("Click Count"), 1);
  vcolor black;
  vcolorInit(&black);
  vcolorSetRGB(&black, 0, 0, 0);
  vcolorStore(&black, vresourceMake(user, N("Link Color")));
  vcolorStore(&black, vresourceMake(user, N("Popup Color")));
  check(!raises(prefLoad));
  clear(user);
}

// ---- one pass ----------------------------------------------------------------------------------------

void goToEvery(browserDialog *w, hclientContext *client) {
  const int count = bookmarkGetCount();
  for (int i = -1; i <= count; ++i) {
    bool raised = fuzzhelp::refused([&] { browserGoToBookmark(w, i); });
    check(!raised);
    // The hook itself, with the client named.
    raised = fuzzhelp::refused([&] { bookmarkGoTo(w, client, i); });
    check(!raised);
    checkWindow(w);
  }
}

void pass(vresource input) {
  vresource user = vapplicationGetUserPrefDict(vapplicationGetCurrent());
  check(user != 0);
  resetSettings(user);
  vresourceCopyTree(input, user);

  check(!raises(prefLoad));
  checkedSettings();
  check(!raises(bookmarkLoad));
  const std::vector<Slot> read = checkedTable();

  // Written back and read again: the same table.
  bookmarkSave();
  vresource stored = 0;
  check(vresourceTestGet(user, N("Bookmarks"), &stored) && vresourceGetType(stored, nullptr) == vresARRAY);
  check(vresourceCount(stored) == read.size());
  check(!raises(bookmarkLoad));
  check(checkedTable() == read);

  // A client of the folder's set, its window showing the first topic, and
  // every bookmark gone to.
  hclientContext *client = hclientCreate();
  {
    vfsPathGuard set(folderPath("alpha.vhs"));
    hclientSetDocSetPath(client, set.get());
  }
  check(hclientGetDocumentCount(client) == 1);
  browserDialog *w = hclientGetWindow(client, 1);
  check(browserShowNodeIndex(w, hclientGetDocument(client, 0), 0, browserSHOW_RECORD) == 1);
  goToEvery(w, client);
  check(checkedTable() == read);

  // The topic shown bookmarked: each time into the slot at the cursor. A
  // table of five or more is filled and wrapped (the one after the tenth
  // replaces the first); each add stores the table, which reads back alike.
  if (w->document && w->nodeIndex >= 0) {
    const std::string title = textOf(w->document->nodes[w->nodeIndex].title);
    const int adds = read.size() >= 5 ? bookmarkMAX - static_cast<int>(read.size()) + 1 : 1;
    std::vector<Slot> added;
    for (int k = 0; k < adds; ++k) {
      // The first with the window open (its menu bar reopened to take the
      // new keys), the rest closed: a reopened menu bar copies the screen.
      if (k == 1) vwindowClose(browserWindowOf(w));
      const int cursor = bookmarkGetCursor();
      const size_t before = static_cast<size_t>(bookmarkGetCount());
      check(!fuzzhelp::refused([&] { browserAddBookmark(w); }));
      added = checkedTable((cursor + 1) % bookmarkMAX);
      check(added.size() == std::max(before, static_cast<size_t>(cursor) + 1));
      check(added[static_cast<size_t>(cursor)].entry == title);
    }
    if (adds > 1) check(added.size() == static_cast<size_t>(bookmarkMAX) && bookmarkGetCursor() == 1);
    check(!raises(bookmarkLoad));
    check(checkedTable() == added);
  }

  // The Preferences dialog: made, opened, OK (applied and closed, which
  // stores the settings).
  const Settings loaded = checkedSettings();
  vconfirm *confirm = nullptr;
  check(!fuzzhelp::refused([&] {
    prefShowDialog();
    confirm = reinterpret_cast<vconfirm *>(prefGetDialog());
  }));
  check(!fuzzhelp::refused([&] { vconfirmOk(confirm, nullptr, 1); }));
  check(!vwindowIsOpen(vconfirmWindow(confirm)));
  check(checkedSettings() == loaded);
  checkStored(user);
  check(!raises(prefLoad));
  check(checkedSettings() == loaded);

  prefShutdown();
  check(!prefGetDialogItems()->linkColor && !prefGetDialogItems()->chooser);
  bookmarkShutdown();
  check(bookmarkGetCount() == 0 && !bookmarkGetEntry(0) && !bookmarkGetEditor());
  hclientDestroy(client);
  fuzzapp::runOffSpentEvents();
  check(hclientCount() == 0);
  check(browserCountWindows() == 0);
  check(helpdocCountDocuments() == 0);
  check(hdomainCountDomains() == 0 && hdomainCountResultSets() == 0 && hdomainCountResultEntries() == 0);
  clear(user);
}

// Twice: the first pass fills what the process keeps once made, the second
// must leave nothing more behind.
void exercise(vresource input) {
  pass(input);
  const size_t strings = fuzzhelp::strings();
  const unsigned long members = vringCountInUse();
  const std::vector<int> objects = fuzzhelp::platformObjects();
  pass(input);
  check(vringCountInUse() == members);
  check(fuzzhelp::strings() == strings);
  check(fuzzhelp::platformObjects() == objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzzapp::useSmallScreen();
    fuzzserver::start();
    hclientGetWindowClass();
    static browserHooks hooks{};
    bookmarkFillHooks(&hooks);
    hooks.preferencesGet = prefGetDialog;
    browserSetHooks(&hooks);
    makeFolder();
    started = true;
  }
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0],
                [](vresource input, vresource) { exercise(input); }, true, false, keepPathsInFolder, true);
  return 0;
}
