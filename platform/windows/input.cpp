// Input: the scripted events, how the queue makes them into messages, the
// key states, the US keyboard's characters, and the pointer.
#include <algorithm>
#include <cstdlib>
#include <deque>

#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

constexpr UINT kDoubleClickMs = 500;

// A message made from an event, waiting to be taken, and the key states
// the synchronous state takes when it is.
struct Made {
  MSG message;
  // Pairs of a key's index and its complete new byte, as press answers them.
  std::vector<std::pair<uint8_t, uint8_t>> keys;
};

// An event passes from `script` to `made` and then to the caller of inputMessage. The asynchronous
// key states change at the first step and the synchronous ones at the second, so a program sees
// key states that match the messages it has read so far.
struct InputState {
  std::deque<PlatformTestInput> script;  // times made absolute
  std::deque<Made> made;
  // The sequence number of the newest made message, which windowsSomethingNew compares with the
  // caller's.
  uint64_t madeSequence = 0;
  bool making = false;  // an event is being made into a message
  // In both tables bit 0x80 means the key is down, and bit 1 flips with each new press, which is
  // what Caps Lock is read from.
  uint8_t async[256] = {};
  uint8_t sync[256] = {};
  POINT cursor{0, 0};
  LONG messageTime = 0;
  DWORD messagePos = 0;
  // The last press, for double-clicks.
  uint32_t clickWindow = 0;
  int clickButton = -1;
  uint64_t clickTime = 0;
  POINT clickPoint{0, 0};
  // The key (or button) of the last key-down (or press) taken from the
  // queue.
  UINT lastPressed = 0;
};

// Allocated once and not freed, so it can still be used while static objects are being destroyed
// at exit.
InputState &input() {
  static InputState *state = new InputState;
  return *state;
}

// The US keyboard: virtual key, scan code, character without and with
// Shift (0: none).
struct Key {
  uint8_t vk;
  uint8_t scan;
  char normal;
  char shifted;
};

// Lookups take the first match, so the order matters. Scan code 0x35 gives VK_OEM_2 and not
// VK_DIVIDE, because the keypad's entries come last.
constexpr Key kKeys[] = {
    {VK_ESCAPE, 0x01, 27, 27}, {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'}, {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'},
    {'8', 0x09, '8', '*'}, {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'}, {VK_OEM_MINUS, 0x0C, '-', '_'},
    {VK_OEM_PLUS, 0x0D, '=', '+'}, {VK_BACK, 0x0E, 8, 8}, {VK_TAB, 0x0F, 9, 9}, {'Q', 0x10, 'q', 'Q'},
    {'W', 0x11, 'w', 'W'}, {'E', 0x12, 'e', 'E'}, {'R', 0x13, 'r', 'R'}, {'T', 0x14, 't', 'T'},
    {'Y', 0x15, 'y', 'Y'}, {'U', 0x16, 'u', 'U'}, {'I', 0x17, 'i', 'I'}, {'O', 0x18, 'o', 'O'},
    {'P', 0x19, 'p', 'P'}, {VK_OEM_4, 0x1A, '[', '{'}, {VK_OEM_6, 0x1B, ']', '}'}, {VK_RETURN, 0x1C, 13, 13},
    {VK_CONTROL, 0x1D, 0, 0}, {'A', 0x1E, 'a', 'A'}, {'S', 0x1F, 's', 'S'}, {'D', 0x20, 'd', 'D'},
    {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'}, {'J', 0x24, 'j', 'J'},
    {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'}, {VK_OEM_1, 0x27, ';', ':'}, {VK_OEM_7, 0x28, '\'', '"'},
    {VK_OEM_3, 0x29, '`', '~'}, {VK_SHIFT, 0x2A, 0, 0}, {VK_OEM_5, 0x2B, '\\', '|'}, {'Z', 0x2C, 'z', 'Z'},
    {'X', 0x2D, 'x', 'X'}, {'C', 0x2E, 'c', 'C'}, {'V', 0x2F, 'v', 'V'}, {'B', 0x30, 'b', 'B'},
    {'N', 0x31, 'n', 'N'}, {'M', 0x32, 'm', 'M'}, {VK_OEM_COMMA, 0x33, ',', '<'}, {VK_OEM_PERIOD, 0x34, '.', '>'},
    {VK_OEM_2, 0x35, '/', '?'}, {VK_RSHIFT, 0x36, 0, 0}, {VK_MULTIPLY, 0x37, '*', '*'}, {VK_MENU, 0x38, 0, 0},
    {VK_SPACE, 0x39, ' ', ' '}, {VK_CAPITAL, 0x3A, 0, 0}, {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0},
    {VK_F3, 0x3D, 0, 0}, {VK_F4, 0x3E, 0, 0}, {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0},
    {VK_F8, 0x42, 0, 0}, {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_NUMLOCK, 0x45, 0, 0},
    {VK_SCROLL, 0x46, 0, 0}, {VK_HOME, 0x47, 0, 0}, {VK_UP, 0x48, 0, 0}, {VK_PRIOR, 0x49, 0, 0},
    {VK_SUBTRACT, 0x4A, '-', '-'}, {VK_LEFT, 0x4B, 0, 0}, {VK_CLEAR, 0x4C, 0, 0}, {VK_RIGHT, 0x4D, 0, 0},
    {VK_ADD, 0x4E, '+', '+'}, {VK_END, 0x4F, 0, 0}, {VK_DOWN, 0x50, 0, 0}, {VK_NEXT, 0x51, 0, 0},
    {VK_INSERT, 0x52, 0, 0}, {VK_DELETE, 0x53, 0, 0}, {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0},
    {VK_LWIN, 0x5B, 0, 0}, {VK_RWIN, 0x5C, 0, 0}, {VK_APPS, 0x5D, 0, 0},
    // Keys sharing a scan code with one above (found second by scan code).
    {VK_NUMPAD7, 0x47, '7', '7'}, {VK_NUMPAD8, 0x48, '8', '8'}, {VK_NUMPAD9, 0x49, '9', '9'},
    {VK_NUMPAD4, 0x4B, '4', '4'}, {VK_NUMPAD5, 0x4C, '5', '5'}, {VK_NUMPAD6, 0x4D, '6', '6'},
    {VK_NUMPAD1, 0x4F, '1', '1'}, {VK_NUMPAD2, 0x50, '2', '2'}, {VK_NUMPAD3, 0x51, '3', '3'},
    {VK_NUMPAD0, 0x52, '0', '0'}, {VK_DECIMAL, 0x53, '.', '.'}, {VK_DIVIDE, 0x35, '/', '/'},
    {VK_LSHIFT, 0x2A, 0, 0}, {VK_LCONTROL, 0x1D, 0, 0}, {VK_RCONTROL, 0x1D, 0, 0}, {VK_LMENU, 0x38, 0, 0},
    {VK_RMENU, 0x38, 0, 0},
};

const Key *keyOf(UINT vk) {
  for (const Key &key : kKeys)
    if (key.vk == vk) return &key;
  return nullptr;
}

// Left and right keys of Shift, Ctrl and Alt are reported as the generic
// key; the side comes from the scan code or the extended bit.
UINT genericKey(UINT vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// Right Shift has a scan code of its own, while right Ctrl and Alt share theirs with the left key
// and differ in the extended bit. With neither given the left key is assumed.
UINT sideKey(UINT vk, UINT scan, bool extended) {
  switch (vk) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return vk;
  }
}

bool down(const uint8_t *keys, UINT vk) { return (keys[vk] & 0x80) != 0; }

// Presses and releases one key in the asynchronous state; answers the
// bytes that changed, for the synchronous state.
std::vector<std::pair<uint8_t, uint8_t>> press(UINT vk, bool pressed, UINT side = 0) {
  InputState &in = input();
  std::vector<std::pair<uint8_t, uint8_t>> changed;
  auto set = [&](UINT key) {
    uint8_t &byte = in.async[key & 0xFF];
    bool was = byte & 0x80;
    byte = static_cast<uint8_t>(pressed ? (byte | 0x80) : (byte & ~0x80));
    // The toggle bit flips when the key goes from up to down. A repeated key-down while it is held
    // leaves the bit alone, or holding Caps Lock would keep switching it.
    if (pressed && !was) byte ^= 1;
    changed.emplace_back(static_cast<uint8_t>(key), byte);
  };
  // With a side given, two bytes change: the side's own and the generic key's.
  if (side && side != vk) {
    set(side);
    UINT other = side == VK_LSHIFT ? VK_RSHIFT : side == VK_RSHIFT ? VK_LSHIFT
               : side == VK_LCONTROL ? VK_RCONTROL : side == VK_RCONTROL ? VK_LCONTROL
               : side == VK_LMENU ? VK_RMENU : VK_LMENU;
    // The generic key stays down while either side is. If both Shifts are held and the left one is
    // released, VK_LSHIFT goes up but VK_SHIFT stays down because VK_RSHIFT still is.
    bool either = pressed || down(in.async, other);
    uint8_t &byte = in.async[vk];
    bool was = byte & 0x80;
    byte = static_cast<uint8_t>(either ? (byte | 0x80) : (byte & ~0x80));
    if (either && !was) byte ^= 1;
    changed.emplace_back(static_cast<uint8_t>(vk), byte);
  } else {
    set(vk);
  }
  return changed;
}

// Stores finished bytes and does not replay presses, so the toggle bit is right even if the
// asynchronous state has moved on since.
void applySync(const std::vector<std::pair<uint8_t, uint8_t>> &keys) {
  for (const auto &[vk, byte] : keys) input().sync[vk] = byte;
}

// Three parallel tables indexed by button: left, right, middle. makePointer also relies on the
// message numbering, in which the release is the press plus 1 and the double-click the press plus
// 2, for client and non-client messages alike.
constexpr UINT kButtonKeys[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
constexpr UINT kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kNonClientDown[3] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN};

// Read after press has run, so a button-down message includes its own button and a button-up
// message does not.
WPARAM mouseFlags() {
  const uint8_t *keys = input().async;
  WPARAM flags = 0;
  if (down(keys, VK_LBUTTON)) flags |= MK_LBUTTON;
  if (down(keys, VK_RBUTTON)) flags |= MK_RBUTTON;
  if (down(keys, VK_MBUTTON)) flags |= MK_MBUTTON;
  if (down(keys, VK_SHIFT)) flags |= MK_SHIFT;
  if (down(keys, VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

// The key changes travel with the message and reach the synchronous state when it is taken or
// dropped. The position is the cursor's at this moment.
void queueMade(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time,
               std::vector<std::pair<uint8_t, uint8_t>> keys) {
  InputState &in = input();
  Made made;
  made.message = MSG{window, message, wParam, lParam, time, in.cursor};
  made.keys = std::move(keys);
  in.made.push_back(std::move(made));
  // A new number lets a wait that began earlier notice this message.
  in.madeSequence = queueNextSequence();
}

// Finds the window for a pointer event, lets it answer the hit test and take the activation, and
// queues one message at most. The messages sent on the way run window procedures that may destroy
// the target, hence the checks of gone(). The early exits apply the key changes themselves, as no
// queued message will carry them.
void makePointer(const PlatformTestInput &event, DWORD time) {
  InputState &in = input();
  WindowState &s = state();
  std::vector<std::pair<uint8_t, uint8_t>> keys;
  int button = std::clamp(event.button, 0, 2);
  UINT message = WM_MOUSEMOVE;
  if (event.kind == PLATFORM_INPUT_MOVE) {
    in.cursor = POINT{coordinate(event.x), coordinate(event.y)};
  } else {
    bool pressed = event.kind == PLATFORM_INPUT_BUTTON_DOWN;
    keys = press(kButtonKeys[button], pressed);
    message = kButtonDown[button] + (pressed ? 0 : 1);
  }
  POINT point = in.cursor;
  // Set before anything is sent, so that the procedures called below see this event's time and
  // position.
  in.messageTime = static_cast<LONG>(time);
  in.messagePos = static_cast<DWORD>(MAKELONG(point.x, point.y));
  // With a capture, the hit test, activation and WM_SETCURSOR are skipped and the point counts as
  // client area wherever it is.
  WindowRef target = hold(s.capture);
  int hit = HTCLIENT;
  if (!target) {
    target = hold(idOf(WindowFromPoint(point)));
    if (!target) {
      applySync(keys);
      return;
    }
    hit = static_cast<int>(send(target, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)));
    if (target->gone()) return applySync(keys);
    bool eat = false;
    if (event.kind == PLATFORM_INPUT_BUTTON_DOWN) {
      // The window under the pointer is asked, but the activation goes to its top-level window,
      // and the question is put only when that one is not active yet.
      Window *top = topLevelOf(*target);
      if (top->id != s.active) {
        LRESULT answer = send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(handleOf(top->id)),
                              MAKELPARAM(hit, message));
        if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT) activate(top->id, WA_CLICKACTIVE);
        // An eaten press activates or not as answered, but no button message is queued for it.
        // WM_SETCURSOR is still sent.
        eat = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        if (target->gone()) return applySync(keys);
      }
    }
    send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(handleOf(target->id)), MAKELPARAM(hit, message));
    if (target->gone() || eat) return applySync(keys);
  }
  bool client = hit == HTCLIENT;
  if (event.kind == PLATFORM_INPUT_BUTTON_DOWN) {
    int dx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, dy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // A second press counts if it hits the same window with the same button within 500 ms and at
    // most 2 pixels away in each direction, half of the 4 that GetSystemMetrics gives.
    bool twice = in.clickWindow == target->id && in.clickButton == button && time - in.clickTime <= kDoubleClickMs &&
                 std::abs(point.x - in.clickPoint.x) <= dx && std::abs(point.y - in.clickPoint.y) <= dy;
    // In the client area the window's class must ask for double-clicks; in the frame they come
    // regardless. If the class does not ask, the press is recorded as a new first one.
    if (twice && (!client || (target->windowClass->style & CS_DBLCLKS))) {
      message += 2;  // the double-click message
      in.clickWindow = 0;  // a third press starts again
    } else {
      in.clickWindow = target->id;
      in.clickButton = button;
      in.clickTime = time;
      in.clickPoint = point;
    }
  }
  if (client) {
    // Client messages carry client coordinates, which can be negative when a capture brings in a
    // point left of or above the window.
    RECT origin = screenClient(*target);
    queueMade(handleOf(target->id), message, mouseFlags(), MAKELPARAM(point.x - origin.left, point.y - origin.top),
              time, std::move(keys));
  } else {
    // Keeps the message's offset from the press: WM_RBUTTONUP is one above WM_RBUTTONDOWN and
    // becomes WM_NCRBUTTONUP. These messages carry the hit code and screen coordinates.
    UINT nonClient = message == WM_MOUSEMOVE ? WM_NCMOUSEMOVE
                                             : kNonClientDown[button] + (message - kButtonDown[button]);
    queueMade(handleOf(target->id), nonClient, static_cast<WPARAM>(hit), MAKELPARAM(point.x, point.y), time,
              std::move(keys));
  }
}

// The wheel goes to the capture or else to the window under the pointer, not to the focus. There
// is no hit test and no activation, and the coordinates stay relative to the screen.
void makeWheel(const PlatformTestInput &event, DWORD time) {
  InputState &in = input();
  POINT point = in.cursor;
  in.messageTime = static_cast<LONG>(time);
  in.messagePos = static_cast<DWORD>(MAKELONG(point.x, point.y));
  uint32_t target = state().capture;
  if (!target) target = idOf(WindowFromPoint(point));
  if (!peek(target)) return;
  // Clamped to 16 bits, since it travels as the high word of wParam: -120 becomes 0xFF88.
  auto delta = static_cast<WORD>(static_cast<SHORT>(std::clamp(event.wheel, -32768, 32767)));
  queueMade(handleOf(target), WM_MOUSEWHEEL, MAKEWPARAM(mouseFlags(), delta), MAKELPARAM(point.x, point.y), time,
            {});
}

// Turns a key event into a message for the focus window, or for the active window if nothing has
// the focus. wParam gets the generic key; the side goes into the key states alone.
void makeKey(const PlatformTestInput &event, DWORD time) {
  InputState &in = input();
  WindowState &s = state();
  bool pressed = event.kind == PLATFORM_INPUT_KEY_DOWN;
  UINT vk = genericKey(event.key & 0xFF);
  const Key *key = keyOf(event.key & 0xFF);
  // The event's own scan code comes first, then the table's. The lookup uses the key as given, so
  // VK_RSHIFT finds 0x36 and not the left Shift's code.
  UINT scan = event.scan ? event.scan : key ? key->scan : 0;
  // Has to be read before press changes the state: it becomes the previous-state bit of lParam.
  bool wasDown = down(in.async, vk);
  UINT side = (event.key & 0xFF) != vk ? (event.key & 0xFF) : sideKey(vk, scan, event.extended);
  std::vector<std::pair<uint8_t, uint8_t>> keys = press(vk, pressed, side);
  in.messageTime = static_cast<LONG>(time);
  in.messagePos = static_cast<DWORD>(MAKELONG(in.cursor.x, in.cursor.y));
  // Alt's own release still counts as Alt, although press has already cleared the key, so it
  // arrives as WM_SYSKEYUP.
  bool alt = down(in.async, VK_MENU) || (vk == VK_MENU && !pressed);
  bool ctrl = down(in.async, VK_CONTROL);
  // Ctrl held with Alt makes ordinary key messages; F10 is a system key even alone.
  bool system = (alt && !ctrl) || vk == VK_F10;
  uint32_t target = s.focus;
  // With no focus the active window hears the keys as system keys.
  if (!target) {
    target = s.active;
    system = true;
  }
  // Alt's release ends a window switch; with no window to hear the keys,
  // Alt+Tab switches all the same (all windows minimised, none active).
  if (vk == VK_MENU && !pressed) endSwitch();
  if (!peek(target)) {
    if (vk == VK_TAB && pressed && alt && !ctrl) switchWindow();
    return applySync(keys);
  }
  UINT message = pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // The low word is a repeat count of 1, followed by the scan code from bit 16. The first press of
  // A, scan code 0x1E, gives 0x001E0001 and its release 0xC01E0001.
  LPARAM lParam = static_cast<LPARAM>(1u | (scan & 0xFF) << 16 | (event.extended ? 1u << 24 : 0) |
                                      (alt ? 1u << 29 : 0) | (wasDown ? 1u << 30 : 0) | (pressed ? 0 : 1u << 31));
  queueMade(handleOf(target), message, vk, lParam, time, std::move(keys));
}

// Makes due events into messages until one is waiting or none is due.
void makeDue() {
  InputState &in = input();
  if (in.making) return;  // a procedure called while an event is made
  in.making = true;
  // Clears the flag however the function is left; if it stayed set, no further event would be
  // made.
  struct Done {
    ~Done() { input().making = false; }
  } done;
  // Stops as soon as a message waits. A later event is thus made after that message is taken, and
  // finds the focus, activation and capture as the program has left them by then.
  while (in.made.empty() && !in.script.empty() && in.script.front().time <= nowMs()) {
    // Copied and removed from the script first, so that it is not there any more for code run by
    // the window procedures.
    PlatformTestInput event = in.script.front();
    in.script.pop_front();
    if (event.kind == PLATFORM_INPUT_KEY_DOWN || event.kind == PLATFORM_INPUT_KEY_UP) makeKey(event, event.time);
    else if (event.kind == PLATFORM_INPUT_WHEEL) makeWheel(event, event.time);
    else makePointer(event, event.time);
  }
}

// The character of a key-down from the key state, 0 for none.
int character(UINT vk, const uint8_t *keys) {
  bool shift = down(keys, VK_SHIFT), ctrl = down(keys, VK_CONTROL), alt = down(keys, VK_MENU);
  bool caps = keys[VK_CAPITAL] & 1;
  if (ctrl && alt) return 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other out: with both on, the A key gives 'a'.
    return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  // The control characters that Ctrl gives with keys other than letters. Those not listed, digits
  // among them, give none.
  if (ctrl) {
    switch (vk) {
      case VK_OEM_4: return 27;
      case VK_OEM_5: return 28;
      case VK_OEM_6: return 29;
      case VK_RETURN: return 10;
      case VK_BACK: return 127;
      case VK_SPACE: return ' ';
      default: return 0;
    }
  }
  const Key *key = keyOf(vk);
  if (!key) return 0;
  // Caps Lock has no effect here, so with it on the 1 key still gives '1'.
  return static_cast<unsigned char>(shift ? key->shifted : key->normal);
}

}  // namespace

void inputReset() { input() = InputState{}; }

// True if no other key-down or recorded button press was taken after that of `vk`. A click while
// Alt is held stores VK_LBUTTON, so Alt's release then no longer counts as alone.
bool releasedAlone(UINT vk) { return input().lastPressed == vk; }

void inputDropWindow(uint32_t window) {
  std::deque<Made> &made = input().made;
  for (auto it = made.begin(); it != made.end();) {
    if (idOf(it->message.hwnd) != window) {
      ++it;
      continue;
    }
    applySync(it->keys);  // the keys were pressed all the same
    it = made.erase(it);
  }
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

namespace platform {

// Just the front message is looked at. If it does not pass the filter the answer is false, and
// later input waits behind it, which keeps the input in order. Without `remove` the message stays
// and the synchronous key states are left as they are.
bool inputMessage(MSG *message, uintptr_t filter, UINT filterMin, UINT filterMax, bool remove) {
  makeDue();
  InputState &in = input();
  if (in.made.empty()) return false;
  const Made &first = in.made.front();
  if (!messageWindowMatches(handleId(first.message.hwnd), filter) ||
      !messageInRange(first.message.message, filterMin, filterMax))
    return false;
  *message = first.message;
  if (remove) {
    // `first` refers into the queue, so everything read from it has to come before pop_front.
    applySync(first.keys);
    UINT kind = first.message.message;
    if (kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN) in.lastPressed = static_cast<UINT>(first.message.wParam);
    if (kind == WM_LBUTTONDOWN || kind == WM_RBUTTONDOWN || kind == WM_MBUTTONDOWN || kind == WM_NCLBUTTONDOWN ||
        kind == WM_NCRBUTTONDOWN || kind == WM_NCMBUTTONDOWN)
      in.lastPressed = VK_LBUTTON;
    in.made.pop_front();
  }
  return true;
}

// Paint messages are not queued. One is made up for the first visible window that needs painting,
// and the same one comes again on the next call until that window no longer needs it.
bool paintMessage(MSG *message, uintptr_t filter) {
  std::vector<uint32_t> order;
  for (uint32_t id : state().topLevel)
    if (Window *window = peek(id)) collectTree(*window, order);
  for (uint32_t id : order) {
    Window *window = peek(id);
    if (!window || !window->visible() || !needsPaint(*window) || !messageWindowMatches(id, filter)) continue;
    *message = MSG{handleOf(id), WM_PAINT, 0, 0, GetTickCount(), input().cursor};
    return true;
  }
  return false;
}

// Tells whether anything arrived after sequence number `since`: a made message, a due event or a
// window to paint. A due event counts whatever `since` is, because it gets its number when it is
// made.
bool windowsSomethingNew(uint64_t since) {
  InputState &in = input();
  if (!in.made.empty() && in.madeSequence > since) return true;
  if (in.made.empty() && !in.script.empty() && in.script.front().time <= nowMs()) return true;
  for (uint32_t id : state().created)
    if (Window *window = peek(id); window && window->paintSequence > since && needsPaint(*window)) return true;
  return false;
}

// Answers when the next event falls due. False means there is nothing to wait for: the script is
// empty or its first event is due already.
bool inputNextDue(uint64_t *due) {
  InputState &in = input();
  if (in.script.empty() || in.script.front().time <= nowMs()) return false;
  *due = in.script.front().time;
  return true;
}

// Making an event sets these two as well, perhaps before an older message is taken; this puts back
// the values of the message the program is getting.
void noteMessageTaken(const MSG &message) {
  input().messageTime = static_cast<LONG>(message.time);
  input().messagePos = static_cast<DWORD>(MAKELONG(message.pt.x, message.pt.y));
}

POINT cursorPosition() { return input().cursor; }

}  // namespace platform

LONG GetMessageTime(void) { return input().messageTime; }
DWORD GetMessagePos(void) { return input().messagePos; }

BOOL TranslateMessage(const MSG *message) {
  if (!message) return FALSE;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // Uses the synchronous state, so a letter typed with Shift stays a capital even if the
      // asynchronous state already has Shift released.
      int c = character(static_cast<UINT>(message->wParam), input().sync);
      if (c)
        PostMessageA(message->hwnd, message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(c),
                     message->lParam);
      // The answer is TRUE for a key message even when it gives no character.
      return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: return TRUE;
    default: return FALSE;
  }
}

UINT MapVirtualKeyA(UINT code, UINT kind) {
  switch (kind) {
    case MAPVK_VK_TO_VSC: {
      const Key *key = keyOf(code);
      return key ? key->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
      // The first match wins and is made generic: 0x36 gives VK_SHIFT, and 0x47 gives VK_HOME
      // rather than VK_NUMPAD7.
      for (const Key &key : kKeys)
        if (key.scan == code) return genericKey(key.vk);
      return 0;
    case MAPVK_VK_TO_CHAR: {
      // Letters come back as capitals, whereas the table holds the small letter as the unshifted
      // character.
      if (code >= 'A' && code <= 'Z') return code;
      const Key *key = keyOf(code);
      return key ? static_cast<unsigned char>(key->normal) : 0;
    }
    default: return 0;
  }
}

// The low byte of the answer is the key; 0x100 stands for Shift and 0x200 for Ctrl. '*' gives
// 0x138, which is Shift+8.
SHORT VkKeyScanA(CHAR c) {
  unsigned char ch = static_cast<unsigned char>(c);
  if (ch >= 'a' && ch <= 'z') return static_cast<SHORT>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return static_cast<SHORT>(0x100 | ch);
  // The keys of the main block come before the keypad's in the table, so
  // a character both give is the main block's.
  for (const Key &key : kKeys) {
    if (!key.normal || (key.vk >= VK_NUMPAD0 && key.vk <= VK_DIVIDE)) continue;
    if (static_cast<unsigned char>(key.normal) == ch) return static_cast<SHORT>(key.vk);
    if (static_cast<unsigned char>(key.shifted) == ch) return static_cast<SHORT>(0x100 | key.vk);
  }
  if (ch == 10) return static_cast<SHORT>(0x200 | VK_RETURN);  // rather than Ctrl+J
  // Backspace, Tab, Return and Escape were found in the table above, so 8 gives VK_BACK and not
  // Ctrl+H. A 3 gives 0x243, Ctrl+C.
  if (ch >= 1 && ch <= 26) return static_cast<SHORT>(0x200 | (ch - 1 + 'A'));  // Ctrl+letter
  switch (ch) {
    case 28: return static_cast<SHORT>(0x200 | VK_OEM_5);
    case 29: return static_cast<SHORT>(0x200 | VK_OEM_6);
    case 127: return static_cast<SHORT>(0x200 | VK_BACK);
    default: return -1;
  }
}

SHORT GetKeyState(int key) {
  uint8_t byte = input().sync[key & 0xFF];
  // A key that is down makes the result negative, and the low bit is the toggle: Caps Lock
  // switched on but not held gives 1.
  return static_cast<SHORT>(((byte & 0x80) ? 0xFF80 : 0) | (byte & 1));
}

// Reads the state as of the last event made, which can be ahead of GetKeyState. The toggle bit is
// not reported.
SHORT GetAsyncKeyState(int key) { return static_cast<SHORT>((input().async[key & 0xFF] & 0x80) ? 0x8000 : 0); }

UINT GetDoubleClickTime(void) { return kDoubleClickMs; }

BOOL GetCursorPos(POINT *point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = input().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Moves the position alone; no mouse message is queued.
  input().cursor = POINT{coordinate(x), coordinate(y)};
  return TRUE;
}

void platformTestInput(const PlatformTestInput &event) {
  InputState &in = input();
  PlatformTestInput timed = event;
  // A time in the past becomes now, and one before the last event's becomes that event's: 300
  // after 500 is stored as 500. This keeps the script sorted, which makeDue and inputNextDue need
  // because they look at its front alone.
  uint64_t time = std::max<uint64_t>(event.time, nowMs());
  if (!in.script.empty()) time = std::max<uint64_t>(time, in.script.back().time);
  timed.time = static_cast<DWORD>(time);
  in.script.push_back(timed);
}

void platformTestMouseMove(int x, int y, DWORD time) {
  PlatformTestInput event{PLATFORM_INPUT_MOVE};
  event.x = x;
  event.y = y;
  event.time = time;
  platformTestInput(event);
}

void platformTestMouseButton(int button, bool down, DWORD time) {
  PlatformTestInput event{down ? PLATFORM_INPUT_BUTTON_DOWN : PLATFORM_INPUT_BUTTON_UP};
  event.button = button;
  event.time = time;
  platformTestInput(event);
}

// A scan code of 0 lets makeKey take the one from the keyboard table.
void platformTestKey(UINT key, bool down, DWORD time, UINT scan, bool extended) {
  PlatformTestInput event{down ? PLATFORM_INPUT_KEY_DOWN : PLATFORM_INPUT_KEY_UP};
  event.key = key;
  event.scan = scan;
  event.extended = extended;
  event.time = time;
  platformTestInput(event);
}

void platformTestMouseWheel(int delta, DWORD time) {
  PlatformTestInput event{PLATFORM_INPUT_WHEEL};
  event.wheel = delta;
  event.time = time;
  platformTestInput(event);
}

void platformTestClick(int x, int y, int button, DWORD time) {
  // The move has to come first, since button events carry no position and use the cursor's.
  platformTestMouseMove(x, y, time);
  platformTestMouseButton(button, true, time);
  platformTestMouseButton(button, false, time);
}

// Counts events still in the script; a message already made but not yet taken is not included.
int platformTestPendingInput(void) { return static_cast<int>(input().script.size()); }
