// A video player in the shape of a DirectShow filter graph: one object gives
// what the graph builder (RenderFile), media control (Run / Pause / Stop),
// video window (owner, style, position, message drain, full screen,
// visibility), basic video (picture size) and media events (notify window,
// GetEvent) give there. Clips are decoded by WhVideoDecoder; audio tracks are
// not played.
//
// Timing: picture N is shown when the time since Run (less the time spent
// paused or stopped), read from the clock source of WhClock.h, reaches its
// presentation time; when the last picture's time is over the player raises
// EC_COMPLETE. A step decodes at most one picture, so input is read between
// pictures however large they are; a picture is converted for display only
// when it is the one up (while behind, one each WhVideoLateShowUs of playing
// time; the others are skipped). The player itself runs on the calling thread
// (the decoder has threads of its own). While the graph runs and its video
// window has an owner, the player drives itself through messages to a
// hidden window of its own, so a message loop (GetMessage / DispatchMessage)
// plays the clip; that pump waits with Sleep, so a manual clock plays a clip
// deterministically. Without an owner the caller drives it with Advance().
//
// The video window is not a window of its own: its pictures are drawn into a
// rectangle of the owner window (or into another sink), so keyboard and mouse
// input over the video reaches the owner's window procedure directly.
#pragma once

#include "platform/WhTypes.h"
#include "platform/WhVideoDecoder.h"
#include "platform/WhVideoWindowSink.h"
#include "platform/WhWindow.h"

#include <deque>

class WhVideoFrameSink;

// Media event codes.
constexpr LONG EC_COMPLETE = 0x01;   // the clip is over (param 1: 0, or the error that ended it)
constexpr LONG EC_USERABORT = 0x02;  // the video's window went away under it; playback stopped
constexpr LONG EC_ERRORABORT = 0x03; // the clip broke off (param 1: the error); EC_COMPLETE follows

// Graph states.
enum class WhVideoState { Stopped, Paused, Running };

constexpr UINT WhVideoPumpMessage = WM_USER + 0x100; // the player's own message to its hidden window
constexpr DWORD WhVideoMaxPumpSleepMs = 10;          // longest wait of one pump step, so input is never held up long
constexpr LONGLONG WhVideoLateShowUs = 100'000;      // while behind, a picture is shown once the one up has been up this long
constexpr DWORD WhVideoNoneDue = 0xFFFFFFFFu;        // Advance: nothing more will happen (as INFINITE)

class WhVideoPlayer {
public:
  WhVideoPlayer();
  ~WhVideoPlayer(); // stops and forgets the clip and the player's hidden window
  WhVideoPlayer(const WhVideoPlayer&) = delete;
  WhVideoPlayer& operator=(const WhVideoPlayer&) = delete;

  // Graph builder.
  bool RenderFile(const char* file); // opens the clip and decodes its first picture; false if unplayable or one is open

  // Media control.
  bool Run();   // plays on from the current position; shows the video window; false without a clip
  bool Pause(); // holds the current picture (from stopped: shows the first one); false without a clip
  bool Stop();  // stops at the current position, keeping the picture up; false without a clip
  WhVideoState GetState() const;

  // Video window. Its rectangle is initially the clip's own size at (0, 0).
  bool SetOwner(HWND owner);        // the window the video is drawn in (null: none); false for a dead window
  bool SetWindowStyle(DWORD style); // WS_CHILD is required (the video lives inside its owner); WS_VISIBLE shows it
  bool SetWindowPosition(int left, int top, int width, int height); // the part of the owner it fills; false when empty
  bool SetMessageDrain(HWND drain);        // input over the video reaches the owner: true only for the owner or null
  bool SetFullScreenMode(bool fullScreen); // fills the owner's whole client area, letterboxed to the clip's shape
  bool SetVisible(bool visible);           // shows or hides the video (Run and Pause show it)

  // Basic video.
  bool GetVideoWidth(LONG* width) const; // the clip's picture size; false without a clip
  bool GetVideoHeight(LONG* height) const;

  // Media events. Every event raised posts (message, 0, instanceData) to the notify window.
  bool SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData); // null: no notices; false for a dead window
  bool GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2); // the oldest event, without waiting; false if none
  void FreeEventParams(LONG code, LONG_PTR param1,
                       LONG_PTR param2); // the parameters are plain numbers: nothing to free

  // Presentation and driving.
  void SetFrameSink(WhVideoFrameSink* sink); // where pictures go instead of the owner window (null: the owner window)
  DWORD Advance(); // shows what is due by the clock, raises due events; ms until the next is due, or WhVideoNoneDue

private:
  struct Event {
    LONG Code;
    LONG_PTR Param1;
    LONG_PTR Param2;
  };

  LONGLONG PositionUs() const; // playback time of the clip
  bool PromotePending(); // makes the decoded-ahead picture the one up and decodes the next; false when there was none
  void Present();        // shows the picture that is up, where it belongs (converting it first)
  void EndOnError();     // the decoder failed: no more pictures, the clip ends now with its error
  void Raise(LONG code, LONG_PTR param1, LONG_PTR param2);
  void StartPump(); // makes sure a pump message is on its way while the graph runs with an owner
  void OnPump();    // one pump step: Advance, a short wait, the next pump message
  void DestroyPump();
  static LRESULT PumpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  WhVideoDecoder Decoder;
  WhVideoFrame Shown;   // the picture that is up
  WhVideoFrame Pending; // the next one, decoded ahead to know when it is due (not converted until it is up)
  bool Behind_b = false;     // the last step found the next picture due already
  LONGLONG LateShownUs = 0;  // playing time at which the last picture went up while behind (or falling behind began)
  bool HaveClip_b = false;
  bool ShownValid_b = false;
  bool PendingValid_b = false;
  bool Completed_b = false; // EC_COMPLETE was raised
  LONGLONG EndUs = 0;       // when the clip is over, once its last picture is known
  bool EndError_b = false;
  int EndCode = 0;
  LONG VideoW = 0;
  LONG VideoH = 0;

  WhVideoState State = WhVideoState::Stopped;
  LONGLONG StartNs = 0; // clock reading at which the clip's time 0 lies while running
  LONGLONG HeldUs = 0;  // playback time while paused or stopped

  HWND Owner_h = nullptr;
  DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
  int PosX = 0;
  int PosY = 0;
  int PosW = 0;
  int PosH = 0;
  bool FullScreen_b = false;
  bool Visible_b = false;
  WhVideoWindowSink WindowSink;
  WhVideoFrameSink* Sink_p = nullptr;

  HWND Notify_h = nullptr;
  UINT NotifyMessage = 0;
  LONG_PTR NotifyInstance = 0;
  std::deque<Event> Events;

  HWND Pump_h = nullptr;
  bool PumpPosted_b = false;
};
