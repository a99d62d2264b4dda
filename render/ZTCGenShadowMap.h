// Shadow-map projection: points back at its shadow map, whose light matrix the
// back end's shadow set-up turns into texture-coordinate generation. It holds no
// reference on the shadow map (the shadow map owns the material that holds it).
#pragma once

#include "render/ZTCGen.h"

class ZShadowMap;

class ZTCGenShadowMap : public ZTCGen {
public:
  explicit ZTCGenShadowMap(ZShadowMap* shadowMap) : ShadowMap_p(shadowMap) {}

  int GetType() const override { return SHADOWMAP; }
  void ProcessVertices(const ZMatrix4&, ZVertex*, const float*, int) const override {
  } // nothing: the shadow set-up does the work

  ZShadowMap* GetShadowMap() const { return ShadowMap_p; } // the shadow map, not owned

private:
  ZShadowMap* ShadowMap_p;
};
