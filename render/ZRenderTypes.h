// The renderer's enumerations. Their numbers are part of the interface: callers
// and material scripts pass them.
#pragma once

enum ZTransformType {
  ZTransform_World = 0,
  ZTransform_View = 1,
  ZTransform_Projection = 2,
  ZTransform_Texture = 3,
};

enum ZPrimitiveType {
  ZPrim_TriangleList = 0,  // GL_TRIANGLES, 3n vertices
  ZPrim_TriangleStrip = 1, // GL_TRIANGLE_STRIP, n + 2
  ZPrim_TriangleFan = 2,   // GL_TRIANGLE_FAN, n + 2
  ZPrim_LineList = 3,      // GL_LINES, 2n
  ZPrim_LineStrip = 4,     // GL_LINE_STRIP, n + 1
  ZPrim_PointList = 5,     // GL_POINTS, n
};

enum ZCmp {
  ZCmp_Never = 0,
  ZCmp_Less = 1,
  ZCmp_Equal = 2,
  ZCmp_LessEqual = 3,
  ZCmp_Greater = 4,
  ZCmp_NotEqual = 5,
  ZCmp_GreaterEqual = 6,
  ZCmp_Always = 7,
};

enum ZClearFlags {
  ZClear_Color = 1,
  ZClear_Depth = 2,
  ZClear_Stencil = 4,
};

enum ZFogMode {
  ZFog_Linear = 0,
  ZFog_Exp = 1,
  ZFog_Exp2 = 2,
};

enum ZUsage {
  ZUsage_Dynamic = 1, // rewritten every frame
};

enum ZMemoryKind {
  ZMem_Default = 0,
  ZMem_Video = 1,
  ZMem_AGP = 2,
  ZMem_System = 3,
};

// Texture and index-buffer formats; 0 to 3 and 16 are not formats.
enum ZFormat {
  ZFormat_RGB8 = 4,
  ZFormat_RGBA8 = 5,
  ZFormat_RGBA4 = 6,
  ZFormat_RGB5 = 7,
  ZFormat_RGB5A1 = 8,
  ZFormat_CompressedRGB = 9,
  ZFormat_CompressedRGBA = 10,
  ZFormat_DXT1 = 11,
  ZFormat_DXT1A = 12,
  ZFormat_DXT3 = 13,
  ZFormat_DXT5 = 14,
  ZFormat_Index16 = 15,
  ZFormat_RenderTargetNative = 17,
  ZFormat_RenderTargetEmulated = 18,
};

// Source pixel layouts of CreateTexture (always unsigned bytes).
enum ZPixelFormat {
  ZPixelFormat_RGB = 0,
  ZPixelFormat_RGBA = 1,
  ZPixelFormat_BGR = 2,
  ZPixelFormat_BGRA = 3,
};

// Minification and magnification filters of CreateTexture.
enum ZFilter {
  ZFilter_Default = 0, // treated as linear
  ZFilter_Nearest = 1,
  ZFilter_Linear = 2,
  ZFilter_NearestMipNearest = 3,
  ZFilter_LinearMipNearest = 4,
  ZFilter_NearestMipLinear = 5,
  ZFilter_LinearMipLinear = 6,
};

// Wrap modes of CreateTexture.
enum ZWrap {
  ZWrap_Default = 0, // repeat
  ZWrap_Repeat = 1,
  ZWrap_Clamp = 2, // clamp to edge when the driver offers it
};
