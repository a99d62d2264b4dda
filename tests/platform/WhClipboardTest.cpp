/*
 * Exercises the Win32 clipboard calls and the global memory blocks that carry their text, with
 * SDL's clipboard as the independent observer. Text goes in through open, empty, set and close in
 * that order, then comes out through SDL as UTF-8. The second test breaks that order on purpose
 * and checks the block ownership and lock counting on which callers rely.
 */
#include "platform/WhClipboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts text on the clipboard the way the engine's script function does.
bool CopyText(const char* text, size_t blockSize) {
  if (!OpenClipboard(nullptr)) return false;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return false;
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, blockSize);
  if (block == nullptr) {
    CloseClipboard();
    return false;
  }
  char* p = static_cast<char*>(GlobalLock(block));
  // The smaller of block and text wins: 16 bytes take all 9 of the first test's text with its
  // zero, while 3 bytes take "abc" and no zero.
  std::memcpy(p, text, std::min(blockSize, std::strlen(text) + 1));
  GlobalUnlock(block);
  const bool set = SetClipboardData(CF_TEXT, block) != nullptr;
  // CloseClipboard comes first in the condition so that the clipboard is closed even when setting
  // the data failed.
  return CloseClipboard() && set;
}

std::string DesktopText() {
  char* t = SDL_GetClipboardText();
  std::string s = t != nullptr ? t : "";
  SDL_free(t);
  return s;
}

} // namespace

TEST(WhClipboard, TextRoundTripsThroughTheDesktopClipboardAsUtf8) {
  if (SDL_SetClipboardText("probe") != 0) GTEST_SKIP() << "this video driver has no clipboard: " << SDL_GetError();
  ASSERT_TRUE(CopyText("caf\xE9 \x80 5", 16)); // e acute and the euro sign in the game's code page
  EXPECT_EQ(DesktopText(), "caf\xC3\xA9 \xE2\x82\xAC 5");
  // A block without a terminating zero gives the text it holds and no more.
  ASSERT_TRUE(CopyText("abcdef", 3));
  EXPECT_EQ(DesktopText(), "abc");
  // Emptied and closed without data: the clipboard is empty.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(DesktopText(), "");
}

TEST(WhClipboard, CallsOutOfOrderFailWithoutHarm) {
  ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_FALSE(EmptyClipboard()) << "not open";
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr)) << "already open";
  HGLOBAL block = GlobalAlloc(GHND, 8);
  EXPECT_EQ(SetClipboardData(13, block), nullptr) << "only CF_TEXT";
  EXPECT_EQ(SetClipboardData(CF_TEXT, reinterpret_cast<HANDLE>(0x1234)), nullptr) << "not a block";
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  // GlobalFree returns null on success and the handle itself on failure, so getting the block back
  // means it was refused.
  EXPECT_EQ(GlobalFree(block), block) << "the clipboard owns the block now";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalFree(block), block) << "freed with the clipboard's close";
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0), nullptr);

  HGLOBAL mine = GlobalAlloc(GMEM_FIXED, 4);
  ASSERT_NE(GlobalLock(mine), nullptr);
  ASSERT_NE(GlobalLock(mine), nullptr);
  // Two locks need two unlocks; the result is true only while a lock remains.
  EXPECT_TRUE(GlobalUnlock(mine)) << "still locked once";
  EXPECT_FALSE(GlobalUnlock(mine));
  EXPECT_EQ(GlobalSize(mine), 4u);
  EXPECT_EQ(GlobalFree(mine), nullptr);
}
