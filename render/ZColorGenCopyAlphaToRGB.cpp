/*
 * Spreads each vertex's alpha byte over all four channels in place, so 0x80112233 becomes
 * 0x80808080.
 */
#include "render/ZColorGenCopyAlphaToRGB.h"

#include "render/ZVertex.h"

void ZColorGenCopyAlphaToRGB::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t alpha = vertices[i].Color >> 24;
    vertices[i].Color = alpha | (alpha << 8) | (alpha << 16) | (alpha << 24);
  }
}
