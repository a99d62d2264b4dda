// The player's default sink: draws each picture into a rectangle of an SDL
// window through the window's software surface, scaled (and converted to the
// surface's pixel format) with libswscale's threads, straight from the
// decoder's picture when the frame still has it. The window's surface is used rather
// than an SDL_Renderer so that no GL context is made current on the thread: the
// engine's own context stays current while a video plays.
#pragma once

#include "platform/WhVideoFrameSink.h"
#include "platform/WhVideoScaler.h"
#include "platform/WhVideoScratch.h"

struct SDL_Window;

class WhVideoWindowSink : public WhVideoFrameSink {
public:
  WhVideoWindowSink() = default;
  ~WhVideoWindowSink() override;
  WhVideoWindowSink(const WhVideoWindowSink&) = delete;
  WhVideoWindowSink& operator=(const WhVideoWindowSink&) = delete;

  // Where pictures go: a rectangle of the window's drawable area (null window: nowhere).
  void SetTarget(SDL_Window* window, int x, int y, int width, int height, bool keepAspect); // keepAspect: letterboxed
  void ShowFrame(const WhVideoFrame& frame) override; // scales it into the rectangle, puts the surface on screen
  bool ConvertsCodedPictures() const override;        // true: frame.Coded is drawn as it is
  int FramesShown() const { return Shown; }           // pictures actually drawn

private:
  SDL_Window* Window_p = nullptr;
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  bool KeepAspect_b = false;
  WhVideoScaler Scaler;
  WhVideoScratch Source; // RGBA pixels and the scaled picture as swscale reads and writes them
  WhVideoScratch Scaled;
  int Shown = 0;
};
