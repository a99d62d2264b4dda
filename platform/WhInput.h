// Keyboard and mouse input in the shape the engine expects: Windows virtual-key
// codes, the key-message lParam layout, MK_ button flags, and the two key-state
// tables (asynchronous: as the input arrived; synchronous: as the messages were
// taken from the queue). SDL key events are mapped here; the window layer
// (WhWindow) calls in while it turns SDL events into messages.
#pragma once

#include "platform/WhTypes.h"

#include <SDL_events.h>
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>

using SHORT = std::int16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// Virtual-key codes. Scripts and the preferences use these numbers.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60; // VK_NUMPAD1..9 follow
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70; // VK_F2..VK_F24 follow
constexpr int VK_F4 = 0x73;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
constexpr int VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;    // ;:
constexpr int VK_OEM_PLUS = 0xBB; // =+
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF;   // /?
constexpr int VK_OEM_3 = 0xC0;   // `~
constexpr int VK_OEM_4 = 0xDB;   // [{
constexpr int VK_OEM_5 = 0xDC;   // \|
constexpr int VK_OEM_6 = 0xDD;   // ]}
constexpr int VK_OEM_7 = 0xDE;   // '"
constexpr int VK_OEM_102 = 0xE2; // the extra key beside left Shift

// Key and button flags in the wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

constexpr int WHEEL_DELTA = 120;

// One physical key as the key messages describe it.
struct WhKeyCode {
  int Vk = 0;            // the wParam: VK_SHIFT / VK_CONTROL / VK_MENU for either side
  int SideVk = 0;        // VK_LSHIFT..VK_RMENU for modifiers, else the same as Vk
  BYTE ScanCode = 0;     // PC set-1 make code (lParam bits 16..23)
  bool Extended = false; // lParam bit 24: right Control and Alt, the navigation block, keypad Enter and /
};

bool WhTranslateSDLKey(SDL_Scancode scancode, SDL_Keycode keycode, bool numLock,
                       WhKeyCode& out); // the virtual key of an SDL key; false for keys without one
LPARAM WhMakeKeyLParam(WORD repeat, BYTE scanCode, bool extended, bool altDown, bool wasDown,
                       bool released);            // the lParam of a key message
LPARAM WhMakeMouseLParam(int x, int y);           // x in the low word, y in the high word (each as 16 bits)
WPARAM WhMakeWheelWParam(WPARAM keys, int delta); // flags in the low word, the signed delta in the high word

// Key-state tables, indexed by virtual-key code 0..255.
SHORT GetAsyncKeyState(
    int vk);               // 0x8000 while the key is down, | 1 when it was pressed since the last call for that key
SHORT GetKeyState(int vk); // 0x8000 while down as of the last message taken from the queue, | 1 while toggled (Caps,
                           // Num and Scroll Lock: the lock is on)

void WhNoteAsyncKey(int sideVk,
                    bool down); // input arrived: one key went down or up (modifiers by side; the generic code follows)
void WhNoteSyncKey(int sideVk, bool down);              // its message was taken from the queue
void WhSetLockStates(bool caps, bool num, bool scroll); // the toggle states of the three locks
bool WhIsAsyncKeyDown(int vk);                          // the asynchronous table's down bit
WPARAM WhCurrentMouseKeys();                            // MK_ flags from the asynchronous table
void WhResetKeyStates();                                // every key up, nothing toggled (tests, and a fresh start)

// Injection: builds an SDL event for the window's SDL window and pushes it onto
// SDL's queue with SDL_PushEvent, so that it is translated exactly like input
// from the device when the queue is next read. True when SDL accepted it.
bool WhPushKeyEvent(HWND window, SDL_Scancode scancode, bool down, SDL_Keycode keycode = SDLK_UNKNOWN,
                    Uint16 mod = KMOD_NONE, bool repeat = false);
bool WhPushTextEvent(HWND window, std::string_view utf8);
bool WhPushMouseMotion(HWND window, int x, int y);
bool WhPushMouseButton(HWND window, Uint8 button, bool down, int x, int y, Uint8 clicks = 1);
bool WhPushMouseWheel(HWND window, int notches); // positive: away from the user
bool WhPushWindowEvent(HWND window, SDL_WindowEventID event, int data1 = 0, int data2 = 0);
