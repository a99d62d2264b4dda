// Build-time generator of the demo's default bitmap font. It renders a TrueType
// face with FreeType into a glyph sheet and writes, into a data folder:
//   Fonts/<name>.fdf   the font description (name, line height, material, glyph lines)
//   Fonts/<name>.tex   the glyph sheet as a texture chunk file (RGBA: white, coverage in alpha)
//   Fonts/fonts.idx    the resource index line naming the sheet's file
// The font's material is "<name>.bmp": without a material script of that name
// the engine gives it one pass showing the texture of that name, which the
// index resolves to the sheet.
//
// Every byte of the game's code page that has a glyph is rendered: 0x20 to 0x7e
// and 0x81 to 0xff, except 0x7f and 0x80, which laid-out text uses as line
// prefixes. Each glyph occupies a cell of its advance by the line height; cells
// are one texel apart so that filtering never reaches into a neighbour.
//
// usage: wh_fontgen FONT.ttf DATA_FOLDER [NAME [POINTS [LINE_HEIGHT]]]
#include "platform/WhCodePage.h"
#include "tests/fixtures/WhTextureFixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SheetWidth = 256;
constexpr int CellGap = 1;
constexpr int Dpi = 96;

struct GlyphCell {
  int Byte = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  std::vector<unsigned char> Coverage; // Width x line height
};

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) {
    std::fprintf(stderr, "wh_fontgen: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v)
    p *= 2;
  return p;
}

// The glyph token of a byte in the font description: letters and digits as
// themselves, everything else as '%' and its decimal value.
std::string GlyphToken(int byte) {
  if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
    return std::string(1, static_cast<char>(byte));
  std::string token(1, '%');
  token.append(std::to_string(byte));
  return token;
}

// Renders one byte's glyph into a cell of its advance by the line height, the
// baseline at the given row; false when the face has no glyph for it.
bool RenderCell(FT_Face face, int byte, int lineHeight, int baseline, GlyphCell& cell) {
  const char16_t code = WhAnsiToWideChar(static_cast<unsigned char>(byte));
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return false;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  cell.Byte = byte;
  cell.Width = static_cast<int>((slot->advance.x + 32) >> 6);
  if (cell.Width <= 0) return false;
  cell.Coverage.assign(static_cast<std::size_t>(cell.Width) * lineHeight, 0);
  const FT_Bitmap& bitmap = slot->bitmap;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = baseline - slot->bitmap_top + static_cast<int>(row);
    if (y < 0 || y >= lineHeight) continue;
    const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      const int x = slot->bitmap_left + static_cast<int>(col);
      if (x < 0 || x >= cell.Width) continue;
      cell.Coverage[static_cast<std::size_t>(y) * cell.Width + x] = src[col];
    }
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wh_fontgen FONT.ttf DATA_FOLDER [NAME [POINTS [LINE_HEIGHT]]]\n");
    return 2;
  }
  const std::string fontPath = argv[1];
  const std::filesystem::path dataFolder = argv[2];
  const std::string name = argc > 3 ? argv[3] : "wh_tahoma11";
  const int points = argc > 4 ? std::atoi(argv[4]) : 11;
  const int lineHeight = argc > 5 ? std::atoi(argv[5]) : 18;
  if (points <= 0 || points > 200 || lineHeight <= 0 || lineHeight > 200) {
    std::fprintf(stderr, "wh_fontgen: bad size\n");
    return 2;
  }

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "wh_fontgen: FreeType does not start\n");
    return 1;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "wh_fontgen: cannot open %s\n", fontPath.c_str());
    FT_Done_FreeType(library);
    return 1;
  }
  FT_Set_Char_Size(face, 0, points * 64, Dpi, Dpi);

  // The baseline centres the face's ascender and descender in the line.
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  int baseline = ascender + (lineHeight - ascender - descender) / 2;
  if (baseline > lineHeight) baseline = lineHeight;

  std::vector<GlyphCell> cells;
  for (int byte = 0x20; byte <= 0xff; ++byte) {
    if (byte == 0x7f || byte == 0x80) continue;
    GlyphCell cell;
    if (RenderCell(face, byte, lineHeight, baseline, cell)) cells.push_back(std::move(cell));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (cells.empty()) {
    std::fprintf(stderr, "wh_fontgen: no glyphs rendered\n");
    return 1;
  }

  // Rows of cells, left to right, one texel apart.
  int x = CellGap, y = CellGap;
  for (GlyphCell& cell : cells) {
    if (x + cell.Width + CellGap > SheetWidth) {
      x = CellGap;
      y += lineHeight + CellGap;
    }
    cell.X = x;
    cell.Y = y;
    x += cell.Width + CellGap;
  }
  const int sheetHeight = NextPowerOfTwo(y + lineHeight + CellGap);

  std::vector<unsigned char> pixels(static_cast<std::size_t>(SheetWidth) * sheetHeight * 4, 0);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
  for (const GlyphCell& cell : cells)
    for (int row = 0; row < lineHeight; ++row)
      for (int col = 0; col < cell.Width; ++col) {
        const std::size_t at = (static_cast<std::size_t>(cell.Y + row) * SheetWidth + cell.X + col) * 4;
        pixels[at + 3] = cell.Coverage[static_cast<std::size_t>(row) * cell.Width + col];
      }

  const std::string textureName = name + ".bmp";
  WhTextureSpec spec;
  spec.Name = textureName;
  spec.Width = SheetWidth;
  spec.Height = static_cast<std::uint32_t>(sheetHeight);
  spec.Alpha = 1;
  spec.MagFilter = 2;
  spec.MinFilter = 2;
  spec.WrapS = 2;
  spec.WrapT = 2;
  spec.Pixels = std::move(pixels);

  std::string description = name + " " + std::to_string(lineHeight) + " " + textureName + "\n";
  for (const GlyphCell& cell : cells)
    description += GlyphToken(cell.Byte) + " " + std::to_string(cell.X) + " " + std::to_string(cell.Y) + " " +
                   std::to_string(cell.Width) + "\n";

  const std::filesystem::path fonts = dataFolder / "Fonts";
  std::error_code ec;
  std::filesystem::create_directories(fonts, ec);
  const bool ok = WriteFile(fonts / (name + ".tex"), WhTextureFile(spec)) &&
                  WriteFile(fonts / (name + ".fdf"), description) &&
                  WriteFile(fonts / "fonts.idx", textureName + "|Fonts\\" + name + ".tex\n");
  return ok ? 0 : 1;
}
