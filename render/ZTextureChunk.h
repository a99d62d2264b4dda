// The contents of one texture chunk (116), read and checked without GL. The
// reader stands on the first of the three inner chunks, taken in order whatever
// their ids: version (u32), header (name, size, alpha, filters, palette size, two
// flag bytes, wraps), pixels (rows of red, green, blue and, with alpha, alpha
// bytes). Every length, size and table index in the data is checked against the
// chunk it sits in and against its table before anything is allocated, so a
// damaged chunk is refused with an error code and never read past.
#pragma once

#include "core/ZString.h"

#include <cstdint>
#include <vector>

class ZChunkFile;

enum ZTextureChunkError {
  ZTextureChunk_Ok = 0,
  ZTextureChunk_NotReady,        // the reader has no current chunk
  ZTextureChunk_NoVersion,       // the version chunk holds fewer than 4 bytes
  ZTextureChunk_NoHeader,        // no header chunk follows, or it is shorter than its fields
  ZTextureChunk_NameTooLong,     // the name runs past the header chunk or past the longest name kept
  ZTextureChunk_BadSize,         // width or height beyond the largest texture side
  ZTextureChunk_BadFilter,       // a filter index outside the filter table
  ZTextureChunk_BadWrap,         // a wrap index outside the wrap table
  ZTextureChunk_PaletteSize,     // the palette size is not 0
  ZTextureChunk_NoPixels,        // no pixel chunk follows
  ZTextureChunk_PixelsTruncated, // the pixel chunk holds fewer than width x height x components bytes
};

class ZTextureChunk {
public:
  static constexpr std::uint32_t HeaderFixedSize = 36;    // header bytes besides the name's own bytes
  static constexpr std::uint32_t MaxNameLength = 199999;  // longest name kept (a 200,000-byte buffer with its terminator)
  static constexpr std::uint32_t MaxDimension = 16384;    // largest width or height accepted before the driver is asked
  static constexpr std::uint32_t NumFilters = 7;          // filter indices 0 to 6
  static constexpr std::uint32_t NumWraps = 3;            // wrap indices 0 to 2

  ZTextureChunk();                                   // empty: no name, no pixels, error Ok

  bool Read(ZChunkFile& reader);                     // reads the three inner chunks from the reader's current chunk on; false with Error set when the data is refused
  static const char* ErrorText(int error);           // a short description of an error code

  std::uint32_t Version;
  ZString Name;
  int Width;
  int Height;
  int Alpha;              // 1 for RGBA pixels, 0 for RGB (any stored value other than 1 means RGB)
  int Components;         // 4 with alpha, else 3
  int MagFilter;
  int MinFilter;          // 1 whenever MagFilter is 1, whatever is stored
  std::uint16_t PaletteSize_w;
  unsigned char FlagB;
  int WrapT;
  int WrapS;
  unsigned char FlagA;
  std::vector<unsigned char> Pixels_v; // Width x Height x Components bytes, as stored
  int Error;              // ZTextureChunkError of the last Read
};
