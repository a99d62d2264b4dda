// The script type "ShaderPass": stands for one shader pass and holds one
// reference on it; the pass keeps the script object in its holder. Made unbound
// by "ShaderPass_CreateNew". Every method answers the int 0 while the object is
// unbound or when its arguments do not parse, and a bad argument (a texture
// index or comparison out of range, a non-Texture where a texture is wanted)
// answers 0 without changing anything. Attribute lookup finds only the
// ShaderPass methods.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZShaderPass;

class ZPyShaderPass {
public:
  static void InitModule();                                   // adds "ShaderPass_CreateNew" to "gamemodule" (the ZGameModuleSlot_ShaderPass registration)
  static PyObject* NewBound(ZShaderPass* pass);               // a new script object bound to the pass (one reference added), or null
  static PyObject* CreateNew(PyObject* self, PyObject* args); // ShaderPass_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);       // method lookup over the ShaderPass table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                        // the pass forgets its script object and loses the object's reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);           // binds a pass of no material (assertion); 1
  static PyObject* Py_AddTexture(PyObject* self, PyObject* args);                // "s": a slot for the named texture; 1
  static PyObject* Py_ResetTextures(PyObject* self, PyObject* args);             // removes every slot; 1
  static PyObject* Py_ResetTCMods(PyObject* self, PyObject* args);               // removes every texture-matrix modifier; 1
  static PyObject* Py_AddTCModShift(PyObject* self, PyObject* args);             // "ff"; 1
  static PyObject* Py_AddTCModScale(PyObject* self, PyObject* args);             // "ff"; the new modifier's TCModScale object
  static PyObject* Py_AddTCModScroll(PyObject* self, PyObject* args);            // "ff"; 1
  static PyObject* Py_AddTCModRotate(PyObject* self, PyObject* args);            // "f" degrees per second; 1
  static PyObject* Py_AddTCModRotateOnce(PyObject* self, PyObject* args);        // "f" degrees; 1
  static PyObject* Py_AddTCModTurb(PyObject* self, PyObject* args);              // "ffff"; 1
  static PyObject* Py_SetTCGenEnvironment(PyObject* self, PyObject* args);       // environment generator; 0 always
  static PyObject* Py_SetTCGenPlanar(PyObject* self, PyObject* args);            // "ffff" planar generator; 0 always
  static PyObject* Py_SetColorGenCopyAlphaToRGB(PyObject* self, PyObject* args); // alpha copied into red, green, blue; 0 always
  static PyObject* Py_SetColorGenSetRGBA(PyObject* self, PyObject* args);        // "ffff"; 1
  static PyObject* Py_SetColorGenSetRGB(PyObject* self, PyObject* args);         // "fff"; 1
  static PyObject* Py_SetColorGenNoise(PyObject* self, PyObject* args);          // "ffff"; 1
  static PyObject* Py_SetColorGenIntensityNoise(PyObject* self, PyObject* args); // "ff"; 1
  static PyObject* Py_GetNumberOfTextures(PyObject* self, PyObject* args);       // number of slots
  static PyObject* Py_GetTextureName(PyObject* self, PyObject* args);            // "i": the slot's name; 0 out of range
  static PyObject* Py_GetTexture(PyObject* self, PyObject* args);                // "i": the slot's Texture object, None for an empty slot; 0 out of range
  static PyObject* Py_GetAnimationRate(PyObject* self, PyObject* args);          // AnimationRate
  static PyObject* Py_SetAnimationRate(PyObject* self, PyObject* args);          // "f"; 1
  static PyObject* Py_GetNumberOfTCMods(PyObject* self, PyObject* args);         // number of texture-matrix modifiers
  static PyObject* Py_GetTCMod(PyObject* self, PyObject* args);                  // does nothing; 1
  static PyObject* Py_SetTexture(PyObject* self, PyObject* args);                // "iO" index, bound Texture; 1, 0 for a bad index or object
  static PyObject* Py_SetVertexLight(PyObject* self, PyObject* args);            // "i"; 1
  static PyObject* Py_SetBlendFunc(PyObject* self, PyObject* args);              // "i" blend mode; 1
  static PyObject* Py_SetCullFace(PyObject* self, PyObject* args);               // "i"; 1
  static PyObject* Py_SetCullMode(PyObject* self, PyObject* args);               // "i" winding; 1
  static PyObject* Py_SetDepthFunc(PyObject* self, PyObject* args);              // "i" ZCmp; 1, 0 out of range
  static PyObject* Py_SetAlphaTest(PyObject* self, PyObject* args);              // "i"; 1
  static PyObject* Py_SetAlphaFunc(PyObject* self, PyObject* args);              // "i" ZCmp; 1, 0 out of range
  static PyObject* Py_SetAlphaRef(PyObject* self, PyObject* args);               // "f"; 1
  static PyObject* Py_SetDepthMask(PyObject* self, PyObject* args);              // "i"; 1
  static PyObject* Py_SetGlow(PyObject* self, PyObject* args);                   // "i"; 1
  static PyObject* Py_SetGlowSize(PyObject* self, PyObject* args);               // "f"; 1
  static PyObject* Py_GetVertexLight(PyObject* self, PyObject* args);            // 0 or 1
  static PyObject* Py_GetBlendFunc(PyObject* self, PyObject* args);              // BlendFunc
  static PyObject* Py_GetCullFace(PyObject* self, PyObject* args);               // 0 or 1
  static PyObject* Py_GetCullMode(PyObject* self, PyObject* args);               // CullMode
  static PyObject* Py_GetDepthFunc(PyObject* self, PyObject* args);              // DepthFunc
  static PyObject* Py_GetAlphaTest(PyObject* self, PyObject* args);              // 0 or 1
  static PyObject* Py_GetAlphaFunc(PyObject* self, PyObject* args);              // AlphaFunc
  static PyObject* Py_GetAlphaRef(PyObject* self, PyObject* args);               // AlphaRef
  static PyObject* Py_GetDepthMask(PyObject* self, PyObject* args);              // 0 or 1
  static PyObject* Py_GetGlow(PyObject* self, PyObject* args);                   // 0 or 1
  static PyObject* Py_GetGlowSize(PyObject* self, PyObject* args);               // GlowSize
};
