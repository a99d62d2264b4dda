// The back end's material pass state: a shader pass, a shadow caster, the
// multitexture shadow set of a receiver and a planar projected texture turned
// into fixed-function state through the current context's cache, so that GL
// sees a call only for what changes.
#include "render/ZRenderBackEnd.h"

#include "core/ZAssert.h"
#include "render/PBuffer.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZMaterialEnvironment.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTCGen.h"
#include "render/ZTCGenPlanar.h"
#include "render/ZTCMod.h"
#include "render/ZTexture.h"

#include <cmath>
#include <cstring>

namespace {

bool SceneWireframe() {
  return ZRenderBackEnd::CurrentScene_p != nullptr && ZRenderBackEnd::CurrentScene_p->GetWireframe();
}

void SetTextureEnvMode(GLint mode) { ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode); }

// Object-linear texture-coordinate generation on the active unit with the three planes.
void EnableObjectLinearTexGen(const GLfloat s[4], const GLfloat t[4], const GLfloat r[4]) {
  ZGL::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  ZGL::glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  ZGL::glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  ZGL::glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
  ZGL::glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
  ZGL::glTexGenfv(GL_R, GL_OBJECT_PLANE, r);
  ZGL::glEnable(GL_TEXTURE_GEN_S);
  ZGL::glEnable(GL_TEXTURE_GEN_T);
  ZGL::glEnable(GL_TEXTURE_GEN_R);
}

void DisableTexGen() {
  ZGL::glDisable(GL_TEXTURE_GEN_S);
  ZGL::glDisable(GL_TEXTURE_GEN_T);
  ZGL::glDisable(GL_TEXTURE_GEN_R);
}

// Binds a texture on the active unit: through its pixel buffer for a native
// render target, else its GL name (0 without a texture).
void BindTextureOf(const ZTexture* texture) {
  if (texture != nullptr && texture->PBuffer_p != nullptr) {
    texture->PBuffer_p->BindTexture();
    return;
  }
  ZGL::glBindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->glh : 0);
}

// The cache entries the set-ups share; each returns true when it changed the state.
bool CacheDepthFunc(ZRenderBackEnd& render, ZRenderContext& rc, int cmp) {
  if (rc.DepthFunc == cmp) return false;
  rc.DepthFunc = cmp;
  render.SetDepthFunc(cmp);
  return true;
}

bool CacheDepthMask(ZRenderContext& rc, bool enable) {
  if (rc.DepthMask_b == enable) return false;
  rc.DepthMask_b = enable;
  ZGL::glDepthMask(enable ? GL_TRUE : GL_FALSE);
  return true;
}

bool CacheCullFace(ZRenderBackEnd& render, ZRenderContext& rc, bool enable) {
  if (rc.CullFace_b == enable) return false;
  render.SetCullFace(enable); // records it
  return true;
}

bool CacheCullMode(ZRenderContext& rc, int mode) {
  if (rc.CullMode == mode) return false;
  rc.CullMode = mode;
  ZGL::glFrontFace(mode == 0 ? GL_CCW : GL_CW);
  return true;
}

bool CacheAlphaTest(ZRenderContext& rc, bool enable) {
  if (rc.AlphaTest_b == enable) return false;
  rc.AlphaTest_b = enable;
  if (enable)
    ZGL::glEnable(GL_ALPHA_TEST);
  else
    ZGL::glDisable(GL_ALPHA_TEST);
  return true;
}

bool CacheAlphaFunc(ZRenderBackEnd& render, ZRenderContext& rc, int cmp, float reference) {
  if (rc.AlphaFunc == cmp && rc.AlphaRef == reference && !std::isnan(reference)) return false;
  rc.AlphaFunc = cmp;
  rc.AlphaRef = reference;
  render.SetAlphaFunc(cmp, reference);
  return true;
}

const GLfloat PlaneX[4] = {1.0f, 0.0f, 0.0f, 0.0f};
const GLfloat PlaneY[4] = {0.0f, 1.0f, 0.0f, 0.0f};
const GLfloat PlaneZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
const GLfloat PlaneNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};

} // namespace

int ZRenderBackEnd::SetMaterialPass(ZMaterial* material, int pass, ZMatrix4 textureMatrix) {
  if (TextureStagesDirty_b) ResetTextureStages();
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr || material == nullptr || pass < 0 || pass >= static_cast<int>(material->Passes_vp.size()))
    return 1;
  const ZShaderPass& p = *material->Passes_vp[static_cast<std::size_t>(pass)];

  for (const ZTCMod* modifier : p.TCMods_vp)
    modifier->Apply(&textureMatrix);
  SetTransform(ZTransform_Texture, textureMatrix.m);

  if (rc->CombineEnv_b) {
    rc->CombineEnv_b = false;
    SetTextureEnvMode(GL_MODULATE);
  }

  bool changed = false;
  changed |= CacheCullFace(*this, *rc, p.CullFace);
  changed |= CacheCullMode(*rc, p.CullMode);
  if (rc->BlendFunc != p.BlendFunc) {
    rc->BlendFunc = p.BlendFunc;
    SetBlendMode(p.BlendFunc);
    changed = true;
  }
  // Additive passes fog towards black, so that fogged glows fade out instead of lighting up.
  static const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ZGL::glFogfv(GL_FOG_COLOR, p.BlendFunc == 1 || p.BlendFunc == 2 ? black : rc->FogColor);
  changed |= CacheDepthFunc(*this, *rc, p.DepthFunc);
  changed |= CacheAlphaTest(*rc, p.AlphaTest);
  changed |= CacheAlphaFunc(*this, *rc, p.AlphaFunc, p.AlphaRef);
  changed |= CacheDepthMask(*rc, p.DepthMask);

  if (SceneWireframe()) {
    ZGL::glBindTexture(GL_TEXTURE_2D, 0);
    rc->BoundTexture_ui = 0;
    ++NumStateChanges;
    return 1;
  }
  if (p.Textures_v.empty()) {
    // Nothing of an earlier pass shows through: texture 0 has no image, so the
    // vertex colours are drawn as they are.
    if (rc->BoundTexture_ui != 0) {
      ZGL::glBindTexture(GL_TEXTURE_2D, 0);
      rc->BoundTexture_ui = 0;
    }
    return 1;
  }
  const int frame = ZMaterialEnvironment::GetFlipBookFrame(p.AnimationRate, static_cast<int>(p.Textures_v.size()));
  const ZTexture* texture = p.Textures_v[static_cast<std::size_t>(frame)].Texture_p;
  const unsigned int glh = texture != nullptr ? texture->glh : 0; // a slot whose texture was not found binds none
  if (glh != rc->BoundTexture_ui) {
    rc->BoundTexture_ui = glh;
    BindTextureOf(texture);
    ++NumStateChanges;
    return 1;
  }
  if (changed) ++NumStateChanges;
  return 1;
}

bool ZRenderBackEnd::SetShadowCasterState(ZMaterial* material) {
  // A light render follows the receivers' passes of the frame before: their
  // texture units would multiply into the silhouette.
  if (TextureStagesDirty_b) ResetTextureStages();
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr) return true;
  SetFogEnable(false);
  if (!rc->CombineEnv_b) {
    // Colour from the vertex colour, alpha from the texture.
    rc->CombineEnv_b = true;
    SetTextureEnvMode(GL_COMBINE_ARB);
    ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
    ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE);
  }
  if (rc->BlendEnabled_b) {
    ZGL::glDisable(GL_BLEND);
    rc->BlendEnabled_b = false;
    rc->BlendFunc = 0;
  }
  bool changed = CacheCullFace(*this, *rc, false);
  CacheDepthMask(*rc, true);
  if (rc->DepthFunc != ZCmp_LessEqual) {
    ZGL::glDepthFunc(GL_LEQUAL);
    rc->DepthFunc = ZCmp_LessEqual;
  }
  if (material == nullptr) {
    // Depth alone: no alpha test of whatever texture the last draw left bound.
    changed |= CacheAlphaTest(*rc, false);
    if (changed) ++NumStateChanges;
    return true;
  }
  changed |= CacheAlphaTest(*rc, material->ShadowAlphaTest);
  changed |= CacheAlphaFunc(*this, *rc, material->ShadowAlphaFunc, material->ShadowAlphaRef);

  const ZTexture* texture = material->ShadowTexture;
  if (texture == nullptr) {
    rc->BoundTexture_ui = 0;
    ZGL::glBindTexture(GL_TEXTURE_2D, 0);
  } else if (texture->glh != rc->BoundTexture_ui) {
    rc->BoundTexture_ui = texture->glh;
    BindTextureOf(texture);
    ++NumStateChanges;
    return true;
  }
  if (changed) ++NumStateChanges;
  return true;
}

int ZRenderBackEnd::SetupMtxShadowMaterialSet(const ZShadowMapState* const* maps, int count, int start,
                                              const float world[16]) {
  const int units = GetShadowUnitCount();
  if (maps == nullptr || count <= 0) return 0;
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr) return std::min(count, units); // nothing to set up, but the caller's loop still ends
  const bool multi = NumTextureUnits > 1;

  TextureStagesDirty_b = true;
  // The first call of a receiver's loop decides whether fog comes back after
  // it; later calls find fog already off and must not forget that.
  if (start == 0) {
    FogSuspended_b = rc->Fog_b;
    if (rc->Fog_b) SetFogEnable(false);
  } else if (rc->Fog_b) {
    FogSuspended_b = true;
    SetFogEnable(false);
  }

  if (start == 0) {
    if (multi) SelectTextureUnit(0);
    SetTextureEnvMode(GL_REPLACE);
    CacheDepthFunc(*this, *rc, ZCmp_Equal);
    CacheDepthMask(*rc, false);
    // The frame buffer is multiplied by the shadow textures (GL_DST_COLOR, GL_ZERO).
    if (!rc->BlendEnabled_b || rc->BlendFunc != 4) {
      rc->BlendFunc = 4;
      SetBlendMode(4);
    }
    CacheCullFace(*this, *rc, true);
    CacheCullMode(*rc, 0);
  }

  const ZMatrix4 identity;
  const float* receiver = world != nullptr ? world : identity.m;
  int used = 0;
  for (int i = 0; i < units && i < count; ++i) {
    const ZShadowMapState* map = maps[i];
    const ZShaderPass* pass = nullptr;
    if (map != nullptr && map->ShadowMaterial_p != nullptr && !map->ShadowMaterial_p->Passes_vp.empty())
      pass = map->ShadowMaterial_p->Passes_vp.front();
    const ZTexture* tex = pass != nullptr && !pass->Textures_v.empty() ? pass->Textures_v.front().Texture_p : nullptr;
    const ZTCGen* tcgen = pass != nullptr ? pass->TCGen_p : nullptr;
    ZASSERT(tex);
    ZASSERT(tcgen);

    if (multi) SelectTextureUnit(i);
    if (i > 0) {
      SetTextureEnvMode(GL_MODULATE);
      ZGL::glEnable(GL_TEXTURE_2D);
    }
    const unsigned int glh = tex != nullptr ? tex->glh : 0;
    ZGL::glBindTexture(GL_TEXTURE_2D, glh);
    if (i == 0) rc->BoundTexture_ui = glh;

    const ZMatrix4 M = map != nullptr ? ShadowTextureMatrix(*map, receiver) : ZMatrix4();
    EnableObjectLinearTexGen(PlaneX, PlaneY, PlaneZ);
    if (i == 0) {
      TextureMatrix = M;
      TextureDirty_b = true;
    } else {
      ZGL::glMatrixMode(GL_TEXTURE);
      ZGL::glLoadMatrixf(M.m);
    }
    ++used;
  }

  if (multi && used < NumTextureUnits) {
    // Unit 0 always keeps texturing on: the reset only switches the other units off.
    for (int u = std::max(used, 1); u < std::min(NumTextureUnits, MaxShadowUnits); ++u) {
      SelectTextureUnit(u);
      ZGL::glDisable(GL_TEXTURE_2D);
    }
  }
  if (multi) SelectTextureUnit(0);
  return used;
}

ZMatrix4 ZRenderBackEnd::ShadowTextureMatrix(const ZShadowMapState& map, const float receiver[16]) {
  // Receiver space into the light frame, scaled so that the owner's sphere
  // (with its margin) spans the texture, centred on (0.5, 0.5).
  ZMatrix4 M;
  MultiplyAffineMatrices(M.m, receiver, map.LightMatrix.m);
  M.m[3] = M.m[7] = M.m[11] = 0.0f;
  M.m[15] = 1.0f;
  const float s = map.Scale / map.TextureSize;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      M.m[4 * r + c] *= s;
  M.m[12] = s * (M.m[12] + map.OffsetX) + 0.5f;
  M.m[13] = s * (M.m[13] + map.OffsetY) + 0.5f;
  M.m[14] = s * M.m[14];
  return M;
}

void ZRenderBackEnd::SetPPTMtl(ZMaterial* material, const void*, int pass, const float matrix[16]) {
  const ZTCGen* tcgen = nullptr;
  if (material != nullptr && pass >= 0 && pass < static_cast<int>(material->Passes_vp.size()))
    tcgen = material->Passes_vp[static_cast<std::size_t>(pass)]->TCGen_p;
  ZASSERT(tcgen);
  if (tcgen == nullptr) return;
  ZASSERT(tcgen->GetType() == ZTCGen::PLANAR);
  if (tcgen->GetType() != ZTCGen::PLANAR) return;
  const ZTCGenPlanar* planar = static_cast<const ZTCGenPlanar*>(tcgen);
  const float p0 = planar->GetValue(0);
  const float p1 = planar->GetValue(1);
  const float p2 = planar->GetValue(2);
  const float p3 = planar->GetValue(3);

  ZMatrix4 D;
  if (matrix != nullptr) std::memcpy(D.m, matrix, sizeof(D.m));
  D.m[0] = D.m[0] / p2;
  D.m[5] = D.m[5] / p3;
  D.m[10] = D.m[10] / p3;
  D.m[12] = (D.m[12] - p0) / p2;
  D.m[13] = (D.m[13] - p1) / p3;
  D.m[14] = (D.m[14] - p1) / p3;

  // The texture lies over the object's x-z plane.
  EnableObjectLinearTexGen(PlaneX, PlaneZ, PlaneNone);

  SavedTextureMatrix = TextureMatrix;
  D.Multiply(SavedTextureMatrix, TextureMatrix);
  TextureDirty_b = true;

  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr) return;
  CacheDepthFunc(*this, *rc, ZCmp_Equal);
  CacheDepthMask(*rc, false);
}

void ZRenderBackEnd::ResetTextureStages() {
  if (FogSuspended_b) {
    SetFogEnable(true);
    FogSuspended_b = false;
  }
  if (NumTextureUnits > 1) {
    for (int u = 1; u < std::min(NumTextureUnits, MaxShadowUnits); ++u) {
      SelectTextureUnit(u);
      ZGL::glDisable(GL_TEXTURE_2D);
      DisableTexGen();
    }
    SelectTextureUnit(0);
  }
  DisableTexGen();
  SetTextureEnvMode(GL_MODULATE);
  TextureStagesDirty_b = false;
}

void ZRenderBackEnd::ResetTextureMatrix() {
  TextureMatrix = SavedTextureMatrix;
  TextureDirty_b = true;
  DisableTexGen();
}

void ZRenderBackEnd::MultiplyAffineMatrices(float out[16], const float a[16], const float b[16]) {
  float result[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += a[4 * r + k] * b[4 * k + c];
      result[4 * r + c] = sum;
    }
  }
  result[3] = a[3];
  result[7] = a[7];
  result[11] = a[11];
  result[15] = a[15];
  std::memcpy(out, result, sizeof(result));
}
