/*
 * Packs the colour once at construction, so each call only stores the same 32-bit value in every
 * vertex.
 */
#include "render/ZColorGenSetRGBA.h"

#include "render/ZVertex.h"

ZColorGenSetRGBA::ZColorGenSetRGBA(float r, float g, float b, float a) : Color(PackColor(r, g, b, a)) {}

void ZColorGenSetRGBA::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr) return;
  for (int i = 0; i < count; ++i)
    vertices[i].Color = Color;
}
