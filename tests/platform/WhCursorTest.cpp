/*
 * Builds cursor, icon and animation files in memory, decodes them and compares the pixels, hot
 * spots and step times with what went in. Broken variants are made by changing single fields of a
 * good file, so each refusal has one cause. The later tests go through the Win32 loading calls,
 * which share cached handles, registered icon resources and one current cursor; the fixture
 * therefore resets that state around each test. Animation is driven by a manual clock, so its
 * steps are exact.
 */
#include "platform/WhCursor.h"
#include "platform/WhClock.h"
#include "platform/WhWindow.h"
#include "tests/fixtures/WhCursorFileWriter.h"
#include "tests/fixtures/WhTempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Colours are words with alpha in the top byte, then red, green and blue.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kClear = 0x00000000u;

// A 3 x 2 image: red, green, clear / blue, red, green.
WhCursorFixtureImage Small(int bitCount, int hotX = 1, int hotY = 1) {
  WhCursorFixtureImage i;
  i.Width = 3;
  i.Height = 2;
  i.BitCount = bitCount;
  i.HotX = hotX;
  i.HotY = hotY;
  i.Argb = {kRed, kGreen, kClear, kBlue, kRed, kGreen};
  return i;
}

// One flat colour per image lets a single pixel tell which image or frame was picked.
WhCursorFixtureImage Square(int side, std::uint32_t colour) {
  WhCursorFixtureImage i;
  i.Width = side;
  i.Height = side;
  i.BitCount = 32;
  i.Argb.assign(static_cast<size_t>(side) * side, colour);
  return i;
}

// Reorders the decoder's red, green, blue, alpha bytes into the word form of the constants above.
// The coordinates are not checked, so they must lie inside the image.
std::uint32_t PixelAt(const WhCursorImage& image, int x, int y) {
  const unsigned char* p = image.Rgba.data() + (static_cast<size_t>(y) * image.Width + x) * 4;
  return (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
         (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

bool Decodes(const std::string& bytes, WhCursorData& out, std::string& error) {
  return WhDecodeCursorFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, error);
}

// Overwrites four bytes in little-endian order, as the cursor formats store their numbers. The
// string must already reach at least to at + 4.
void PokeU32(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The reset before a test gives it no current cursor, which the first SetCursor's null result
// depends on; the one after keeps its handles and resources from the next test.
class WhCursorFiles : public ::testing::Test {
protected:
  void SetUp() override { WhResetCursors(); }
  void TearDown() override { WhResetCursors(); }
};

} // namespace

TEST_F(WhCursorFiles, CursorImagesOfEveryDepthDecodeTopRowFirstWithTheirMask) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    WhCursorFixtureImage image = Small(bpp, 2, 1);
    // One bit per pixel leaves room for two palette colours only, so the three-colour picture
    // cannot be used at this depth.
    if (bpp == 1) image.Argb = {kRed, kRed, kClear, kClear, kRed, kRed}; // red and the transparent black
    const std::string file = WhMakeIconFile(true, {image});
    WhWriteFuzzSeed("cursor_file", "cur" + std::to_string(bpp), file);
    WhCursorData data;
    std::string error;
    ASSERT_TRUE(Decodes(file, data, error)) << bpp << ": " << error;
    ASSERT_EQ(data.Frames.size(), 1u);
    const WhCursorImage& f = data.Frames[0];
    EXPECT_EQ(f.Width, 3);
    EXPECT_EQ(f.Height, 2);
    EXPECT_EQ(f.HotX, 2);
    EXPECT_EQ(f.HotY, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(PixelAt(f, x, y), image.Argb[y * 3 + x]) << "depth " << bpp << " at " << x << "," << y;
  }
}

TEST_F(WhCursorFiles, TheImageNearestTheWantedSizeIsChosen) {
  // The sizes are deliberately out of order, so picking the first or last entry, or the largest,
  // would not give the 32-pixel image.
  const std::string ico = WhMakeIconFile(false, {Square(16, kRed), Square(48, kBlue), Square(32, kGreen)});
  const auto* p = reinterpret_cast<const unsigned char*>(ico.data());
  WhCursorImage image;
  std::string error;
  ASSERT_TRUE(WhDecodeIconDirectory(p, ico.size(), 32, image, error)) << error;
  EXPECT_EQ(image.Width, 32);
  EXPECT_EQ(PixelAt(image, 0, 0), kGreen);
  EXPECT_EQ(image.HotX, 16) << "an icon used as a cursor points at its centre";
  ASSERT_TRUE(WhDecodeIconDirectory(p, ico.size(), 16, image, error));
  EXPECT_EQ(image.Width, 16);
  // No image is 64 wide: 48 is 16 away, 32 is 32 away and 16 is 48 away, so 48 wins.
  ASSERT_TRUE(WhDecodeIconDirectory(p, ico.size(), 64, image, error));
  EXPECT_EQ(image.Width, 48);
}

TEST_F(WhCursorFiles, MalformedCursorFilesAreRefusedWithAReason) {
  const std::string good = WhMakeIconFile(true, {Small(8)});
  // 6 bytes of header and one 16-byte entry put the bitmap header at 22. In the entry, the image
  // size is at 8 and the file offset at 12; in the bitmap header, the width is at 4, height at 8,
  // bit depth at 14, compression at 16 and palette count at 32.
  const size_t dib = 6 + 16; // the one bitmap follows the directory
  struct Case {
    const char* Name;
    // Changes a copy of the good file in place. The stored height covers picture and mask
    // together, 4 for this image of 2 rows, so 0xFFFFFFFC is that height negated. Cutting 4 bytes
    // removes one mask row, as 3 one-bit pixels are padded to 4 bytes.
    std::function<void(std::string&)> Break;
  } cases[] = {
      {"empty", [](std::string& s) { s.clear(); }},
      {"reserved word set", [](std::string& s) { s[0] = 1; }},
      {"wrong type", [](std::string& s) { s[2] = 3; }},
      {"no images", [](std::string& s) { s[4] = 0; }},
      {"more images than the file holds", [](std::string& s) { s[4] = static_cast<char>(200); }},
      {"offset past the end", [](std::string& s) { PokeU32(s, 6 + 12, 0xFFFFFF00u); }},
      {"size past the end", [](std::string& s) { PokeU32(s, 6 + 8, 0x7FFFFFFFu); }},
      {"zero width", [&](std::string& s) { PokeU32(s, dib + 4, 0); }},
      {"huge width", [&](std::string& s) { PokeU32(s, dib + 4, 100000); }},
      {"negative height", [&](std::string& s) { PokeU32(s, dib + 8, 0xFFFFFFFCu); }},
      {"height too large for the pixels", [&](std::string& s) { PokeU32(s, dib + 8, 400); }},
      {"odd bit depth", [&](std::string& s) { s[dib + 14] = 3; }},
      {"compressed", [&](std::string& s) { PokeU32(s, dib + 16, 1); }},
      {"palette larger than the depth", [&](std::string& s) { PokeU32(s, dib + 32, 300); }},
      {"header size past the image", [&](std::string& s) { PokeU32(s, dib, 0x10000); }},
      {"mask cut off", [](std::string& s) { s.resize(s.size() - 4); }},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.Break(bad);
    WhCursorData data;
    std::string error;
    EXPECT_FALSE(Decodes(bad, data, error)) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
    // A refused file must leave no half-decoded frames behind for a caller to pick up.
    EXPECT_TRUE(data.Frames.empty()) << c.Name;
    std::string seed = std::string("bad-") + c.Name;
    std::replace(seed.begin(), seed.end(), ' ', '-');
    WhWriteFuzzSeed("cursor_file", seed, bad);
  }
  // Every cut of a valid file fails cleanly (the sanitizers watch the reads).
  for (size_t n = 0; n < good.size(); ++n) {
    WhCursorData data;
    std::string error;
    EXPECT_FALSE(Decodes(good.substr(0, n), data, error)) << n;
  }
  // A 32-bit image whose alpha says everything may leave out the mask.
  WhCursorFixtureImage alpha = Small(32);
  std::string noMask = WhMakeIconFile(true, {alpha});
  // The mask is 2 rows of 4 bytes at the end of the file, so exactly those 8 bytes go.
  noMask.resize(noMask.size() - 8);
  // The directory entry must state the shorter size too; otherwise it would reach past the end of
  // the file and be refused for that reason instead.
  PokeU32(noMask, 6 + 8, static_cast<std::uint32_t>(noMask.size() - dib));
  WhCursorData data;
  std::string error;
  EXPECT_TRUE(Decodes(noMask, data, error)) << error;
}

TEST_F(WhCursorFiles, AnimatedCursorsKeepTheirSequenceAndStepTimes) {
  const std::string red = WhMakeIconFile(true, {Square(4, kRed)});
  const std::string blue = WhMakeIconFile(true, {Square(4, kBlue)});
  // The arguments after the frames are 3 steps, a default rate of 6, a rate for each step and the
  // frame shown at each step. Two frames serve three steps because frame 0 appears twice.
  const std::string ani = WhMakeAniFile({red, blue}, 3, 6, {6, 12, 6}, {0, 1, 0});
  WhWriteFuzzSeed("cursor_file", "ani", ani);
  WhCursorData data;
  std::string error;
  ASSERT_TRUE(Decodes(ani, data, error)) << error;
  ASSERT_EQ(data.Frames.size(), 2u);
  EXPECT_EQ(PixelAt(data.Frames[1], 0, 0), kBlue);
  EXPECT_EQ(data.Sequence, (std::vector<DWORD>{0, 1, 0}));
  EXPECT_EQ(data.StepMillis, (std::vector<DWORD>{100, 200, 100})); // in 1/60 s jiffies

  // Without rates and a sequence, the steps show the frames in file order and each lasts the
  // default rate: 3 / 60 s is 50 ms.
  const std::string plain = WhMakeAniFile({red, blue}, 2, 3, {}, {});
  ASSERT_TRUE(Decodes(plain, data, error)) << error;
  EXPECT_EQ(data.Sequence, (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(data.StepMillis, (std::vector<DWORD>{50, 50}));

  // Each case but the last starts from well-formed parts and breaks one relation between frames,
  // steps, rates and sequence.
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"sequence names a missing frame", WhMakeAniFile({red, blue}, 2, 6, {}, {0, 2})},
      {"sequence shorter than the steps", WhMakeAniFile({red, blue}, 3, 6, {}, {0, 1})},
      {"rates shorter than the steps", WhMakeAniFile({red, blue}, 2, 6, {6}, {})},
      {"more steps than frames without a sequence", WhMakeAniFile({red, blue}, 3, 6, {}, {})},
      {"raw bitmap frames", WhMakeAniFile({red}, 1, 6, {}, {}, 0)},
      {"no frames", WhMakeAniFile({}, 1, 6, {}, {})},
      {"a broken frame", WhMakeAniFile({red.substr(0, 30)}, 1, 6, {}, {})},
      {"not an animation", "RIFFxxxxWAVEfmt "},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Decodes(c.Bytes, data, error)) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
  }
  std::string declaresMore = ani;
  // The first chunk follows the 12-byte RIFF header; its own 8-byte header and the structure's
  // 4-byte size field come before the frame count.
  PokeU32(declaresMore, 12 + 8 + 4, 5); // anih frame count: 5 of the 2 present
  EXPECT_FALSE(Decodes(declaresMore, data, error));
  std::string longChunk = ani;
  PokeU32(longChunk, 12 + 4, 0x7FFFFFF0u); // anih length past the end
  EXPECT_FALSE(Decodes(longChunk, data, error));
  // No result is expected of these cuts, as the reads are what matters; a step of 7 keeps the loop
  // short while still landing in different fields.
  for (size_t n = 0; n < ani.size(); n += 7) {
    WhCursorData cut;
    Decodes(ani.substr(0, n), cut, error); // must not read past the bytes given
  }
}

TEST_F(WhCursorFiles, FileCursorsLoadThroughThePathHelperOnceAndAnimateByTheClock) {
  WhTempFolder folder;
  const std::string red = WhMakeIconFile(true, {Square(4, kRed)});
  const std::string blue = WhMakeIconFile(true, {Square(4, kBlue)});
  folder.Write("Data/Cursors/Pointer.cur", red);
  folder.Write("Data/Cursors/busy.ani", WhMakeAniFile({red, blue}, 3, 6, {6, 12, 6}, {0, 1, 0}));
  // 40 bytes end 18 bytes into the bitmap header, which starts at 22.
  folder.Write("Data/Cursors/broken.cur", red.substr(0, 40));

  // Backslashes and different letter case must still find Data/Cursors/Pointer.cur, also where the
  // file system tells cases apart.
  HCURSOR pointer = LoadCursorFromFileA((folder.Path() + "\\data\\cursors\\POINTER.CUR").c_str());
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(LoadCursorFromFileA((folder.Path() + "/Data/Cursors/Pointer.cur").c_str()), pointer)
      << "the same file gives the same cursor";
  EXPECT_EQ(LoadCursorFromFileA((folder.Path() + "/Data/Cursors/missing.cur").c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFileA((folder.Path() + "/Data/Cursors/broken.cur").c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);
  ASSERT_NE(WhGetCursorData(pointer), nullptr);
  EXPECT_EQ(WhGetCursorData(pointer)->Frames[0].Width, 4);

  WhManualClock clock;
  // The manual clock has to be in place before the animated cursor is set, since its first step is
  // timed from that moment.
  WhScopedClock useClock(&clock);
  HCURSOR busy = LoadCursorFromFileA((folder.Path() + "/Data/Cursors/busy.ani").c_str());
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(SetCursor(pointer), nullptr);
  EXPECT_EQ(SetCursor(busy), pointer);
  EXPECT_EQ(GetCursor(), busy);
  EXPECT_EQ(WhCurrentCursorStep(), 0);
  clock.AdvanceMilliseconds(99);
  WhAnimateCursor();
  EXPECT_EQ(WhCurrentCursorStep(), 0);
  // This makes 100 ms in all, the full length of step 0, so the step changes exactly at the limit
  // and not after it.
  clock.AdvanceMilliseconds(1);
  WhAnimateCursor();
  EXPECT_EQ(WhCurrentCursorStep(), 1);
  // Step 1 began at 100 ms and ends at 300, step 2 ends at 400, and the clock now stands at 400.
  // One call must therefore pass two steps and wrap round to step 0.
  clock.AdvanceMilliseconds(300); // past the 200 ms step and the next 100 ms one
  WhAnimateCursor();
  EXPECT_EQ(WhCurrentCursorStep(), 0);
  EXPECT_EQ(SetCursor(nullptr), busy);
  EXPECT_EQ(GetCursor(), nullptr);
}

TEST_F(WhCursorFiles, IconResourcesAndTheArrowLoadByNumber) {
  const std::string ico = WhMakeIconFile(false, {Square(16, kRed), Square(32, kBlue)});
  EXPECT_FALSE(WhRegisterIconResource(130, ico.data(), 10)) << "an icon that does not decode is refused";
  ASSERT_TRUE(WhRegisterIconResource(130, ico.data(), ico.size()));
  auto* small = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(130), IMAGE_ICON, 16, 16, 0));
  auto* big = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(130), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(WhGetCursorData(small)->Frames[0].Width, 16);
  EXPECT_EQ(WhGetCursorData(big)->Frames[0].Width, 32);
  // LoadIconA takes no size and gives the 32-pixel handle, the very one LoadImageA returned, so
  // equal number and size share a handle.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(130)), big);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(131)), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, "named"), nullptr);

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  // The arrow is a valid handle without decoded pixels. Callers must expect null here, and no
  // surface can be made from it either, as the last check shows.
  EXPECT_EQ(WhGetCursorData(arrow), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, 0), arrow);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);

  SDL_Surface* surface = WhCreateIconSurface(big);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->w, 32);
  SDL_FreeSurface(surface);
  EXPECT_EQ(WhCreateIconSurface(arrow), nullptr);
}
