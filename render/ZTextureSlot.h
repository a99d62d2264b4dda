// One texture slot of a shader pass: the texture's name and the texture itself
// (one reference held; null when the texture was not found). Copying a slot
// copies the name and adds a reference; destroying it releases the reference.
#pragma once

#include "core/ZString.h"

class ZTexture;

class ZTextureSlot {
public:
  ZTextureSlot() : Texture_p(nullptr) {} // no name, no texture
  ZTextureSlot(const ZString& name,
               ZTexture* texture);                    // takes over the caller's reference on the texture (may be null)
  ZTextureSlot(const ZTextureSlot& other);            // the same name and texture, one reference added
  ZTextureSlot(ZTextureSlot&& other) noexcept;        // takes over the other's reference, leaving it empty
  ~ZTextureSlot();                                    // releases the texture
  ZTextureSlot& operator=(const ZTextureSlot& other); // releases the old texture, shares the other's
  ZTextureSlot& operator=(ZTextureSlot&& other) noexcept; // releases the old texture, takes over the other's

  void SetTexture(
      ZTexture* texture); // adds a reference to the new texture, releases the old one; the name becomes the texture's

  ZString Name;
  ZTexture* Texture_p;
};
