// Video clips decoded with FFmpeg: the file is demultiplexed with libavformat,
// its best video stream decoded with libavcodec and every picture converted to
// RGBA with libswscale. Audio and every other stream are skipped.
//
// A clip is outside input. The container is read only through our own reader
// (never by URL or protocol, and no nested resource is ever opened), picture
// sizes are limited before anything is allocated for them, the work done for
// one picture is bounded, and presentation times are made monotonic with
// bounded gaps, so that a truncated or hostile file ends in a failed open or an
// error, never in a crash, a hang or an unbounded allocation.
#pragma once

#include "platform/WhTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

// One decoded picture.
struct WhVideoFrame {
  int Index = 0;           // 0 for the first picture of the clip
  LONGLONG TimeUs = 0;     // when it is due, in microseconds from the start of the clip
  LONGLONG DurationUs = 0; // how long it stays up when no later picture replaces it
  int Width = 0;
  int Height = 0;
  std::vector<unsigned char> Rgba; // Width * Height * 4 bytes, top row first, rows without padding
  // The picture as the decoder gave it, until it is converted into Rgba (null
  // once converted): a picture that is never shown is never converted.
  std::shared_ptr<AVFrame> Coded;
};

// The largest clip played: beyond it a picture cannot be decoded, converted and
// drawn in one picture's time, so it could neither keep its time nor be skipped
// at once. Larger clips are refused when they are opened, saying so.
constexpr int WhVideoMaxDimension = 4096;            // wider or taller pictures are refused
constexpr LONGLONG WhVideoMaxPixels = 2048LL * 2048; // and so are pictures with more pixels than this
constexpr LONGLONG WhVideoMaxGapUs = 10'000'000;     // a longer step between time stamps (or one back) is a break
constexpr int WhVideoMaxPacketsPerFrame = 4096;      // packets read in search of one picture before giving up
constexpr int WhVideoMaxBadPackets = 64;             // consecutive packets the decoder refuses before giving up
constexpr const char* WhVideoDecodeThreadName = "video decode"; // the name of the threads decoding side by side

class WhVideoDecoder {
public:
  enum class Status { Frame, End, Error };

  WhVideoDecoder();
  ~WhVideoDecoder();
  WhVideoDecoder(const WhVideoDecoder&) = delete;
  WhVideoDecoder& operator=(const WhVideoDecoder&) = delete;

  bool OpenFile(const char* path); // opens a clip file through the path helper; false without a decodable video stream
  bool OpenMemory(const unsigned char* data, size_t size); // the same for bytes that outlive the decoder's use of them
  void Close();                                            // forgets the clip; safe when none is open
  bool IsOpen() const;

  Status DecodeFrame(WhVideoFrame& frame); // the next picture (buffer reused); End after the last, Error on a break
  // The next picture's index, time, duration and size, its pixels kept in
  // frame.Coded for ConvertFrame (Rgba is left as it was).
  Status DecodePicture(WhVideoFrame& frame);
  bool ConvertFrame(WhVideoFrame& frame); // Rgba from frame.Coded, which it drops; false (ending the clip) on failure
  int VideoWidth() const;                 // the stream's picture size as its header gives it (0 when unknown)
  int VideoHeight() const;
  int FramesDecoded() const;            // pictures delivered since the clip was opened
  const std::string& ErrorText() const; // why the last open or decode failed ("" when it did not)
  int ErrorCode() const;                // FFmpeg's (negative) error code of that failure, or -1 for our own checks
  // Codecs whose pictures stand alone and whose decoder has no threads of its
  // own (MJPEG) are decoded a few pictures ahead on this many decoder contexts
  // side by side, handed out in order. Takes effect at the next open: 0 (the
  // default) is one per hardware thread, at most 8, for pictures of 1280 x 720
  // or more and one context below; 1 is one context.
  void SetDecodeContexts(int contexts);
  int DecodeContexts() const; // contexts decoding the clip side by side (1 when not pooled or once it is over)

private:
  struct Impl;
  std::unique_ptr<Impl> Impl_p;
  int ContextsWanted = 0;
};
