/*
 * Scales and converts pictures through one swscale context kept between calls. Both Scale
 * overloads end in the one taking an AVFrame: Prepare reuses or rebuilds the context, the caller's
 * target memory is wrapped in a frame without copying, and swscale writes straight into it.
 */
#include "platform/WhVideoScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <thread>

namespace {

constexpr unsigned kMaxScaleThreads = 8;

// The frames handed to swscale wrap our buffers: a reference that frees nothing.
void KeepBuffer(void*, std::uint8_t*) {}

// Fills plane 0 only, so the format must be a one-plane one. The buffer reference matters for the
// target: without it swscale would allocate memory of its own instead of writing to data.
bool Wrap(AVFrame* frame, std::uint8_t* data, int stride, int w, int h, int format) {
  frame->buf[0] = av_buffer_create(data, static_cast<size_t>(stride) * static_cast<size_t>(h), &KeepBuffer, nullptr, 0);
  if (frame->buf[0] == nullptr) return false;
  frame->data[0] = data;
  frame->linesize[0] = stride;
  frame->width = w;
  frame->height = h;
  frame->format = format;
  return true;
}

struct FramePtr {
  AVFrame* Frame = av_frame_alloc();
  ~FramePtr() { av_frame_free(&Frame); }
};

} // namespace

WhVideoScaler::~WhVideoScaler() { sws_freeContext(Context_p); }

bool WhVideoScaler::Takes(int format) { return sws_isSupportedInput(static_cast<AVPixelFormat>(format)) > 0; }

bool WhVideoScaler::Prepare(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat) {
  if (Context_p != nullptr && srcW == SrcW && srcH == SrcH && srcFormat == SrcFormat && dstW == DstW && dstH == DstH &&
      dstFormat == DstFormat)
    return true;
  sws_freeContext(Context_p);
  Context_p = sws_alloc_context();
  if (Context_p == nullptr) return false;
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here; 16 becomes
  // 8.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScaleThreads);
  const bool set = av_opt_set_int(Context_p, "srcw", srcW, 0) >= 0 && av_opt_set_int(Context_p, "srch", srcH, 0) >= 0 &&
                   av_opt_set_int(Context_p, "src_format", srcFormat, 0) >= 0 &&
                   av_opt_set_int(Context_p, "dstw", dstW, 0) >= 0 && av_opt_set_int(Context_p, "dsth", dstH, 0) >= 0 &&
                   av_opt_set_int(Context_p, "dst_format", dstFormat, 0) >= 0 &&
                   av_opt_set_int(Context_p, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                   av_opt_set_int(Context_p, "threads", static_cast<int>(threads), 0) >= 0;
  if (!set || sws_init_context(Context_p, nullptr, nullptr) < 0) {
    sws_freeContext(Context_p);
    // The remembered sizes still describe the previous context, so only this null stops the next
    // call from taking them for a match. It also keeps the destructor from freeing the context
    // twice.
    Context_p = nullptr;
    return false;
  }
  SrcW = srcW;
  SrcH = srcH;
  SrcFormat = srcFormat;
  DstW = dstW;
  DstH = dstH;
  DstFormat = dstFormat;
  return true;
}

bool WhVideoScaler::Scale(const AVFrame& picture, std::uint8_t* dst, int dstStride, int dstW, int dstH, int dstFormat) {
  if (!Prepare(picture.width, picture.height, picture.format, dstW, dstH, dstFormat)) return false;
  FramePtr out;
  if (out.Frame == nullptr || !Wrap(out.Frame, dst, dstStride, dstW, dstH, dstFormat)) return false;
  return sws_scale_frame(Context_p, out.Frame, &picture) >= 0;
}

bool WhVideoScaler::Scale(const std::uint8_t* src, int srcStride, int srcW, int srcH, int srcFormat, std::uint8_t* dst,
                          int dstStride, int dstW, int dstH, int dstFormat) {
  FramePtr in;
  // The cast is there because Wrap serves both sides; swscale only reads the source.
  if (in.Frame == nullptr || !Wrap(in.Frame, const_cast<std::uint8_t*>(src), srcStride, srcW, srcH, srcFormat))
    return false;
  return Scale(*in.Frame, dst, dstStride, dstW, dstH, dstFormat);
}
