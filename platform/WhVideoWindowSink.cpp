#include "platform/WhVideoWindowSink.h"

#include <SDL.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The FFmpeg layout of an SDL surface format (byte order as in memory on a
// little-endian machine); AV_PIX_FMT_NONE when FFmpeg has none.
AVPixelFormat SurfaceFormat(Uint32 sdlFormat) {
  switch (sdlFormat) {
  case SDL_PIXELFORMAT_RGB888: return AV_PIX_FMT_BGR0;
  case SDL_PIXELFORMAT_ARGB8888: return AV_PIX_FMT_BGRA;
  case SDL_PIXELFORMAT_BGR888: return AV_PIX_FMT_RGB0;
  case SDL_PIXELFORMAT_ABGR8888: return AV_PIX_FMT_RGBA;
  case SDL_PIXELFORMAT_RGBX8888: return AV_PIX_FMT_0BGR;
  case SDL_PIXELFORMAT_RGBA8888: return AV_PIX_FMT_ABGR;
  case SDL_PIXELFORMAT_BGRX8888: return AV_PIX_FMT_0RGB;
  case SDL_PIXELFORMAT_BGRA8888: return AV_PIX_FMT_ARGB;
  case SDL_PIXELFORMAT_RGB24: return AV_PIX_FMT_RGB24;
  case SDL_PIXELFORMAT_BGR24: return AV_PIX_FMT_BGR24;
  case SDL_PIXELFORMAT_RGB565: return AV_PIX_FMT_RGB565LE;
  case SDL_PIXELFORMAT_BGR565: return AV_PIX_FMT_BGR565LE;
  default: return AV_PIX_FMT_NONE;
  }
}

SDL_Surface* WindowSurface(SDL_Window* window) {
  // SDL would otherwise back the surface with an accelerated renderer, which
  // makes a GL context of its own current on this thread. (SDL forgets hints
  // when it shuts down, so this is said every time.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_GetWindowSurface(window);
}

} // namespace

WhVideoWindowSink::~WhVideoWindowSink() = default;

void WhVideoWindowSink::SetTarget(SDL_Window* window, int x, int y, int width, int height, bool keepAspect) {
  Window_p = window;
  X = x;
  Y = y;
  W = std::max(width, 0);
  H = std::max(height, 0);
  KeepAspect_b = keepAspect;
}

bool WhVideoWindowSink::ConvertsCodedPictures() const { return true; }

void WhVideoWindowSink::ShowFrame(const WhVideoFrame& frame) {
  if (Window_p == nullptr || frame.Width <= 0 || frame.Height <= 0) return;
  // The decoder's picture is scaled straight into the surface's layout; without
  // one, the RGBA pixels are.
  const AVFrame* coded = frame.Coded.get();
  if (coded != nullptr && (coded->width != frame.Width || coded->height != frame.Height)) return;
  const size_t need = static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height) * 4;
  if (coded == nullptr && frame.Rgba.size() < need) return;
  SDL_Surface* surface = WindowSurface(Window_p);
  if (surface == nullptr) return;

  // The rectangle, clipped to the surface.
  SDL_Rect area{X, Y, W, H};
  const SDL_Rect bounds{0, 0, surface->w, surface->h};
  SDL_Rect clipped;
  if (SDL_IntersectRect(&area, &bounds, &clipped) == SDL_FALSE) return;
  SDL_Rect dst = clipped;
  if (KeepAspect_b) {
    const long long fw = frame.Width, fh = frame.Height;
    if (static_cast<long long>(clipped.w) * fh > static_cast<long long>(clipped.h) * fw) {
      dst.h = clipped.h;
      dst.w = static_cast<int>(std::max<long long>(1, clipped.h * fw / fh));
    } else {
      dst.w = clipped.w;
      dst.h = static_cast<int>(std::max<long long>(1, clipped.w * fh / fw));
    }
    dst.x = clipped.x + (clipped.w - dst.w) / 2;
    dst.y = clipped.y + (clipped.h - dst.h) / 2;
    SDL_FillRect(surface, &clipped, SDL_MapRGB(surface->format, 0, 0, 0));
  }

  // swscale works on padded buffers only: RGBA pixels go through one first.
  const auto scale = [&](std::uint8_t* out, int stride, int w, int h, AVPixelFormat format) {
    if (coded != nullptr) return Scaler.Scale(*coded, out, stride, w, h, format);
    const size_t srcRow = static_cast<size_t>(frame.Width) * 4;
    Source.Prepare(frame.Width * 4, frame.Height);
    for (int y = 0; y < frame.Height; ++y)
      std::memcpy(Source.Row(y), frame.Rgba.data() + srcRow * static_cast<size_t>(y), srcRow);
    return Scaler.Scale(Source.Row(0), Source.RowStride(), frame.Width, frame.Height, AV_PIX_FMT_RGBA, out, stride, w, h,
                        format);
  };
  const AVPixelFormat target = SurfaceFormat(surface->format->format);
  if (target == AV_PIX_FMT_NONE) {
    // A surface layout FFmpeg does not write: let SDL convert and stretch RGBA pixels.
    const unsigned char* rgba = frame.Rgba.data();
    int pitch = frame.Width * 4;
    if (coded != nullptr) {
      Scaled.Prepare(frame.Width * 4, frame.Height);
      if (!Scaler.Scale(*coded, Scaled.Row(0), Scaled.RowStride(), frame.Width, frame.Height, AV_PIX_FMT_RGBA)) return;
      rgba = Scaled.Row(0);
      pitch = Scaled.RowStride();
    }
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(rgba), frame.Width, frame.Height, 32,
                                                          pitch, SDL_PIXELFORMAT_RGBA32);
    if (src == nullptr) return;
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(src, nullptr, surface, &dst);
    SDL_FreeSurface(src);
  } else {
    const int bpp = surface->format->BytesPerPixel;
    const size_t dstRow = static_cast<size_t>(dst.w) * static_cast<size_t>(bpp);
    Scaled.Prepare(dst.w * bpp, dst.h);
    if (!scale(Scaled.Row(0), Scaled.RowStride(), dst.w, dst.h, target)) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < dst.h; ++y)
      std::memcpy(base + static_cast<ptrdiff_t>(dst.y + y) * surface->pitch + static_cast<ptrdiff_t>(dst.x) * bpp,
                  Scaled.Row(y), dstRow);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(Window_p);
  ++Shown;
}
