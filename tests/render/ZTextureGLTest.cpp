// Textures on a real back end: texture chunks loaded and read back, the resource
// index with ".bmp" keys, sharing, the memory count, damaged files, textures from
// memory and from the screen, and render targets emulated by frame-buffer copies.
#include "tests/render/ZRenderGLFixture.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "render/PBuffer.h"
#include "render/ZTexture.h"
#include "render/ZTextureChunk.h"

#include "platform/WhDebugOutput.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhTextureFixture.h"

#include <algorithm>
#include <unistd.h>
#include <zlib.h>

using ZTextureGL = ZRenderGLTest;

namespace {

// A distinct colour per texel, alpha falling along x.
std::uint32_t Distinct(int x, int y) {
  static const std::uint32_t colours[8] = {0xFF0000FF, 0xE000FF00, 0xC0FF0000, 0xA000FFFF,
                                           0x80FF00FF, 0x60FFFF00, 0x40FFFFFF, 0x20404040};
  return colours[(y * 4 + x) % 8];
}

// A texture made by the creator from the chunk bytes, as the map loader and the
// resource table call it: null when refused.
ZTexture* FromChunk(const std::string& chunk) {
  ZChunkFile file;
  void* copy = std::malloc(chunk.size());
  std::memcpy(copy, chunk.data(), chunk.size());
  if (!file.AttachMemory(copy, chunk.size(), false)) return nullptr;
  return static_cast<ZTexture*>(ZTexture::CreateFromChunkFile(file, 0));
}

WhTextureSpec Spec4x2(std::uint32_t alpha) {
  WhTextureSpec s;
  s.Name = "checker.bmp";
  s.Width = 4;
  s.Height = 2;
  s.Alpha = alpha;
  s.MagFilter = 1; // nearest, so each texel reads back exactly
  s.Pixels = WhTexturePixels(4, 2, alpha == 1 ? 4 : 3, Distinct);
  return s;
}

// Level 0 of a texture as R, G, B, A bytes, first row first.
std::vector<unsigned char> TexImage(unsigned int name, int width, int height) {
  std::vector<unsigned char> out(static_cast<std::size_t>(width * height * 4));
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  ZGL::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  ZGL::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

ZPixel TexelAt(const std::vector<unsigned char>& image, int width, int x, int y) {
  const unsigned char* p = &image[static_cast<std::size_t>((y * width + x) * 4)];
  return ZPixel{p[0], p[1], p[2], p[3]};
}

GLint TexParameter(unsigned int name, GLenum parameter) {
  GLint value = 0;
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  ZGL::glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  return value;
}

GLint LevelParameter(unsigned int name, GLenum parameter) {
  GLint value = 0;
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  ZGL::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
  return value;
}

bool HoldsName(const ZRenderBackEnd* render, unsigned int name) {
  return std::find(render->Textures_v.begin(), render->Textures_v.end(), name) != render->Textures_v.end();
}

// What a texture leaves behind in the engine: checked before and after a failure.
struct Footprint {
  int Live, Memory, Names, BackEndRefs;
  bool operator==(const Footprint&) const = default;
};
Footprint Take(const ZRenderBackEnd* render) {
  return Footprint{ZResource::GetLiveCount(), ZTexture::TextureMemory, static_cast<int>(render->Textures_v.size()),
                   render->RefCount};
}

// A data folder in a temporary working folder, with a resource table over it
// whose texture creator is the real one.
class DataFolder {
public:
  DataFolder() {
    char cwd[4096];
    OldCwd = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
    EXPECT_EQ(::chdir(Tmp.Path().c_str()), 0);
    Table.RegisterFileCreator(116, "texture", &ZTexture::CreateFromChunkFile, 0);
    ZResourceTable::SetActive(&Table);
  }
  ~DataFolder() {
    ZResourceTable::SetActive(nullptr);
    EXPECT_EQ(::chdir(OldCwd.c_str()), 0);
  }
  void Index(const std::string& lines) {
    Tmp.Write("index.txt", lines);
    ASSERT_TRUE(Table.AddFromTextFile("index.txt"));
  }
  WhTempFolder Tmp;
  ZResourceTable Table;
  std::string OldCwd;
};

} // namespace

TEST_F(ZTextureGL, LoadedChunksReadBackInEveryFormat) {
  struct Case {
    std::uint32_t Alpha;
    int Format, Components;
    GLint InternalFormat;
  };
  for (const Case& c : {Case{0, ZFormat_RGB8, 3, GL_RGB8}, Case{1, ZFormat_RGBA8, 4, GL_RGBA8},
                        Case{2, ZFormat_RGB8, 3, GL_RGB8}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.Alpha);
    WhTextureSpec spec = Spec4x2(c.Alpha);
    spec.FlagA = 3;
    spec.FlagB = 4;
    spec.WrapS = 2;
    spec.WrapT = 1;
    ZTexture* t = FromChunk(WhTextureChunk(spec));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetClassId(), ZGraphObjClassId_Texture);
    EXPECT_STREQ(t->GetName().c_str(), "checker.bmp");
    EXPECT_EQ(t->Width, 4);
    EXPECT_EQ(t->Height, 2);
    EXPECT_EQ(t->Format, c.Format);
    EXPECT_EQ(t->Components, c.Components);
    EXPECT_EQ(t->Alpha, c.Components == 4 ? 1 : 0);
    EXPECT_EQ(t->FlagA, 3);
    EXPECT_EQ(t->FlagB, 4);
    EXPECT_EQ(t->MagFilter, 1);
    EXPECT_EQ(t->MinFilter, 1); // a nearest mag filter makes the min filter nearest
    EXPECT_FALSE(t->RenderTarget_b);
    ASSERT_NE(t->glh, 0u);
    EXPECT_TRUE(HoldsName(BackEnd, t->glh));
    EXPECT_EQ(LevelParameter(t->glh, GL_TEXTURE_INTERNAL_FORMAT), c.InternalFormat);
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_WRAP_T), GL_REPEAT);

    // The stored bytes, alpha included, in stored order (3-byte rows are not padded).
    const std::vector<unsigned char> image = TexImage(t->glh, 4, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::uint32_t e = Distinct(x, y);
        const ZPixel p = TexelAt(image, 4, x, y);
        EXPECT_PIXEL_NEAR(p, static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF),
                          static_cast<int>((e >> 16) & 0xFF), 0);
        EXPECT_EQ(p.A, c.Components == 4 ? static_cast<int>(e >> 24) : 255);
      }

    // Drawn over the whole viewport: the first stored row is the bottom one (v = 0).
    ZGL::glBindTexture(GL_TEXTURE_2D, t->glh);
    BackEnd->RC_p->BoundTexture_ui = t->glh;
    BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
    DrawQuad(-1, -1, 1, 1, 0xFFFFFFFF);
    const std::vector<unsigned char> px = Read();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::uint32_t e = Distinct(x, y);
        EXPECT_PIXEL_NEAR(At(px, x * 16 + 8, y * 32 + 16), static_cast<int>(e & 0xFF),
                          static_cast<int>((e >> 8) & 0xFF), static_cast<int>((e >> 16) & 0xFF), 1)
            << "texel " << x << ", " << y;
      }
    t->Release();
  }

  // A mipmap minification filter on a texture without mipmaps becomes linear.
  WhTextureSpec mip = Spec4x2(0);
  mip.MagFilter = 2;
  mip.MinFilter = 6;
  ZTexture* t = FromChunk(WhTextureChunk(mip));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MinFilter, 6);
  EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_TRUE(t->Mipmap_b); // kept as constructed; file textures never get mipmaps
  t->Release();
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, ResourceIndexFindsBmpKeysAndSharesOneTexture) {
  DataFolder data;
  const Footprint before = Take(BackEnd);
  WhWriteTextureFile(data.Tmp, "Data/Textures/White.tex", Spec4x2(0));
  WhTextureSpec embeddedName = Spec4x2(1);
  embeddedName.Name = "stored name";
  WhWriteTextureFile(data.Tmp, "Data/Textures/other.TEX", embeddedName);
  // A packed copy: "WHPACKER", unpacked size, packed size, the zlib stream of the whole file.
  const std::string plain = WhTextureFile(Spec4x2(1));
  uLongf packedSize = compressBound(plain.size());
  std::string packed(packedSize, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(plain.data()),
                     plain.size()),
            Z_OK);
  packed.resize(packedSize);
  std::string sizes;
  for (std::uint32_t v : {static_cast<std::uint32_t>(plain.size()), static_cast<std::uint32_t>(packedSize)})
    for (int i = 0; i < 4; ++i) sizes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  data.Tmp.Write("Data/packed.tex", "WHPACKER" + sizes + packed);
  data.Index("White.bmp | textures\\white.tex\nrock.bmp|TEXTURES\\OTHER.tex\npacked.bmp|packed.tex\n");

  ZResource* first = data.Table.LoadResource("WHITE.BMP", true, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetClassId(), ZGraphObjClassId_Texture);
  EXPECT_STREQ(first->GetKeyName().c_str(), "white.bmp");
  EXPECT_STREQ(first->GetName().c_str(), "checker.bmp");
  EXPECT_EQ(first->GetRefCount(), 1); // the table's entry holds no reference
  const int uploads = static_cast<int>(BackEnd->Textures_v.size());

  // The same key again: the same object with one more reference, nothing uploaded.
  ZResource* second = data.Table.LoadResource("white.bmp", true, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2);
  EXPECT_EQ(static_cast<int>(BackEnd->Textures_v.size()), uploads);
  ZResource* clone = first->Clone();
  EXPECT_EQ(clone, first);
  EXPECT_EQ(first->GetRefCount(), 3);
  clone->Release();
  second->Release();
  EXPECT_EQ(data.Table.FindEntry("white.bmp")->Resource_p, first);

  ZResource* rock = data.Table.LoadResource("rock.bmp", true, nullptr);
  ASSERT_NE(rock, nullptr);
  EXPECT_STREQ(rock->GetName().c_str(), "stored name"); // the stored name, not the key
  EXPECT_EQ(static_cast<ZTexture*>(rock)->Components, 4);
  rock->Release();
  ZResource* fromPacked = data.Table.LoadResource("packed.bmp", true, nullptr);
  ASSERT_NE(fromPacked, nullptr);
  EXPECT_EQ(static_cast<ZTexture*>(fromPacked)->Components, 4);
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(static_cast<ZTexture*>(fromPacked)->glh, 4, 2), 4, 1, 1), 0, 0xFF, 0xFF, 0);
  fromPacked->Release();

  // The last release destroys the texture and empties the entry; a later load reads the file again.
  first->Release();
  EXPECT_EQ(data.Table.FindEntry("white.bmp")->Resource_p, nullptr);
  EXPECT_EQ(Take(BackEnd), before);
  ZResource* again = data.Table.LoadResource("white.bmp", true, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetRefCount(), 1);
  again->Release();
  EXPECT_EQ(Take(BackEnd), before);
}

TEST_F(ZTextureGL, DamagedFilesFailCleanlyAndLeaveNoSlot) {
  DataFolder data;
  WhDebugCapture debug;
  auto with = [](auto change) {
    WhTextureSpec s = Spec4x2(0);
    change(s);
    return WhTextureFile(s);
  };
  const std::string good = WhTextureFile(Spec4x2(0));
  struct Case {
    const char* What;
    std::string File;
  };
  std::vector<Case> cases = {
      {"palette", with([](WhTextureSpec& s) { s.PaletteSize = 1; })},
      {"huge width x height", with([](WhTextureSpec& s) { s.Width = 0x10000; s.Height = 0x10000; })},
      {"largest side, no pixels", with([](WhTextureSpec& s) { s.Width = s.Height = ZTextureChunk::MaxDimension; })},
      {"bad mag filter", with([](WhTextureSpec& s) { s.MagFilter = 9; })},
      {"bad min filter", with([](WhTextureSpec& s) { s.MagFilter = 2; s.MinFilter = 0x7FFFFFFF; })},
      {"bad wrap", with([](WhTextureSpec& s) { s.WrapS = 3; })},
      {"name longer than the chunk", with([](WhTextureSpec& s) { s.StoredNameLength = 1000; })},
      {"short pixels", with([](WhTextureSpec& s) { s.Pixels.resize(5); })},
  };
  for (std::size_t n = 0; n < good.size(); ++n) cases.push_back({"truncated", good.substr(0, n)});

  std::string index;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string file = "bad" + std::to_string(i) + ".tex";
    data.Tmp.Write("Data/" + file, cases[i].File);
    index += "bad" + std::to_string(i) + ".bmp|" + file + "\n";
  }
  data.Index(index);

  const Footprint before = Take(BackEnd);
  WhResetMessageBoxLog();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string key = "bad" + std::to_string(i) + ".bmp";
    SCOPED_TRACE(testing::Message() << cases[i].What << " (" << key << ", " << cases[i].File.size() << " bytes)");
    EXPECT_EQ(data.Table.LoadResource(key.c_str(), true, nullptr), nullptr);
    EXPECT_EQ(data.Table.FindEntry(key.c_str())->Resource_p, nullptr);
    EXPECT_EQ(data.Table.LoadResource(key.c_str(), true, nullptr), nullptr); // tried again, not an empty slot
    EXPECT_EQ(Take(BackEnd), before);
  }
  // Only the palette case raises the assertion (twice: two tries); the others are reported.
  EXPECT_EQ(WhMessageBoxCount(), 2);
  EXPECT_NE(WhLastMessageBox().Text.find("PaletteSize_w == 0"), std::string::npos) << WhLastMessageBox().Text;
  EXPECT_NE(debug.Text().find("texture not loaded"), std::string::npos);

  // The same key serves a mended file once the file is good.
  data.Tmp.Write("Data/bad1.tex", good);
  ZResource* mended = data.Table.LoadResource("bad1.bmp", true, nullptr);
  ASSERT_NE(mended, nullptr);
  mended->Release();
  EXPECT_EQ(Take(BackEnd), before);
}

TEST_F(ZTextureGL, ChunksEmbeddedInAMapLoadThroughTheSameCreator) {
  // A map's resources chunk holds one texture chunk per tile.
  WhTextureSpec a = Spec4x2(0), b = Spec4x2(1);
  a.Name = "tile0";
  b.Name = "tile1";
  WhTempFolder tmp;
  const std::string path =
      tmp.Write("map.map", std::string("\x01\0\0\0\x01\0\0\0", 8) + WhChunkBytes(0x82, WhTextureChunk(a) + WhTextureChunk(b)));
  ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
  ASSERT_TRUE(file.IsReady());
  ZChunkFile resources;
  ASSERT_TRUE(file.CopyChunkTo(resources, false));
  ASSERT_EQ(resources.GetChunkId(), 116u);
  ZTexture* t0 = static_cast<ZTexture*>(ZTexture::CreateFromChunkFile(resources, 0));
  ASSERT_TRUE(resources.NextChunk());
  ZTexture* t1 = static_cast<ZTexture*>(ZTexture::CreateFromChunkFile(resources, 0));
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t1, nullptr);
  EXPECT_STREQ(t0->GetName().c_str(), "tile0");
  EXPECT_STREQ(t1->GetName().c_str(), "tile1");
  EXPECT_EQ(t1->Components, 4);
  EXPECT_FALSE(resources.NextChunk());
  EXPECT_EQ(ZTexture::CreateFromChunkFile(resources, 0), nullptr); // not ready: nothing made
  t0->Release();
  t1->Release();
}

TEST_F(ZTextureGL, TextureMemoryFollowsUploadsAndDestruction) {
  const int base = ZTexture::TextureMemory;
  for (std::uint32_t alpha : {1u, 0u}) {
    WhTextureSpec s;
    s.Width = 64;
    s.Height = 32;
    s.Alpha = alpha;
    s.Pixels.assign(64 * 32 * (alpha == 1 ? 4 : 3), 0x7F);
    ZTexture* t = FromChunk(WhTextureChunk(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZTexture::TextureMemory, base + 8192) << "alpha " << alpha; // 4 bytes a pixel either way

    // Loading again into the same texture replaces the upload, it does not add one.
    ZChunkFile outer;
    const std::string chunk = WhTextureChunk(Spec4x2(0));
    void* copy = std::malloc(chunk.size());
    std::memcpy(copy, chunk.data(), chunk.size());
    ASSERT_TRUE(outer.AttachMemory(copy, chunk.size(), false));
    ZChunkFile inner;
    ASSERT_TRUE(outer.CopyChunkTo(inner, false));
    const int names = static_cast<int>(BackEnd->Textures_v.size());
    ASSERT_TRUE(t->Load(inner));
    EXPECT_EQ(ZTexture::TextureMemory, base + 4 * 2 * 4);
    EXPECT_EQ(static_cast<int>(BackEnd->Textures_v.size()), names);

    // A script changing the size afterwards does not change what destruction gives back.
    t->Width = 1000;
    t->Release();
    EXPECT_EQ(ZTexture::TextureMemory, base);
  }

  // A refused reload leaves the texture as it was.
  ZTexture* t = FromChunk(WhTextureChunk(Spec4x2(1)));
  ASSERT_NE(t, nullptr);
  WhTextureSpec bad = Spec4x2(0);
  bad.WrapT = 5;
  const std::string chunk = WhTextureChunk(bad);
  ZChunkFile outer, inner;
  void* copy = std::malloc(chunk.size());
  std::memcpy(copy, chunk.data(), chunk.size());
  ASSERT_TRUE(outer.AttachMemory(copy, chunk.size(), false));
  ASSERT_TRUE(outer.CopyChunkTo(inner, false));
  const unsigned int name = t->glh;
  EXPECT_FALSE(t->Load(inner));
  EXPECT_EQ(t->glh, name);
  EXPECT_EQ(t->Components, 4);
  EXPECT_EQ(ZTexture::TextureMemory, base + 32);
  t->Release();
  EXPECT_EQ(ZTexture::TextureMemory, base);
}

TEST_F(ZTextureGL, TexturesFromMemoryAndEmptyTextures) {
  const int base = ZTexture::TextureMemory;
  const Footprint before = Take(BackEnd);

  // From memory: rows laid out like the pixel chunk, filters and wraps linear and clamped.
  const std::vector<unsigned char> rgb = WhTexturePixels(3, 2, 3, Distinct); // odd rows of 9 bytes
  ZTexture* m = new ZTexture();
  ASSERT_TRUE(m->CreateFromMemory(3, 2, 3, rgb.data()));
  EXPECT_EQ(m->Format, ZFormat_RGB8);
  EXPECT_EQ(m->Alpha, 0);
  EXPECT_EQ(m->MinFilter, 2);
  EXPECT_EQ(m->WrapS, 2);
  EXPECT_EQ(ZTexture::TextureMemory, base + 24);
  const std::vector<unsigned char> image = TexImage(m->glh, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint32_t e = Distinct(x, y);
      EXPECT_PIXEL_NEAR(TexelAt(image, 3, x, y), static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF),
                        static_cast<int>((e >> 16) & 0xFF), 0);
    }
  EXPECT_EQ(TexParameter(m->glh, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

  // A second upload into the same texture gives the first one back.
  const std::vector<unsigned char> rgba = WhTexturePixels(2, 2, 4, Distinct);
  ASSERT_TRUE(m->CreateFromMemory(2, 2, 4, rgba.data()));
  EXPECT_EQ(m->Format, ZFormat_RGBA8);
  EXPECT_EQ(m->Alpha, 1);
  EXPECT_EQ(ZTexture::TextureMemory, base + 16);
  EXPECT_EQ(static_cast<int>(BackEnd->Textures_v.size()), before.Names + 1);

  // Sizes and component counts the driver cannot take are refused before anything is made.
  EXPECT_FALSE(m->CreateFromMemory(0, 2, 4, rgba.data()));
  EXPECT_FALSE(m->CreateFromMemory(2, -2, 4, rgba.data()));
  EXPECT_FALSE(m->CreateFromMemory(2, 2, 2, rgba.data()));
  EXPECT_FALSE(m->CreateFromMemory(2, 2, 4, nullptr));
  EXPECT_FALSE(m->CreateFromMemory(ZTexture::MaxTextureSide() + 1, 1, 4, rgba.data()));
  EXPECT_EQ(ZTexture::TextureMemory, base + 16);
  m->Release();

  // Empty textures: numbered names, no mipmaps, the current size.
  ZTexture* e0 = new ZTexture();
  ZTexture* e1 = new ZTexture();
  const int n = ZTexture::EmptyCount;
  e0->Width = 16;
  e0->Height = 8;
  e1->Width = e1->Height = 4;
  ASSERT_TRUE(e0->CreateEmpty());
  ASSERT_TRUE(e1->CreateEmpty());
  EXPECT_EQ(std::string(e0->GetName().c_str()), "EmptyTex " + std::to_string(n));
  EXPECT_EQ(std::string(e1->GetName().c_str()), "EmptyTex " + std::to_string(n + 1));
  EXPECT_FALSE(e0->Mipmap_b);
  EXPECT_EQ(LevelParameter(e0->glh, GL_TEXTURE_WIDTH), 16);
  EXPECT_EQ(LevelParameter(e0->glh, GL_TEXTURE_HEIGHT), 8);
  EXPECT_EQ(ZTexture::TextureMemory, base + 16 * 8 * 4 + 4 * 4 * 4);

  for (int w : {0, -1, ZTexture::MaxTextureSide() + 1, 0x7FFFFFFF}) {
    ZTexture* bad = new ZTexture();
    bad->Width = w;
    bad->Height = 0x7FFFFFFF;
    EXPECT_FALSE(bad->CreateEmpty()) << w;
    EXPECT_EQ(bad->glh, 0u);
    bad->Release();
  }
  e0->Release();
  e1->Release();
  EXPECT_EQ(Take(BackEnd), before);
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, GetFromScreenRectCountsRowsFromTheViewportTop) {
  // Four horizontal bands, bottom to top: red, green, blue, white.
  const std::uint32_t bands[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  for (int i = 0; i < 4; ++i) BackEnd->ClearRect(0, i * 16, W, 16, bands[i], 1.0f, 0, ZClear_Color);

  ZTexture* t = new ZTexture();
  t->Width = t->Height = 16;
  ASSERT_TRUE(t->CreateEmpty());
  // From the top-left: y 8 of a 64-high viewport is frame-buffer row 64 - 16 - 8 = 40.
  ASSERT_TRUE(t->GetFromScreenRect(4, 8, 16, 16));
  std::vector<unsigned char> image = TexImage(t->glh, 16, 16);
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 0, 0), 0, 0, 255, 0);   // row 40: blue
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 0, 7), 0, 0, 255, 0);   // row 47
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 5, 8), 255, 255, 255, 0); // row 48: white
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 15, 15), 255, 255, 255, 0);

  // The viewport's height decides: 32 high, y 0 is row 16.
  BackEnd->SetViewport(0, 0, W, 32);
  ASSERT_TRUE(t->GetFromScreenRect(0, 0, 16, 16));
  image = TexImage(t->glh, 16, 16);
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 0, 0), 0, 255, 0, 0);
  EXPECT_PIXEL_NEAR(TexelAt(image, 16, 15, 15), 0, 255, 0, 0);
  BackEnd->SetViewport(0, 0, W, H);
  t->Release();

  ZTexture* none = new ZTexture();
  EXPECT_FALSE(none->GetFromScreenRect(0, 0, 4, 4)); // no GL texture to copy into
  none->Release();
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, RenderTargetTexturesAreSmallTexturesOfTheirOwn) {
  const Footprint before = Take(BackEnd);
  const bool framebuffers = SUPPORTS_GL_EXT_framebuffer_object;
  ASSERT_TRUE(framebuffers); // Mesa offers framebuffer objects
  struct Case {
    bool Alpha;
    int Components;
    GLint InternalFormat;
    bool Framebuffers; // the switch while it is made
    const char* Name;
  };
  for (const Case& c : {Case{false, 3, GL_R3_G3_B2, false, "emulated pbuffer texture"},
                        Case{true, 4, GL_RGBA2, false, "emulated pbuffer texture"},
                        Case{false, 3, GL_R3_G3_B2, true, "framebuffer texture"},
                        Case{true, 4, GL_RGBA2, true, "framebuffer texture"}}) {
    SCOPED_TRACE(c.Name);
    SUPPORTS_GL_EXT_framebuffer_object = c.Framebuffers;
    ZTexture* t = BackEnd->CreateRenderTargetTexture(64, 64, c.Alpha);
    SUPPORTS_GL_EXT_framebuffer_object = framebuffers;
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->RenderTarget_b);
    EXPECT_EQ(t->Format, ZFormat_RenderTargetEmulated);
    EXPECT_EQ(t->Components, c.Components);
    EXPECT_EQ(t->Alpha, c.Alpha ? 1 : 0);
    EXPECT_EQ(t->RenderTargetAlpha_b, c.Alpha);
    EXPECT_FALSE(t->Mipmap_b);
    EXPECT_EQ(t->PBuffer_p, nullptr);
    EXPECT_STREQ(t->GetName().c_str(), c.Name);
    EXPECT_EQ(t->Framebuffer_ui, 0u); // made when it is first drawn into
    EXPECT_EQ(t->WrapS, 2);
    EXPECT_EQ(t->MinFilter, 2);
    EXPECT_EQ(BackEnd->RefCount, before.BackEndRefs + 1);
    EXPECT_TRUE(HoldsName(BackEnd, t->glh));
    EXPECT_EQ(ZTexture::TextureMemory, before.Memory); // not counted
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(t->glh, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(LevelParameter(t->glh, GL_TEXTURE_INTERNAL_FORMAT), c.InternalFormat);
    EXPECT_EQ(LevelParameter(t->glh, GL_TEXTURE_WIDTH), 64);
    GLfloat border[4] = {};
    ZGL::glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0], 1.0f);
    EXPECT_EQ(border[3], 1.0f);
    t->Release();
    EXPECT_EQ(Take(BackEnd), before);
  }
  EXPECT_EQ(BackEnd->CreateRenderTargetTexture(0, 64, false), nullptr);
  EXPECT_EQ(BackEnd->CreateRenderTargetTexture(64, ZTexture::MaxTextureSide() + 1, false), nullptr);
  EXPECT_EQ(Take(BackEnd), before);
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, EmulatedRenderTargetsCopyTheirCornerAndRestoreTheViewport) {
  // A GL without framebuffer objects.
  const bool framebuffers = SUPPORTS_GL_EXT_framebuffer_object;
  SUPPORTS_GL_EXT_framebuffer_object = false;
  ZTexture* a = BackEnd->CreateRenderTargetTexture(16, 16, false);
  ZTexture* b = BackEnd->CreateRenderTargetTexture(32, 32, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto drawCorner = [&](const ZTexture* target, std::uint32_t colour) {
    BackEnd->SetViewport(0, BackEnd->Height - target->Height, target->Width, target->Height);
    BackEnd->ClearRect(0, BackEnd->Height - target->Height, target->Width, target->Height, colour, 1.0f, 0, ZClear_Color);
  };
  auto viewport = [&] {
    float v[4];
    BackEnd->GetViewport(v);
    return std::vector<float>(v, v + 4);
  };
  // Pure red, green and blue survive 3-3-2 and 2-2-2-2 storage exactly; a
  // tolerance covers drivers that round differently.
  constexpr int Tolerance = 36;

  // Without an active target, going back to the window does nothing.
  BackEnd->SetViewport(2, 3, 50, 40);
  EXPECT_FALSE(BackEnd->SetRenderTarget(nullptr));
  EXPECT_EQ(viewport(), (std::vector<float>{2, 3, 50, 40}));

  // One pass into a: the corner is copied when drawing returns to the window.
  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  EXPECT_EQ(BackEnd->RenderTarget_p, a);
  drawCorner(a, 0xFFFF0000); // blue
  ASSERT_TRUE(BackEnd->SetRenderTarget(nullptr));
  EXPECT_EQ(BackEnd->RenderTarget_p, nullptr);
  EXPECT_EQ(viewport(), (std::vector<float>{2, 3, 50, 40}));
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(a->glh, 16, 16), 16, 8, 8), 0, 0, 255, Tolerance);

  // Setting the active target again copies nothing.
  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  drawCorner(a, 0xFF0000FF); // red
  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(a->glh, 16, 16), 16, 8, 8), 0, 0, 255, Tolerance);

  // a, then b, then the window: a is copied when b is set, b at the end, and the
  // viewport comes back to the window's, saved when a was set.
  ASSERT_TRUE(BackEnd->SetRenderTarget(b));
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(a->glh, 16, 16), 16, 0, 0), 255, 0, 0, Tolerance);
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(a->glh, 16, 16), 16, 15, 15), 255, 0, 0, Tolerance);
  drawCorner(b, 0xFF00FF00); // green
  ASSERT_TRUE(BackEnd->SetRenderTarget(nullptr));
  EXPECT_EQ(viewport(), (std::vector<float>{2, 3, 50, 40}));
  const std::vector<unsigned char> bImage = TexImage(b->glh, 32, 32);
  EXPECT_PIXEL_NEAR(TexelAt(bImage, 32, 0, 0), 0, 255, 0, Tolerance);
  EXPECT_PIXEL_NEAR(TexelAt(bImage, 32, 31, 31), 0, 255, 0, Tolerance);
  EXPECT_PIXEL_NEAR(TexelAt(TexImage(a->glh, 16, 16), 16, 8, 8), 255, 0, 0, Tolerance);

  // The copy reads the rows from Height - h up, with the height SetRes set last.
  ASSERT_TRUE(BackEnd->SetRes(W, 48, 4, false));
  ASSERT_EQ(BackEnd->Height, 48);
  BackEnd->Clear(0xFF000000, 1.0f, 0, ZClear_Color); // a fresh frame at the new size
  for (int y = 0; y < 48; y += 8) BackEnd->ClearRect(0, y, W, 8, y == 32 ? 0xFFFFFFFF : 0xFF000000, 1.0f, 0, ZClear_Color);
  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  ASSERT_TRUE(BackEnd->SetRenderTarget(nullptr));
  const std::vector<unsigned char> aImage = TexImage(a->glh, 16, 16);
  EXPECT_PIXEL_NEAR(TexelAt(aImage, 16, 3, 0), 255, 255, 255, Tolerance); // row 32
  EXPECT_PIXEL_NEAR(TexelAt(aImage, 16, 3, 7), 255, 255, 255, Tolerance); // row 39
  EXPECT_PIXEL_NEAR(TexelAt(aImage, 16, 3, 8), 0, 0, 0, Tolerance);       // row 40
  ASSERT_TRUE(BackEnd->SetRes(W, H, 4, false));

  // A texture that is no render target is refused.
  ZTexture* plain = new ZTexture();
  plain->Width = plain->Height = 4;
  ASSERT_TRUE(plain->CreateEmpty());
  const int asserts = ZAssertionCount();
  EXPECT_FALSE(BackEnd->SetRenderTarget(plain));
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_EQ(BackEnd->RenderTarget_p, nullptr);
  plain->Release();

  a->Release();
  b->Release();
  SUPPORTS_GL_EXT_framebuffer_object = framebuffers;
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, FramebufferTargetsAreDrawnStraightIntoAndLeaveTheWindowAlone) {
  ASSERT_TRUE(ZRenderBackEnd::DrawsIntoTargets());
  ZTexture* a = BackEnd->CreateRenderTargetTexture(16, 16, false);
  ZTexture* b = BackEnd->CreateRenderTargetTexture(32, 32, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Pure colours survive 3-3-2 and 2-2-2-2 storage exactly: no tolerance.
  constexpr int Exact = 0;
  const auto fill = [&](const ZTexture* target, std::uint32_t colour) {
    BackEnd->SetViewport(0, 0, target->Width, target->Height);
    BackEnd->ClearRect(0, 0, target->Width, target->Height, colour, 1.0f, 0, ZClear_Color | ZClear_Depth);
  };
  BackEnd->SetViewport(0, 0, W, H);
  BackEnd->Clear(0xFF808080, 1.0f, 0, ZClear_Color | ZClear_Depth); // grey window
  BackEnd->SetViewport(2, 3, 50, 40);

  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  EXPECT_NE(a->Framebuffer_ui, 0u);
  fill(a, 0xFFFF0000); // blue, in the target's own rows from 0
  ASSERT_TRUE(BackEnd->SetRenderTarget(b)); // straight from one to the next
  fill(b, 0xFF00FF00); // green
  ASSERT_TRUE(BackEnd->SetRenderTarget(nullptr));
  float v[4];
  BackEnd->GetViewport(v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{2, 3, 50, 40}));

  const std::vector<unsigned char> aImage = TexImage(a->glh, 16, 16), bImage = TexImage(b->glh, 32, 32);
  EXPECT_PIXEL_NEAR(TexelAt(aImage, 16, 0, 0), 0, 0, 255, Exact);
  EXPECT_PIXEL_NEAR(TexelAt(aImage, 16, 15, 15), 0, 0, 255, Exact);
  EXPECT_PIXEL_NEAR(TexelAt(bImage, 32, 0, 0), 0, 255, 0, Exact);
  EXPECT_PIXEL_NEAR(TexelAt(bImage, 32, 31, 31), 0, 255, 0, Exact);
  // The window's back buffer, its top-left corner too, is as it was.
  BackEnd->SetViewport(0, 0, W, H);
  const std::vector<unsigned char> window = Read();
  EXPECT_PIXEL_NEAR(TopDown(window, 0, 0), 128, 128, 128, 1);
  EXPECT_PIXEL_NEAR(TopDown(window, 31, 31), 128, 128, 128, 1);

  // A target that goes while drawn into hands drawing back to the window.
  ASSERT_TRUE(BackEnd->SetRenderTarget(a));
  a->Release();
  EXPECT_EQ(BackEnd->RenderTarget_p, nullptr);
  BackEnd->Clear(0xFF0000FF, 1.0f, 0, ZClear_Color); // red
  EXPECT_PIXEL_NEAR(TopDown(Read(), 0, 0), 255, 0, 0, 1);
  b->Release();
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ZTextureGL, PixelBuffersAreSwitchedOff) {
  // The pixel-buffer groups are off here, so no pixel buffer is ever made.
  EXPECT_FALSE(SUPPORTS_WGL_ARB_pbuffer && SUPPORTS_WGL_ARB_pixel_format && SUPPORTS_WGL_ARB_render_texture);
  PBuffer* p = new PBuffer(BackEnd);
  EXPECT_EQ(p->PixelFormat, -1);
  EXPECT_EQ(p->RefCount, 1);
  EXPECT_FALSE(p->Create(64, 64, false));
  EXPECT_FALSE(p->BindTexture());
  EXPECT_EQ(p->Handle_h, nullptr);
  EXPECT_EQ(p->RC_p, nullptr);
  p->Release();
}
