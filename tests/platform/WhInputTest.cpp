/*
 * Checks how SDL input becomes Windows input: key translation, the bit layout of message
 * parameters, and the key states that programs poll. Translation and packing depend on their
 * arguments here, while the key states are shared between calls. Two sets of states exist:
 * WhNoteAsyncKey feeds GetAsyncKeyState, and WhNoteSyncKey with WhSetLockStates feeds GetKeyState.
 * Tests that touch them call WhResetKeyStates first and last, so that held keys do not leak into
 * the next test.
 */
#include "platform/WhInput.h"
#include "platform/WhMsg.h"

#include <gtest/gtest.h>

TEST(WhInput, SDLKeysMapToVirtualKeysScanCodesAndExtendedBits) {
  // Vk is the code shared by both sides of a modifier and SideVk tells left from right. Vk follows
  // the keycode, or the key's position when the keycode is unknown, as in the Z row; Scan follows
  // the position. Scan codes are not unique: Num Lock and Pause both give 0x45 and differ in the
  // extended bit.
  struct Case {
    SDL_Scancode Scancode;
    SDL_Keycode Keycode;
    bool NumLock;
    int Vk, SideVk, Scan;
    bool Extended;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, true, 'A', 'A', 0x1E, false},
      {SDL_SCANCODE_Q, SDLK_a, true, 'A', 'A', 0x10, false}, // a layout with A where US has Q
      {SDL_SCANCODE_Z, SDLK_UNKNOWN, true, 'Z', 'Z', 0x2C, false},
      {SDL_SCANCODE_1, SDLK_1, true, '1', '1', 0x02, false},
      {SDL_SCANCODE_0, SDLK_0, true, '0', '0', 0x0B, false},
      {SDL_SCANCODE_F1, SDLK_F1, true, VK_F1, VK_F1, 0x3B, false},
      {SDL_SCANCODE_F4, SDLK_F4, true, VK_F4, VK_F4, 0x3E, false},
      {SDL_SCANCODE_F12, SDLK_F12, true, VK_F12, VK_F12, 0x58, false},
      {SDL_SCANCODE_UP, SDLK_UP, true, VK_UP, VK_UP, 0x48, true},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, true, VK_LEFT, VK_LEFT, 0x4B, true},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, VK_CONTROL, VK_LCONTROL, 0x1D, false},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, true, VK_CONTROL, VK_RCONTROL, 0x1D, true},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, VK_SHIFT, VK_LSHIFT, 0x2A, false},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, VK_SHIFT, VK_RSHIFT, 0x36, false},
      {SDL_SCANCODE_LALT, SDLK_LALT, true, VK_MENU, VK_LMENU, 0x38, false},
      {SDL_SCANCODE_RALT, SDLK_RALT, true, VK_MENU, VK_RMENU, 0x38, true},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, true, VK_NUMPAD0 + 1, VK_NUMPAD0 + 1, 0x4F, false},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, false, VK_END, VK_END, 0x4F, false}, // keypad End is not extended
      {SDL_SCANCODE_END, SDLK_END, true, VK_END, VK_END, 0x4F, true},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, false, VK_INSERT, VK_INSERT, 0x52, false},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, VK_RETURN, VK_RETURN, 0x1C, true},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, true, VK_DIVIDE, VK_DIVIDE, 0x35, true},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, true, VK_ADD, VK_ADD, 0x4E, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, true, VK_NUMLOCK, VK_NUMLOCK, 0x45, true},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, true, VK_PAUSE, VK_PAUSE, 0x45, false},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true, VK_ESCAPE, VK_ESCAPE, 0x01, false},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, true, VK_SPACE, VK_SPACE, 0x39, false},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, true, VK_OEM_1, VK_OEM_1, 0x27, false},
  };
  for (const Case& c : cases) {
    WhKeyCode k;
    ASSERT_TRUE(WhTranslateSDLKey(c.Scancode, c.Keycode, c.NumLock, k)) << SDL_GetScancodeName(c.Scancode);
    EXPECT_EQ(k.Vk, c.Vk) << SDL_GetScancodeName(c.Scancode);
    EXPECT_EQ(k.SideVk, c.SideVk) << SDL_GetScancodeName(c.Scancode);
    EXPECT_EQ(k.ScanCode, c.Scan) << SDL_GetScancodeName(c.Scancode);
    EXPECT_EQ(k.Extended, c.Extended) << SDL_GetScancodeName(c.Scancode);
  }
  // Keys without a translation return false. The last call pairs an out-of-range scancode with a
  // valid keycode, so the keycode alone must not be enough to succeed.
  WhKeyCode none;
  EXPECT_FALSE(WhTranslateSDLKey(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, true, none));
  EXPECT_FALSE(WhTranslateSDLKey(SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT, true, none));
  EXPECT_FALSE(WhTranslateSDLKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5), SDLK_a, true, none));
}

// The repeat count fills the low 16 bits, the scan code bits 16 to 23, and extended, Alt, was-down
// and released are bits 24, 29, 30 and 31. For the repeating Up key, 3 + 0x00480000 + 0x01000000 +
// 0x40000000 gives 0x41480003.
TEST(WhInput, MessageParametersFollowTheWindowsLayout) {
  struct KeyCase {
    WORD Repeat;
    BYTE Scan;
    bool Extended, Alt, WasDown, Released;
    DWORD Expected;
  } keys[] = {
      {1, 0x1E, false, false, false, false, 0x001E0001u}, // A pressed
      {1, 0x1E, false, false, true, false, 0x401E0001u},  // A repeating
      {1, 0x1E, false, false, true, true, 0xC01E0001u},   // A released
      {1, 0x38, false, true, false, false, 0x20380001u},  // Alt pressed
      {1, 0x38, false, false, true, true, 0xC0380001u},   // Alt released
      {1, 0x1D, true, false, false, false, 0x011D0001u},  // right Control pressed
      {3, 0x48, true, false, true, false, 0x41480003u},   // Up repeating three times
  };
  for (const KeyCase& k : keys)
    EXPECT_EQ(static_cast<DWORD>(WhMakeKeyLParam(k.Repeat, k.Scan, k.Extended, k.Alt, k.WasDown, k.Released)),
              k.Expected);

  // x goes in the low word and y in the high word: 401 is 0x0191 and 301 is 0x012D.
  const LPARAM click = WhMakeMouseLParam(401, 301);
  EXPECT_EQ(static_cast<DWORD>(click), 0x012D0191u);
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(click)), 401);
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(click)), 301);
  // Coordinates left of or above the window are negative, so they must be read back as signed
  // words; LOWORD would turn -1 into 65535.
  const LPARAM outside = WhMakeMouseLParam(-1, -20);
  EXPECT_EQ(GET_X_LPARAM(outside), -1);
  EXPECT_EQ(GET_Y_LPARAM(outside), -20);

  // The signed wheel distance sits in the high word, where -120 is 0xFF88, and the key flags 1 and
  // 8 make the low word 9.
  const WPARAM towardsUser = WhMakeWheelWParam(MK_LBUTTON | MK_CONTROL, -WHEEL_DELTA);
  EXPECT_EQ(towardsUser, 0xFF880009u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(towardsUser), -120);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(towardsUser), MK_LBUTTON | MK_CONTROL);
  // Cutting 100000 to 16 bits would give -31072 and reverse the scroll direction.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(WhMakeWheelWParam(0, 100000)), 32767); // clamped, not wrapped
}

// Noting one side of a modifier also drives its shared code, which stays down until both sides are
// up. The high bit means down now, and the low bit a press since the last poll.
TEST(WhInput, AsyncStateFollowsBothSidesOfAModifierAndReportsPressesOnce) {
  WhResetKeyStates();
  WhNoteAsyncKey(VK_LCONTROL, true);
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_LCONTROL) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_RCONTROL), 0);
  WhNoteAsyncKey(VK_RCONTROL, true);
  WhNoteAsyncKey(VK_LCONTROL, false);
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0) << "the right key still holds Control";
  WhNoteAsyncKey(VK_RCONTROL, false);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);

  // A tap between two polls is still seen once through the low bit.
  WhNoteAsyncKey('G', true);
  WhNoteAsyncKey('G', false);
  // Exactly 1 means that the key is up but was pressed; this read clears the bit, so the next one
  // gives 0.
  EXPECT_EQ(GetAsyncKeyState('G'), 1);
  EXPECT_EQ(GetAsyncKeyState('G'), 0);
  // Codes outside 1 to 255 read as not pressed.
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(256), 0);
  EXPECT_EQ(GetAsyncKeyState(-3), 0);
  EXPECT_EQ(WhCurrentMouseKeys(), 0u);
  WhNoteAsyncKey(VK_LBUTTON, true);
  WhNoteAsyncKey(VK_RSHIFT, true);
  EXPECT_EQ(WhCurrentMouseKeys(), MK_LBUTTON | MK_SHIFT);
  WhResetKeyStates();
}

// The low bit flips on a press and survives the release, so K reads 0x8001, then 1, and 0 after a
// second tap. The casts are needed because a set high bit makes the returned short negative.
TEST(WhInput, SyncStateTogglesAtEachPressAndLocksFollowTheReportedState) {
  WhResetKeyStates();
  WhNoteSyncKey('K', true);
  EXPECT_EQ(static_cast<unsigned short>(GetKeyState('K')), 0x8001u);
  WhNoteSyncKey('K', false);
  EXPECT_EQ(GetKeyState('K'), 1);
  WhNoteSyncKey('K', true);
  WhNoteSyncKey('K', false);
  EXPECT_EQ(GetKeyState('K'), 0);

  // The arguments are Caps Lock, Num Lock and Scroll Lock, in that order.
  WhSetLockStates(true, false, true);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
  EXPECT_EQ(GetKeyState(VK_SCROLL) & 1, 1);
  WhNoteSyncKey(VK_CAPITAL, true); // the lock key's own press does not flip it: the reported state does
  EXPECT_EQ(static_cast<unsigned short>(GetKeyState(VK_CAPITAL)), 0x8001u);
  WhResetKeyStates();
}
