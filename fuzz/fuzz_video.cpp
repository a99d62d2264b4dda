// Fuzz target for the video decoder: the input is opened as a clip from memory
// and a bounded number of its pictures are decoded and converted, checking that
// every picture is within the size limits and that times never go back.
#include "platform/WhDebugOutput.h"
#include "platform/WhVideoDecoder.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxFrames = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const WhDebugSink quiet = WhSetDebugOutputSink([](std::string_view) {});
  (void)quiet;
  WhVideoDecoder decoder;
  if (!decoder.OpenMemory(data, size)) return 0;
  WhVideoFrame frame;
  LONGLONG last = 0;
  for (int i = 0; i < kMaxFrames; ++i) {
    if (decoder.DecodeFrame(frame) != WhVideoDecoder::Status::Frame) break;
    const bool sane = frame.Width > 0 && frame.Height > 0 && frame.Width <= WhVideoMaxDimension &&
                      frame.Height <= WhVideoMaxDimension &&
                      frame.Rgba.size() == static_cast<std::size_t>(frame.Width) * frame.Height * 4 &&
                      frame.TimeUs >= last && frame.TimeUs - last <= WhVideoMaxGapUs && frame.Index == i;
    if (!sane) std::abort();
    last = frame.TimeUs;
  }
  return 0;
}
