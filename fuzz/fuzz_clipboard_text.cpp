// Clipboard text both ways between the toolkit and another program, over
// the native window system's clipboard. The input is the text.
//
// Checks:
// - put on the global clipboard, the text another program reads is a block
//   of the text's length plus one CR for every LF not preceded by CR, plus
//   the final zero, and every LF in it follows a CR;
// - that program's text written back and requested gives the text with
//   every CR that directly precedes an LF left out, up to the text's first
//   zero byte (clipboard text ends at its first zero);
// - the input's bytes written by that program exactly (no final zero) and
//   requested give the same: the block is never read past its end.
// Host text is the internal character set.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/app_fuzz.h"
#include "platform/clipboard_testing.h"
#include "runtime/vcharset.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/app/vclipboard.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

vclipboard *global = nullptr;
std::string delivered;
int deliveries = 0;

void receive(vclipboard *, vinstance *scrap) {
  vinstanceGuard held(scrap);
  vstrGuard text(vstrFromScribe(vscrapStringGet(vdelegatorStackOf(scrap)), nullptr));
  delivered.assign(text.get(), vstrLength(text.get()));
  ++deliveries;
}

std::string requested() {
  deliveries = 0;
  vclipboardRequest(global);
  check(deliveries == 1);
  return delivered;
}

std::string withoutCRBeforeLF(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::start("fuzzclipboard");
  vcharSetCodeset(vcharCODESET_INTERNAL);
  vwindowMSWInstall();
  vwindowStartup();
  global = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetDefaultGlobalClass()));
  vclipboardSetNotify(global, receive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  vclipboardPut(global, vscrapNativeStringCreate(vscribeSized(text.data(), text.size())));
  std::string read;
  check(platformTestClipboardRead(CF_TEXT, &read));
  size_t bare = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  check(read.size() == text.size() + bare + 1 && read.back() == '\0');
  read.pop_back();
  for (size_t i = 0; i < read.size(); ++i)
    if (read[i] == '\n') check(i > 0 && read[i - 1] == '\r');

  const std::string expected = withoutCRBeforeLF(text.substr(0, text.find('\0')));
  check(platformTestClipboardWrite(CF_TEXT, read.data(), read.size() + 1));
  check(requested() == expected);

  check(platformTestClipboardWrite(CF_TEXT, text.data(), text.size()));
  check(requested() == expected);
  return 0;
}
