/*
 * Merges the packed red, green and blue into each vertex's colour by mask; the packed alpha byte
 * is never written.
 */
#include "render/ZColorGenSetRGB.h"

#include "render/ZVertex.h"

ZColorGenSetRGB::ZColorGenSetRGB(float r, float g, float b) : Color(PackColor(r, g, b, 1.0f)) {}

void ZColorGenSetRGB::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr) return;
  for (int i = 0; i < count; ++i)
    vertices[i].Color = (vertices[i].Color & 0xFF000000u) | (Color & 0x00FFFFFFu);
}
