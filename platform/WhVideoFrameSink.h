// Where decoded video pictures go. The player hands each picture to a sink when
// it is due; the sink shows it (in a window, or, in tests, records it).
#pragma once

#include "platform/WhVideoDecoder.h"

class WhVideoFrameSink {
public:
  virtual ~WhVideoFrameSink() = default;
  virtual void ShowFrame(const WhVideoFrame& frame) = 0; // the picture that is up from now on
  // True for a sink that draws frame.Coded itself (when the frame has it): the
  // player then leaves Rgba unconverted. Otherwise Rgba holds the picture.
  virtual bool ConvertsCodedPictures() const { return false; }
};
