#include "render/ZShadowBlur.h"

#include "core/ZAssert.h"

#include <algorithm>
#include <cstddef>

namespace {

// A format's level of a sum of 64 weighted values 0 ... 255: the mean to the nearest level.
constexpr int LevelOfSum(int sum, int levels) { return (2 * sum * levels + 64 * 255) / (2 * 64 * 255); }
// A level's 8-bit value, and an 8-bit value's nearest level.
constexpr int ValueOfLevel(int level, int levels) { return (2 * level * 255 + levels) / (2 * levels); }
constexpr int LevelOfValue(int value, int levels) { return (2 * value * levels + 255) / (2 * 255); }

// The bits of each channel in a 3-3-2 byte: shift and levels.
constexpr int PackedShift[3] = {5, 2, 0};
constexpr int PackedLevels[3] = {7, 7, 3};

// Whether a tile row of n texels of stride bytes each is white, and its first
// and last coloured texel when not.
template <int Stride> bool RowColoured(const unsigned char* row, int n, int& first, int& last) {
  unsigned char all = 255;
  for (int i = 0; i < n * Stride; ++i) all &= row[i];
  if (all == 255) return false;
  const auto white = [&](int x) {
    unsigned char t = 255;
    for (int k = 0; k < Stride; ++k) t &= row[Stride * x + k];
    return t == 255;
  };
  first = 0;
  while (white(first)) ++first;
  last = n - 1;
  while (white(last)) --last;
  return true;
}

template <int Stride> bool FindIn(const unsigned char* texels, int width, int size, int rect[4]) {
  rect[0] = rect[1] = size;
  rect[2] = rect[3] = 0;
  for (int y = 0; y < size; ++y) {
    int first = 0, last = 0;
    if (!RowColoured<Stride>(texels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * Stride, size,
                             first, last))
      continue;
    rect[0] = std::min(rect[0], first);
    rect[2] = std::max(rect[2], last + 1);
    rect[1] = std::min(rect[1], y);
    rect[3] = y + 1;
  }
  return rect[2] > rect[0];
}

// A level's 8-bit value as (level x Scale + Bias) >> Shift in 16 bits, for
// formats of few levels: Scale near 255 << Shift / levels.
struct ZExpansion {
  int Scale = 0, Bias = 0, Shift = -1; // Shift -1: none fits
};
constexpr ZExpansion ExpansionOf(int levels) {
  for (int shift = 0; shift <= 8; ++shift)
    for (int scale = (255 << shift) / levels; scale <= (255 << shift) / levels + 1; ++scale)
      for (int bias = 0; bias < (1 << shift); ++bias) {
        bool fits = scale * levels + bias < 65536;
        for (int l = 0; l <= levels && fits; ++l) fits = ((l * scale + bias) >> shift) == ValueOfLevel(l, levels);
        if (fits) return {scale, bias, shift};
      }
  return {};
}

// The tile as the rounds see it: channel rows in and out.
struct RgbaTexels {
  static constexpr int Channels = 4;
  unsigned char* Tile_p; // the tile's lower-left texel
  int Width;
  unsigned char* Row(int y) const { return Tile_p + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) * 4; }
  bool Find(int size, int rect[4]) const { return FindIn<4>(Tile_p, Width, size, rect); }
  void Load(int c, int y, int x0, int x1, std::int16_t* out) const {
    const unsigned char* row = Row(y);
    for (int x = x0; x < x1; ++x) out[x - x0] = row[4 * x + c];
  }
  void Store(int y, int x0, int x1, const std::int16_t* const from[4], const bool active[4]) const {
    unsigned char* row = Row(y);
    for (int c = 0; c < 4; ++c)
      if (active[c])
        for (int x = x0; x < x1; ++x) row[4 * x + c] = static_cast<unsigned char>(from[c][x - x0]);
  }
};

struct PackedTexels {
  static constexpr int Channels = 3;
  unsigned char* Tile_p;
  int Width;
  const std::array<unsigned char, 256>* Packed_p;
  unsigned char* Row(int y) const { return Tile_p + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width); }
  bool Find(int size, int rect[4]) const { return FindIn<1>(Tile_p, Width, size, rect); }
  void Load(int c, int y, int x0, int x1, std::int16_t* out) const {
    const unsigned char* row = Row(y) + x0;
    const int n = x1 - x0;
    switch (c) {
    case 0: return Unpack<PackedShift[0], PackedLevels[0]>(row, n, out);
    case 1: return Unpack<PackedShift[1], PackedLevels[1]>(row, n, out);
    default: return Unpack<PackedShift[2], PackedLevels[2]>(row, n, out);
    }
  }
  template <int Shift, int Levels> static void Unpack(const unsigned char* __restrict row, int n, std::int16_t* __restrict out) {
    constexpr ZExpansion E = ExpansionOf(Levels);
    for (int i = 0; i < n; ++i)
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(((row[i] >> Shift) & Levels) * E.Scale + E.Bias) >> E.Shift);
  }
  void Store(int y, int x0, int x1, const std::int16_t* const from[3], const bool*) const {
    unsigned char* row = Row(y);
    const std::array<unsigned char, 256>&r = Packed_p[0], &g = Packed_p[1], &b = Packed_p[2];
    for (int x = x0; x < x1; ++x)
      row[x] = static_cast<unsigned char>(r[from[0][x - x0]] | g[from[1][x - x0]] | b[from[2][x - x0]]);
  }
};

// A round's vertical pass over rows [y0, y1) of n sums each (stride apart), the
// results into out's rows: the level is the count of thresholds (the greatest
// sum below each level) the sum exceeds, then its 8-bit value. Sums stay below
// 2^15, so the comparisons are signed, which the processor's vector units have.
template <int Levels>
void RoundByThresholds(const std::int16_t* __restrict sums, std::int16_t* __restrict out, std::size_t stride, int y0,
                       int y1, int n, const std::array<std::int16_t, 15>& thresholds) {
  constexpr ZExpansion E = ExpansionOf(Levels);
  static_assert(E.Shift >= 0);
  std::int16_t below[Levels];
  std::copy_n(thresholds.begin(), Levels, below);
  for (int y = y0; y < y1; ++y) {
    const std::int16_t* up = sums + static_cast<std::size_t>(y - 1) * stride;
    const std::int16_t* mid = up + stride;
    const std::int16_t* down = mid + stride;
    std::int16_t* row = out + static_cast<std::size_t>(y) * stride;
    for (int i = 0; i < n; ++i) {
      const std::int16_t sum = static_cast<std::int16_t>(up[i] + 6 * mid[i] + down[i]);
      std::uint16_t level = 0;
      for (int k = 0; k < Levels; ++k) level = static_cast<std::uint16_t>(level + (sum > below[k] ? 1 : 0));
      row[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(level * E.Scale + E.Bias) >> E.Shift);
    }
  }
}

} // namespace

ZShadowBlur::ZShadowBlur(const int bits[4]) : Round_v(static_cast<std::size_t>(4 * Sums)) {
  for (int c = 0; c < 4; ++c) {
    const int b = bits[c];
    const int levels = b > 0 && b < 8 ? (1 << b) - 1 : 255;
    Channel& channel = Channels[c];
    channel.Levels = levels;
    int level = 0;
    for (int sum = 0; sum < Sums; ++sum) {
      const int l = LevelOfSum(sum, levels);
      Round_v[static_cast<std::size_t>(c) * Sums + static_cast<std::size_t>(sum)] =
          static_cast<unsigned char>(ValueOfLevel(l, levels));
      for (; level < l && level < 15; ++level) channel.Below[static_cast<std::size_t>(level)] = static_cast<std::int16_t>(sum - 1);
    }
    channel.Thresholds = levels == 1 || levels == 3 || levels == 7 || levels == 15 ? levels : 0;
  }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const int levels = PackedLevels[c];
      Packed_v[c][static_cast<std::size_t>(v)] = static_cast<unsigned char>(LevelOfValue(v, levels) << PackedShift[c]);
    }
}

bool ZShadowBlur::FindColoured(const unsigned char* rgba, int width, int size, int rect[4]) {
  return FindIn<4>(rgba, width, size, rect);
}

bool ZShadowBlur::FindColouredPacked(const unsigned char* texels, int width, int size, int rect[4]) {
  return FindIn<1>(texels, width, size, rect);
}

bool ZShadowBlur::Blur(unsigned char* rgba, int width, int x0, int y0, int size, int rounds, int coloured[4]) {
  if (rgba == nullptr || size <= 0) return false;
  RgbaTexels texels{rgba + (static_cast<std::size_t>(y0) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0)) * 4,
                    width};
  return Run(texels, size, rounds, coloured);
}

bool ZShadowBlur::BlurPacked(unsigned char* texels, int width, int x0, int y0, int size, int rounds, int coloured[4]) {
  if (texels == nullptr || size <= 0) return false;
  const bool packs = Channels[0].Levels == 7 && Channels[1].Levels == 7 && Channels[2].Levels == 3 && Channels[3].Levels == 255;
  ZASSERT(packs);
  if (!packs) return false;
  PackedTexels tile{texels + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0),
                    width, Packed_v};
  return Run(tile, size, rounds, coloured);
}

void ZShadowBlur::Round(int c, const std::int16_t* sums, std::int16_t* out, std::size_t stride, int x0, int y0, int x1,
                        int y1) const {
  const Channel& channel = Channels[c];
  const int n = x1 - x0;
  sums += x0;
  out += x0;
  switch (channel.Thresholds) {
  case 1: return RoundByThresholds<1>(sums, out, stride, y0, y1, n, channel.Below);
  case 3: return RoundByThresholds<3>(sums, out, stride, y0, y1, n, channel.Below);
  case 7: return RoundByThresholds<7>(sums, out, stride, y0, y1, n, channel.Below);
  case 15: return RoundByThresholds<15>(sums, out, stride, y0, y1, n, channel.Below);
  default: break;
  }
  const unsigned char* table = Round_v.data() + static_cast<std::size_t>(c) * Sums;
  for (int y = y0; y < y1; ++y) {
    const std::int16_t* up = sums + static_cast<std::size_t>(y - 1) * stride;
    const std::int16_t* mid = up + stride;
    const std::int16_t* down = mid + stride;
    std::int16_t* row = out + static_cast<std::size_t>(y) * stride;
    if (channel.Levels == 255) {
      // The mean to the nearest whole value.
      for (int i = 0; i < n; ++i) row[i] = static_cast<std::int16_t>((up[i] + 6 * mid[i] + down[i] + 32) >> 6);
    } else {
      for (int i = 0; i < n; ++i) row[i] = table[up[i] + 6 * mid[i] + down[i]];
    }
  }
}

template <class Texels> bool ZShadowBlur::Run(Texels& texels, int size, int rounds, int coloured[4]) {
  int rect[4];
  const bool any = texels.Find(size, rect);
  if (!any || rounds <= 0) {
    // All white, which every round keeps, or nothing to do.
    if (coloured != nullptr) std::copy(rect, rect + 4, coloured);
    return any;
  }
  constexpr int C = Texels::Channels;
  // The rectangle the last round works on, in the planes from (1, 1): the
  // planes' outer rows and columns are the texels next to it, white, or the
  // edge texels again where it meets the tile's edge.
  const int fx0 = std::max(0, rect[0] - rounds), fy0 = std::max(0, rect[1] - rounds);
  const int fx1 = std::min(size, rect[2] + rounds), fy1 = std::min(size, rect[3] + rounds);
  const int fw = fx1 - fx0, fh = fy1 - fy0;
  const std::size_t stride = static_cast<std::size_t>(fw) + 2, plane = stride * (static_cast<std::size_t>(fh) + 2);
  Planes_v.assign(plane * C, 255);
  Sums_v.resize(plane);
  const auto at = [&](std::int16_t* p, int px, int py) { return p + static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px); };
  bool active[4] = {false, false, false, false};
  for (int c = 0; c < C; ++c) {
    std::int16_t* p = Planes_v.data() + static_cast<std::size_t>(c) * plane;
    std::int16_t all = 255;
    for (int y = fy0; y < fy1; ++y) {
      std::int16_t* row = at(p, 1, y - fy0 + 1);
      texels.Load(c, y, fx0, fx1, row);
      for (int i = 0; i < fw; ++i) all &= row[i];
    }
    active[c] = all != 255;
  }
  // A channel that starts as an earlier one of the same levels stays so through
  // every round (a grey shadow's red and green): that one is blurred for both.
  int as[4] = {0, 1, 2, 3};
  for (int c = 1; c < C; ++c)
    for (int d = 0; d < c && as[c] == c; ++d)
      if (active[c] && active[d] && as[d] == d && Channels[c].Levels == Channels[d].Levels &&
          Channels[c].Thresholds == Channels[d].Thresholds &&
          std::equal(Planes_v.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c) * plane),
                     Planes_v.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c + 1) * plane),
                     Planes_v.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(d) * plane)))
        as[c] = d;

  for (int round = 1; round <= rounds; ++round) {
    const int rx0 = std::max(0, rect[0] - round) - fx0 + 1, ry0 = std::max(0, rect[1] - round) - fy0 + 1;
    const int rx1 = std::min(size, rect[2] + round) - fx0 + 1, ry1 = std::min(size, rect[3] + round) - fy0 + 1;
    const int n = rx1 - rx0;
    for (int c = 0; c < C; ++c) {
      if (!active[c] || as[c] != c) continue;
      std::int16_t* p = Planes_v.data() + static_cast<std::size_t>(c) * plane;
      // Past the tile's edge the clamp gives the edge texels: columns, then rows with their corners.
      if (fx0 == 0)
        for (int py = 0; py < fh + 2; ++py) *at(p, 0, py) = *at(p, 1, py);
      if (fx1 == size)
        for (int py = 0; py < fh + 2; ++py) *at(p, fw + 1, py) = *at(p, fw, py);
      if (fy0 == 0) std::copy(at(p, 0, 1), at(p, 0, 2), at(p, 0, 0));
      if (fy1 == size) std::copy(at(p, 0, fh), at(p, 0, fh + 1), at(p, 0, fh + 1));
      for (int py = ry0 - 1; py < ry1 + 1; ++py) {
        const std::int16_t* row = at(p, rx0, py);
        std::int16_t* sums = at(Sums_v.data(), rx0, py);
        for (int i = 0; i < n; ++i) sums[i] = static_cast<std::int16_t>(row[i - 1] + 6 * row[i] + row[i + 1]);
      }
      Round(c, Sums_v.data(), p, stride, rx0, ry0, rx1, ry1);
    }
  }

  // The texels back, and the rectangle of those that stay coloured.
  White_v.assign(static_cast<std::size_t>(fw), 255);
  int out[4] = {size, size, 0, 0};
  std::vector<std::int16_t>& mask = Sums_v; // the horizontal sums are done with
  for (int y = fy0; y < fy1; ++y) {
    const std::int16_t* from[4] = {White_v.data(), White_v.data(), White_v.data(), White_v.data()};
    for (int c = 0; c < C; ++c)
      if (active[c]) from[c] = at(Planes_v.data() + static_cast<std::size_t>(as[c]) * plane, 1, y - fy0 + 1);
    texels.Store(y, fx0, fx1, from, active);
    std::int16_t all = 255;
    for (int i = 0; i < fw; ++i) {
      mask[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(from[0][i] & from[1][i] & from[2][i] & from[3][i]);
      all &= mask[static_cast<std::size_t>(i)];
    }
    if (all == 255) continue;
    int first = 0, last = fw - 1;
    while (mask[static_cast<std::size_t>(first)] == 255) ++first;
    while (mask[static_cast<std::size_t>(last)] == 255) --last;
    out[0] = std::min(out[0], fx0 + first);
    out[2] = std::max(out[2], fx0 + last + 1);
    out[1] = std::min(out[1], y);
    out[3] = y + 1;
  }
  if (coloured != nullptr) std::copy(out, out + 4, coloured);
  return out[2] > out[0];
}
