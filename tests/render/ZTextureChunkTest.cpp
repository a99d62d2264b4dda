// Texture chunks read and checked without GL: header decoding, and damaged
// chunks of every kind refused before anything is allocated.
#include "core/ZChunkFile.h"
#include "render/ZTextureChunk.h"

#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhTextureFixture.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds the texture chunk decoder bytes built in memory and checks what it accepts or which error
// it reports. A WhTextureSpec describes a chunk, a fixture function turns it into bytes, and
// ReadChunk runs them through two readers into a ZTextureChunk. Many cases start from the sound 2
// x 2 image of Rgb2x2, coloured by Gradient, and change little in it, so a result points at that
// change. Some chunks are also written out as fuzz seeds.
std::uint32_t Gradient(int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>(x * 40) | (static_cast<std::uint32_t>(y * 60) << 8) | (0x80u << 16);
}

// Reads a texture chunk (id, size, payload) the way the texture creator does:
// a reader on the chunk, a second one on a copy of its payload.
bool ReadChunk(const std::string& chunk, ZTextureChunk& out) {
  ZChunkFile outer;
  // At least 1 byte, since malloc(0) may return null. Nothing in this function frees the block; it
  // is handed over with AttachMemory.
  void* copy = std::malloc(chunk.size() > 0 ? chunk.size() : 1);
  std::memcpy(copy, chunk.data(), chunk.size());
  if (!outer.AttachMemory(copy, chunk.size(), false)) {
    // Read does not run on this path, so the error is set here for callers that compare it.
    out.Error = ZTextureChunk_NotReady;
    return false;
  }
  ZChunkFile inner;
  if (!outer.CopyChunkTo(inner, false)) {
    out.Error = ZTextureChunk_NotReady;
    return false;
  }
  return out.Read(inner);
}

WhTextureSpec Rgb2x2() {
  WhTextureSpec s;
  s.Name = "rock.bmp";
  s.Width = 2;
  s.Height = 2;
  // 3 bytes a pixel, 12 in all, to go with the spec's default alpha; a case that sets alpha to 1
  // needs 16 to be accepted.
  s.Pixels = WhTexturePixels(2, 2, 3, Gradient);
  return s;
}

} // namespace

TEST(ZTextureChunk, DecodesTheHeader) {
  struct Case {
    const char* What;
    WhTextureSpec Spec;
    int Components, Alpha, Mag, Min;
  };
  // Each call changes its own copy, so no case sees the change of another.
  auto with = [](auto change) {
    WhTextureSpec s = Rgb2x2();
    change(s);
    return s;
  };
  // Of the alphas here just 1 gives 4 components; alpha 2 decodes to 3 components and alpha 0. Mag
  // filter 1 sets the min filter to 1 without refusing the stored one, so 99 passes there.
  const Case cases[] = {
      {"rgb", Rgb2x2(), 3, 0, 2, 2},
      {"rgba", with([](WhTextureSpec& s) { s.Alpha = 1; s.Pixels = WhTexturePixels(2, 2, 4, Gradient); }), 4, 1, 2, 2},
      {"alpha 2 is rgb", with([](WhTextureSpec& s) { s.Alpha = 2; }), 3, 0, 2, 2},
      {"nearest mag makes min nearest", with([](WhTextureSpec& s) { s.MagFilter = 1; s.MinFilter = 2; }), 3, 0, 1, 1},
      {"stored min ignored under nearest mag", with([](WhTextureSpec& s) { s.MagFilter = 1; s.MinFilter = 99; }), 3, 0, 1, 1},
      {"mipmap min filter kept", with([](WhTextureSpec& s) { s.MinFilter = 6; }), 3, 0, 2, 6},
      {"header longer than its fields", with([](WhTextureSpec& s) { s.HeaderExtra = "xyz"; }), 3, 0, 2, 2},
      {"pixel chunk longer than needed", with([](WhTextureSpec& s) { s.Pixels.push_back(7); }), 3, 0, 2, 2},
  };
  for (const Case& c : cases) {
    ZTextureChunk t;
    ASSERT_TRUE(ReadChunk(WhTextureChunk(c.Spec), t)) << c.What << ": " << ZTextureChunk::ErrorText(t.Error);
    EXPECT_EQ(t.Error, ZTextureChunk_Ok) << c.What;
    EXPECT_STREQ(t.Name.c_str(), "rock.bmp") << c.What;
    EXPECT_EQ(t.Version, 1u) << c.What;
    EXPECT_EQ(t.Width, 2) << c.What;
    EXPECT_EQ(t.Height, 2) << c.What;
    EXPECT_EQ(t.Components, c.Components) << c.What;
    EXPECT_EQ(t.Alpha, c.Alpha) << c.What;
    EXPECT_EQ(t.MagFilter, c.Mag) << c.What;
    EXPECT_EQ(t.MinFilter, c.Min) << c.What;
    EXPECT_EQ(t.WrapS, 1) << c.What;
    EXPECT_EQ(t.WrapT, 1) << c.What;
    EXPECT_EQ(t.FlagA, 1) << c.What;
    EXPECT_EQ(t.FlagB, 0) << c.What;
    // Just the bytes the image needs: 4 pixels x 3 components = 12, or 16 with alpha. The spare
    // byte of the last case must be gone.
    const std::vector<unsigned char> expected(c.Spec.Pixels.begin(), c.Spec.Pixels.begin() + 4 * c.Components);
    EXPECT_EQ(t.Pixels_v, expected) << c.What;
  }

  // Fields are told apart: every one at a distinct value.
  WhTextureSpec s = Rgb2x2();
  s.Version = 7;
  s.WrapS = 2;
  s.WrapT = 0;
  s.FlagA = 0xA5;
  s.FlagB = 0x5A;
  // Not 1, or the min filter 3 would be replaced by 1.
  s.MagFilter = 5;
  s.MinFilter = 3;
  ZTextureChunk t;
  ASSERT_TRUE(ReadChunk(WhTextureChunk(s), t));
  EXPECT_EQ(t.Version, 7u);
  EXPECT_EQ(t.WrapS, 2);
  EXPECT_EQ(t.WrapT, 0);
  EXPECT_EQ(t.FlagA, 0xA5);
  EXPECT_EQ(t.FlagB, 0x5A);
  EXPECT_EQ(t.MagFilter, 5);
  EXPECT_EQ(t.MinFilter, 3);

  // Empty names and empty images are data like any other.
  WhTextureSpec empty;
  empty.Name = "";
  ZTextureChunk e;
  ASSERT_TRUE(ReadChunk(WhTextureChunk(empty), e));
  EXPECT_STREQ(e.Name.c_str(), "");
  EXPECT_TRUE(e.Pixels_v.empty());

  WhWriteFuzzSeed("texture", "rgb2x2", WhTextureChunk(Rgb2x2()));
  // Row 1 is the rgba case; the index has to follow if rows move.
  WhWriteFuzzSeed("texture", "rgba2x2", WhTextureChunk(cases[1].Spec));
}

TEST(ZTextureChunk, RefusesDamagedChunks) {
  auto with = [](auto change) {
    WhTextureSpec s = Rgb2x2();
    change(s);
    return WhTextureChunk(s);
  };
  const std::string good = WhTextureChunkPayload(Rgb2x2());
  const std::string header = WhTextureHeaderPayload(Rgb2x2());
  // The length is given because the zero bytes would end a plain C string after the first byte.
  const std::string version = std::string("\x01\0\0\0", 4);
  // Held in one vector because Rgb2x2 builds a new spec at each call, and begin and end must come
  // from the same one.
  const std::vector<unsigned char> pixelBytes = Rgb2x2().Pixels;
  const std::string pixels(pixelBytes.begin(), pixelBytes.end());
  const std::string longName(ZTextureChunk::MaxNameLength + 1, 'n');

  struct Case {
    const char* What;
    std::string Chunk;
    int Error;
  };
  // 0x10000 x 0x10000 is 2^32, which is 0 in 32 bits, so the sides have to be checked and not just
  // their product. Min filter 7 is refused here because the spec's mag filter is 2. A header short
  // by one byte still has its fields but not the whole name, hence the name error.
  const Case cases[] = {
      {"palette", with([](WhTextureSpec& s) { s.PaletteSize = 1; }), ZTextureChunk_PaletteSize},
      {"mag filter 7", with([](WhTextureSpec& s) { s.MagFilter = 7; }), ZTextureChunk_BadFilter},
      {"min filter 7", with([](WhTextureSpec& s) { s.MinFilter = 7; }), ZTextureChunk_BadFilter},
      {"min filter -1", with([](WhTextureSpec& s) { s.MinFilter = 0xFFFFFFFFu; }), ZTextureChunk_BadFilter},
      {"wrap s 3", with([](WhTextureSpec& s) { s.WrapS = 3; }), ZTextureChunk_BadWrap},
      {"wrap t huge", with([](WhTextureSpec& s) { s.WrapT = 0x80000000u; }), ZTextureChunk_BadWrap},
      {"width beyond the largest side", with([](WhTextureSpec& s) { s.Width = ZTextureChunk::MaxDimension + 1; }), ZTextureChunk_BadSize},
      {"width x height overflows 32 bits", with([](WhTextureSpec& s) { s.Width = 0x10000; s.Height = 0x10000; }), ZTextureChunk_BadSize},
      {"negative as int32", with([](WhTextureSpec& s) { s.Width = 0xFFFFFFFFu; s.Height = 0xFFFFFFFFu; }), ZTextureChunk_BadSize},
      {"largest texture, 4 pixel bytes", with([](WhTextureSpec& s) { s.Width = s.Height = ZTextureChunk::MaxDimension; s.Alpha = 1; }), ZTextureChunk_PixelsTruncated},
      {"pixels one byte short", with([](WhTextureSpec& s) { s.Pixels.pop_back(); }), ZTextureChunk_PixelsTruncated},
      {"alpha 1 over 3-byte pixels", with([](WhTextureSpec& s) { s.Alpha = 1; }), ZTextureChunk_PixelsTruncated},
      {"name length one past the chunk", with([](WhTextureSpec& s) { s.StoredNameLength = static_cast<std::uint32_t>(s.Name.size() + 1); }), ZTextureChunk_NameTooLong},
      {"name length -1", with([](WhTextureSpec& s) { s.StoredNameLength = 0xFFFFFFFFu; }), ZTextureChunk_NameTooLong},
      {"name longer than kept", with([&](WhTextureSpec& s) { s.Name = longName; }), ZTextureChunk_NameTooLong},
      {"empty version", WhChunkBytes(116, WhChunkBytes(117, "") + WhChunkBytes(118, header) + WhChunkBytes(119, pixels)), ZTextureChunk_NoVersion},
      {"version only", WhChunkBytes(116, WhChunkBytes(117, version)), ZTextureChunk_NoHeader},
      {"header of 35 bytes", WhChunkBytes(116, WhChunkBytes(117, version) + WhChunkBytes(118, header.substr(0, 35)) + WhChunkBytes(119, pixels)), ZTextureChunk_NoHeader},
      {"header cut before its last byte", WhChunkBytes(116, WhChunkBytes(117, version) + WhChunkBytes(118, header.substr(0, header.size() - 1)) + WhChunkBytes(119, pixels)), ZTextureChunk_NameTooLong},
      {"no pixel chunk", WhChunkBytes(116, WhChunkBytes(117, version) + WhChunkBytes(118, header)), ZTextureChunk_NoPixels},
      {"empty texture chunk", WhChunkBytes(116, ""), ZTextureChunk_NotReady},
  };
  for (const Case& c : cases) {
    ZTextureChunk t;
    EXPECT_FALSE(ReadChunk(c.Chunk, t)) << c.What;
    EXPECT_EQ(t.Error, c.Error) << c.What << ": " << ZTextureChunk::ErrorText(t.Error);
    EXPECT_TRUE(t.Pixels_v.empty()) << c.What;
    EXPECT_NE(ZTextureChunk::ErrorText(t.Error), nullptr);
  }
  WhWriteFuzzSeed("texture", "palette", cases[0].Chunk);
  // Row 10 is the one with pixels a byte short; this index and the 0 above go by position in the
  // table.
  WhWriteFuzzSeed("texture", "shortpixels", cases[10].Chunk);

  // The longest name kept still loads.
  WhTextureSpec s = Rgb2x2();
  // One character less than longName above, so the pair pins the limit from both sides.
  s.Name = std::string(ZTextureChunk::MaxNameLength, 'n');
  ZTextureChunk t;
  EXPECT_TRUE(ReadChunk(WhTextureChunk(s), t));
  EXPECT_EQ(t.Name.length(), ZTextureChunk::MaxNameLength);

  // A texture chunk cut at any byte, its own size following the cut, is refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    ZTextureChunk cut;
    // WhChunkBytes writes a size that fits the cut, so the outer chunk is consistent and the
    // refusal has to come from what is inside.
    EXPECT_FALSE(ReadChunk(WhChunkBytes(116, good.substr(0, n)), cut)) << "cut at " << n;
  }
  ZTextureChunk whole;
  // The same wrapping with nothing cut loads, so the refusals above come from the cut.
  EXPECT_TRUE(ReadChunk(WhChunkBytes(116, good), whole));
}
