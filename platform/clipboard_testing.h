// Test hooks of the clipboard and the global memory blocks: another
// program reading and writing the clipboard, or holding it open.
// platformTestReset clears all of it: an empty clipboard, no block.
#pragma once

#include <cstddef>
#include <string>

#include "platform/clipboard.h"

// Another program opens the clipboard, takes the format's block (a promise
// is rendered by its owner first) and closes it: *bytes gets all GlobalSize
// bytes of the block. False when the clipboard could not be opened (held
// open by this program or by the hold below) or the format gave no block.
bool platformTestClipboardRead(UINT format, std::string *bytes);
// Another program opens the clipboard, empties it (WM_DESTROYCLIPBOARD to
// the owner it had) and puts the bytes, exactly those (a final zero only
// when given), in the format (format 0: nothing, the clipboard is left
// empty); then closes it. False when the clipboard could not be opened.
bool platformTestClipboardWrite(UINT format, const void *bytes, size_t size);
// Another program holds the clipboard open (true) or lets it go (false):
// meanwhile OpenClipboard fails with ERROR_ACCESS_DENIED.
void platformTestClipboardHold(bool held);
// Times the clipboard was emptied since the reset, by this program
// (EmptyClipboard) and by the writes above.
int platformTestClipboardEmptyings(void);
// The global memory blocks alive, the clipboard's included.
int platformTestGlobalCount(void);
