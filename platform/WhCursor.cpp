/*
 * Decodes Windows icons, cursors and animated cursors into RGBA frames and shows them through SDL.
 * A loader passes the bytes to the directory or animation decoder, both of which end in the bitmap
 * decoder, and keeps the result in a process-wide list; its address is the handle. SetCursor
 * selects the cursor to show, and WhAnimateCursor has to be called repeatedly for an animation to
 * advance. Handles last until WhResetCursors, which drops them all together.
 */
#include "platform/WhCursor.h"

#include "platform/WhClock.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

// What a cursor or icon handle points at. In a decoded object Sequence holds a frame index for
// each step and StepMillis the length of the same step, so the two lists are equally long. The
// system arrow leaves Data empty.
struct WhCursorObject {
  bool System = false; // the system arrow (no frames of its own)
  WhCursorData Data;
  std::vector<SDL_Cursor*> SdlFrames; // made while this cursor is shown, one per frame
};

namespace {

// With this limit on both sides a decoded frame takes at most 256 * 256 * 4 = 262144 bytes.
constexpr int kMaxImageSide = 256;
constexpr size_t kMaxDirectoryEntries = 256;
constexpr size_t kMaxAniFrames = 256;
constexpr size_t kMaxAniSteps = 4096;
constexpr int kDefaultCursorSize = 32;

// Puts the value together byte by byte, so the data needs no alignment and the host's byte order
// does not matter. The caller has checked that four bytes are there.
DWORD U32(const unsigned char* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
WORD U16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
std::int32_t I32(const unsigned char* p) { return static_cast<std::int32_t>(U32(p)); }

bool Fail(std::string& error, const char* what) {
  error = what;
  return false;
}

bool IsPng(const unsigned char* p, size_t n) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::memcmp(p, sig, 8) == 0;
}

// A device-independent bitmap as icon files hold it: the header, the palette,
// the colour rows (bottom row first) and the 1-bit transparency mask, each row
// padded to 4 bytes. The header's height counts both bitmaps.
bool DecodeDib(const unsigned char* p, size_t n, WhCursorImage& out, std::string& error) {
  if (n < 40) return Fail(error, "image header truncated");
  const DWORD headerSize = U32(p);
  if (headerSize < 40 || headerSize > n) return Fail(error, "bad image header size");
  const std::int32_t w = I32(p + 4);
  const std::int32_t h2 = I32(p + 8);
  const WORD bpp = U16(p + 14);
  const DWORD compression = U32(p + 16);
  const DWORD colorsUsed = U32(p + 32);
  // Rows stored top first have a negative height and are turned away here as well.
  if (w < 1 || w > kMaxImageSide || h2 < 2 || h2 > 2 * kMaxImageSide) return Fail(error, "bad image size");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Fail(error, "unsupported bit depth");
  if (compression != 0) return Fail(error, "compressed images are not supported");
  // A 32-row image declares a height of 64, since colours and mask are counted together.
  const int h = h2 / 2;
  std::uint64_t paletteCount = 0;
  if (bpp <= 8) {
    // Zero means a full palette: 16 entries for 4 bits, 256 for 8 bits.
    paletteCount = colorsUsed != 0 ? colorsUsed : (1u << bpp);
    if (paletteCount > (1u << bpp)) return Fail(error, "palette larger than the bit depth allows");
  } else {
    if (colorsUsed > 256) return Fail(error, "bad palette size");
    paletteCount = colorsUsed; // an optional table that true-colour images may carry
  }
  const std::uint64_t paletteAt = headerSize;
  // The offsets are computed in 64 bits, so sizes taken from the file cannot wrap before they are
  // compared with n.
  const std::uint64_t xorAt = paletteAt + paletteCount * 4;
  // Rounds a row up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, which take 8 words,
  // or 32 bytes.
  const std::uint64_t xorStride = ((static_cast<std::uint64_t>(w) * bpp + 31) / 32) * 4;
  const std::uint64_t andAt = xorAt + xorStride * static_cast<std::uint64_t>(h);
  const std::uint64_t andStride = ((static_cast<std::uint64_t>(w) + 31) / 32) * 4;
  const std::uint64_t end = andAt + andStride * static_cast<std::uint64_t>(h);
  if (andAt > n) return Fail(error, "image pixels truncated");
  // Only 32-bit images may lack the mask, because they can carry transparency in their alpha
  // bytes.
  const bool hasMask = end <= n;
  if (!hasMask && bpp != 32) return Fail(error, "image mask truncated");

  out.Width = w;
  out.Height = h;
  out.Rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  // A 32-bit image whose alpha bytes are all zero is taken to have no alpha. Read literally it
  // would be wholly invisible, so it is drawn opaque and the mask decides instead.
  bool anyAlpha = false;
  if (bpp == 32) {
    for (int y = 0; y < h && !anyAlpha; ++y)
      for (int x = 0; x < w; ++x)
        if (p[xorAt + xorStride * static_cast<std::uint64_t>(y) + static_cast<std::uint64_t>(x) * 4 + 3] != 0) {
          anyAlpha = true;
          break;
        }
  }
  for (int y = 0; y < h; ++y) {
    const int row = h - 1 - y; // stored bottom row first
    const unsigned char* src = p + xorAt + xorStride * static_cast<std::uint64_t>(row);
    const unsigned char* mask = hasMask ? p + andAt + andStride * static_cast<std::uint64_t>(row) : nullptr;
    for (int x = 0; x < w; ++x) {
      unsigned char b = 0, g = 0, r = 0, a = 255;
      if (bpp <= 8) {
        const int bitPos = x * bpp;
        // Pixels are packed from the high bits down. At 4 bits pixel 2 starts at bit 8 and is
        // shifted by 4, the upper half of byte 1; pixel 3 is shifted by 0, the lower half.
        const int shift = 8 - bpp - (bitPos % 8);
        const unsigned index = (src[bitPos / 8] >> shift) & ((1u << bpp) - 1);
        // An index past a shortened palette leaves the pixel black.
        if (index < paletteCount) {
          // Palette entries are four bytes in the order blue, green, red and one that is not used.
          const unsigned char* c = p + paletteAt + index * 4;
          b = c[0];
          g = c[1];
          r = c[2];
        }
      } else if (bpp == 24) {
        b = src[x * 3];
        g = src[x * 3 + 1];
        r = src[x * 3 + 2];
      } else {
        b = src[x * 4];
        g = src[x * 4 + 1];
        r = src[x * 4 + 2];
        if (anyAlpha) a = src[x * 4 + 3];
      }
      // One bit per pixel, highest bit first: pixel 10 is bit 5 of byte 1.
      const bool masked = mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
      // Once alpha is in use the mask has no say.
      if (!anyAlpha && masked) {
        // A set mask bit over a black pixel is transparent; over any other colour
        // it inverts the screen, which colour cursors cannot do: it shows black.
        const bool black = r == 0 && g == 0 && b == 0;
        a = black ? 0 : 255;
        r = g = b = 0;
      }
      unsigned char* dst =
          out.Rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
      // The stored blue, green, red order is turned round to the byte order that SurfaceOf
      // expects.
      dst[0] = r;
      dst[1] = g;
      dst[2] = b;
      dst[3] = a;
    }
  }
  return true;
}

// Gathers the chunks first and checks them against each other afterwards, so their order in the
// file does not matter. The caller has already matched the 12-byte opening, which makes the read
// of the declared size valid. On failure out may be partly filled.
bool DecodeAni(const unsigned char* data, size_t size, WhCursorData& out, std::string& error) {
  const std::uint64_t declared = static_cast<std::uint64_t>(U32(data + 4)) + 8;
  // The declared size leaves out the first 8 bytes. The smaller of it and the real size is the
  // limit, so bytes after the declared end are ignored.
  const size_t end = declared < size ? static_cast<size_t>(declared) : size;
  bool haveHeader = false;
  DWORD frameCount = 0, stepCount = 0, defaultRate = 0, flags = 0;
  std::vector<DWORD> rates, sequence;
  std::vector<WhCursorImage> frames;

  size_t pos = 12;
  while (pos + 8 <= end) {
    const unsigned char* id = data + pos;
    const DWORD length = U32(data + pos + 4);
    // The loop condition guarantees that the subtraction cannot go below zero, and comparing this
    // way avoids a sum that a huge length could overflow.
    if (length > end - pos - 8) return Fail(error, "animation chunk runs past the end of the file");
    const unsigned char* body = data + pos + 8;
    if (std::memcmp(id, "anih", 4) == 0) {
      // The last field read below lies at bytes 32 to 35.
      if (length < 36) return Fail(error, "animation header too short");
      frameCount = U32(body + 4);
      stepCount = U32(body + 8);
      defaultRate = U32(body + 28);
      flags = U32(body + 32);
      haveHeader = true;
    } else if (std::memcmp(id, "rate", 4) == 0 || std::memcmp(id, "seq ", 4) == 0) {
      std::vector<DWORD>& list = id[0] == 'r' ? rates : sequence;
      list.clear();
      for (DWORD i = 0; i + 4 <= length && list.size() < kMaxAniSteps; i += 4)
        list.push_back(U32(body + i));
    } else if (std::memcmp(id, "LIST", 4) == 0 && length >= 4 && std::memcmp(body, "fram", 4) == 0) {
      // Skips the list's own four-letter type.
      size_t sub = 4;
      while (sub + 8 <= length) {
        const DWORD subLength = U32(body + sub + 4);
        if (subLength > length - sub - 8) return Fail(error, "animation frame runs past its list");
        if (std::memcmp(body + sub, "icon", 4) == 0) {
          if (frames.size() >= kMaxAniFrames) return Fail(error, "too many animation frames");
          WhCursorImage image;
          std::string frameError;
          if (!WhDecodeIconDirectory(body + sub + 8, subLength, kDefaultCursorSize, image, frameError))
            return Fail(error, ("animation frame: " + frameError).c_str());
          frames.push_back(std::move(image));
        }
        // Chunks start at even distances, so an odd length is followed by a pad byte: a length of
        // 5 advances by 8 + 5 + 1 = 14.
        sub += 8 + static_cast<size_t>(subLength) + (subLength & 1);
      }
    }
    pos += 8 + static_cast<size_t>(length) + (length & 1);
  }

  if (!haveHeader) return Fail(error, "animation header missing");
  if ((flags & 1) == 0) return Fail(error, "animations of raw bitmaps are not supported");
  if (frames.empty()) return Fail(error, "animation has no frames");
  if (frameCount == 0 || frameCount > frames.size()) return Fail(error, "animation declares more frames than it holds");
  if (stepCount == 0 || stepCount > kMaxAniSteps) return Fail(error, "bad animation step count");
  // Frames beyond the declared count are dropped, so the checks against frameCount also hold for
  // the list.
  frames.resize(frameCount);
  out.Sequence.clear();
  // A sequence lets steps reuse frames: 0, 1, 2, 1 makes four steps out of three frames. Entries
  // beyond the step count are ignored.
  if (!sequence.empty()) {
    if (sequence.size() < stepCount) return Fail(error, "animation sequence too short");
    for (DWORD i = 0; i < stepCount; ++i) {
      if (sequence[i] >= frameCount) return Fail(error, "animation sequence names a missing frame");
      out.Sequence.push_back(sequence[i]);
    }
  } else {
    // Without a sequence step i shows frame i, so there must be a frame for each step.
    if (stepCount > frameCount) return Fail(error, "animation has more steps than frames and no sequence");
    for (DWORD i = 0; i < stepCount; ++i)
      out.Sequence.push_back(i);
  }
  if (!rates.empty() && rates.size() < stepCount) return Fail(error, "animation rate table too short");
  out.StepMillis.clear();
  for (DWORD i = 0; i < stepCount; ++i) {
    // Rates are in sixtieths of a second: 10 becomes 166 ms. A rate of 0 is raised to 1, or 16 ms,
    // so that each step takes some time; the upper limit gives 60000 ms.
    DWORD jiffies = rates.empty() ? defaultRate : rates[i];
    if (jiffies == 0) jiffies = 1;
    if (jiffies > 60 * 60) jiffies = 60 * 60; // at most a minute per step
    out.StepMillis.push_back(jiffies * 1000 / 60);
  }
  out.Frames = std::move(frames);
  return true;
}

// Process-wide cursor state. Windows, messages and cursors live on the main thread.
struct CursorState {
  std::vector<std::unique_ptr<WhCursorObject>> Objects; // every cursor and icon handed out lives until reset
  std::map<std::string, WhCursorObject*> FileCursors;   // by resolved path, size and modification time
  // The raw icon files by resource number, kept so that another size can be decoded when it is
  // asked for.
  std::map<WORD, std::vector<unsigned char>> IconResources;
  std::map<std::pair<WORD, int>, WhCursorObject*> Icons; // by resource and size
  WhCursorObject* Arrow = nullptr;
  HCURSOR Current = nullptr;
  // An index into the current cursor's Sequence, not into its frames.
  size_t Step = 0;
  // The timeGetTime value at which the current step began.
  DWORD StepStart = 0;
};

CursorState& State() {
  static CursorState s;
  return s;
}

// Takes ownership and returns the address used as the handle. Growing the list moves the owning
// pointers but not the objects, so earlier handles stay good.
WhCursorObject* Keep(std::unique_ptr<WhCursorObject> o) {
  WhCursorObject* raw = o.get();
  State().Objects.push_back(std::move(o));
  return raw;
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  return WhReadFile(path, WhMaxCursorFileBytes, bytes) == WhReadStatus::Ok;
}

void FreeSdlFrames(WhCursorObject* o) {
  if (o == nullptr) return;
  // Without the video subsystem the pointers are only forgotten and not handed to SDL.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
    for (SDL_Cursor* c : o->SdlFrames)
      if (c != nullptr) SDL_FreeCursor(c);
  o->SdlFrames.clear();
}

// The caller frees the surface. Null when SDL cannot make one.
SDL_Surface* SurfaceOf(const WhCursorImage& image) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, image.Width, image.Height, 32, SDL_PIXELFORMAT_RGBA32);
  if (s == nullptr) return nullptr;
  // Copied row by row because a surface row may be longer than the pixels in it.
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(static_cast<unsigned char*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch),
                image.Rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(image.Width) * 4,
                static_cast<size_t>(image.Width) * 4);
  return s;
}

// Shows the frame of the current step; the SDL cursors are made on first use.
void ShowCurrentFrame() {
  CursorState& st = State();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  WhCursorObject* o = st.Current;
  // No cursor means a hidden pointer.
  if (o == nullptr) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  if (o->System) {
    if (o->SdlFrames.empty()) o->SdlFrames.push_back(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  } else if (o->SdlFrames.empty()) {
    for (const WhCursorImage& image : o->Data.Frames) {
      SDL_Cursor* c = nullptr;
      if (SDL_Surface* s = SurfaceOf(image)) {
        c = SDL_CreateColorCursor(s, image.HotX, image.HotY);
        SDL_FreeSurface(s);
      }
      // A failed frame is stored as null, so that positions still match Data.Frames. When its turn
      // comes, SDL keeps the cursor it had.
      o->SdlFrames.push_back(c);
    }
  }
  size_t frame = 0;
  if (!o->System && st.Step < o->Data.Sequence.size()) frame = o->Data.Sequence[st.Step];
  if (frame < o->SdlFrames.size() && o->SdlFrames[frame] != nullptr) SDL_SetCursor(o->SdlFrames[frame]);
  SDL_ShowCursor(SDL_ENABLE);
}

// Decodes a registered icon at the wanted size and remembers it by number and size, so that asking
// again gives the same handle. An unknown number or a failed decode gives null and is not
// remembered.
WhCursorObject* IconResource(WORD id, int size) {
  CursorState& st = State();
  if (size <= 0) size = kDefaultCursorSize;
  auto cached = st.Icons.find({id, size});
  if (cached != st.Icons.end()) return cached->second;
  auto res = st.IconResources.find(id);
  if (res == st.IconResources.end()) return nullptr;
  WhCursorImage image;
  std::string error;
  if (!WhDecodeIconDirectory(res->second.data(), res->second.size(), size, image, error)) return nullptr;
  auto o = std::make_unique<WhCursorObject>();
  o->Data.Frames.push_back(std::move(image));
  o->Data.Sequence.push_back(0);
  // A lone step is not timed: WhAnimateCursor leaves cursors with fewer than two steps alone.
  o->Data.StepMillis.push_back(0);
  WhCursorObject* raw = Keep(std::move(o));
  st.Icons[{id, size}] = raw;
  return raw;
}

WhCursorObject* Arrow() {
  CursorState& st = State();
  if (st.Arrow == nullptr) {
    auto o = std::make_unique<WhCursorObject>();
    o->System = true;
    st.Arrow = Keep(std::move(o));
  }
  return st.Arrow;
}

} // namespace

// Scores all usable entries, then decodes only the best one; if that bitmap is bad, the call
// fails. Animation frames and registered icons come through here as well as plain files.
bool WhDecodeIconDirectory(const unsigned char* data, size_t size, int wantSize, WhCursorImage& out,
                           std::string& error) {
  if (data == nullptr || size < 6) return Fail(error, "file too short");
  const WORD reserved = U16(data);
  const WORD type = U16(data + 2);
  const WORD count = U16(data + 4);
  if (reserved != 0 || (type != 1 && type != 2)) return Fail(error, "not an icon or cursor file");
  if (count == 0 || count > kMaxDirectoryEntries) return Fail(error, "bad image count");
  // Six bytes of header and 16 for each entry: three images need 54 bytes.
  if (6 + 16 * static_cast<size_t>(count) > size) return Fail(error, "image directory truncated");
  int best = -1;
  long bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char* e = data + 6 + 16 * i;
    const DWORD bytes = U32(e + 8);
    const DWORD offset = U32(e + 12);
    // The offset is tested first, so that size - offset cannot wrap. Forty bytes are the least
    // bitmap header, from which width and depth are read next.
    if (offset > size || bytes > size - offset || bytes < 40) continue;
    const unsigned char* dib = data + offset;
    if (IsPng(dib, bytes)) continue; // compressed entries of newer icons: the bitmap entries serve
    const std::int32_t w = I32(dib + 4);
    const WORD bpp = U16(dib + 14);
    if (w < 1 || w > kMaxImageSide) continue;
    const long distance = w > wantSize ? w - wantSize : wantSize - w;
    // With 32 wanted, 32 pixels at 8 bits score -8, 32 pixels at 32 bits -32 and 48 pixels at 32
    // bits 992; the lowest wins. One pixel of distance outweighs any depth that DecodeDib accepts,
    // and the earlier entry wins a tie.
    const long score = distance * 64 - bpp; // nearest size first, then the most colours
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best < 0) return Fail(error, "no usable image in the file");
  const unsigned char* e = data + 6 + 16 * best;
  if (!DecodeDib(data + U32(e + 12), U32(e + 8), out, error)) return false;
  // Cursor entries hold the hot spot in these fields; icons have none and get their centre.
  if (type == 2) {
    out.HotX = U16(e + 4);
    out.HotY = U16(e + 6);
  } else {
    out.HotX = out.Width / 2;
    out.HotY = out.Height / 2;
  }
  // SDL refuses a hot spot outside the image, so it is pulled back to the last column or row.
  if (out.HotX >= out.Width) out.HotX = out.Width - 1;
  if (out.HotY >= out.Height) out.HotY = out.Height - 1;
  return true;
}

bool WhDecodeCursorFile(const unsigned char* data, size_t size, WhCursorData& out, std::string& error) {
  // Clears what an earlier decode left, so that a failure does not show old frames.
  out = WhCursorData{};
  if (data == nullptr || size < 6) return Fail(error, "file too short");
  if (size > WhMaxCursorFileBytes) return Fail(error, "file too large");
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
    if (std::memcmp(data + 8, "ACON", 4) != 0) return Fail(error, "not an animated cursor");
    return DecodeAni(data, size, out, error);
  }
  WhCursorImage image;
  if (!WhDecodeIconDirectory(data, size, kDefaultCursorSize, image, error)) return false;
  // A still image is stored as an animation of one step, which lets the display code treat both
  // alike.
  out.Frames.push_back(std::move(image));
  out.Sequence.push_back(0);
  out.StepMillis.push_back(0);
  return true;
}

HCURSOR LoadCursorFromFileA(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  CursorState& st = State();
  const std::string resolved = WhResolvePath(path);
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(resolved, ec);
  if (ec) return nullptr;
  const auto stamp = std::filesystem::last_write_time(resolved, ec);
  if (ec) return nullptr;
  // Size and modification time are part of the key, so a file that was rewritten is decoded again,
  // while handles to its former content remain usable.
  const std::string key =
      resolved + '\n' + std::to_string(fileSize) + '\n' + std::to_string(stamp.time_since_epoch().count());
  auto cached = st.FileCursors.find(key);
  if (cached != st.FileCursors.end()) return cached->second;

  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(resolved.c_str(), bytes)) return nullptr;
  auto o = std::make_unique<WhCursorObject>();
  std::string error;
  if (!WhDecodeCursorFile(bytes.data(), bytes.size(), o->Data, error)) return nullptr;
  WhCursorObject* raw = Keep(std::move(o));
  st.FileCursors[key] = raw;
  return raw;
}

HCURSOR LoadCursorA(HINSTANCE, const char* name) {
  // The name is a resource number in pointer form, so the pointer itself is compared and not any
  // text. The arrow is the one system cursor offered.
  if (name != IDC_ARROW) return nullptr;
  return Arrow();
}

HICON LoadIconA(HINSTANCE, const char* name) {
  if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  return IconResource(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)), kDefaultCursorSize);
}

HANDLE LoadImageA(HINSTANCE, const char* name, UINT type, int cx, int cy, UINT) {
  if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  if (type == IMAGE_CURSOR) return name == IDC_ARROW ? Arrow() : nullptr;
  if (type != IMAGE_ICON) return nullptr;
  // The width decides; the height counts only when no width is given, and with neither
  // IconResource falls back to 32.
  const int size = cx > 0 ? cx : cy;
  return IconResource(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)), size);
}

BOOL WhRegisterIconResource(WORD id, const void* icoBytes, size_t size) {
  if (icoBytes == nullptr) return FALSE;
  const auto* p = static_cast<const unsigned char*>(icoBytes);
  WhCursorImage probe;
  std::string error;
  // A trial decode refuses bad bytes now, before they can replace an icon registered earlier under
  // the same number.
  if (!WhDecodeIconDirectory(p, size, kDefaultCursorSize, probe, error)) return FALSE;
  CursorState& st = State();
  st.IconResources[id].assign(p, p + size);
  // Forgets the decoded sizes of this number so that the next load uses the new bytes. Icons
  // already handed out stay alive in Objects.
  for (auto it = st.Icons.begin(); it != st.Icons.end();)
    it = it->first.first == id ? st.Icons.erase(it) : std::next(it);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& st = State();
  HCURSOR previous = st.Current;
  // Setting the cursor already in use keeps its step and timing, so repeated calls do not restart
  // an animation.
  if (cursor != previous) {
    if (previous != nullptr) FreeSdlFrames(previous);
    st.Current = cursor;
    st.Step = 0;
    st.StepStart = timeGetTime();
  }
  ShowCurrentFrame();
  return previous;
}

HCURSOR GetCursor() { return State().Current; }

const WhCursorData* WhGetCursorData(HCURSOR cursor) {
  if (cursor == nullptr || cursor->System) return nullptr;
  return &cursor->Data;
}

int WhCurrentCursorStep() { return static_cast<int>(State().Step); }

// Moves the current animation on to the step that is due and redraws only if the step changed.
void WhAnimateCursor() {
  CursorState& st = State();
  WhCursorObject* o = st.Current;
  if (o == nullptr || o->System || o->Data.Sequence.size() < 2) return;
  const DWORD now = timeGetTime();
  bool moved = false;
  // Catch up on every step that has ended, but never loop more than one round.
  for (size_t guard = 0; guard < o->Data.Sequence.size(); ++guard) {
    const DWORD length = o->Data.StepMillis[st.Step];
    // The unsigned difference stays right when the millisecond clock wraps.
    if (now - st.StepStart < length) break;
    // Advancing by the step's length and not to now carries the remainder over: with steps of 100
    // ms and 250 ms gone by, two steps pass and 50 ms count towards the third.
    st.StepStart += length;
    st.Step = (st.Step + 1) % o->Data.Sequence.size();
    moved = true;
  }
  if (now - st.StepStart >= o->Data.StepMillis[st.Step]) st.StepStart = now; // far behind: restart the timing
  if (moved) ShowCurrentFrame();
}

// Makes a new surface of the first frame, which the caller frees; null for the system arrow.
SDL_Surface* WhCreateIconSurface(HICON icon) {
  if (icon == nullptr || icon->System || icon->Data.Frames.empty()) return nullptr;
  return SurfaceOf(icon->Data.Frames.front());
}

void WhResetCursors() {
  CursorState& st = State();
  // Must come before the list is cleared, since destroying an object does not free its SDL
  // cursors.
  for (auto& o : st.Objects)
    FreeSdlFrames(o.get());
  st.Current = nullptr;
  st.Step = 0;
  st.FileCursors.clear();
  st.Icons.clear();
  // Icons have to be registered again after a reset, as their bytes go too.
  st.IconResources.clear();
  st.Arrow = nullptr;
  st.Objects.clear();
}
