// The clipboard shared with the display's other programs, through the X
// selection CLIPBOARD.
//
// When this program puts data on the clipboard, it takes CLIPBOARD (and
// when another program takes it, the clipboard's owner hears at once that
// its data is no longer the clipboard's); while it has it, other programs asking for TARGETS, TIMESTAMP, UTF8_STRING,
// STRING or TEXT are answered from the clipboard's text (its line ends CR
// LF made LF; the host's Windows ANSI characters as UTF-8, or as Latin-1
// for STRING and TEXT, '?' for one Latin-1 has not). Before this program
// looks at the clipboard, the text of another program that has CLIPBOARD
// is asked for (UTF8_STRING, else STRING) and put on the platform's
// clipboard as that program's write (LF made CR LF, characters the host
// set has not as '?'). Texts over kMaxText bytes, and answers that come in
// pieces (INCR), are not carried; an owner that does not answer within
// kAnswerMs leaves the clipboard as it was.
#include <poll.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "platform/platform_int.h"

// Last: the X headers' macros would clash with the platform's names.
#include "platform/present/present_int.h"

namespace platform::present {
namespace {

constexpr size_t kMaxText = 4u << 20;
constexpr int kAnswerMs = 2000;

// The characters 0x80 to 0x9F of Windows ANSI (0: none).
constexpr uint16_t kAnsiHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t ansiToCode(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kAnsiHigh[c - 0x80] ? kAnsiHigh[c - 0x80] : '?';
  return c;
}

char codeToAnsi(uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (int i = 0; i < 32; ++i)
    if (kAnsiHigh[i] && kAnsiHigh[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

void appendUtf8(std::string &out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The platform's text as another program of the display takes it.
std::string textForDisplay(const std::string &text, bool utf8) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (utf8) appendUtf8(out, ansiToCode(c));
    else out += (c >= 0x80 && c < 0xA0) ? '?' : static_cast<char>(c);
  }
  return out;
}

// A display program's text as the platform holds it.
std::string textFromDisplay(const unsigned char *bytes, size_t size, bool utf8) {
  std::string out;
  auto add = [&](uint32_t code) {
    if (code == '\n' && !(out.size() && out.back() == '\r')) out += '\r';
    out += codeToAnsi(code);
  };
  for (size_t i = 0; i < size;) {
    unsigned char c = bytes[i];
    if (!utf8 || c < 0x80) {
      add(utf8 || c < 0x80 || c >= 0xA0 ? c : '?');
      ++i;
      continue;
    }
    // A UTF-8 sequence; a malformed one counts as one unknown character.
    int length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    uint32_t code = length ? c & (0x7F >> length) : 0;
    bool good = length && i + length <= size;
    for (int k = 1; good && k < length; ++k) {
      unsigned char follow = bytes[i + k];
      good = (follow & 0xC0) == 0x80;
      code = code << 6 | (follow & 0x3F);
    }
    add(good ? code : '?');
    i += good ? length : 1;
  }
  return out;
}

// The largest property a request can carry, headers left aside.
size_t requestBytes(Display *display) {
  long units = x11.XExtendedMaxRequestSize(display);
  if (units <= 0) units = x11.XMaxRequestSize(display);
  return units > 64 ? size_t(units - 64) * 4 : 0;
}

void answerRequest(Presenter &p, const XSelectionRequestEvent &request) {
  Selection &s = p.selection;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  // Old clients name no property: the target is the property then.
  Atom property = request.property != None ? request.property : request.target;
  bool ours = request.selection == s.clipboard && s.owned &&
              (request.time == CurrentTime || request.time >= s.ownedSince);
  if (ours && request.target == s.targets) {
    Atom targets[] = {s.targets, s.timestamp, s.utf8, XA_STRING, s.text};
    x11.XChangeProperty(p.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(targets), 5);
    reply.xselection.property = property;
  } else if (ours && request.target == s.timestamp) {
    long time = static_cast<long>(s.ownedSince);
    x11.XChangeProperty(p.display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&time), 1);
    reply.xselection.property = property;
  } else if (ours && (request.target == s.utf8 || request.target == XA_STRING || request.target == s.text)) {
    std::string text;
    if (clipboardTextForOthers(&text)) {
      bool utf8 = request.target == s.utf8;
      std::string bytes = textForDisplay(text, utf8);
      if (bytes.size() <= kMaxText && bytes.size() <= requestBytes(p.display)) {
        x11.XChangeProperty(p.display, request.requestor, property, utf8 ? s.utf8 : XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
        reply.xselection.property = property;
      }
    }
  }
  x11.XSendEvent(p.display, request.requestor, False, NoEventMask, &reply);
  x11.XFlush(p.display);
}

Bool isNotifyFor(Display *, XEvent *event, XPointer window) {
  return event->type == SelectionNotify && event->xselection.requestor == *reinterpret_cast<::Window *>(window);
}

// Asks the owner of CLIPBOARD for its text as `target`; false when it gave
// none in time (or gave it in a way not carried).
bool fetch(Presenter &p, Atom target, std::string *text) {
  Selection &s = p.selection;
  x11.XDeleteProperty(p.display, s.window, s.property);
  x11.XConvertSelection(p.display, s.clipboard, target, s.property, s.window, p.lastTime ? p.lastTime : CurrentTime);
  x11.XFlush(p.display);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
  XEvent event;
  for (;;) {
    if (x11.XCheckIfEvent(p.display, &event, isNotifyFor, reinterpret_cast<XPointer>(&s.window))) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || p.lost) return false;
    pollfd watch{ConnectionNumber(p.display), POLLIN, 0};
    poll(&watch, 1, static_cast<int>(left));
  }
  if (event.xselection.property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  int status = x11.XGetWindowProperty(p.display, s.window, s.property, 0, long(kMaxText / 4), True, AnyPropertyType,
                                      &type, &format, &count, &after, &data);
  bool taken = status == Success && data && format == 8 && after == 0 && type != s.incr &&
               (type == s.utf8 || type == XA_STRING);
  if (taken) *text = textFromDisplay(data, count, type == s.utf8);
  if (data) x11.XFree(data);
  return taken;
}

// Before this program looks at the clipboard: another program's text, when
// one has CLIPBOARD.
void refreshFromDisplay() {
  Presenter *p = current;
  if (!p || p->lost) return;
  Selection &s = p->selection;
  ::Window owner = x11.XGetSelectionOwner(p->display, s.clipboard);
  if (owner == None || owner == s.window) return;
  s.owned = false;
  std::string text;
  if (fetch(*p, s.utf8, &text) || fetch(*p, XA_STRING, &text)) clipboardPutForeignText(&text);
}

// This program put data on the clipboard: it takes CLIPBOARD.
void takeSelection() {
  Presenter *p = current;
  if (!p || p->lost) return;
  Selection &s = p->selection;
  Time time = p->lastTime ? p->lastTime : CurrentTime;
  x11.XSetSelectionOwner(p->display, s.clipboard, s.window, time);
  s.owned = x11.XGetSelectionOwner(p->display, s.clipboard) == s.window;
  s.ownedSince = time;
}

}  // namespace

void selectionStart(Presenter &p) {
  Selection &s = p.selection;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  s.window = x11.XCreateWindow(p.display, p.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWOverrideRedirect | CWEventMask, &attributes);
  s.clipboard = x11.XInternAtom(p.display, "CLIPBOARD", False);
  s.targets = x11.XInternAtom(p.display, "TARGETS", False);
  s.timestamp = x11.XInternAtom(p.display, "TIMESTAMP", False);
  s.utf8 = x11.XInternAtom(p.display, "UTF8_STRING", False);
  s.text = x11.XInternAtom(p.display, "TEXT", False);
  s.incr = x11.XInternAtom(p.display, "INCR", False);
  s.property = x11.XInternAtom(p.display, "NEMBRA_CLIPBOARD", False);
  clipboardChanged = takeSelection;
  clipboardRefresh = refreshFromDisplay;
}

void selectionStop(Presenter &p) {
  clipboardChanged = nullptr;
  clipboardRefresh = nullptr;
  if (p.selection.window) x11.XDestroyWindow(p.display, p.selection.window);
  p.selection = Selection{};
}

bool selectionEvent(Presenter &p, XEvent &event) {
  Selection &s = p.selection;
  switch (event.type) {
    case SelectionRequest:
      if (event.xselectionrequest.owner != s.window) return false;
      answerRequest(p, event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.window != s.window) return false;
      // Another program took CLIPBOARD: this program's data is no longer
      // the clipboard's, and its owner hears so now (WM_DESTROYCLIPBOARD),
      // so that its next paste reads the clipboard afresh.
      if (event.xselectionclear.selection == s.clipboard && std::exchange(s.owned, false))
        clipboardPutForeignText(nullptr);
      return true;
    case PropertyNotify:
      return event.xproperty.window == s.window;
    case SelectionNotify:
      return event.xselection.requestor == s.window;  // an answer that came too late
    default:
      return false;
  }
}

}  // namespace platform::present
