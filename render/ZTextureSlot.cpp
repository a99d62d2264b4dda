/*
 * Keeps a texture's reference count in step with the slots that point at it. Copying adds a
 * reference, moving hands the existing one over and nulls the source, and destruction or
 * replacement releases it.
 */
#include "render/ZTextureSlot.h"

#include "render/ZTexture.h"

#include <utility>

ZTextureSlot::ZTextureSlot(const ZString& name, ZTexture* texture) : Name(name), Texture_p(texture) {}

ZTextureSlot::ZTextureSlot(const ZTextureSlot& other) : Name(other.Name), Texture_p(other.Texture_p) {
  if (Texture_p != nullptr) Texture_p->AddRef();
}

ZTextureSlot::ZTextureSlot(ZTextureSlot&& other) noexcept : Name(std::move(other.Name)), Texture_p(other.Texture_p) {
  other.Texture_p = nullptr;
}

ZTextureSlot::~ZTextureSlot() {
  if (Texture_p != nullptr) Texture_p->Release();
}

ZTextureSlot& ZTextureSlot::operator=(const ZTextureSlot& other) {
  if (this == &other) return *this;
  if (other.Texture_p != nullptr) other.Texture_p->AddRef();
  if (Texture_p != nullptr) Texture_p->Release();
  Texture_p = other.Texture_p;
  Name = other.Name;
  return *this;
}

ZTextureSlot& ZTextureSlot::operator=(ZTextureSlot&& other) noexcept {
  if (this == &other) return *this;
  // Releasing first is fine even when both slots hold the same texture, because the other slot's
  // own reference still counts and is then taken over.
  if (Texture_p != nullptr) Texture_p->Release();
  Texture_p = other.Texture_p;
  other.Texture_p = nullptr;
  Name = std::move(other.Name);
  return *this;
}

void ZTextureSlot::SetTexture(ZTexture* texture) {
  // Add before release: if this slot holds the only reference to the same texture, the count goes
  // 1, 2, 1 and never touches 0.
  if (texture != nullptr) texture->AddRef();
  if (Texture_p != nullptr) Texture_p->Release();
  Texture_p = texture;
  Name = texture != nullptr ? texture->GetName() : ZString();
}
