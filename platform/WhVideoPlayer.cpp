/*
 * Plays a clip against a clock while holding two pictures: the one that is up, and its successor,
 * decoded ahead so that its due time is known. Advance compares the playing time with the
 * successor's time, swaps the two through PromotePending, gives the new one to a sink through
 * Present and raises the end events once the last picture has run out. A hidden window whose
 * message posts itself again keeps calling Advance; without an owner window the caller has to.
 * RenderFile must have succeeded before Run, Pause or Stop have any effect.
 */
#include "platform/WhVideoPlayer.h"

#include "platform/WhClock.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhVideoFrameSink.h"
#include "platform/WhVideoScaler.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <utility>

namespace {

const char* const kPumpClass = "WhVideoPump";

// Rounds up, so that a wait does not end before the picture is due: 1500 us left gives (1500 +
// 999) / 1000 = 2 ms, where rounding down would give 1. The cap keeps a very long wait distinct
// from WhVideoNoneDue.
DWORD MillisecondsUntil(LONGLONG dueUs, LONGLONG nowUs) {
  if (dueUs <= nowUs) return 0;
  const LONGLONG ms = (dueUs - nowUs + 999) / 1000;
  return static_cast<DWORD>(std::min<LONGLONG>(ms, WhVideoNoneDue - 1));
}

} // namespace

WhVideoPlayer::WhVideoPlayer() = default;

WhVideoPlayer::~WhVideoPlayer() { DestroyPump(); }

bool WhVideoPlayer::RenderFile(const char* file) {
  if (HaveClip_b) return false;
  if (!Decoder.OpenFile(file)) {
    OutputDebugStringA(("Video: " + Decoder.ErrorText() + "\n").c_str());
    return false;
  }
  // Decoding one picture here proves the clip playable and supplies its size. The picture stays in
  // Pending until Advance or Pause promotes it.
  if (Decoder.DecodePicture(Pending) != WhVideoDecoder::Status::Frame) {
    OutputDebugStringA(("Video: no picture in " + std::string(file) + ": " + Decoder.ErrorText() + "\n").c_str());
    Decoder.Close();
    return false;
  }
  HaveClip_b = true;
  PendingValid_b = true;
  VideoW = Pending.Width;
  VideoH = Pending.Height;
  PosX = 0;
  PosY = 0;
  PosW = VideoW;
  PosH = VideoH;
  return true;
}

bool WhVideoPlayer::Run() {
  if (!HaveClip_b) return false;
  if (State != WhVideoState::Running) {
    // Sets the start back by the time already played: held at 2,000,000 us, the clip starts two
    // seconds ago and PositionUs carries on from there. A Run while running must not do this, as
    // HeldUs is stale by then.
    StartNs = WhGetClockSource().NowNanoseconds() - HeldUs * 1000;
    State = WhVideoState::Running;
  }
  const bool wasVisible = Visible_b;
  Visible_b = true;
  // Advance draws only when a new picture comes up, so one held while hidden has to be drawn here.
  if (!wasVisible) Present();
  Advance();
  StartPump();
  return true;
}

bool WhVideoPlayer::Pause() {
  if (!HaveClip_b) return false;
  // Read before State changes: once it is no longer Running, PositionUs returns the old HeldUs.
  HeldUs = PositionUs();
  State = WhVideoState::Paused;
  Visible_b = true;
  if (!ShownValid_b) PromotePending();
  Present();
  return true;
}

bool WhVideoPlayer::Stop() {
  if (!HaveClip_b) return false;
  HeldUs = PositionUs();
  State = WhVideoState::Stopped;
  return true;
}

WhVideoState WhVideoPlayer::GetState() const { return State; }

bool WhVideoPlayer::SetOwner(HWND owner) {
  if (owner != nullptr && IsWindow(owner) == FALSE) return false;
  Owner_h = owner;
  if (owner == nullptr) {
    WindowSink.SetTarget(nullptr, 0, 0, 0, 0, false);
    return true;
  }
  // Draws a held picture in the new owner at once; StartPump then serves a Run that came before
  // there was an owner.
  Present();
  StartPump();
  return true;
}

bool WhVideoPlayer::SetWindowStyle(DWORD style) {
  if ((style & WS_CHILD) == 0) return false;
  Style = style;
  if ((style & WS_VISIBLE) != 0) SetVisible(true);
  return true;
}

bool WhVideoPlayer::SetWindowPosition(int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  PosX = left;
  PosY = top;
  PosW = width;
  PosH = height;
  Present();
  return true;
}

bool WhVideoPlayer::SetMessageDrain(HWND drain) { return drain == nullptr || drain == Owner_h; }

bool WhVideoPlayer::SetFullScreenMode(bool fullScreen) {
  FullScreen_b = fullScreen;
  Present();
  return true;
}

// Hiding only holds back later drawing: playing time, decoding and events go on.
bool WhVideoPlayer::SetVisible(bool visible) {
  Visible_b = visible;
  if (visible) Present();
  return true;
}

bool WhVideoPlayer::GetVideoWidth(LONG* width) const {
  if (width == nullptr || !HaveClip_b) return false;
  *width = VideoW;
  return true;
}

bool WhVideoPlayer::GetVideoHeight(LONG* height) const {
  if (height == nullptr || !HaveClip_b) return false;
  *height = VideoH;
  return true;
}

bool WhVideoPlayer::SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData) {
  if (window != nullptr && IsWindow(window) == FALSE) return false;
  Notify_h = window;
  NotifyMessage = message;
  NotifyInstance = instanceData;
  // One notice stands for everything queued so far, so its receiver should call GetEvent until it
  // returns false.
  if (Notify_h != nullptr && !Events.empty()) PostMessageA(Notify_h, NotifyMessage, 0, NotifyInstance);
  return true;
}

bool WhVideoPlayer::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr || Events.empty()) return false;
  const Event e = Events.front();
  Events.pop_front();
  *code = e.Code;
  *param1 = e.Param1;
  *param2 = e.Param2;
  return true;
}

void WhVideoPlayer::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {}

void WhVideoPlayer::SetFrameSink(WhVideoFrameSink* sink) { Sink_p = sink; }

// A result of 0 asks for another call at once. State stays Running after the end of the clip, and
// Completed_b is what keeps the end events from being raised again.
DWORD WhVideoPlayer::Advance() {
  if (State != WhVideoState::Running) return WhVideoNoneDue;
  if (Owner_h != nullptr && IsWindow(Owner_h) == FALSE) {
    // The window the video was shown in is gone: the player closed it.
    HeldUs = PositionUs();
    State = WhVideoState::Stopped;
    Owner_h = nullptr;
    WindowSink.SetTarget(nullptr, 0, 0, 0, 0, false);
    Raise(EC_USERABORT, 0, 0);
    return WhVideoNoneDue;
  }
  const LONGLONG now = PositionUs();
  if (PendingValid_b && Pending.TimeUs <= now) {
    // One picture per step: a skip key waits for at most one decode.
    PromotePending();
    // Behind, a picture whose successor is due already is skipped unconverted,
    // but one goes up whenever the one up has been up WhVideoLateShowUs of
    // playing time, so a long catch-up still moves on screen at a bounded cost.
    const bool behind = PendingValid_b && Pending.TimeUs <= now;
    // The count starts when falling behind begins, so the first late picture is skipped too.
    // Behind since 500,000 us, pictures promoted before 600,000 us are skipped, the next one goes
    // up and the count restarts. The last picture has no successor, so it never counts as behind
    // and is presented.
    if (behind && !Behind_b) LateShownUs = now;
    Behind_b = behind;
    if (!behind || now - LateShownUs >= WhVideoLateShowUs) {
      LateShownUs = now;
      Present();
    }
    if (behind) return 0;
  }
  if (PendingValid_b) return MillisecondsUntil(Pending.TimeUs, now);
  if (Completed_b) return WhVideoNoneDue;
  if (now < EndUs) return MillisecondsUntil(EndUs, now);
  Completed_b = true;
  if (EndError_b) Raise(EC_ERRORABORT, EndCode, 0);
  Raise(EC_COMPLETE, EndError_b ? EndCode : 0, 0);
  return WhVideoNoneDue;
}

LONGLONG WhVideoPlayer::PositionUs() const {
  if (State != WhVideoState::Running) return HeldUs;
  return (WhGetClockSource().NowNanoseconds() - StartNs) / 1000;
}

// The swap leaves the old picture's buffers in Pending for the decoder to reuse. The result tells
// whether a picture was promoted, so it is true even when no further one could be decoded; the end
// is then fixed from the promoted picture: due at 4,960,000 us and lasting 40,000 us, it ends the
// clip at 5,000,000 us.
bool WhVideoPlayer::PromotePending() {
  if (!PendingValid_b) return false;
  std::swap(Shown, Pending);
  ShownValid_b = true;
  PendingValid_b = false;
  const WhVideoDecoder::Status status = Decoder.DecodePicture(Pending);
  if (status == WhVideoDecoder::Status::Frame) {
    PendingValid_b = true;
    return true;
  }
  EndUs = Shown.TimeUs + Shown.DurationUs;
  EndError_b = status == WhVideoDecoder::Status::Error;
  EndCode = EndError_b ? Decoder.ErrorCode() : 0;
  if (EndError_b) OutputDebugStringA(("Video: playback ends early: " + Decoder.ErrorText() + "\n").c_str());
  return true;
}

void WhVideoPlayer::EndOnError() {
  PendingValid_b = false;
  // Makes later Present calls return early, so the failed conversion is not tried again. With
  // nothing pending and EndUs set to the current position, Advance goes on to raise the end
  // events.
  ShownValid_b = false;
  EndUs = PositionUs();
  EndError_b = true;
  EndCode = Decoder.ErrorCode();
  OutputDebugStringA(("Video: playback ends early: " + Decoder.ErrorText() + "\n").c_str());
}

void WhVideoPlayer::Present() {
  if (!ShownValid_b || !Visible_b) return;
  WhVideoFrameSink* sink = Sink_p;
  if (sink == nullptr) {
    SDL_Window* window = Owner_h != nullptr ? WhGetSDLWindow(Owner_h) : nullptr;
    if (window == nullptr) return;
    if (FullScreen_b) {
      RECT client;
      GetClientRect(Owner_h, &client);
      WindowSink.SetTarget(window, 0, 0, client.right - client.left, client.bottom - client.top, true);
    } else {
      // The target is set anew for each picture, so a changed rectangle, owner or full screen mode
      // needs only another Present.
      WindowSink.SetTarget(window, PosX, PosY, PosW, PosH, false);
    }
    sink = &WindowSink;
  }
  // A sink that scales the decoder's picture itself gets it as it is (and keeps
  // it for the next time it is shown); the others get RGBA pixels.
  const bool coded = Shown.Coded != nullptr && sink->ConvertsCodedPictures() && WhVideoScaler::Takes(Shown.Coded->format);
  // ConvertFrame drops Coded, so a null Coded means that Rgba is already filled and a repeated
  // Present converts nothing.
  if (Shown.Coded != nullptr && !coded && !Decoder.ConvertFrame(Shown)) {
    EndOnError();
    return;
  }
  sink->ShowFrame(Shown);
}

void WhVideoPlayer::Raise(LONG code, LONG_PTR param1, LONG_PTR param2) {
  Events.push_back(Event{code, param1, param2});
  if (Notify_h != nullptr) PostMessageA(Notify_h, NotifyMessage, 0, NotifyInstance);
}

void WhVideoPlayer::StartPump() {
  // At most one pump message is under way. Each one posts its successor, so a second would start
  // another chain running beside the first.
  if (State != WhVideoState::Running || Owner_h == nullptr || PumpPosted_b) return;
  if (Pump_h == nullptr || IsWindow(Pump_h) == FALSE) {
    WNDCLASSEXA wc;
    wc.lpfnWndProc = &WhVideoPlayer::PumpProc;
    wc.lpszClassName = kPumpClass;
    RegisterClassExA(&wc); // fails harmlessly when it is registered already
    Pump_h = CreateWindowExA(0, kPumpClass, kPumpClass, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (Pump_h == nullptr) {
      OutputDebugStringA("Video: no pump window; the clip will not advance by itself\n");
      return;
    }
    // PumpProc is static and finds its player through this pointer.
    SetWindowLongPtrA(Pump_h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  PumpPosted_b = PostMessageA(Pump_h, WhVideoPumpMessage, 0, 0) != FALSE;
}

void WhVideoPlayer::OnPump() {
  PumpPosted_b = false;
  const DWORD wait = Advance();
  if (State != WhVideoState::Running || wait == WhVideoNoneDue) return;
  // Long waits are split: with 40 ms to go, a step sleeps 10 ms and posts again, so other messages
  // get their turn in between.
  if (wait > 0) Sleep(std::min(wait, WhVideoMaxPumpSleepMs));
  if (Pump_h != nullptr) PumpPosted_b = PostMessageA(Pump_h, WhVideoPumpMessage, 0, 0) != FALSE;
}

void WhVideoPlayer::DestroyPump() {
  if (Pump_h == nullptr) return;
  const HWND pump = Pump_h;
  Pump_h = nullptr;
  PumpPosted_b = false;
  if (IsWindow(pump) == FALSE) return;
  // Cleared before DestroyWindow, so that the WM_DESTROY it causes no longer reaches a player that
  // may be in its destructor.
  SetWindowLongPtrA(pump, GWLP_USERDATA, 0);
  DestroyWindow(pump);
}

LRESULT WhVideoPlayer::PumpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* player = reinterpret_cast<WhVideoPlayer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
  case WhVideoPumpMessage:
    if (player != nullptr) player->OnPump();
    return 0;
  case WM_CLOSE: // the desktop asked the program to close: the video is abandoned
    if (player != nullptr && player->State != WhVideoState::Stopped) {
      player->HeldUs = player->PositionUs();
      player->State = WhVideoState::Stopped;
      player->Raise(EC_USERABORT, 0, 0);
    }
    // Not passed on to DefWindowProcA, which would destroy the window; a later Run can use it
    // again.
    return 0;
  case WM_DESTROY:
    if (player != nullptr) {
      // The window was destroyed from elsewhere; forgetting it lets StartPump make a new one.
      player->Pump_h = nullptr;
      player->PumpPosted_b = false;
    }
    return 0;
  default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
