// The clipboard and global memory blocks: opening and owning the
// clipboard, promises rendered on demand and at the owner's end, another
// program's reads and writes, and the blocks' sizes, locks and refusals.
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard_testing.h"
#include "platform/tests/windows/probe.h"

namespace {

// Lies between 0xC000 and 0xFFFF, the range registered formats come from, so it cannot be mistaken
// for a predefined one such as CF_TEXT.
constexpr UINT kOther = 0xC123;  // a registered-looking format of our own
using Messages = std::vector<UINT>;

// Two windows of this program stand for two parties at the clipboard: `owner` makes the promises
// and `other` competes for it. Reads and writes by another program go through the
// platformTestClipboard calls instead. Render messages reach the test through probe::hook, and the
// tests take the message log to see who was told what.
class Clipboard : public probe::Test {
 protected:
  void SetUp() override {
    probe::Test::SetUp();
    owner = make("owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10});
    other = make("other", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10});
    // Drops what creating the windows logged, so that a later take shows what the clipboard calls
    // sent.
    platformTestTakeMessages();
  }

  // A block holding the text and its zero.
  static HGLOBAL block(const char *text) {
    // The zero counts: "x" makes a block of 2 bytes, and a reader of "promised" gets 9.
    size_t size = std::strlen(text) + 1;
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, size);
    // A movable block's handle is not its address, so the bytes can be reached only between the
    // lock and the unlock.
    std::memcpy(GlobalLock(data), text, size);
    GlobalUnlock(data);
    return data;
  }

  // The owner promises the formats, and answers render messages with
  // `rendered` when it is set.
  void promise(std::initializer_list<UINT> formats) {
    // A failed ASSERT here leaves this helper but not the test that called it; the test goes on
    // with whatever state was reached.
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    for (UINT format : formats) {
      // A promise answers null just as a refusal does, so the last error is what tells the two
      // apart.
      EXPECT_EQ(SetClipboardData(format, nullptr), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    ASSERT_TRUE(CloseClipboard());
    // Emptying may have sent WM_DESTROYCLIPBOARD to an earlier owner; taken here, it does not
    // count among the messages the test looks at.
    platformTestTakeMessages();
  }
  void renderWith(const char *text) {
    // The hook keeps the pointer, not a copy of the text, so the text must live as long as the
    // hook does. String literals do.
    probe::hook = [text](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT *result) {
      if (message != WM_RENDERFORMAT && message != WM_RENDERALLFORMATS) return false;
      // WM_RENDERFORMAT carries the wanted format in wParam; WM_RENDERALLFORMATS carries none, so
      // CF_TEXT is rendered for it and other promises stay open. With a null text the message is
      // answered but nothing is set.
      if (text) SetClipboardData(message == WM_RENDERFORMAT ? static_cast<UINT>(wParam) : CF_TEXT, block(text));
      *result = 0;
      return true;
    };
  }

  HWND owner = nullptr, other = nullptr;
};

TEST_F(Clipboard, OpeningIsRefusedWhileAnotherHoldsItAndForWhatIsNoWindow) {
  // Its handle is kept after the window is destroyed, to serve as one that names no window any
  // more.
  HWND stale = make("gone", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10});
  DestroyWindow(stale);
  struct Case {
    const char *what;
    std::function<void()> before;
    HWND window;
    BOOL opened;
    DWORD error;
  } cases[] = {
      {"a free clipboard", [] {}, nullptr, TRUE, 0},
      {"again for the window that has it", [&] { OpenClipboard(owner); }, owner, TRUE, 0},
      {"for another window", [&] { OpenClipboard(owner); }, other, FALSE, ERROR_ACCESS_DENIED},
      {"held by another program", [] { platformTestClipboardHold(true); }, owner, FALSE, ERROR_ACCESS_DENIED},
      {"an armed failure", [] { platformTestFailNext("OpenClipboard", 1, ERROR_ACCESS_DENIED); }, owner, FALSE,
       ERROR_ACCESS_DENIED},
      {"a destroyed window", [] {}, stale, FALSE, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before the case's own preparation, so an error left by the case before cannot pass
    // for this one's.
    SetLastError(0);
    c.before();
    EXPECT_EQ(OpenClipboard(c.window), c.opened);
    if (!c.opened) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // The result is ignored: in the refused cases the clipboard may be held by another program or
    // by nobody, and then there is nothing to close.
    CloseClipboard();
    platformTestClipboardHold(false);
    // Opening is not counted. The case that opened twice for `owner` is closed by the single call
    // above, so this second close must fail in each case.
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  }
  // Released, it opens again.
  EXPECT_TRUE(OpenClipboard(other));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, CallsThatNeedItOpenFailWithoutIt) {
  HGLOBAL data = block("x");
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_EQ(SetClipboardData(CF_TEXT, data), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  // Null means the block was freed. The refused SetClipboardData therefore did not take it over;
  // otherwise this would fail as it does for blocks the clipboard owns.
  EXPECT_EQ(GlobalFree(data), nullptr);  // still the caller's
  // The refused EmptyClipboard above does not count as an emptying.
  EXPECT_EQ(platformTestClipboardEmptyings(), 0);
}

// Follows ownership of both the clipboard and its blocks: a block belongs to the clipboard once it
// is set, and goes when its format is replaced or the clipboard is emptied.
TEST_F(Clipboard, EmptyingTellsTheOwnerItHadAndFreesTheBlocks) {
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);
  HGLOBAL text = block("text"), replaced = block("old");
  ASSERT_EQ(SetClipboardData(kOther, replaced), replaced);
  ASSERT_EQ(SetClipboardData(kOther, text), text);  // replaces, freeing the old block
  HGLOBAL a = SetClipboardData(CF_TEXT, block("a"));
  ASSERT_EQ(GetClipboardData(CF_TEXT), a);
  // GlobalFree answers the handle itself when it fails, so equality here means the block was not
  // freed.
  EXPECT_EQ(GlobalFree(text), text);  // the clipboard's now
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Size 0 shows the handle is stale: replacing the data of kOther freed the old block at once,
  // without waiting for the next emptying.
  EXPECT_EQ(GlobalSize(replaced), 0u);
  // Three blocks were made and `replaced` is gone, which leaves `text` and `a`.
  EXPECT_EQ(platformTestGlobalCount(), 2);
  EXPECT_EQ(CountClipboardFormats(), 2);
  ASSERT_TRUE(CloseClipboard());
  platformTestTakeMessages();

  ASSERT_TRUE(OpenClipboard(other));
  ASSERT_TRUE(EmptyClipboard());
  // The former owner hears of it although `other` did the emptying, and it is sent this one
  // message.
  EXPECT_EQ(platformTestTakeWindowMessages(owner), Messages{WM_DESTROYCLIPBOARD});  // WM_DESTROYCLIPBOARD
  EXPECT_EQ(GetClipboardOwner(), other);
  EXPECT_EQ(platformTestGlobalCount(), 0);
  EXPECT_EQ(CountClipboardFormats(), 0);
  // The owner that empties it again hears of it too.
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(platformTestTakeWindowMessages(other), Messages{WM_DESTROYCLIPBOARD});
  ASSERT_TRUE(CloseClipboard());
  // One emptying by `owner` and two by `other`.
  EXPECT_EQ(platformTestClipboardEmptyings(), 3);
}

TEST_F(Clipboard, SetClipboardDataRefusesWhatItCannotKeep) {
  // Opened without a window, so the emptying that follows leaves the clipboard without an owner.
  // The case of the promise depends on that: there is no window to ask for the data later.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL stale = block("x");
  GlobalFree(stale);
  struct Case {
    const char *what;
    UINT format;
    HGLOBAL data;
    DWORD error;
  } cases[] = {
      {"format 0", 0, block("x"), ERROR_INVALID_PARAMETER},
      {"a stale block", CF_TEXT, stale, ERROR_INVALID_HANDLE},
      {"a promise without an owner window", CF_TEXT, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetClipboardData(c.format, c.data), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HGLOBAL kept = block("y");
  ASSERT_EQ(SetClipboardData(CF_TEXT, kept), kept);
  // One block under two formats would be freed twice at the next emptying, so the second use is
  // refused and the first stays.
  EXPECT_EQ(SetClipboardData(kOther, kept), nullptr);  // the clipboard's already
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  CloseClipboard();
}

TEST_F(Clipboard, APromiseIsRenderedByItsOwnerWhenAnotherProgramFirstReadsIt) {
  promise({CF_TEXT, kOther});
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(kOther));
  EXPECT_FALSE(IsClipboardFormatAvailable(2));
  EXPECT_EQ(CountClipboardFormats(), 2);
  renderWith("promised");
  std::string bytes;
  ASSERT_TRUE(platformTestClipboardRead(kOther, &bytes));
  // The length 9 is given so that the zero after the 8 letters is compared too.
  EXPECT_EQ(bytes, std::string("promised", 9));
  std::vector<PlatformTestMessage> sent = platformTestTakeMessages();
  // One message for kOther and none for CF_TEXT: reading one format leaves the other promise
  // unrendered, and the last part of this test needs that.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, owner);
  EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_RENDERFORMAT));
  EXPECT_EQ(sent[0].wParam, kOther);
  // Rendered once: the next read asks nobody.
  ASSERT_TRUE(platformTestClipboardRead(kOther, &bytes));
  EXPECT_TRUE(platformTestTakeMessages().empty());
  // While another program reads, the owner cannot open the clipboard.
  probe::hook = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT *result) {
    if (message != WM_RENDERFORMAT) return false;
    EXPECT_FALSE(OpenClipboard(owner));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Works although OpenClipboard was just refused: an owner answering WM_RENDERFORMAT sets the
    // data while the reader still holds the clipboard.
    SetClipboardData(CF_TEXT, block("late"));
    *result = 0;
    return true;
  };
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &bytes));
  EXPECT_EQ(bytes, std::string("late", 5));
}

TEST_F(Clipboard, APromiseLeftUnrenderedGivesNothingAndIsAskedForAgain) {
  promise({CF_TEXT});
  // The owner answers the message but sets nothing.
  renderWith(nullptr);
  std::string bytes;
  EXPECT_FALSE(platformTestClipboardRead(CF_TEXT, &bytes));
  // The failed read does not use up the promise, so the format stays listed and the next read asks
  // the owner again.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  renderWith("now");
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &bytes));
  EXPECT_EQ(bytes, std::string("now", 4));
  // This program reads its own promise the same way.
  promise({kOther});
  // The hook that renders "now" is still in place, so GetClipboardData sends the owner
  // WM_RENDERFORMAT although the reader is a window of the same program.
  ASSERT_TRUE(OpenClipboard(other));
  HGLOBAL data = GetClipboardData(kOther);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char *>(GlobalLock(data)), "now");
  GlobalUnlock(data);
  CloseClipboard();
}

TEST_F(Clipboard, AnOwnerDestroyedWithPromisesRendersThemAllFirstAndTheRestIsDropped) {
  promise({CF_TEXT, kOther});
  renderWith("last words");  // renders CF_TEXT only
  DestroyWindow(owner);
  // The order matters: the owner is asked while its window can still answer, before WM_DESTROY.
  // Taking the log for one window leaves out messages to others.
  EXPECT_EQ(platformTestTakeWindowMessages(owner), (Messages{WM_RENDERALLFORMATS, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  // Two were promised and CF_TEXT was rendered. With its owner gone, kOther could no longer be
  // supplied, so it is dropped.
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_FALSE(IsClipboardFormatAvailable(kOther));
  std::string bytes;
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &bytes));
  EXPECT_EQ(bytes, std::string("last words", 11));
  // Without promises nothing is asked.
  DestroyWindow(other);
  EXPECT_EQ(platformTestTakeWindowMessages(other), (Messages{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(Clipboard, AnotherProgramsWriteTakesOwnershipAndKeepsExactlyItsBytes) {
  promise({CF_TEXT});
  // Seven bytes without a zero at the end, although CF_TEXT normally has one: the block must not
  // gain an eighth.
  const char bytes[] = {'n', 'o', ' ', 'z', 'e', 'r', 'o'};
  ASSERT_TRUE(platformTestClipboardWrite(CF_TEXT, bytes, sizeof bytes));
  EXPECT_EQ(platformTestTakeWindowMessages(owner), Messages{WM_DESTROYCLIPBOARD});
  // The new owner is no window of this program, so the answer is null.
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  ASSERT_TRUE(OpenClipboard(owner));
  HGLOBAL data = GetClipboardData(CF_TEXT);
  EXPECT_EQ(GlobalSize(data), sizeof bytes);
  EXPECT_EQ(std::memcmp(GlobalLock(data), bytes, sizeof bytes), 0);
  GlobalUnlock(data);
  // Not while this program has it open.
  EXPECT_FALSE(platformTestClipboardWrite(CF_TEXT, "x", 2));
  std::string read;
  EXPECT_FALSE(platformTestClipboardRead(CF_TEXT, &read));
  CloseClipboard();
  // Nothing at all: an empty clipboard; and 0 bytes are a block of 0 bytes.
  ASSERT_TRUE(platformTestClipboardWrite(0, nullptr, 0));
  EXPECT_EQ(CountClipboardFormats(), 0);
  ASSERT_TRUE(platformTestClipboardWrite(CF_TEXT, nullptr, 0));
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &read));
  EXPECT_EQ(read, "");
  // One emptying by promise() and one for each of the three writes that succeeded. The write
  // refused while the clipboard was open does not count.
  EXPECT_EQ(platformTestClipboardEmptyings(), 4);
}

// Leaves a clipboard with data, a block that was never put there and a hold by another program,
// since the reset must clear each of them.
TEST_F(Clipboard, TheResetEmptiesTheClipboardAndFreesEveryBlock) {
  promise({CF_TEXT});
  ASSERT_TRUE(platformTestClipboardWrite(kOther, "x", 2));
  GlobalAlloc(GMEM_MOVEABLE, 8);
  platformTestClipboardHold(true);
  platformTestReset();
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_EQ(platformTestGlobalCount(), 0);
  EXPECT_EQ(platformTestClipboardEmptyings(), 0);
  // Would be refused if the hold had outlived the reset.
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CloseClipboard());
}

// ---- global memory blocks ----------------------------------------------------------------

constexpr size_t kLargest = size_t{256} << 20;

// The limit is 256 MiB, 268435456 bytes: a block of exactly that size is made and one byte more is
// refused.
TEST(GlobalMemory, AllocationsAreBoundedAndRefusedWithTheirError) {
  struct Case {
    const char *what;
    UINT flags;
    size_t bytes;
    bool made;
    DWORD error;
  } cases[] = {
      {"movable, zeroed", GMEM_MOVEABLE | GMEM_ZEROINIT, 5, true, 0},
      {"fixed", GMEM_FIXED, 1, true, 0},
      {"0 bytes", GMEM_MOVEABLE, 0, true, 0},
      {"the largest", GMEM_MOVEABLE, kLargest, true, 0},
      {"one byte more", GMEM_MOVEABLE, kLargest + 1, false, ERROR_NOT_ENOUGH_MEMORY},
      {"an unknown flag", GMEM_MOVEABLE | 0x2000, 1, false, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HGLOBAL block = GlobalAlloc(c.flags, c.bytes);
    EXPECT_EQ(block != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    EXPECT_EQ(GlobalSize(block), c.bytes);
    auto *bytes = static_cast<unsigned char *>(GlobalLock(block));
    // A block of 0 bytes has a valid handle but nothing to point at, so its lock gives null.
    EXPECT_EQ(bytes == nullptr, c.bytes == 0);
    // The large block is left out to keep the test quick. The fixed block must read as zero too,
    // although it is made without GMEM_ZEROINIT.
    if (bytes && c.bytes < 64) {
      for (size_t i = 0; i < c.bytes; ++i) EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
  // The refused requests left no block behind either.
  EXPECT_EQ(platformTestGlobalCount(), 0);
}

TEST(GlobalMemory, LocksAreCountedAndStaleHandlesRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  void *first = GlobalLock(block);
  // The second lock gives the same address and raises the count to 2, so two unlocks are needed.
  EXPECT_EQ(GlobalLock(block), first);
  EXPECT_TRUE(GlobalUnlock(block));
  // FALSE has two meanings here: with ERROR_SUCCESS the count has just reached 0, with
  // ERROR_NOT_LOCKED, as in the next call, it was 0 already.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  GlobalLock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);  // locked or not
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalSize(block), 0u);
  // Freeing a second time fails and hands the handle back.
  EXPECT_EQ(GlobalFree(block), block);
}

TEST(GlobalMemory, AnArmedFailureRefusesThatManyAllocations) {
  // With a skip of 1 and a count of 2, the first call passes, the second and third fail, and the
  // fourth passes because the fault has disarmed itself.
  platformTestFailNext("GlobalAlloc", 2, ERROR_NOT_ENOUGH_MEMORY, 1);
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HGLOBAL after = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_NE(after, nullptr);
  GlobalFree(first);
  GlobalFree(after);
}

}  // namespace
