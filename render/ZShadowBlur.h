// The soft edge of shadow textures, worked on the processor over the texels
// read back from the light renders: R, G, B, A bytes, or one byte a texel in
// the 3-3-2 layout (R in bits 7-5, G in 4-2, B in 1-0) for targets stored so.
//
// One round gives each texel the mean of four linear samples a quarter texel
// off its centre along both axes, the samples past the tile's edge at the edge
// texels' centres (as a clamped texture gives them): per axis that is the
// kernel 1/8, 6/8, 1/8 with the edge texel standing in for its missing
// neighbour. Each round's texels are rounded into the target's format (its
// bits a channel), as a round drawn into that target would store them, before
// the next round reads them. White stays white: a texel farther than n texels
// from every coloured one is white after n rounds, so each round works only on
// the coloured texels' rectangle, grown by a texel a round.
//
// The rounds run channel by channel over 16-bit copies of the rectangle; a
// channel that is 255 all over it stays so and is left alone (the alpha of a
// target without alpha). Formats of 1 to 4 bits a channel round by comparing
// the sum with the thresholds between their levels, 8 bits by a shift, the
// others through the table of every sum.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class ZShadowBlur {
public:
  // Bits a channel of the stored texels (R, G, B, A); 0 or 8 and more keep 8 bits.
  explicit ZShadowBlur(const int bits[4]);

  // Blurs the square tile of side size whose lower-left texel is (x0, y0) of an
  // image width texels wide (4 bytes a texel, rows one after another), rounds
  // times. coloured, when given, takes the tile's rectangle of texels that are
  // not white afterwards, as FindColoured gives it; returns whether there are any.
  bool Blur(unsigned char* rgba, int width, int x0, int y0, int size, int rounds, int coloured[4] = nullptr);
  // The same over 3-3-2 texels, one byte each; only for a blur made for bits 3,
  // 3, 2 and no alpha.
  bool BlurPacked(unsigned char* texels, int width, int x0, int y0, int size, int rounds, int coloured[4] = nullptr);

  static constexpr int Sums = 64 * 255 + 1;

  // The rectangle [x0, x1) x [y0, y1) (rect) of the texels that are not white in
  // the square tile of side size at rgba (rows width texels apart); false when all are white.
  static bool FindColoured(const unsigned char* rgba, int width, int size, int rect[4]);
  // The same over 3-3-2 texels, one byte each (white is 0xff).
  static bool FindColouredPacked(const unsigned char* texels, int width, int size, int rect[4]);

private:
  struct Channel {
    int Levels = 255;                      // the format's largest level
    int Thresholds = 0;                    // Levels when it rounds by counting thresholds (4 bits and fewer), else 0
    std::array<std::int16_t, 15> Below{};  // the greatest sum below each level above 0
  };
  template <class Texels> bool Run(Texels& texels, int size, int rounds, int coloured[4]);
  // A round's vertical pass and rounding over the plane's rectangle [x0, x1) x [y0, y1), from its horizontal sums.
  void Round(int c, const std::int16_t* sums, std::int16_t* out, std::size_t stride, int x0, int y0, int x1, int y1) const;

  std::vector<unsigned char> Round_v; // per channel, Sums entries: the stored value of a texel whose four samples' weighted sum (64 x the mean) is the index
  Channel Channels[4];
  std::array<unsigned char, 256> Packed_v[3]{};   // an 8-bit value's level, in its place in a 3-3-2 byte
  std::vector<std::int16_t> Planes_v;            // per channel, the grown rectangle with a texel more each side
  std::vector<std::int16_t> Sums_v;              // one plane's horizontal sums
  std::vector<std::int16_t> White_v;             // a row of white for the channels left alone
};
