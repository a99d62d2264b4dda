// Script values as chunks: the encoding of the archive's slot files and
// descriptions, shared with the preferences file.
//
// Value chunks: 148 None (empty), 149 string (u32 length + bytes), 150 int32,
// 151 float32, 152 list (u32 count, the elements follow as sibling chunks),
// 153 dict (u32 count, then key and value pairs as sibling chunks).
#pragma once

#include "core/ZPythonObject.h"

#include <cstdint>
#include <vector>

class ZChunkFile;

class ZArchiveCodec {
public:
  enum ValueChunk : std::uint32_t {
    ChunkNone = 148,
    ChunkString = 149,
    ChunkInt = 150,
    ChunkFloat = 151,
    ChunkList = 152,
    ChunkDict = 153,
  };
  static constexpr int MaxValueDepth = 200; // deepest nesting of lists and dicts written or read
  static constexpr std::uint32_t MaxPaddedCount = 1u << 16; // largest count of a list or dict that may run short at the end of the data (missing list elements read as None); a larger one that runs short is damage

  // What a value's reading met besides the chunks it read as stored.
  struct ReadReport {
    bool Damaged = false;           // an element failed to read or was missing (None in its place, or its dict pair lost)
    std::uint32_t DroppedPairs = 0; // dict pairs left out because their key read back as a list or a dict, which is no key, or as a key read before
    bool IsWhole() const { return !Damaged && DroppedPairs == 0; }
  };

  static bool SavePythonObject(ZChunkFile& file, const ZPythonObject& value, std::vector<ZPythonObject>* leftOut = nullptr, bool* whole = nullptr); // appends exactly one value (tuples as lists; an unstorable kind asserts "FALSE" and goes as None; a dict pair whose key would not read back as that key, a tuple for one, is left out, and so is a list or dict nested past MaxValueDepth, written as None: the key or the container is appended to leftOut when given, else it asserts "FALSE"); whole tells whether no part went as None in place of what it was (an unstorable kind, nesting past the limit; pairs left out for their keys do not count); false on a write error
  static bool LoadPythonObject(ZChunkFile& file, ZPythonObject& value, bool* whole = nullptr, ReadReport* report = nullptr); // reads the value at the current chunk and steps past it (a container's elements that fail to read or are missing are None; a dict pair whose key is no key is left out, every other pair kept; whole tells whether none of that happened, report what did); false (value None) when it is no value or is malformed; false (value unchanged) when not ready
};
