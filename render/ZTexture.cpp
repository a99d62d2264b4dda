/*
 * Creates, replaces and releases GL textures and keeps the shared memory estimate in step with
 * them. Load, CreateFromMemory and CreateEmpty check their input first, then release the old GL
 * texture, set the fields and finish in Upload. Upload records the back end and the bytes counted,
 * and ReleaseGLTexture later uses both to undo its work. Uploads, releases and screen copies also
 * renew the image serial.
 */
#include "render/ZTexture.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "render/ZGLFunctions.h"
#include "render/ZPyTexture.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderTypes.h"
#include "render/ZTextureChunk.h"

#include <cstdio>
#include <vector>

int ZTexture::TextureMemory = 0;
int ZTexture::EmptyCount = 0;

namespace {

// Bytes a texture of that size adds to the memory count: 4 per pixel whatever
// its components, held in 64 bits and kept within the counter's range.
int MemoryOf(int width, int height) {
  // A 1024 x 512 texture counts as 2097152 bytes, also when it has three components.
  const long long bytes = static_cast<long long>(width) * height * 4;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
}

void ReportRefused(const ZString& where, const char* why) {
  char line[512];
  // The name is cut at 400 characters so that the reason after it still fits in the line.
  if (where.length() == 0) std::snprintf(line, sizeof(line), "texture not loaded: %s\n", why);
  else std::snprintf(line, sizeof(line), "texture not loaded: %.400s: %s\n", where.c_str(), why);
  OutputDebugStringA(line);
}

} // namespace

ZTexture::ZTexture()
    : RenderTarget_b(false), Width(0), Height(0), Mipmap_b(true), Format(ZFormat_RGB8), Components(3), Alpha(0),
      FlagA(0), FlagB(0), MinFilter(ZFilter_Linear), MagFilter(ZFilter_Linear), WrapS(ZWrap_Clamp), WrapT(ZWrap_Clamp),
      glh(0), PBuffer_p(nullptr), RenderTargetAlpha_b(false), Render_p(nullptr), CountedMemory(0) {}

ZPythonObject ZTexture::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZPyTexture::NewBound(this));
}

ZTexture::~ZTexture() {
  // A pixel buffer's texture goes back together with the buffer. Clearing glh here keeps
  // ReleaseGLTexture from deleting that name as an ordinary texture.
  if (PBuffer_p != nullptr && Render_p != nullptr) {
    Render_p->DeleteRenderTargetTexture(PBuffer_p);
    PBuffer_p = nullptr;
    glh = 0;
  }
  ReleaseGLTexture();
}

ZResource* ZTexture::Clone() {
  AddRef();
  return this;
}

int ZTexture::GetClassId() const { return ZGraphObjClassId_Texture; }

ZResource* ZTexture::CreateFromChunkFile(ZChunkFile& file, std::uint32_t) {
  if (!file.IsReady()) return nullptr;
  ZTexture* texture = new ZTexture();
  ZChunkFile reader;
  // A failed chunk copy and a refused load share one exit, so the new object is released in both
  // cases.
  if (!file.CopyChunkTo(reader, false) || !texture->Load(reader)) {
    texture->Release(); // destroyed: no texture, GL name or count is left behind
    return nullptr;
  }
  return texture;
}

bool ZTexture::Load(ZChunkFile& reader) {
  // Everything is read and checked before the texture changes, so that a refused
  // chunk leaves it as it was.
  ZTextureChunk chunk;
  if (!chunk.Read(reader)) {
    if (chunk.Error == ZTextureChunk_PaletteSize) {
      const std::uint16_t PaletteSize_w = chunk.PaletteSize_w;
      ZASSERT(PaletteSize_w == 0);
    }
    ReportRefused(reader.GetPath(), ZTextureChunk::ErrorText(chunk.Error));
    return false;
  }
  // Checked before anything is released, because Upload uses the back end without testing it.
  if (RenderBackEnd_p == nullptr) {
    ReportRefused(chunk.Name, "no render back end");
    return false;
  }
  const int maxSide = MaxTextureSide();
  // The chunk reader enforces just the fixed bound; the driver's own limit can be lower.
  if (chunk.Width > maxSide || chunk.Height > maxSide) {
    ReportRefused(chunk.Name, "larger than the driver's largest texture");
    return false;
  }

  // Must come before Upload, which overwrites glh, Render_p and CountedMemory and would lose the
  // old texture and its bytes.
  ReleaseGLTexture();
  SetName(chunk.Name);
  Width = chunk.Width;
  Height = chunk.Height;
  Alpha = chunk.Alpha;
  MagFilter = chunk.MagFilter;
  MinFilter = chunk.MinFilter;
  FlagB = chunk.FlagB;
  WrapT = chunk.WrapT;
  WrapS = chunk.WrapS;
  FlagA = chunk.FlagA;
  Components = chunk.Components;
  Format = Components == 4 ? ZFormat_RGBA8 : ZFormat_RGB8;
  // A chunk with a zero side has no pixels, and null is passed in that case.
  const bool uploaded = Upload(chunk.Pixels_v.empty() ? nullptr : chunk.Pixels_v.data(), MinFilter, MagFilter, WrapS, WrapT);
  ZASSERT(glh != 0);
  return uploaded;
}

// The caller supplies width x height x components bytes with no padding between rows.
bool ZTexture::CreateFromMemory(int width, int height, int components, const unsigned char* pixels) {
  if (!SizeAllowed(width, height) || (components != 3 && components != 4) || pixels == nullptr ||
      RenderBackEnd_p == nullptr)
    return false;
  ReleaseGLTexture();
  FlagA = 0;
  FlagB = 0;
  MinFilter = MagFilter = WrapS = WrapT = 2;
  Components = components;
  Width = width;
  Height = height;
  Alpha = components == 4 ? 1 : 0;
  // Alpha is 0 or 1 here, so this relies on ZFormat_RGBA8 directly following ZFormat_RGB8.
  Format = ZFormat_RGB8 + Alpha;
  const bool uploaded = Upload(pixels, 2, 2, 2, 2);
  ZASSERT(glh != 0);
  return uploaded;
}

bool ZTexture::CreateEmpty() {
  // Script-set sizes are checked before the block is allocated.
  if (!SizeAllowed(Width, Height) || (Components != 3 && Components != 4) || RenderBackEnd_p == nullptr) return false;
  ReleaseGLTexture();
  ZString name;
  name.printf("EmptyTex %i", EmptyCount);
  // Advanced before the upload, so a failed one still uses up its number.
  ++EmptyCount;
  SetName(name);
  Mipmap_b = false;
  // The cast makes the product a size_t rather than an int, and the vector starts out filled with
  // zeros.
  std::vector<unsigned char> block(static_cast<std::size_t>(Width) * Height * Components);
  return Upload(block.data(), 0, 0, 0, 0);
}

bool ZTexture::GetFromScreenRect(int x, int y, int width, int height) {
  // The back end that made the texture is preferred over the current one.
  ZRenderBackEnd* render = Render_p != nullptr ? Render_p : RenderBackEnd_p;
  if (glh == 0 || render == nullptr) return false;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  render->GetViewport(viewport);
  // The script's top-left origin becomes the frame buffer's bottom-left one.
  const int sourceY = static_cast<int>(viewport[3] - static_cast<float>(height) - static_cast<float>(y));
  // In a viewport 600 high, a rectangle 100 high at y = 10 has its source at row 490.
  render->CopyTexSubImage(glh, 0, 0, x, sourceY, width, height);
  NoteImageChanged();
  return true;
}

int ZTexture::MaxTextureSide() {
  int side = static_cast<int>(ZTextureChunk::MaxDimension);
  // The driver is asked only with a current context, and its answer can lower the bound but not
  // raise it.
  if (ZRenderContext::Current_p != nullptr && ZGL::glGetIntegerv != nullptr) {
    GLint driver = 0;
    ZGL::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver);
    if (driver > 0 && driver < side) side = driver;
  }
  return side;
}

// Expects a back end to be present and the previous GL texture to be released already.
bool ZTexture::Upload(const unsigned char* pixels, int minFilter, int magFilter, int wrapS, int wrapT) {
  Render_p = RenderBackEnd_p;
  // Stored rows have no padding, whatever their length.
  GLint alignment = 0;
  // A three-component row 5 pixels wide takes 15 bytes, which an alignment of 4 would step over as
  // 16. If the old setting cannot be read, alignment stays 0 and nothing is restored.
  if (ZGL::glGetIntegerv != nullptr) ZGL::glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (ZGL::glPixelStorei != nullptr) ZGL::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glh = Render_p->CreateTexture(Format, Width, Height, Components == 4 ? ZPixelFormat_RGBA : ZPixelFormat_RGB, pixels,
                                false, minFilter, magFilter, wrapS, wrapT);
  if (alignment > 0 && ZGL::glPixelStorei != nullptr) ZGL::glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // Remembered per texture, so the release subtracts the same amount even if Width or Height has
  // been changed since.
  CountedMemory = MemoryOf(Width, Height);
  TextureMemory += CountedMemory;
  NoteImageChanged();
  return glh != 0;
}

// Can be called again or on a fresh texture: the zeroed name and byte count make the second round
// delete and subtract nothing.
void ZTexture::ReleaseGLTexture() {
  if (Render_p != nullptr) Render_p->DeleteTargetFramebuffer(this); // before the texture it draws into
  if (glh != 0 && Render_p != nullptr) Render_p->DeleteTexture(glh);
  glh = 0;
  NoteImageChanged();
  TextureMemory -= CountedMemory;
  CountedMemory = 0;
}

bool ZTexture::SizeAllowed(int width, int height) {
  const int maxSide = MaxTextureSide();
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
}
