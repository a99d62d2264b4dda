/*
 * Provides the Win32 window, message and focus calls on top of SDL. ReadInput takes SDL's events
 * in one batch and translates them into entries of a single queue; PeekMessageA takes entries out,
 * updates the synchronous key state to match, and DispatchMessageA hands them to the window
 * procedure. Sent messages skip the queue and run the procedure at once. Windows, classes, queue
 * and focus live in one shared WindowSystem, whose windows belong to the first thread that asks
 * for them. A class must be registered before a window is made from it, and TranslateMessage
 * expects the key message that was taken last.
 */
#include "platform/WhWindow.h"

#include "platform/WhClock.h"
#include "platform/WhCodePage.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhGLContext.h"
#include "platform/WhQuitSignal.h"
#include "platform/WhWindowExtension.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Held by shared pointer, both from the class table and from each window made from it.
struct WindowClass {
  std::string Key; // lower-case name: class names ignore case
  ATOM Atom = 0;
  UINT Style = 0;
  WNDPROC Proc = nullptr;
  HINSTANCE Instance = nullptr;
  HICON Icon = nullptr;
  HICON IconSm = nullptr;
  HCURSOR Cursor = nullptr;
  HBRUSH Background = nullptr;
  // Live windows of this class; UnregisterClassA refuses while there are some.
  int Windows = 0;
};

// Owned by WindowSystem::Windows. Pointers to it last until DestroyWindow takes it out of that
// map, so code that has just run a window procedure must look the handle up again.
struct Window {
  std::uintptr_t Id = 0;
  std::shared_ptr<WindowClass> Class;
  // Copied from the class when the window is made.
  WNDPROC Proc = nullptr;
  SDL_Window* Sdl = nullptr;
  Uint32 SdlId = 0;
  HWND Owner = nullptr;
  DWORD Style = 0;
  LONG_PTR UserData = 0;
  // Set when DestroyWindow begins, so a second call from inside the WM_DESTROY handler returns
  // FALSE instead of recursing.
  bool Destroying = false;
  // What ShowWindow was last told; SDL's own shown and minimized events leave it alone.
  bool Visible = false;
  HICON BigIcon = nullptr;
  HICON SmallIcon = nullptr;
  WPARAM SizeKind = SIZE_RESTORED; // the last WM_SIZE sent
  // Together with SizeKind this is the size already known to the window, which ReportSize uses to
  // drop repeats.
  int SizeW = 0;
  int SizeH = 0;
  int MouseX = 0; // last mouse position in the client area
  int MouseY = 0;
};

// One queued message, with what taking it from the queue changes.
struct Entry {
  MSG Msg;
  int KeyVk = 0; // key or button whose synchronous state follows this message
  bool KeyDown = false;
  // Set for real key events. Without it, taking a posted message would overwrite the lock states
  // with three false values.
  bool HasLocks = false;
  bool FromMouse = false; // mouse input (not a posted look-alike): the window is asked for its cursor first
  bool Caps = false, Num = false, Scroll = false;
  std::string Text; // characters typed with this key press (game code page)
  // Given out by Enqueue. Text that arrives after a key press finds its entry by this number.
  std::uint64_t Serial = 0;
};

// The two mutexes are not recursive and are never held together, and no window procedure runs
// under either of them. Classes, Focus, Foreground and the last-key fields have no lock, so the
// calls that use them belong on the main thread.
struct WindowSystem {
  std::mutex RegistryLock; // guards Windows for lookups from other threads
  std::map<std::string, std::shared_ptr<WindowClass>> Classes;
  std::map<std::uintptr_t, std::unique_ptr<Window>> Windows;
  std::uintptr_t NextId = 0x10001; // handles stay clear of the special values 0, 1, -1 and -2
  ATOM NextAtom = 0xC000;
  bool HaveMainThread = false;
  std::thread::id MainThread;

  // Guards the queue, the quit state, NextSerial and CursorScreen.
  std::mutex QueueLock;
  std::condition_variable QueueChanged;
  std::deque<Entry> Queue;
  // Quit is a flag rather than an entry, so that it is reported after the waiting messages and not
  // in between them.
  bool QuitPending = false;
  int QuitCode = 0;
  std::uint64_t NextSerial = 1;
  // Zero matches no entry, because serials start at 1.
  std::uint64_t LastKeyDownSerial = 0;

  // Changed as soon as the SDL event is translated; the WM_SETFOCUS and WM_KILLFOCUS messages
  // about it may still be waiting in the queue.
  HWND Focus = nullptr;
  HWND Foreground = nullptr;
  bool AppActive = false;
  // SDL event type used to end a wait in SDL, or 0 while none is registered. Atomic because Wake
  // reads it from posting threads.
  std::atomic<Uint32> WakeEvent{0};
  bool ResolverInstalled = false;
  POINT CursorScreen; // guarded by QueueLock

  bool HaveLastKey = false; // the key press taken last, for TranslateMessage
  MSG LastKey;
  std::string LastKeyText;
  int Beeps = 0;
};

// Not owned here; null means that unknown handles simply fail.
WhWindowExtension* g_Extension = nullptr;

// The extension when it owns a handle the window layer does not know.
WhWindowExtension* ExtensionFor(HWND h) { return g_Extension != nullptr && h != nullptr && g_Extension->Owns(h) ? g_Extension : nullptr; }

// Built on first use, which also covers calls made while other static objects are being
// initialized.
WindowSystem& Sys() {
  static WindowSystem s;
  return s;
}

// A handle is the window's number, not its address. Numbers only go up, so the handle of a
// destroyed window fails the lookup instead of reaching freed memory or a newer window.
HWND HandleOf(const Window* w) { return w != nullptr ? reinterpret_cast<HWND>(w->Id) : nullptr; }

// The lock covers the lookup, not the use of the result: the pointer is good for as long as the
// window stays registered.
Window* Find(HWND h) {
  if (h == nullptr) return nullptr;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> g(s.RegistryLock);
  auto it = s.Windows.find(reinterpret_cast<std::uintptr_t>(h));
  return it != s.Windows.end() ? it->second.get() : nullptr;
}

Window* FindBySdlId(Uint32 id) {
  if (id == 0) return nullptr;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> g(s.RegistryLock);
  for (auto& [key, w] : s.Windows)
    if (w->SdlId == id) return w.get();
  return nullptr;
}

// Returns a snapshot in order of creation. Callers can then send messages or destroy windows while
// walking it, with no lock held, but a handle in it may have died by the time it is reached.
std::vector<HWND> AllWindows() {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> g(s.RegistryLock);
  std::vector<HWND> out;
  for (auto& [key, w] : s.Windows)
    out.push_back(HandleOf(w.get()));
  return out;
}

// Whether this is the thread the windows belong to; without windows yet, no thread is.
bool IsMainThread() {
  WindowSystem& s = Sys();
  return s.HaveMainThread && std::this_thread::get_id() == s.MainThread;
}

// The same, making the calling thread the main thread when none is yet.
bool OnMainThread() {
  WindowSystem& s = Sys();
  if (!s.HaveMainThread) {
    s.HaveMainThread = true;
    s.MainThread = std::this_thread::get_id();
  }
  return std::this_thread::get_id() == s.MainThread;
}

// Folds ASCII letters only, so "MyClass" becomes "myclass" while bytes from 0x80 up stay as they
// are.
std::string ClassKey(const char* name) {
  std::string k = name;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::shared_ptr<WindowClass> FindClass(const char* name) {
  WindowSystem& s = Sys();
  if (name == nullptr) return nullptr;
  // Win32 lets a class be named by its atom, a 16-bit number passed in the pointer. It must be
  // recognized before the pointer is read as text.
  if (IS_INTRESOURCE(name)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [key, c] : s.Classes)
      if (c->Atom == atom) return c;
    return nullptr;
  }
  auto it = s.Classes.find(ClassKey(name));
  return it != s.Classes.end() ? it->second : nullptr;
}

// Can be called before every window: each step is skipped once it is done. Only a failed video
// start is an error; if no event type can be registered, WakeEvent stays 0 and posted messages are
// noticed when GetMessageA's short wait ends.
bool EnsureVideo() {
  WindowSystem& s = Sys();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    // Closing a window is the engine's business (WM_CLOSE); SDL_QUIT then only
    // comes from a signal.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      OutputDebugStringA(("Window system: SDL video did not start: " + std::string(SDL_GetError()) + "\n").c_str());
      return false;
    }
  }
  if (!s.ResolverInstalled) {
    // The GL layer's device contexts find the SDL window of a handle through this.
    WhSetWindowResolver(&WhGetSDLWindow);
    s.ResolverInstalled = true;
  }
  if (s.WakeEvent == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    // SDL returns all bits set when it has no event numbers left.
    if (type != static_cast<Uint32>(-1)) s.WakeEvent = type;
  }
  return true;
}

// GetMessageA waits either on the condition variable or inside SDL, so both are signalled. The SDL
// event is pushed from other threads only, since the main thread is not waiting while it posts.
// TranslateEvent ignores the event; its arrival is all that counts.
void Wake() {
  WindowSystem& s = Sys();
  s.QueueChanged.notify_all();
  const Uint32 wake = s.WakeEvent.load();
  if (wake != 0 && SDL_WasInit(SDL_INIT_EVENTS) != 0 && !IsMainThread()) {
    SDL_Event e{};
    e.type = wake;
    SDL_PushEvent(&e);
  }
}

// Adds an entry at the back, or at the front for characters that must come before waiting input.
// The returned serial identifies the entry later, when it may have moved or been taken.
std::uint64_t Enqueue(Entry e, bool atFront = false) {
  WindowSystem& s = Sys();
  std::uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    serial = s.NextSerial++;
    e.Serial = serial;
    // A time that is already set is kept: TranslateMessage passes on the time of the key press.
    if (e.Msg.time == 0) e.Msg.time = timeGetTime();
    e.Msg.pt = s.CursorScreen;
    if (atFront)
      s.Queue.push_front(std::move(e));
    else
      s.Queue.push_back(std::move(e));
  }
  // Called after the lock is released, so a woken thread can take QueueLock without waiting for
  // this one.
  Wake();
  return serial;
}

// Leaves KeyVk at 0 and FromMouse false, so a posted look-alike of an input message changes no key
// state and triggers no WM_SETCURSOR when taken.
std::uint64_t Post(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Entry e;
  e.Msg.hwnd = h;
  e.Msg.message = message;
  e.Msg.wParam = wParam;
  e.Msg.lParam = lParam;
  return Enqueue(std::move(e));
}

void PostToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  for (HWND h : AllWindows())
    Post(h, message, wParam, lParam);
}

// Runs each procedure before going on to the next window. If one of them destroys a later window,
// the lookup in SendMessageA fails for it.
void SendToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  for (HWND h : AllWindows())
    SendMessageA(h, message, wParam, lParam);
}

// The big icon wins over the small one; with neither, the SDL window keeps the icon it has. SDL
// copies the pixels, so the surface can be freed at once.
void ApplyIcon(Window* w) {
  HICON icon = w->BigIcon != nullptr ? w->BigIcon : w->SmallIcon;
  if (w->Sdl == nullptr || icon == nullptr) return;
  if (SDL_Surface* surface = WhCreateIconSurface(icon)) {
    SDL_SetWindowIcon(w->Sdl, surface);
    SDL_FreeSurface(surface);
  }
}

// The window keyboard input goes to: the SDL event's window, else the focus,
// else the window in front.
Window* KeyWindow(Uint32 sdlId) {
  WindowSystem& s = Sys();
  if (Window* w = FindBySdlId(sdlId)) return w;
  if (Window* w = Find(s.Focus)) return w;
  return Find(s.Foreground);
}

// Keeps the position relative to the window for wheel messages, and the screen position for the pt
// field of queued messages. With the window at (100, 50), a motion to (20, 30) stores the screen
// point (120, 80).
void NoteCursor(Window* w, int x, int y) {
  w->MouseX = x;
  w->MouseY = y;
  int wx = 0, wy = 0;
  if (w->Sdl != nullptr) SDL_GetWindowPosition(w->Sdl, &wx, &wy);
  std::lock_guard<std::mutex> g(Sys().QueueLock);
  Sys().CursorScreen = POINT{wx + x, wy + y};
}

// Decodes UTF-8 and writes one code page byte per character. For the bytes C3 A9, the first gives
// 0x03, and (0x03 << 6) | 0x29 is 0xE9, which is then converted. Malformed sequences and
// characters above 0xFFFF become '?'.
std::string Utf8ToAnsi(const char* text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    std::uint32_t cp = 0;
    int extra = 0;
    if (*p < 0x80) {
      cp = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      ++p;
      out.push_back('?');
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      // The offending byte is not consumed, so decoding resumes with it. The closing zero fails
      // this test too, which keeps a cut-off sequence from running past the end of the text.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    unsigned char c = '?';
    if (ok && cp <= 0xFFFF) WhWideToAnsiChar(static_cast<char16_t>(cp), c);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The asynchronous key state changes here, as the event is read; the synchronous state follows
// when PeekMessageA takes the message. The message carries code.Vk, while both key states are kept
// under code.SideVk.
void TranslateKeyEvent(const SDL_KeyboardEvent& k) {
  const bool down = k.type == SDL_KEYDOWN;
  SDL_Scancode scancode = k.keysym.scancode;
  // An event may carry just the key symbol, in which case the scancode is worked out from it.
  if (scancode == SDL_SCANCODE_UNKNOWN && k.keysym.sym != SDLK_UNKNOWN) scancode = SDL_GetScancodeFromKey(k.keysym.sym);
  const Uint16 mod = k.keysym.mod;
  WhKeyCode code;
  if (!WhTranslateSDLKey(scancode, k.keysym.sym, (mod & KMOD_NUM) != 0, code)) return;
  // Must be read before the next line overwrites it: it tells a repeated press from a new one.
  const bool wasDown = WhIsAsyncKeyDown(code.SideVk);
  WhNoteAsyncKey(code.SideVk, down);
  const bool alt = WhIsAsyncKeyDown(VK_MENU) || (mod & KMOD_ALT) != 0;
  const bool ctrl = WhIsAsyncKeyDown(VK_CONTROL) || (mod & KMOD_CTRL) != 0;
  // Keys typed with Alt (and not Control), F10, and Alt itself are system keys.
  const bool sys = code.Vk == VK_MENU ? !ctrl : (alt && !ctrl) || code.Vk == VK_F10;
  Window* w = KeyWindow(k.windowID);
  // No message will carry this change to the synchronous state, so it is applied now; otherwise
  // the key would seem stuck.
  if (w == nullptr) {
    WhNoteSyncKey(code.SideVk, down);
    return;
  }
  Entry e;
  e.Msg.hwnd = HandleOf(w);
  e.Msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  e.Msg.wParam = static_cast<WPARAM>(code.Vk);
  // The previous-state argument is true for an automatic repeat, for a press of a key already down
  // and for every release. The last argument marks a release.
  e.Msg.lParam = WhMakeKeyLParam(1, code.ScanCode, code.Extended, alt, down ? (k.repeat != 0 || wasDown) : true, !down);
  e.KeyVk = code.SideVk;
  e.KeyDown = down;
  e.HasLocks = true;
  e.Caps = (mod & KMOD_CAPS) != 0;
  e.Num = (mod & KMOD_NUM) != 0;
  e.Scroll = (mod & KMOD_SCROLL) != 0;
  const std::uint64_t serial = Enqueue(std::move(e));
  // SDL delivers the typed text as a separate event after the press; TranslateTextEvent uses this
  // serial to join the two.
  if (down) Sys().LastKeyDownSerial = serial;
}

// Text typed with a key press belongs to that press (TranslateMessage turns it
// into WM_CHAR); text without a waiting press (input methods) is posted as it is.
void TranslateTextEvent(const SDL_TextInputEvent& t) {
  WindowSystem& s = Sys();
  const std::string text = Utf8ToAnsi(t.text);
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    // Searched from the back, where the latest press usually is. If that press has already been
    // taken from the queue, nothing matches and the text is posted below as WM_CHAR.
    for (auto it = s.Queue.rbegin(); it != s.Queue.rend(); ++it) {
      if (it->Serial != s.LastKeyDownSerial) continue;
      it->Text += text;
      return;
    }
  }
  Window* w = KeyWindow(t.windowID);
  if (w == nullptr) return;
  // One message per code page byte. The cast keeps 0xE9 as 233; a signed char would be extended
  // into a huge wParam.
  for (char c : text)
    Post(HandleOf(w), WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Handles the left, right and middle buttons; others are dropped before any state changes. As with
// keys, the asynchronous state changes now and the synchronous one when the message is taken.
void TranslateButton(const SDL_MouseButtonEvent& b) {
  int vk = 0;
  UINT downMsg = 0;
  if (b.button == SDL_BUTTON_LEFT) {
    vk = VK_LBUTTON;
    downMsg = WM_LBUTTONDOWN;
  } else if (b.button == SDL_BUTTON_RIGHT) {
    vk = VK_RBUTTON;
    downMsg = WM_RBUTTONDOWN;
  } else if (b.button == SDL_BUTTON_MIDDLE) {
    vk = VK_MBUTTON;
    downMsg = WM_MBUTTONDOWN;
  } else {
    return;
  }
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  WhNoteAsyncKey(vk, down);
  Window* w = KeyWindow(b.windowID);
  if (w == nullptr) {
    WhNoteSyncKey(vk, down);
    return;
  }
  NoteCursor(w, b.x, b.y);
  // Win32 numbers the messages of a button in a row: WM_LBUTTONDOWN is 0x0201, its release 0x0202
  // and its double click 0x0203.
  UINT message = down ? downMsg : downMsg + 1;
  // Windows of a CS_DBLCLKS class get the second press of a double click (and
  // every second press after it) as a double-click message.
  if (down && (w->Class->Style & CS_DBLCLKS) != 0 && b.clicks >= 2 && b.clicks % 2 == 0) message = downMsg + 2;
  Entry e;
  e.Msg.hwnd = HandleOf(w);
  e.Msg.message = message;
  e.Msg.wParam = WhCurrentMouseKeys();
  e.Msg.lParam = WhMakeMouseLParam(b.x, b.y);
  e.KeyVk = vk;
  e.KeyDown = down;
  e.FromMouse = true;
  Enqueue(std::move(e));
}

void TranslateWheel(const SDL_MouseWheelEvent& m) {
  Window* w = KeyWindow(m.windowID);
  if (w == nullptr) return;
  int delta = m.y * WHEEL_DELTA;
  // Rounds to the nearest step, away from zero on a tie. A quarter notch gives 0.25 * 120 + 0.5 =
  // 30.5, cut to 30, and the same turn backwards gives -30. Adding 0.5 to a negative value would
  // round it the wrong way.
  if (m.preciseY != 0.0f) delta = static_cast<int>(m.preciseY * WHEEL_DELTA + (m.preciseY > 0 ? 0.5f : -0.5f));
  if (m.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
  // A movement too small to make one unit is dropped, not carried over to the next event.
  if (delta == 0) return;
  int wx = 0, wy = 0;
  if (w->Sdl != nullptr) SDL_GetWindowPosition(w->Sdl, &wx, &wy);
  // The wheel message carries the cursor in screen coordinates.
  Post(HandleOf(w), WM_MOUSEWHEEL, WhMakeWheelWParam(WhCurrentMouseKeys(), delta),
       WhMakeMouseLParam(wx + w->MouseX, wy + w->MouseY));
}

// SDL can announce one resize with both SIZE_CHANGED and RESIZED; comparing with the last report
// turns the pair into one WM_SIZE. The state is recorded when the message is posted, not when the
// window handles it.
void ReportSize(Window* w, WPARAM kind, int width, int height) {
  if (kind == w->SizeKind && width == w->SizeW && height == w->SizeH) return;
  w->SizeKind = kind;
  w->SizeW = width;
  w->SizeH = height;
  Post(HandleOf(w), WM_SIZE, kind, kind == SIZE_MINIMIZED ? 0 : WhMakeMouseLParam(width, height));
}

// An owned window stays above its owner: whenever the desktop brings the owner
// up (a raise with the focus, an expose, a restore, a map), its shown owned
// windows go back above it, theirs above them. (A video's popup would
// otherwise stay under the main window once that is clicked, and the clip
// would go on unseen.)
void RaiseOwned(HWND owner) {
  // Each owned window is raised before the windows it owns itself, so the deepest end up on top.
  // The recursion ends because an owner must exist before its window is created and is never
  // changed afterwards.
  for (HWND h : AllWindows()) {
    Window* o = Find(h);
    if (o == nullptr || o->Owner != owner || !o->Visible) continue;
    SDL_RaiseWindow(o->Sdl);
    RaiseOwned(h);
  }
}

// Activation is queued ahead of the focus messages, so a window learns that the program is active
// before it gets WM_SETFOCUS. Nothing is posted for a state that SetFocus or SetForegroundWindow
// has already set.
void FocusGained(Window* w) {
  WindowSystem& s = Sys();
  const HWND h = HandleOf(w);
  if (!s.AppActive) {
    s.AppActive = true;
    // The lock keys may have been switched while another program had the keyboard, so they are
    // read afresh.
    const SDL_Keymod mod = SDL_GetModState();
    WhSetLockStates((mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0, (mod & KMOD_SCROLL) != 0);
    PostToAll(WM_ACTIVATEAPP, TRUE, 0);
  }
  s.Foreground = h;
  if (s.Focus != h) {
    const HWND old = s.Focus;
    s.Focus = h;
    if (old != nullptr && Find(old) != nullptr) Post(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    Post(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
}

// Takes the whole batch because one event cannot tell whether the focus leaves the program or just
// moves between its windows.
void FocusLost(Window* w, const std::vector<SDL_Event>& batch, size_t index) {
  WindowSystem& s = Sys();
  const HWND h = HandleOf(w);
  // Focus moving to another window of ours keeps the application active.
  bool staysInApp = false;
  // A click from the main window to a popup gives FOCUS_LOST for the first and FOCUS_GAINED for
  // the second. Finding the second later in the batch avoids a needless pair of WM_ACTIVATEAPP
  // messages.
  for (size_t j = index + 1; j < batch.size() && !staysInApp; ++j) {
    const SDL_Event& e = batch[j];
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && e.window.windowID != w->SdlId &&
        FindBySdlId(e.window.windowID) != nullptr)
      staysInApp = true;
  }
  if (!staysInApp && s.AppActive) {
    s.AppActive = false;
    s.Foreground = nullptr;
    PostToAll(WM_ACTIVATEAPP, FALSE, 0);
  }
  // SetFocus may have moved the focus elsewhere in the meantime; then there is nothing to take
  // away here.
  if (s.Focus == h) {
    s.Focus = nullptr;
    Post(h, WM_KILLFOCUS, 0, 0);
  }
}

void TranslateWindowEvent(const std::vector<SDL_Event>& batch, size_t index) {
  const SDL_WindowEvent& we = batch[index].window;
  Window* w = FindBySdlId(we.windowID);
  // Events can still arrive for a window that is already destroyed, or that was not made through
  // CreateWindowExA.
  if (w == nullptr) return;
  switch (we.event) {
  // Only a request: the window goes away if its procedure passes WM_CLOSE to DefWindowProcA or
  // destroys it itself.
  case SDL_WINDOWEVENT_CLOSE: Post(HandleOf(w), WM_CLOSE, 0, 0); break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    FocusGained(w);
    RaiseOwned(HandleOf(w));
    break;
  case SDL_WINDOWEVENT_SHOWN:
  case SDL_WINDOWEVENT_EXPOSED: RaiseOwned(HandleOf(w)); break;
  case SDL_WINDOWEVENT_FOCUS_LOST: FocusLost(w, batch, index); break;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
  case SDL_WINDOWEVENT_RESIZED:
    // A size event does not say whether the window is maximized, so a maximized state is kept
    // until a RESTORED event ends it. After a minimize, any new size counts as restored.
    ReportSize(w, w->SizeKind == SIZE_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED, we.data1, we.data2);
    break;
  case SDL_WINDOWEVENT_MINIMIZED: ReportSize(w, SIZE_MINIMIZED, 0, 0); break;
  case SDL_WINDOWEVENT_MAXIMIZED:
  case SDL_WINDOWEVENT_RESTORED: {
    int width = 0, height = 0;
    // These events carry no size, unlike the resize events above, so SDL is asked.
    SDL_GetWindowSize(w->Sdl, &width, &height);
    ReportSize(w, we.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED, width, height);
    RaiseOwned(HandleOf(w));
    break;
  }
  default: break;
  }
}

// Closes the program's windows as the desktop would: each top-level one gets WM_CLOSE.
void CloseTopWindows() {
  // Owned windows are left out, since DestroyWindow takes them down with their owner.
  for (HWND h : AllWindows())
    if (Window* w = Find(h); w != nullptr && w->Owner == nullptr) Post(h, WM_CLOSE, 0, 0);
}

void TranslateEvent(const std::vector<SDL_Event>& batch, size_t index) {
  const SDL_Event& e = batch[index];
  switch (e.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: TranslateKeyEvent(e.key); break;
  case SDL_TEXTINPUT: TranslateTextEvent(e.text); break;
  case SDL_MOUSEMOTION:
    if (Window* w = KeyWindow(e.motion.windowID)) {
      NoteCursor(w, e.motion.x, e.motion.y);
      Entry move;
      move.Msg.hwnd = HandleOf(w);
      move.Msg.message = WM_MOUSEMOVE;
      move.Msg.wParam = WhCurrentMouseKeys();
      move.Msg.lParam = WhMakeMouseLParam(e.motion.x, e.motion.y);
      move.FromMouse = true;
      Enqueue(std::move(move));
    }
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: TranslateButton(e.button); break;
  case SDL_MOUSEWHEEL: TranslateWheel(e.wheel); break;
  case SDL_WINDOWEVENT: TranslateWindowEvent(batch, index); break;
  case SDL_QUIT: CloseTopWindows(); break; // the program was asked to end
  default: break;
  }
}

// Moves SDL's waiting events into the queue as messages.
void ReadInput(bool pumpDevice) {
  // SDL's events are read on the thread that owns the windows; calls from elsewhere do nothing.
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || !IsMainThread()) return;
  if (WhTakeQuitSignal()) CloseTopWindows(); // SIGTERM or SIGINT arrived meanwhile
  if (pumpDevice && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_PumpEvents();
  // Everything is collected before the first event is translated, so that FocusLost can look
  // ahead. The buffer holds 64 events, so 100 waiting ones take two rounds and a third finds none.
  std::vector<SDL_Event> batch;
  SDL_Event buffer[64];
  for (;;) {
    const int n = SDL_PeepEvents(buffer, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    batch.insert(batch.end(), buffer, buffer + n);
  }
  for (size_t i = 0; i < batch.size(); ++i)
    TranslateEvent(batch, i);
}

// Follows the Win32 filter rules: a handle of -1 accepts messages without a window, null accepts
// all of them, and a range of 0 to 0 means no limit. Otherwise both ends of the range are
// included.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (filter != nullptr && m.hwnd != filter) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// The time is part of the comparison, so two presses of the same key are usually told apart. The
// cursor position is left out.
bool SameMessage(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam && a.time == b.time;
}

// The address of this constant serves as the brush handle; its value is not used.
const int kStockBlackBrush = 0;

} // namespace

// Returns 0 for incomplete data and for a name already taken. Names differing just in ASCII case
// count as the same, so "Main" fails after "MAIN".
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpfnWndProc == nullptr ||
      wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) || *wc->lpszClassName == '\0')
    return 0;
  WindowSystem& s = Sys();
  const std::string key = ClassKey(wc->lpszClassName);
  if (s.Classes.count(key) != 0) return 0;
  auto c = std::make_shared<WindowClass>();
  c->Key = key;
  c->Atom = s.NextAtom++;
  c->Style = wc->style;
  c->Proc = wc->lpfnWndProc;
  c->Instance = wc->hInstance;
  c->Icon = wc->hIcon;
  c->IconSm = wc->hIconSm;
  c->Cursor = wc->hCursor;
  c->Background = wc->hbrBackground;
  s.Classes[key] = c;
  return c->Atom;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) return 0;
  WNDCLASSEXA ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
  std::shared_ptr<WindowClass> c = FindClass(className);
  if (c == nullptr || c->Windows > 0) return FALSE;
  // Erased by the stored key, because className may be an atom rather than text.
  Sys().Classes.erase(c->Key);
  return TRUE;
}

HGDIOBJ GetStockObject(int which) {
  if (which != BLACK_BRUSH) return nullptr;
  return const_cast<int*>(&kStockBlackBrush);
}

// Makes the hidden SDL window, registers it, and sends WM_CREATE before showing it. The order
// matters: the procedure may already use the handle during WM_CREATE, so the lookup must work by
// then.
HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                     HWND owner, HMENU menu, HINSTANCE instance, void* param) {
  if (!OnMainThread()) return nullptr;
  std::shared_ptr<WindowClass> c = FindClass(className);
  if (c == nullptr) return nullptr;
  if ((style & WS_CHILD) != 0) return nullptr; // every window here is a top-level SDL window
  if (owner != nullptr && Find(owner) == nullptr) return nullptr;
  if (!EnsureVideo()) return nullptr;

  const int w = width == CW_USEDEFAULT ? 640 : std::max(width, 1);
  const int h = height == CW_USEDEFAULT ? 480 : std::max(height, 1);
  const int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  // A default x makes y default as well, as in Win32, where y is then not taken as a position.
  const int sy = x == CW_USEDEFAULT || y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  // Hidden until WM_CREATE has been accepted, so a refused window never appears.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if ((style & WS_POPUP) != 0) flags |= SDL_WINDOW_BORDERLESS;
  WhGLPrepareWindowAttributes(); // the framebuffer format is fixed when the SDL window is made
  SDL_Window* sdl = SDL_CreateWindow(title != nullptr ? title : "", sx, sy, w, h, flags);
  if (sdl == nullptr) {
    OutputDebugStringA(("Window system: no window: " + std::string(SDL_GetError()) + "\n").c_str());
    return nullptr;
  }

  WindowSystem& s = Sys();
  auto win = std::make_unique<Window>();
  win->Class = c;
  win->Proc = c->Proc;
  win->Sdl = sdl;
  win->SdlId = SDL_GetWindowID(sdl);
  win->Owner = owner;
  win->Style = style;
  win->BigIcon = c->Icon;
  win->SmallIcon = c->IconSm;
  // Recorded as known, so a first SDL event with this same size posts no WM_SIZE.
  win->SizeW = w;
  win->SizeH = h;
  Window* raw = win.get();
  {
    // The lock must be gone before WM_CREATE is sent: SendMessageA looks the handle up under the
    // same mutex and would deadlock.
    std::lock_guard<std::mutex> g(s.RegistryLock);
    win->Id = s.NextId++;
    s.Windows[win->Id] = std::move(win);
  }
  ++c->Windows;
  ApplyIcon(raw);
  const HWND handle = HandleOf(raw);

  CREATESTRUCTA cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = owner;
  // Width and height are the resolved values, for example 640 for CW_USEDEFAULT, while x and y are
  // passed as the caller gave them.
  cs.cx = w;
  cs.cy = h;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  // A result of -1 is the procedure's way to refuse creation; the window is then destroyed, which
  // also sends it WM_DESTROY.
  if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (Find(handle) == nullptr) return nullptr; // destroyed while being created
  if ((style & WS_VISIBLE) != 0) ShowWindow(handle, SW_SHOW);
  return handle;
}

// Takes down the owned windows first, then sends WM_DESTROY while the handle still works, and only
// then unregisters the window and drops its queued messages.
BOOL DestroyWindow(HWND window) {
  if (!OnMainThread()) return FALSE;
  Window* w = Find(window);
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->Destroy(window) : FALSE;
  }
  if (w->Destroying) return FALSE;
  w->Destroying = true;
  WindowSystem& s = Sys();
  // The list is a snapshot and each destroy can take further windows with it, so every handle is
  // looked up again.
  for (HWND other : AllWindows())
    if (Window* o = Find(other); o != nullptr && o->Owner == window) DestroyWindow(other);
  // Cleared before WM_DESTROY so that the handler does not see the dying window as focused, and
  // again at the end because the handler may have set it back.
  if (s.Focus == window) s.Focus = nullptr;
  if (s.Foreground == window) s.Foreground = nullptr;
  SendMessageA(window, WM_DESTROY, 0, 0);

  // Keeps the object alive after it leaves the map, so the class count and the SDL window can be
  // dealt with outside the lock.
  std::unique_ptr<Window> gone;
  {
    std::lock_guard<std::mutex> g(s.RegistryLock);
    auto it = s.Windows.find(reinterpret_cast<std::uintptr_t>(window));
    if (it != s.Windows.end()) {
      gone = std::move(it->second);
      s.Windows.erase(it);
    }
  }
  if (gone != nullptr) {
    --gone->Class->Windows;
    if (gone->Sdl != nullptr) SDL_DestroyWindow(gone->Sdl);
  }
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    // Without this the message loop would still hand out messages for a dead handle.
    s.Queue.erase(std::remove_if(s.Queue.begin(), s.Queue.end(), [&](const Entry& e) { return e.Msg.hwnd == window; }),
                  s.Queue.end());
  }
  if (s.Focus == window) s.Focus = nullptr;
  if (s.Foreground == window) s.Foreground = nullptr;
  return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr || ExtensionFor(window) != nullptr ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->IsVisible(window) : FALSE;
  }
  return w->Visible ? TRUE : FALSE;
}

// Returns whether the window was visible before the call, not whether the call worked.
BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->Show(window, command) : FALSE;
  }
  const BOOL wasVisible = w->Visible ? TRUE : FALSE;
  switch (command) {
  case SW_HIDE:
    SDL_HideWindow(w->Sdl);
    w->Visible = false;
    break;
  case SW_MINIMIZE:
    SDL_ShowWindow(w->Sdl);
    SDL_MinimizeWindow(w->Sdl);
    w->Visible = true;
    break;
  case SW_SHOWNORMAL:
  case SW_RESTORE:
    SDL_ShowWindow(w->Sdl);
    if ((SDL_GetWindowFlags(w->Sdl) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(w->Sdl);
    w->Visible = true;
    break;
  // SW_SHOW and the remaining commands all just show the window.
  default:
    SDL_ShowWindow(w->Sdl);
    w->Visible = true;
    break;
  }
  return wasVisible;
}

// Sends no paint message; the result merely says whether the handle is known.
BOOL UpdateWindow(HWND window) { return IsWindow(window); }

BOOL GetClientRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  if (w == nullptr && rect != nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->GetRect(window, rect, true) : FALSE;
  }
  if (w == nullptr || rect == nullptr) return FALSE;
  int width = 0, height = 0;
  SDL_GetWindowSize(w->Sdl, &width, &height);
  *rect = RECT{0, 0, width, height};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  if (w == nullptr && rect != nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->GetRect(window, rect, false) : FALSE;
  }
  if (w == nullptr || rect == nullptr) return FALSE;
  int x = 0, y = 0, width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(w->Sdl, &x, &y);
  SDL_GetWindowSize(w->Sdl, &width, &height);
  // SDL cannot always tell the border sizes; they then count as zero. With the client area at
  // (100, 100), 640 by 480, a top border of 30 and 1 on the other sides, the rectangle is {99, 70,
  // 741, 581}.
  if (SDL_GetWindowBordersSize(w->Sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  *rect = RECT{x - left, y - top, x + width + right, y + height + bottom};
  return TRUE;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Window* w = Find(window);
  // User data is the one value supported; any other index returns 0 and changes nothing.
  if (index != GWLP_USERDATA) return 0;
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->UserData(window, true, value) : 0;
  }
  const LONG_PTR previous = w->UserData;
  w->UserData = value;
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  Window* w = Find(window);
  if (index != GWLP_USERDATA) return 0;
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->UserData(window, false, 0) : 0;
  }
  return w->UserData;
}

HWND GetForegroundWindow() { return Sys().Foreground; }

// Changes the state at once instead of waiting for SDL's focus event, and sends WM_ACTIVATEAPP
// rather than posting it. The later event finds AppActive set and does not announce it again.
// Keyboard focus is left to SetFocus.
BOOL SetForegroundWindow(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  WindowSystem& s = Sys();
  s.Foreground = window;
  if (w->Visible) SDL_RaiseWindow(w->Sdl);
  RaiseOwned(window);
  if (!s.AppActive) {
    s.AppActive = true;
    SendToAll(WM_ACTIVATEAPP, TRUE, 0);
  }
  return TRUE;
}

// Null takes the focus away from every window; an unknown handle changes nothing and returns null.
HWND SetFocus(HWND window) {
  WindowSystem& s = Sys();
  const HWND old = s.Focus;
  if (WhWindowExtension* x = Find(window) == nullptr ? ExtensionFor(window) : nullptr) return x->Focus(window);
  if (window != nullptr && Find(window) == nullptr) return nullptr;
  if (window == old) return old;
  // Set before the messages go out, so a handler that calls GetFocus sees the new window.
  s.Focus = window;
  if (old != nullptr && Find(old) != nullptr) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) {
    SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    // Looked up again because either handler may have destroyed the window.
    if (Window* w = Find(window); w != nullptr && w->Visible) SDL_SetWindowInputFocus(w->Sdl);
  }
  return old;
}

HWND GetFocus() { return Sys().Focus; }

BOOL MessageBeep(UINT) {
  ++Sys().Beeps;
  // The bell goes out when standard error is a terminal, so no stray byte lands in a redirected
  // log. The count goes up in either case.
  if (::isatty(2) == 1) {
    const char bell = '\a';
    [[maybe_unused]] const ssize_t n = ::write(2, &bell, 1);
  }
  return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CLOSE: DestroyWindow(window); return 0;
  case WM_SYSKEYDOWN:
    // Bit 29 of lParam says that Alt was held. WM_CLOSE is sent to the window itself, so its own
    // handler can still ask or refuse.
    if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29)) != 0) SendMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  case WM_SETCURSOR:
    if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
      Window* w = Find(window);
      if (w != nullptr && w->Class->Cursor != nullptr) {
        SetCursor(w->Class->Cursor);
        return TRUE;
      }
    }
    return FALSE;
  case WM_SETICON: {
    Window* w = Find(window);
    if (w == nullptr || (wParam != ICON_BIG && wParam != ICON_SMALL)) return 0;
    // A reference, so that the new icon is stored in the window; the old one goes back to the
    // caller.
    HICON& slot = wParam == ICON_BIG ? w->BigIcon : w->SmallIcon;
    HICON previous = slot;
    slot = reinterpret_cast<HICON>(lParam);
    ApplyIcon(w);
    return reinterpret_cast<LRESULT>(previous);
  }
  default: return 0;
  }
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) {
    WhWindowExtension* x = ExtensionFor(window);
    return x != nullptr ? x->Send(window, message, wParam, lParam) : 0;
  }
  // Nothing of w is used after the call, because the procedure may destroy the window.
  WNDPROC proc = w->Proc;
  return proc(window, message, wParam, lParam);
}

// Null is accepted and queues a message without a window, which DispatchMessageA passes to nobody.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && Find(window) == nullptr) return FALSE;
  Post(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  WindowSystem& s = Sys();
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    s.QuitPending = true;
    s.QuitCode = exitCode;
  }
  Wake();
}

// Reads new input, then looks for the oldest matching entry. With PM_REMOVE, taking it also
// applies its key and lock states; a mere look changes neither.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (msg == nullptr || !OnMainThread()) return FALSE;
  ReadInput(true);
  WhAnimateCursor();
  WindowSystem& s = Sys();
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  Entry taken;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    for (auto it = s.Queue.begin(); it != s.Queue.end(); ++it) {
      if (!Matches(it->Msg, window, filterMin, filterMax)) continue;
      if (remove) {
        taken = std::move(*it);
        s.Queue.erase(it);
      } else {
        taken = *it;
      }
      found = true;
      break;
    }
    if (!found) {
      // Reached when nothing matched, so WM_QUIT comes after the waiting messages; the filter does
      // not hold it back. Without PM_REMOVE the flag stays set and the next call reports it again.
      if (!s.QuitPending) return FALSE;
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(s.QuitCode));
      msg->time = timeGetTime();
      msg->pt = s.CursorScreen;
      if (remove) s.QuitPending = false;
      return TRUE;
    }
  }
  *msg = taken.Msg;
  if (!remove) return TRUE;
  // Taking the message brings the synchronous key state up to it.
  if (taken.KeyVk != 0) WhNoteSyncKey(taken.KeyVk, taken.KeyDown);
  if (taken.HasLocks) WhSetLockStates(taken.Caps, taken.Num, taken.Scroll);
  if (taken.Msg.message == WM_KEYDOWN || taken.Msg.message == WM_SYSKEYDOWN) {
    // Kept because MSG has no room for the typed text; TranslateMessage picks it up from here.
    s.HaveLastKey = true;
    s.LastKey = taken.Msg;
    s.LastKeyText = std::move(taken.Text);
  }
  // As on Windows, the window is asked for its cursor before it gets a mouse message.
  if (taken.FromMouse && Find(taken.Msg.hwnd) != nullptr)
    SendMessageA(taken.Msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(taken.Msg.hwnd),
                 MAKELPARAM(HTCLIENT, static_cast<WORD>(taken.Msg.message)));
  return TRUE;
}

// Returns 0 for WM_QUIT, 1 for any other message and -1 for bad arguments, so a loop that merely
// tests for nonzero also continues on errors.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr || !OnMainThread()) return -1;
  if (window != nullptr && Find(window) == nullptr) return -1;
  WindowSystem& s = Sys();
  for (;;) {
    if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
    if (window != nullptr && Find(window) == nullptr) return -1;
    // Wait briefly for input or a posted message; the short timeout keeps
    // animated cursors moving.
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
      // With a null event SDL leaves what arrived in its own queue, where the next PeekMessageA
      // finds it.
      SDL_WaitEventTimeout(nullptr, 10);
    } else {
      // Before SDL is started there are no SDL events to wait for, so Wake's notification ends
      // this wait.
      std::unique_lock<std::mutex> g(s.QueueLock);
      s.QueueChanged.wait_for(g, std::chrono::milliseconds(10), [&] { return !s.Queue.empty() || s.QuitPending; });
    }
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  const UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  WindowSystem& s = Sys();
  std::string chars;
  const int vk = static_cast<int>(msg->wParam);
  // GetKeyState gives the state as of the message last taken, not the keys held at this instant.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  // Control keys are worked out here, so they do not depend on typed text: Ctrl+C gives 'C' - 'A'
  // + 1 = 3. Other keys use the text saved with the press, provided this is still the message
  // taken last.
  if (vk == VK_BACK)
    chars.push_back('\b');
  else if (vk == VK_TAB)
    chars.push_back('\t');
  else if (vk == VK_RETURN)
    chars.push_back('\r');
  else if (vk == VK_ESCAPE)
    chars.push_back('\x1b');
  else if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
    chars.push_back(static_cast<char>(vk - 'A' + 1));
  else if (s.HaveLastKey && SameMessage(s.LastKey, *msg))
    chars = s.LastKeyText;
  const UINT charMessage = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  // The characters come next, ahead of input that is already waiting.
  for (size_t i = chars.size(); i-- > 0;) {
    // The loop runs from the last character to the first, since each goes to the front: for "ab",
    // b is pushed and then a, so a is taken first.
    Entry e;
    e.Msg.hwnd = msg->hwnd;
    e.Msg.message = charMessage;
    e.Msg.wParam = static_cast<unsigned char>(chars[i]);
    e.Msg.lParam = msg->lParam;
    e.Msg.time = msg->time;
    Enqueue(std::move(e), true);
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SDL_Window* WhGetSDLWindow(HWND window) {
  Window* w = Find(window);
  return w != nullptr ? w->Sdl : nullptr;
}

HWND WhWindowFromSDL(SDL_Window* window) {
  if (window == nullptr) return nullptr;
  Window* w = FindBySdlId(SDL_GetWindowID(window));
  // The pointer is compared as well, so a match by id alone is not enough.
  return w != nullptr && w->Sdl == window ? HandleOf(w) : nullptr;
}

// Turns events already in SDL's queue into messages without asking the system for new ones.
void WhDrainPendingInput() { ReadInput(false); }

void WhSetWindowExtension(WhWindowExtension* extension) { g_Extension = extension; }

int WhMessageBeepCount() { return Sys().Beeps; }

// Destroys the windows, forgets the classes and clears input and focus state. The handle, atom and
// serial counters go on counting, so old handles do not become valid again; the main thread and
// the extension are kept too.
void WhResetWindowSystem() {
  WindowSystem& s = Sys();
  for (;;) {
    // Listed afresh in each round, because destroying one window takes its owned windows along.
    std::vector<HWND> all = AllWindows();
    if (all.empty()) break;
    // Used when no window without an owner is found, so that each round still has one to remove.
    HWND top = all.front();
    for (HWND h : all)
      if (Window* w = Find(h); w != nullptr && w->Owner == nullptr) top = h;
    if (!DestroyWindow(top)) {
      // A window whose procedure refused to finish: drop it without messages.
      std::lock_guard<std::mutex> g(s.RegistryLock);
      auto it = s.Windows.find(reinterpret_cast<std::uintptr_t>(top));
      if (it != s.Windows.end()) {
        if (it->second->Sdl != nullptr) SDL_DestroyWindow(it->second->Sdl);
        s.Windows.erase(it);
      }
    }
  }
  s.Classes.clear();
  // Drops events that SDL still holds, which could otherwise reach windows made after the reset.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0 && OnMainThread()) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    s.Queue.clear();
    s.QuitPending = false;
    s.QuitCode = 0;
  }
  s.LastKeyDownSerial = 0;
  s.Focus = nullptr;
  s.Foreground = nullptr;
  s.AppActive = false;
  s.HaveLastKey = false;
  s.LastKeyText.clear();
  {
    std::lock_guard<std::mutex> g(s.QueueLock);
    s.CursorScreen = POINT{};
  }
  s.Beeps = 0;
  WhResetKeyStates();
  WhResetCursors();
}
