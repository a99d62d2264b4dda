// libswscale with its slice threads, for the pictures of a clip: one context,
// made again only when the source's or the target's size or layout changes.
// Both sides must be buffers swscale may overrun a little (libavcodec's own
// pictures, or WhVideoScratch rows).
#pragma once

#include <cstdint>

struct AVFrame;
struct SwsContext;

class WhVideoScaler {
public:
  WhVideoScaler() = default;
  ~WhVideoScaler();
  WhVideoScaler(const WhVideoScaler&) = delete;
  WhVideoScaler& operator=(const WhVideoScaler&) = delete;

  static bool Takes(int format); // swscale reads pictures in this AVPixelFormat
  // The picture, scaled (bilinear) and converted into dstH rows of dstW pixels
  // in dstFormat (an AVPixelFormat), one plane at dst with rows dstStride apart.
  bool Scale(const AVFrame& picture, std::uint8_t* dst, int dstStride, int dstW, int dstH, int dstFormat);
  // The same for a one-plane picture in memory that outlives the call.
  bool Scale(const std::uint8_t* src, int srcStride, int srcW, int srcH, int srcFormat, std::uint8_t* dst,
             int dstStride, int dstW, int dstH, int dstFormat);

private:
  bool Prepare(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat);

  SwsContext* Context_p = nullptr;
  int SrcW = 0, SrcH = 0, SrcFormat = -1, DstW = 0, DstH = 0, DstFormat = -1;
};
