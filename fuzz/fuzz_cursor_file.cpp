// Decodes arbitrary bytes as a cursor file (.cur, .ico or .ani) and as an icon
// directory at two wanted sizes.
#include "platform/WhCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WhCursorData cursor;
  std::string error;
  if (WhDecodeCursorFile(data, size, cursor, error)) {
    for (const WhCursorImage& f : cursor.Frames)
      if (f.Rgba.size() != static_cast<std::size_t>(f.Width) * static_cast<std::size_t>(f.Height) * 4) __builtin_trap();
    if (cursor.Sequence.size() != cursor.StepMillis.size()) __builtin_trap();
    for (DWORD frame : cursor.Sequence)
      if (frame >= cursor.Frames.size()) __builtin_trap();
  }
  for (int want : {16, 48}) {
    WhCursorImage image;
    if (WhDecodeIconDirectory(data, size, want, image, error) &&
        (image.HotX < 0 || image.HotX >= image.Width || image.HotY < 0 || image.HotY >= image.Height))
      __builtin_trap();
  }
  return 0;
}
