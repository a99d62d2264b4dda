/*
 * Packs the colour once at construction, then stores it in each vertex and masks it by the
 * vertex's PosY as it stands, without applying the world matrix.
 */
#include "render/ZColorGenHeightBand.h"

#include "render/ZVertex.h"

ZColorGenHeightBand::ZColorGenHeightBand(float r, float g, float b, float a, float low, float high, int mode)
    : Color(PackColor(r, g, b, a)), Low(low), High(high), Mode(mode) {}

void ZColorGenHeightBand::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr) return;
  for (int i = 0; i < count; ++i) {
    ZVertex& vertex = vertices[i];
    vertex.Color = Color;
    // Both limits count as inside the band.
    if (!(vertex.PosY < Low || vertex.PosY > High)) continue;
    if (Mode == 1)
      vertex.Color &= 0xFF000000u; // black, alpha kept
    else
      vertex.Color &= 0x00FFFFFFu; // transparent, colour kept
  }
}
