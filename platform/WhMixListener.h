// The listener of the software mixer (WhSoundMixer): where it stands, which way
// it faces, and what it applies to every voice.
#pragma once

#include "platform/WhMixVector.h"
#include "platform/WhTypes.h"

struct WhMixListener {
  WhMixVector Position;
  WhMixVector Front{0.0, 0.0, 1.0};
  WhMixVector Top{0.0, 1.0, 0.0};
  double RolloffFactor = 1.0;
  LONG MasterVolume = 0;           // hundredths of a decibel applied to everything
};
