/*
 * Provides the Windows global-memory and clipboard calls on top of SDL, with one process-wide
 * state behind a mutex. A handle is the address of a heap block and is looked up among the live
 * blocks before it is used. Text goes from GlobalAlloc through SetClipboardData to CloseClipboard,
 * which is the step that reaches the desktop. Emptying, setting and closing fail unless
 * OpenClipboard succeeded first.
 */
#include "platform/WhClipboard.h"

#include "platform/WhCodePage.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// 256 MiB, or 268435456 bytes; a larger request is refused before any memory is taken.
constexpr size_t kMaxBlockBytes = 256u << 20;

// Bytes keeps its size from GlobalAlloc on, so the address that GlobalLock returns holds until the
// block is freed.
struct Block {
  std::vector<unsigned char> Bytes;
  int Locks = 0;
};

struct ClipboardState {
  std::mutex Lock;
  std::set<Block*> Blocks; // live blocks, so that stale handles are refused
  bool Open = false;
  bool Changed = false;  // emptied or given data since it was opened
  Block* Text = nullptr; // the block handed over with SetClipboardData
};

ClipboardState& State() {
  static ClipboardState s;
  return s;
}

// Compares only the pointer value and does not read through it, so a stale or foreign handle can
// be tested. The caller holds the lock.
Block* Live(ClipboardState& s, HGLOBAL h) {
  Block* b = static_cast<Block*>(h);
  return s.Blocks.count(b) != 0 ? b : nullptr;
}

void FreeBlock(ClipboardState& s, Block* b) {
  if (b == nullptr) return;
  s.Blocks.erase(b);
  delete b;
}

// Game code-page bytes (up to the first zero) as UTF-8.
std::string AnsiToUtf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0) break;
    // Byte 0x80 is the wide character 0x20AC and becomes E2 82 AC; byte 0xE9 stays 0xE9 and
    // becomes C3 A9.
    const char16_t w = WhAnsiToWideChar(c);
    if (w < 0x80) {
      out.push_back(static_cast<char>(w));
    } else if (w < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (w >> 6)));
      out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (w >> 12)));
      out.push_back(static_cast<char>(0x80 | ((w >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
    }
  }
  return out;
}

} // namespace

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
  if (bytes == 0 || bytes > kMaxBlockBytes) return nullptr;
  ClipboardState& s = State();
  auto b = std::make_unique<Block>();
  b->Bytes.assign(bytes, 0);
  std::lock_guard<std::mutex> g(s.Lock);
  s.Blocks.insert(b.get());
  // The set is filled before the release, so the block is still freed if the insertion throws.
  return b.release();
}

void* GlobalLock(HGLOBAL block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  Block* b = Live(s, block);
  if (b == nullptr) return nullptr;
  ++b->Locks;
  return b->Bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  Block* b = Live(s, block);
  if (b == nullptr || b->Locks == 0) return FALSE;
  --b->Locks;
  // After two locks the first unlock gives TRUE and the second FALSE.
  return b->Locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  Block* b = Live(s, block);
  if (b == nullptr || b == s.Text) return block; // the clipboard's own block is not the caller's to free
  FreeBlock(s, b);
  return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  Block* b = Live(s, block);
  return b != nullptr ? b->Bytes.size() : 0;
}

BOOL OpenClipboard(HWND) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  if (s.Open || SDL_WasInit(SDL_INIT_VIDEO) == 0) return FALSE;
  s.Open = true;
  s.Changed = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  if (!s.Open) return FALSE;
  FreeBlock(s, s.Text);
  s.Text = nullptr;
  s.Changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  if (!s.Open || format != CF_TEXT) return nullptr;
  Block* b = Live(s, data);
  if (b == nullptr) return nullptr;
  // Setting the same block twice must not free it.
  if (s.Text != b) FreeBlock(s, s.Text);
  s.Text = b;
  s.Changed = true;
  return data;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  if (!s.Open) return FALSE;
  s.Open = false;
  // Opening and closing without a change leaves the desktop's text as it was.
  if (!s.Changed) return TRUE;
  // Emptied without new data, the clipboard passes on an empty string.
  const std::string text = s.Text != nullptr ? AnsiToUtf8(s.Text->Bytes) : std::string();
  FreeBlock(s, s.Text);
  s.Text = nullptr;
  s.Changed = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return FALSE;
  return SDL_SetClipboardText(text.c_str()) == 0 ? TRUE : FALSE;
}
