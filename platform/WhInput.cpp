/*
 * Maps SDL keys to Windows virtual keys and packs message parameters, keeps two 256-entry
 * key-state tables, and injects synthetic SDL events. Translation looks a scancode up in a fixed
 * table, then adjusts the result for Num Lock and for the keyboard layout's letters. Key changes
 * enter the state tables through the two note functions, one for input as it arrives and one for
 * messages as they are taken, so the same key can differ between the tables for a while. The
 * injection functions leave those tables alone and only queue an event; state changes once the
 * reader of the queue notes it.
 */
#include "platform/WhInput.h"

#include "platform/WhWindow.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstring>

namespace {

// PC keyboard layout of one SDL scancode: the US-layout virtual key, the set-1
// make code and the extended flag. Keypad keys carry their Num Lock off code in
// NavVk (0 where Num Lock changes nothing).
struct KeyRow {
  SDL_Scancode Scancode;
  // Modifiers are listed by side here; GenericOf derives the code shared by both sides.
  int Vk;
  // Not unique on its own: left and right Control are both 0x1D and differ only in Extended.
  BYTE Scan;
  bool Extended;
  int NavVk;
};

// Row order does not matter, because FindRow indexes the rows by scancode, but a scancode listed
// twice would keep only its later row. Several rows may share a virtual key: Return and keypad
// Enter are both VK_RETURN with make code 0x1C, told apart by the extended flag.
constexpr KeyRow kRows[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false, 0},
    {SDL_SCANCODE_B, 'B', 0x30, false, 0},
    {SDL_SCANCODE_C, 'C', 0x2E, false, 0},
    {SDL_SCANCODE_D, 'D', 0x20, false, 0},
    {SDL_SCANCODE_E, 'E', 0x12, false, 0},
    {SDL_SCANCODE_F, 'F', 0x21, false, 0},
    {SDL_SCANCODE_G, 'G', 0x22, false, 0},
    {SDL_SCANCODE_H, 'H', 0x23, false, 0},
    {SDL_SCANCODE_I, 'I', 0x17, false, 0},
    {SDL_SCANCODE_J, 'J', 0x24, false, 0},
    {SDL_SCANCODE_K, 'K', 0x25, false, 0},
    {SDL_SCANCODE_L, 'L', 0x26, false, 0},
    {SDL_SCANCODE_M, 'M', 0x32, false, 0},
    {SDL_SCANCODE_N, 'N', 0x31, false, 0},
    {SDL_SCANCODE_O, 'O', 0x18, false, 0},
    {SDL_SCANCODE_P, 'P', 0x19, false, 0},
    {SDL_SCANCODE_Q, 'Q', 0x10, false, 0},
    {SDL_SCANCODE_R, 'R', 0x13, false, 0},
    {SDL_SCANCODE_S, 'S', 0x1F, false, 0},
    {SDL_SCANCODE_T, 'T', 0x14, false, 0},
    {SDL_SCANCODE_U, 'U', 0x16, false, 0},
    {SDL_SCANCODE_V, 'V', 0x2F, false, 0},
    {SDL_SCANCODE_W, 'W', 0x11, false, 0},
    {SDL_SCANCODE_X, 'X', 0x2D, false, 0},
    {SDL_SCANCODE_Y, 'Y', 0x15, false, 0},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false, 0},
    {SDL_SCANCODE_1, '1', 0x02, false, 0},
    {SDL_SCANCODE_2, '2', 0x03, false, 0},
    {SDL_SCANCODE_3, '3', 0x04, false, 0},
    {SDL_SCANCODE_4, '4', 0x05, false, 0},
    {SDL_SCANCODE_5, '5', 0x06, false, 0},
    {SDL_SCANCODE_6, '6', 0x07, false, 0},
    {SDL_SCANCODE_7, '7', 0x08, false, 0},
    {SDL_SCANCODE_8, '8', 0x09, false, 0},
    {SDL_SCANCODE_9, '9', 0x0A, false, 0},
    {SDL_SCANCODE_0, '0', 0x0B, false, 0},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false, 0},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false, 0},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false, 0},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false, 0},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false, 0},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false, 0},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false, 0},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false, 0},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false, 0},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false, 0},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B, false, 0},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false, 0},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false, 0},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false, 0},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false, 0},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false, 0},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false, 0},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false, 0},
    {SDL_SCANCODE_F1, VK_F1 + 0, 0x3B, false, 0},
    {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C, false, 0},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D, false, 0},
    {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E, false, 0},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F, false, 0},
    {SDL_SCANCODE_F6, VK_F1 + 5, 0x40, false, 0},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41, false, 0},
    {SDL_SCANCODE_F8, VK_F1 + 7, 0x42, false, 0},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43, false, 0},
    {SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false, 0},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false, 0},
    {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false, 0},
    {SDL_SCANCODE_F13, VK_F1 + 12, 0x64, false, 0},
    {SDL_SCANCODE_F14, VK_F1 + 13, 0x65, false, 0},
    {SDL_SCANCODE_F15, VK_F1 + 14, 0x66, false, 0},
    {SDL_SCANCODE_F16, VK_F1 + 15, 0x67, false, 0},
    {SDL_SCANCODE_F17, VK_F1 + 16, 0x68, false, 0},
    {SDL_SCANCODE_F18, VK_F1 + 17, 0x69, false, 0},
    {SDL_SCANCODE_F19, VK_F1 + 18, 0x6A, false, 0},
    {SDL_SCANCODE_F20, VK_F1 + 19, 0x6B, false, 0},
    {SDL_SCANCODE_F21, VK_F1 + 20, 0x6C, false, 0},
    {SDL_SCANCODE_F22, VK_F1 + 21, 0x6D, false, 0},
    {SDL_SCANCODE_F23, VK_F1 + 22, 0x6E, false, 0},
    {SDL_SCANCODE_F24, VK_F1 + 23, 0x76, false, 0},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true, 0},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false, 0},
    // Pause reports make code 0x45 without the extended flag; Num Lock is 0x45 extended.
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false, 0},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true, 0},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true, 0},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true, 0},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true, 0},
    {SDL_SCANCODE_END, VK_END, 0x4F, true, 0},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true, 0},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true, 0},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true, 0},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true, 0},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true, 0},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true, 0},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false, 0},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false, 0},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false, 0},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true, 0},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F, false, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50, false, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51, false, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B, false, VK_LEFT},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D, false, VK_RIGHT},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47, false, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48, false, VK_UP},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false, VK_PRIOR},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false, VK_DELETE},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true, 0},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true, 0},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true, 0},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL, 0x1D, false, 0},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x1D, true, 0},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 0x2A, false, 0},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36, false, 0}, // right Shift is not an extended key
    {SDL_SCANCODE_LALT, VK_LMENU, 0x38, false, 0},
    {SDL_SCANCODE_RALT, VK_RMENU, 0x38, true, 0},
};

// Returns the layout row of a scancode, or null when it has none. The index is built once, on the
// first call, and its pointers into kRows stay valid for the whole run.
const KeyRow* FindRow(SDL_Scancode scancode) {
  static const std::array<const KeyRow*, SDL_NUM_SCANCODES> table = [] {
    // The empty braces make every slot null, which is how scancodes without a row are recognised
    // later.
    std::array<const KeyRow*, SDL_NUM_SCANCODES> t{};
    for (const KeyRow& r : kRows)
      t[r.Scancode] = &r;
    return t;
  }();
  // SDL_Scancode can hold values outside the array, so the range is checked before indexing.
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return nullptr;
  return table[scancode];
}

// Gives the side-neutral code of a left or right modifier. The 0 for everything else doubles as
// the test for "not a sided modifier", also for VK_SHIFT, VK_CONTROL and VK_MENU themselves.
int GenericOf(int sideVk) {
  switch (sideVk) {
  case VK_LSHIFT:
  case VK_RSHIFT: return VK_SHIFT;
  case VK_LCONTROL:
  case VK_RCONTROL: return VK_CONTROL;
  case VK_LMENU:
  case VK_RMENU: return VK_MENU;
  default: return 0;
  }
}

// One table of 256 keys. Bit 0x80 down, bit 0x01 toggled (synchronous table) or
// pressed since the last query (asynchronous table).
struct KeyTable {
  explicit KeyTable(bool toggles) : Toggles(toggles) {}
  // Set and IsDown index this without a range check, so their callers must keep codes within
  // 0..255.
  std::array<std::atomic<BYTE>, 256> Keys{};
  const bool Toggles; // bit 0 flips at each press; otherwise it is set at each press and cleared when read

  // Records a key change and keeps the generic modifier entry in step with its two sides. Callers
  // pass the sided code: passing VK_SHIFT would change only that entry and leave VK_LSHIFT and
  // VK_RSHIFT as they were.
  void Note(int sideVk, bool down, bool markPress) {
    if (sideVk <= 0 || sideVk > 255) return;
    // The side must be stored first, because the generic state below is computed from both sides
    // as they now stand.
    Set(sideVk, down, markPress);
    const int generic = GenericOf(sideVk);
    if (generic == 0) return;
    // The generic key is down while either side is. With both Shifts held, releasing the left one
    // leaves VK_SHIFT down, and pressing the second one is no new press of VK_SHIFT.
    const bool eitherDown = generic == VK_SHIFT     ? IsDown(VK_LSHIFT) || IsDown(VK_RSHIFT)
                            : generic == VK_CONTROL ? IsDown(VK_LCONTROL) || IsDown(VK_RCONTROL)
                                                    : IsDown(VK_LMENU) || IsDown(VK_RMENU);
    Set(generic, eitherDown, markPress);
  }
  // Updates one entry. In a toggling table two taps run 0x00, 0x81, 0x01, 0x80, 0x00. In the other
  // table a press gives 0x81 and a release 0x01, so a tap that ends before the next query is still
  // reported.
  void Set(int vk, bool down, bool markPress) {
    BYTE v = Keys[vk].load();
    const bool wasDown = (v & 0x80) != 0;
    if (down) {
      v |= 0x80;
      // Only the change from up to down counts as a press; without the wasDown test, auto-repeat
      // would flip the toggle bit again and again.
      if (markPress && !wasDown) v = Toggles ? static_cast<BYTE>(v ^ 0x01) : static_cast<BYTE>(v | 0x01);
    } else {
      v &= static_cast<BYTE>(~0x80);
    }
    Keys[vk].store(v);
  }
  bool IsDown(int vk) const { return (Keys[vk].load() & 0x80) != 0; }
  void Clear() {
    for (auto& k : Keys)
      k.store(0);
  }
};

// The table of input as it arrived. It is built on first use, so it is ready even for a caller
// that runs during static initialisation.
KeyTable& Async() {
  static KeyTable t(false);
  return t;
}
// The table of messages as they were taken; bit 0 flips at each press.
KeyTable& Sync() {
  static KeyTable t(true);
  return t;
}

bool IsLockKey(int vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

// Gives 0 when the handle has no SDL window; the injection functions then still queue their event,
// with window ID 0.
Uint32 SDLWindowId(HWND window) {
  SDL_Window* w = WhGetSDLWindow(window);
  return w != nullptr ? SDL_GetWindowID(w) : 0;
}

// Stamps and queues an event. SDL_PushEvent returns 1 on success, 0 when an event filter dropped
// the event and a negative value on error, so only 1 counts as accepted.
bool Push(SDL_Event& e) {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  e.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&e) == 1;
}

} // namespace

// Fills out from the key's row and then corrects the virtual key; the make code and extended flag
// keep describing the physical key. When the scancode has no row, out is left untouched.
bool WhTranslateSDLKey(SDL_Scancode scancode, SDL_Keycode keycode, bool numLock, WhKeyCode& out) {
  const KeyRow* row = FindRow(scancode);
  if (row == nullptr) return false;
  out.SideVk = row->Vk;
  out.ScanCode = row->Scan;
  out.Extended = row->Extended;
  // With Num Lock off, keypad 1 becomes VK_END but keeps Extended false, which still distinguishes
  // it from the separate End key. The letter rule below skips keypad keys with a NavVk and the
  // modifiers. It applies to other rows too: keycode 'm' on the semicolon position gives 'M', not
  // VK_OEM_1.
  if (row->NavVk != 0 && !numLock) out.SideVk = row->NavVk;
  // Letters follow the keyboard layout, as their virtual keys do on Windows.
  if (keycode >= SDLK_a && keycode <= SDLK_z && row->NavVk == 0 && GenericOf(row->Vk) == 0)
    out.SideVk = 'A' + (keycode - SDLK_a);
  // Derived last, so that it reflects the corrected SideVk.
  const int generic = GenericOf(out.SideVk);
  out.Vk = generic != 0 ? generic : out.SideVk;
  return true;
}

// Packs the repeat count into bits 0..15 and the flags into the high bits. Releasing right Control
// with repeat 1, scan code 0x1D, extended, wasDown and released set gives 0xC11D0001.
LPARAM WhMakeKeyLParam(WORD repeat, BYTE scanCode, bool extended, bool altDown, bool wasDown, bool released) {
  DWORD v = repeat;
  v |= static_cast<DWORD>(scanCode) << 16;
  if (extended) v |= 1u << 24;
  if (altDown) v |= 1u << 29;
  if (wasDown) v |= 1u << 30;
  if (released) v |= 1u << 31;
  return static_cast<LPARAM>(v);
}

LPARAM WhMakeMouseLParam(int x, int y) {
  // Narrowing to WORD first keeps a negative x from spilling into y's half: (-1, 5) gives
  // 0x0005FFFF. Readers must take each half as a signed 16-bit value to get -1 back.
  const DWORD v = static_cast<DWORD>(static_cast<WORD>(x)) | (static_cast<DWORD>(static_cast<WORD>(y)) << 16);
  return static_cast<LPARAM>(v);
}

WPARAM WhMakeWheelWParam(WPARAM keys, int delta) {
  // Clamped to the range of a SHORT, since a larger delta would change sign when narrowed: 40000
  // would become -25536.
  if (delta > 32767) delta = 32767;
  if (delta < -32768) delta = -32768;
  // MK_CONTROL with a delta of -120 gives 0xFF880008.
  return (keys & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(static_cast<SHORT>(delta))) << 16);
}

SHORT GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  // Runs before the slot is read, so that key changes noted during the call count in this answer.
  WhDrainPendingInput();
  auto& slot = Async().Keys[vk];
  // Clears the pressed bit and returns the old value in one step, so a press is reported once.
  // Only this code's entry is cleared: asking for VK_SHIFT leaves the pressed bit of VK_LSHIFT in
  // place.
  const BYTE v = slot.fetch_and(static_cast<BYTE>(~0x01));
  SHORT r = 0;
  if (v & 0x80) r = static_cast<SHORT>(0x8000);
  if (v & 0x01) r = static_cast<SHORT>(r | 1);
  return r;
}

// Unlike GetAsyncKeyState it neither drains input nor clears anything, so repeated calls agree
// until another message is noted or the lock states are set.
SHORT GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  const BYTE v = Sync().Keys[vk].load();
  SHORT r = 0;
  if (v & 0x80) r = static_cast<SHORT>(0x8000);
  if (v & 0x01) r = static_cast<SHORT>(r | 1);
  return r;
}

void WhNoteAsyncKey(int sideVk, bool down) { Async().Note(sideVk, down, true); }

void WhNoteSyncKey(int sideVk, bool down) {
  // Every key's toggle bit flips at each press; the three locks instead follow
  // the lock state reported with the input (WhSetLockStates).
  Sync().Note(sideVk, down, !IsLockKey(sideVk));
}

// Changes only the toggle bit in the synchronous table; whether the lock keys are held down is
// kept.
void WhSetLockStates(bool caps, bool num, bool scroll) {
  auto setToggle = [](int vk, bool on) {
    auto& slot = Sync().Keys[vk];
    BYTE v = slot.load();
    v = on ? static_cast<BYTE>(v | 0x01) : static_cast<BYTE>(v & ~0x01);
    slot.store(v);
  };
  setToggle(VK_CAPITAL, caps);
  setToggle(VK_NUMLOCK, num);
  setToggle(VK_SCROLL, scroll);
}

// Peeks without draining input or using up the pressed bit that GetAsyncKeyState reports.
bool WhIsAsyncKeyDown(int vk) {
  if (vk <= 0 || vk > 255) return false;
  return Async().IsDown(vk);
}

// Mouse buttons live in the same table under their VK_ codes. Shift and Control are read from the
// generic entries, so either side sets the flag.
WPARAM WhCurrentMouseKeys() {
  WPARAM k = 0;
  if (Async().IsDown(VK_LBUTTON)) k |= MK_LBUTTON;
  if (Async().IsDown(VK_RBUTTON)) k |= MK_RBUTTON;
  if (Async().IsDown(VK_SHIFT)) k |= MK_SHIFT;
  if (Async().IsDown(VK_CONTROL)) k |= MK_CONTROL;
  if (Async().IsDown(VK_MBUTTON)) k |= MK_MBUTTON;
  return k;
}

// Also clears the lock toggles, which stay off until WhSetLockStates is called again.
void WhResetKeyStates() {
  Async().Clear();
  Sync().Clear();
}

// The caller supplies keycode and modifiers as they should appear; nothing is derived from the
// scancode. With SDLK_UNKNOWN, WhTranslateSDLKey falls back to the US-layout key.
bool WhPushKeyEvent(HWND window, SDL_Scancode scancode, bool down, SDL_Keycode keycode, Uint16 mod, bool repeat) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDLWindowId(window);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = keycode;
  e.key.keysym.mod = mod;
  return Push(e);
}

bool WhPushTextEvent(HWND window, std::string_view utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDLWindowId(window);
  // SDL's text field has a fixed size, so longer text is cut, leaving one byte for the terminator.
  // The limit counts bytes, not characters.
  const size_t n = utf8.size() < sizeof(e.text.text) - 1 ? utf8.size() : sizeof(e.text.text) - 1;
  std::memcpy(e.text.text, utf8.data(), n);
  e.text.text[n] = '\0';
  return Push(e);
}

// Sets only the absolute position; no relative movement is filled in.
bool WhPushMouseMotion(HWND window, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDLWindowId(window);
  e.motion.x = x;
  e.motion.y = y;
  return Push(e);
}

// The button is SDL's number, such as SDL_BUTTON_LEFT, not a VK_ or MK_ code.
bool WhPushMouseButton(HWND window, Uint8 button, bool down, int x, int y, Uint8 clicks) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDLWindowId(window);
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return Push(e);
}

// Counts whole notches, not WHEEL_DELTA units; the direction is fixed to normal so the sign keeps
// its meaning.
bool WhPushMouseWheel(HWND window, int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SDLWindowId(window);
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return Push(e);
}

// The meaning of data1 and data2 depends on the event; for SDL_WINDOWEVENT_RESIZED they are the
// new width and height.
bool WhPushWindowEvent(HWND window, SDL_WindowEventID event, int data1, int data2) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDLWindowId(window);
  e.window.event = static_cast<Uint8>(event);
  e.window.data1 = data1;
  e.window.data2 = data2;
  return Push(e);
}
