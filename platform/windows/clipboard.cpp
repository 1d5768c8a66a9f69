// The clipboard: its formats with their blocks or promises, who has it open
// and who owns it, and the test hooks that act as another program.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard_testing.h"
#include "platform/global_int.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

// Keeps one process-wide clipboard behind the Win32 clipboard calls and the hooks that act as
// another program. Its entries hold either a data block or a promise, which is turned into data by
// a message to the owner window when somebody reads the format. Writers open, empty, set and close
// in that order: emptying makes the opener the owner, and the close after an emptying fires the
// change hook. Foreign access goes through the same state under a scoped open, so it fails while
// the clipboard is open or held. Promises are dropped as soon as their owner window is found gone.
struct Entry {
  UINT format;
  HGLOBAL data;  // null: promised by the owner
};

enum class Holder { None, Here, Other };

struct Clipboard {
  Holder openBy = Holder::None;
  uint32_t openWindow = 0;  // the window it was opened for here (0: none)
  bool held = false;        // another program holds it open (test hook)
  Holder owner = Holder::None;
  uint32_t ownerWindow = 0;
  std::vector<Entry> entries;
  int rendering = 0;  // render messages being answered by the owner
  // Counts emptyings by this program and by the foreign hooks alike, until clipboardReset starts
  // again from 0.
  int emptyings = 0;
  bool emptiedWhileOpen = false;  // this program's data goes on it at the close
};

// The state is allocated once and not destroyed, so it can still be used while other statics are
// torn down at exit.
Clipboard &clipboard() {
  static Clipboard *state = new Clipboard;
  return *state;
}

// An owner of this program without a window (ownerWindow 0) does not count, since no message could
// reach it to keep a promise.
bool ownerAlive(const Clipboard &c) { return c.owner == Holder::Here && c.ownerWindow && windowAlive(c.ownerWindow); }

// Promises whose owner window is gone cannot be kept any more.
void dropOrphanPromises(Clipboard &c) {
  if (ownerAlive(c)) return;
  std::erase_if(c.entries, [](const Entry &entry) { return !entry.data; });
}

Entry *find(Clipboard &c, UINT format) {
  for (Entry &entry : c.entries)
    if (entry.format == format) return &entry;
  return nullptr;
}

// Sends a render message to the owner, which may set data meanwhile.
void askOwner(Clipboard &c, UINT message, WPARAM wParam) {
  WindowRef owner = hold(c.ownerWindow);
  if (!owner) return;
  // A scoped count, not a flag, because answering one message may lead to another; it falls again
  // however the send ends. While it is above 0, SetClipboardData works without an open clipboard.
  struct Rendering {
    Clipboard &c;
    explicit Rendering(Clipboard &clipboard) : c(clipboard) { ++c.rendering; }
    ~Rendering() { --c.rendering; }
  } rendering(c);
  send(owner, message, wParam, 0);
}

// Returns the block for a format, having the owner render it first if it is only promised. Null
// means that the format is absent or that the owner did not deliver.
HGLOBAL dataOf(Clipboard &c, UINT format) {
  dropOrphanPromises(c);
  Entry *entry = find(c, format);
  if (entry && !entry->data) {
    askOwner(c, WM_RENDERFORMAT, format);
    dropOrphanPromises(c);
    // Looked up again because the owner's answer may have changed the vector, leaving the earlier
    // pointer dangling.
    entry = find(c, format);
  }
  return entry ? entry->data : nullptr;
}

// The emptying: the owner it had hears of it first.
void empty(Clipboard &c, Holder newOwner, uint32_t newWindow) {
  if (ownerAlive(c))
    if (WindowRef owner = hold(c.ownerWindow)) send(owner, WM_DESTROYCLIPBOARD, 0, 0);
  // The blocks are released only after the old owner's message, so its handler still finds the old
  // contents in place.
  for (const Entry &entry : c.entries) globalRelease(entry.data);
  c.entries.clear();
  c.owner = newOwner;
  c.ownerWindow = newWindow;
  ++c.emptyings;
}

bool openHere(const Clipboard &c) { return c.openBy == Holder::Here; }

bool refuseUnlessOpen(const Clipboard &c) {
  if (openHere(c)) return false;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return true;
}

// Another program opens it for the span of a test hook.
struct ForeignOpen {
  Clipboard &c;
  bool opened;
  // Succeeds only if nobody has the clipboard open and it is not held. The destructor undoes just
  // an open made here, so a failed attempt leaves the real opener alone.
  explicit ForeignOpen(Clipboard &clipboard) : c(clipboard), opened(c.openBy == Holder::None && !c.held) {
    if (opened) c.openBy = Holder::Other;
  }
  ~ForeignOpen() {
    if (opened) c.openBy = Holder::None;
  }
};

}  // namespace

// Must run while the window can still take messages. Formats rendered now outlive the window; a
// clipboard that the window had open is freed.
void clipboardOwnerDestroying(uint32_t window) {
  Clipboard &c = clipboard();
  if (c.openBy == Holder::Here && c.openWindow == window) c.openBy = Holder::None;
  if (c.owner != Holder::Here || c.ownerWindow != window) return;
  if (std::any_of(c.entries.begin(), c.entries.end(), [](const Entry &entry) { return !entry.data; }))
    askOwner(c, WM_RENDERALLFORMATS, 0);
  // Cleared before the drop, so that ownerAlive is false and the promises still unkept go.
  c.ownerWindow = 0;
  dropOrphanPromises(c);
}

// Another program's look at the clipboard may first bring the display's
// clipboard in.
void refresh(const Clipboard &c) {
  // Skipped during rendering too, since a dying owner can be answering while nobody has the
  // clipboard open, and a refresh could replace the contents beneath it.
  if (clipboardRefresh && c.openBy == Holder::None && !c.rendering) clipboardRefresh();
}

}  // namespace platform::windows

namespace platform {

void (*clipboardChanged)() = nullptr;
void (*clipboardRefresh)() = nullptr;

// Gives the text up to its first NUL, or all of it if there is none: "ab\0cd" yields "ab". A
// promised text is rendered on the way.
bool clipboardTextForOthers(std::string *text) {
  windows::Clipboard &c = windows::clipboard();
  windows::ForeignOpen open(c);
  if (!open.opened) return false;
  HGLOBAL data = windows::dataOf(c, CF_TEXT);
  std::string bytes;
  if (!data || !globalBytes(data, &bytes)) return false;
  *text = bytes.substr(0, bytes.find('\0'));
  return true;
}

// Null text only empties the clipboard and counts as success.
bool clipboardPutForeignText(const std::string *text) {
  windows::Clipboard &c = windows::clipboard();
  windows::ForeignOpen open(c);
  if (!open.opened) return false;
  windows::empty(c, windows::Holder::Other, 0);
  if (!text) return true;
  // One byte more than the size takes in the terminating NUL.
  HGLOBAL data = globalMake(text->c_str(), text->size() + 1);
  if (data) c.entries.push_back(windows::Entry{CF_TEXT, data});
  return data != nullptr;
}

void clipboardReset() {
  windows::clipboard() = windows::Clipboard{};  // the blocks go with the handle table
}

}  // namespace platform

using namespace platform;
using namespace platform::windows;

BOOL OpenClipboard(HWND window) {
  Clipboard &c = clipboard();
  if (platformFaultHit("OpenClipboard")) return FALSE;
  refresh(c);
  uint32_t id = idOf(window);
  if (window && !windowAlive(id)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Opening again for the same window succeeds without nesting: one close ends it. Another window
  // of this program is refused below.
  if (openHere(c) && c.openWindow == id) return TRUE;
  if (c.openBy != Holder::None || c.held) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.openBy = Holder::Here;
  c.openWindow = id;
  return TRUE;
}

BOOL CloseClipboard(void) {
  Clipboard &c = clipboard();
  if (refuseUnlessOpen(c)) return FALSE;
  c.openBy = Holder::None;
  c.openWindow = 0;
  // The flag is cleared and the clipboard closed before the hook runs, so the hook may itself read
  // the new contents.
  if (std::exchange(c.emptiedWhileOpen, false) && clipboardChanged) clipboardChanged();
  return TRUE;
}

BOOL EmptyClipboard(void) {
  Clipboard &c = clipboard();
  if (refuseUnlessOpen(c)) return FALSE;
  empty(c, Holder::Here, c.openWindow);
  c.emptiedWhileOpen = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clipboard &c = clipboard();
  if (!c.rendering && refuseUnlessOpen(c)) return nullptr;
  // A null block is a promise, accepted only with a live owner window; after OpenClipboard without
  // a window, promises fail here.
  if (!format || (!data && !ownerAlive(c))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The new block is taken over before the old one is released, so a bad handle leaves the
  // existing entry untouched.
  if (data && !globalAdopt(data)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (Entry *entry = find(c, format)) {
    globalRelease(entry->data);
    entry->data = data;
  } else {
    c.entries.push_back(Entry{format, data});
  }
  // A promise returns null just as a failure does; the cleared last error tells them apart.
  if (!data) SetLastError(ERROR_SUCCESS);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  Clipboard &c = clipboard();
  if (refuseUnlessOpen(c)) return nullptr;
  return dataOf(c, format);
}

// Needs no open clipboard. A promised format counts as available and is not rendered for the
// question.
BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard &c = clipboard();
  refresh(c);
  dropOrphanPromises(c);
  return find(c, format) ? TRUE : FALSE;
}

int CountClipboardFormats(void) {
  Clipboard &c = clipboard();
  refresh(c);
  dropOrphanPromises(c);
  return static_cast<int>(c.entries.size());
}

HWND GetClipboardOwner(void) {
  Clipboard &c = clipboard();
  return ownerAlive(c) ? handleOf(c.ownerWindow) : nullptr;
}

bool platformTestClipboardRead(UINT format, std::string *bytes) {
  Clipboard &c = clipboard();
  ForeignOpen open(c);
  if (!open.opened) return false;
  HGLOBAL data = dataOf(c, format);
  return data && globalBytes(data, bytes);
}

bool platformTestClipboardWrite(UINT format, const void *bytes, size_t size) {
  Clipboard &c = clipboard();
  ForeignOpen open(c);
  if (!open.opened) return false;
  empty(c, Holder::Other, 0);
  // Format 0 leaves the clipboard empty, owned by the other program.
  if (!format) return true;
  HGLOBAL data = globalMake(bytes, size);
  if (data) c.entries.push_back(Entry{format, data});
  return data != nullptr;
}

void platformTestClipboardHold(bool held) { clipboard().held = held; }

int platformTestClipboardEmptyings(void) { return clipboard().emptyings; }

int platformTestGlobalCount(void) { return globalCount(); }
