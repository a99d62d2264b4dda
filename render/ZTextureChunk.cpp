/*
 * Reads a texture from three consecutive chunks: version, header and pixels. Read takes the header
 * into local variables, checks them and only then fills the size, filter and wrap members, which
 * also fix how many pixel bytes are needed. A failure at any stage leaves its code in Error, which
 * ErrorText turns into words.
 */
#include "render/ZTextureChunk.h"

#include "core/ZChunkFile.h"

namespace {

bool ReadU32(ZChunkFile& r, std::uint32_t* value) { return r.ReadInt(value); }

// The low byte comes first, so the bytes 0x34 0x12 give 0x1234 on any machine.
bool ReadU16(ZChunkFile& r, std::uint16_t* value) {
  unsigned char b[2];
  if (!r.ReadBytes(b, sizeof(b))) return false;
  *value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool ReadU8(ZChunkFile& r, unsigned char* value) { return r.ReadBytes(value, 1); }

} // namespace

ZTextureChunk::ZTextureChunk()
    : Version(0), Width(0), Height(0), Alpha(0), Components(3), MagFilter(2), MinFilter(2), PaletteSize_w(0),
      FlagB(0), WrapT(2), WrapS(2), FlagA(0), Error(ZTextureChunk_Ok) {}

bool ZTextureChunk::Read(ZChunkFile& r) {
  Pixels_v.clear();
  Name = "";
  // Each refusal goes through here, so a failed read does not leave pixels behind.
  auto fail = [this](int error) {
    Error = error;
    Pixels_v.clear();
    return false;
  };
  if (!r.IsReady()) return fail(ZTextureChunk_NotReady);

  // Version.
  if (r.GetChunkSize() < 4 || !ReadU32(r, &Version)) return fail(ZTextureChunk_NoVersion);
  if (!r.NextChunk()) return fail(ZTextureChunk_NoHeader);

  // Header: the name's length first, bounded by what the chunk holds after it.
  const std::uint32_t headerSize = r.GetChunkSize();
  // Also keeps the unsigned subtraction in the name check below from wrapping around.
  if (headerSize < HeaderFixedSize) return fail(ZTextureChunk_NoHeader);
  std::uint32_t nameLength = 0;
  if (!ReadU32(r, &nameLength)) return fail(ZTextureChunk_NoHeader);
  if (nameLength > headerSize - HeaderFixedSize || nameLength > MaxNameLength) return fail(ZTextureChunk_NameTooLong);
  // The extra zero byte terminates the name, which is stored without needing its own terminator.
  std::vector<char> name(static_cast<std::size_t>(nameLength) + 1, '\0');
  if (nameLength > 0 && !r.ReadBytes(name.data(), nameLength)) return fail(ZTextureChunk_NoHeader);

  std::uint32_t width = 0, height = 0, alpha = 0, magFilter = 0, minFilter = 0, wrapT = 0, wrapS = 0;
  std::uint16_t paletteSize = 0;
  unsigned char flagB = 0, flagA = 0;
  // The reads run in stored order and stop at the first failure, so reordering them would assign
  // bytes to the wrong fields.
  const bool fieldsRead = ReadU32(r, &width) && ReadU32(r, &height) && ReadU32(r, &alpha) && ReadU32(r, &magFilter) &&
                          ReadU32(r, &minFilter) && ReadU16(r, &paletteSize) && ReadU8(r, &flagB) &&
                          ReadU32(r, &wrapT) && ReadU32(r, &wrapS) && ReadU8(r, &flagA);
  if (!fieldsRead) return fail(ZTextureChunk_NoHeader);

  // A nearest magnification filter makes the minification filter nearest too,
  // whatever is stored; only the filter actually used is checked.
  if (magFilter == 1) minFilter = 1;
  // Stored ahead of the checks so that the caller can still see the value after a palette error.
  PaletteSize_w = paletteSize;
  if (width > MaxDimension || height > MaxDimension) return fail(ZTextureChunk_BadSize);
  if (magFilter >= NumFilters || minFilter >= NumFilters) return fail(ZTextureChunk_BadFilter);
  if (wrapS >= NumWraps || wrapT >= NumWraps) return fail(ZTextureChunk_BadWrap);
  if (paletteSize != 0) return fail(ZTextureChunk_PaletteSize);

  Name = name.data();
  Width = static_cast<int>(width);
  Height = static_cast<int>(height);
  // Only a stored 1 means alpha; any other value gives three components.
  Alpha = alpha == 1 ? 1 : 0;
  Components = Alpha == 1 ? 4 : 3;
  MagFilter = static_cast<int>(magFilter);
  MinFilter = static_cast<int>(minFilter);
  FlagB = flagB;
  WrapT = static_cast<int>(wrapT);
  WrapS = static_cast<int>(wrapS);
  FlagA = flagA;

  // Pixels: the size is known before the buffer is made (both sides are at most
  // MaxDimension, so the product cannot overflow 64 bits).
  if (!r.NextChunk()) return fail(ZTextureChunk_NoPixels);
  const std::uint64_t need = static_cast<std::uint64_t>(width) * height * static_cast<std::uint64_t>(Components);
  // A 64 x 32 image without alpha needs 6144 bytes. A longer chunk is accepted and its remainder
  // is not read.
  if (need > r.GetChunkSize()) return fail(ZTextureChunk_PixelsTruncated);
  Pixels_v.resize(static_cast<std::size_t>(need));
  if (need > 0 && !r.ReadBytes(Pixels_v.data(), Pixels_v.size())) return fail(ZTextureChunk_PixelsTruncated);
  Error = ZTextureChunk_Ok;
  return true;
}

// The texts are string literals, so the caller may keep the pointer and must not free it.
const char* ZTextureChunk::ErrorText(int error) {
  switch (error) {
  case ZTextureChunk_Ok: return "no error";
  case ZTextureChunk_NotReady: return "no texture chunk";
  case ZTextureChunk_NoVersion: return "missing version";
  case ZTextureChunk_NoHeader: return "missing or short header";
  case ZTextureChunk_NameTooLong: return "name longer than its chunk";
  case ZTextureChunk_BadSize: return "width or height too large";
  case ZTextureChunk_BadFilter: return "filter index out of range";
  case ZTextureChunk_BadWrap: return "wrap index out of range";
  case ZTextureChunk_PaletteSize: return "palette size is not 0";
  case ZTextureChunk_NoPixels: return "missing pixel chunk";
  case ZTextureChunk_PixelsTruncated: return "pixel chunk shorter than width x height x components";
  default: return "unknown error";
  }
}
