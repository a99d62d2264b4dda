// What the back end's shadow set-up reads of a shadow map. The scene's shadow
// map derives from it and fills the fields in its update, before the receivers
// are drawn.
#pragma once

#include "core/ZMatrix4.h"

class ZMaterial;

class ZShadowMapState {
public:
  ZMaterial* ShadowMaterial_p = nullptr; // first pass: the shadow texture in slot 0 and a shadow-map generator
  ZMatrix4 LightMatrix;                  // the rotation into the sun-aligned frame
  float Scale = 1.0f;                    // texture size x 0.5 / (1.1 x the owner's bounding radius)
  float OffsetX = 0.0f;                  // negated x of the owner's bound centre in the light frame
  float OffsetY = 0.0f;                  // negated y of the owner's bound centre in the light frame
  float TextureSize = 64.0f;             // texels on a side: 64 or 128
  bool InsideTexture_b = false;          // every border texel is white: clamping repeats white, so the shadow darkens
                                         // nothing whose projection falls outside the texture square
  float Ink[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // with InsideTexture_b: u0, v0, u1, v1 of the texels that are not white
                                           // (none when u1 <= u0); outside it the shadow darkens nothing either

  // Makes the texture and the fields above final before a receiver reads them:
  // a map's texels may still be on their way back from the rasteriser.
  virtual void Resolve() const {}
  virtual void AddReceiverRef() {}     // a receiver keeps the shadow map for the frame
  virtual void ReleaseReceiverRef() {} // the receiver's frame is over

  // Lets go of every map of a receiver's list and empties it.
  template <class List> static void ReleaseAll(List& maps) {
    List taken;
    taken.swap(maps);
    for (ZShadowMapState* map : taken)
      if (map != nullptr) map->ReleaseReceiverRef();
  }

protected:
  virtual ~ZShadowMapState() = default;
};
