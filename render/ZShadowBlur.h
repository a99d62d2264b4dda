// The soft edge of shadow textures, worked on the processor over an RGBA image
// read back from the light renders.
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
#pragma once

#include <cstdint>
#include <vector>

class ZShadowBlur {
public:
  // Bits a channel of the stored texels (R, G, B, A); 0 or 8 and more keep 8 bits.
  explicit ZShadowBlur(const int bits[4]);

  // Blurs the square tile of side size whose lower-left texel is (x0, y0) of an
  // image width texels wide (4 bytes a texel, rows one after another), rounds times.
  void Blur(unsigned char* rgba, int width, int x0, int y0, int size, int rounds);

  // The stored value of a texel whose four samples' weighted sum is sum (64 x the mean).
  unsigned char Stored(int channel, int sum) const { return Round_v[static_cast<std::size_t>(channel) * Sums + static_cast<std::size_t>(sum)]; }

  static constexpr int Sums = 64 * 255 + 1;

  // The rectangle [x0, x1) x [y0, y1) (rect) of the texels that are not white in
  // the square tile of side size at rgba (rows width texels apart); false when all are white.
  static bool FindColoured(const unsigned char* rgba, int width, int size, int rect[4]);

private:
  std::vector<unsigned char> Round_v;   // per channel, Sums entries
  std::vector<std::uint16_t> Rows_v;    // the horizontal pass's sums, the rectangle's rows and one more each side
  std::vector<unsigned char> Padded_v;  // one source row with its clamped neighbours at both ends
};
