// The engine's texture resource: a named, reference-counted resource owning one
// GL texture made through the render back end, or, for a native render target,
// the back end's pixel buffer. Textures come from texture chunks (files found
// through the resource index and chunks embedded in maps), from memory, as empty
// textures that scripts fill from the screen, and as render targets. They are
// shared, never copied: Clone hands out the same object with one more reference.
//
// A class-wide counter estimates the texture memory in use: every upload of
// pixels adds width x height x 4 bytes, and the texture gives back exactly what it
// added when its GL texture goes.
#pragma once

#include "core/ZResource.h"

#include <cstdint>

class PBuffer;
class ZChunkFile;
class ZRenderBackEnd;

class ZTexture : public ZResource {
public:
  ZTexture(); // no GL texture; RGB, 3 components, filters and wraps 2, mipmaps on

  // Virtual operations, in the resource interface's order.
  ZPythonObject GetPyObject() override;  // the Texture script object, made on first use (it holds one reference)
  ~ZTexture() override;                  // the pixel buffer or the GL texture goes back to the back end; the memory count drops
  ZResource* Clone() override;           // one more reference; the same texture
  int GetClassId() const override;       // ZGraphObjClassId_Texture

  static ZResource* CreateFromChunkFile(ZChunkFile& file, std::uint32_t extra); // file on a texture chunk: a new loaded texture, or null (nothing left behind)
  bool Load(ZChunkFile& reader);                                     // reader on the version chunk: replaces the texture with the chunk's; false (texture unchanged) for a refused chunk or a failed upload
  bool CreateFromMemory(int width, int height, int components, const unsigned char* pixels); // uploads rows laid out like the pixel chunk; false for bad sizes or no back end
  bool CreateEmpty();                                                // a GL texture of the current Width, Height, Components with undefined contents, named "EmptyTex n"; false for bad sizes or no back end
  bool GetFromScreenRect(int x, int y, int width, int height);      // copies the frame-buffer rectangle whose top-left corner is (x, y) from the viewport's top-left; false without a GL texture

  // A number that changes whenever the image may have changed: an upload, a copy
  // from the screen, a render target drawn into. What was drawn from the texture
  // (a shadow kept from its caster's alpha-tested texture) is current while the
  // number is; GL names do not tell, since a deleted name is handed out again.
  std::uint64_t GetImageSerial() const { return ImageSerial; }
  void NoteImageChanged() { ImageSerial = ++LastImageSerial; }

  static int MaxTextureSide();           // the driver's largest texture side (a fixed bound without GL)

  static int TextureMemory;              // estimated bytes of texture memory in use
  static int EmptyCount;                 // numbers the names of empty textures

  // Fields.
  bool RenderTarget_b;
  int Width;
  int Height;
  bool Mipmap_b;
  int Format;          // ZFormat
  int Components;      // bytes per pixel, 3 or 4
  int Alpha;           // 1 with an alpha channel; also the source pixel layout (ZPixelFormat_RGB / _RGBA)
  unsigned char FlagA; // kept from the texture chunk
  unsigned char FlagB; // kept from the texture chunk
  int MinFilter;       // ZFilter
  int MagFilter;
  int WrapS;           // ZWrap
  int WrapT;
  unsigned int glh;    // GL texture name, 0 when none
  PBuffer* PBuffer_p;  // pixel buffer of a native render target, else null
  bool RenderTargetAlpha_b; // a render target made with alpha
  ZRenderBackEnd* Render_p; // the back end that made glh or PBuffer_p (each holds one back-end reference)
  unsigned int Framebuffer_ui = 0;  // the framebuffer object a render target is drawn into, 0 when none
  unsigned int Depthbuffer_ui = 0;  // its depth renderbuffer

private:
  bool Upload(const unsigned char* pixels, int minFilter, int magFilter, int wrapS, int wrapT); // makes glh from the current fields and counts its memory
  void ReleaseGLTexture();   // gives glh back to the back end and its bytes back to the memory count
  static bool SizeAllowed(int width, int height); // 1 to MaxTextureSide on each side

  int CountedMemory; // bytes this texture added to TextureMemory
  std::uint64_t ImageSerial = 0;
  static inline std::uint64_t LastImageSerial = 0; // one engine thread makes and draws textures
};
