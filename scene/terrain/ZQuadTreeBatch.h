// One geometry batch of a terrain node: a run of the tree's vertices drawn with
// a range of its 16-bit indices (relative to the batch's first vertex) and one
// material. A batch whose material deforms vertices gets its own copy of its
// vertices, 16-byte aligned with room rounded up to a multiple of 4 vertices;
// the node that holds the batch frees the copy and releases the material.
#pragma once

#include "render/ZVertex.h"

#include <cstdint>
#include <new>

class ZMaterial;

struct ZQuadTreeBatch {
  std::uint32_t FirstVertex = 0; // index in the tree's vertices of the batch's first vertex
  std::uint32_t VertexCount = 0;
  std::uint32_t FirstIndex = 0;  // position in the tree's indices of the batch's first index
  std::uint32_t IndexCount = 0;
  ZMaterial* Material_p = nullptr; // one reference
  ZVertex* Vertices_p = nullptr;   // the batch's own copy, or null

  static ZVertex* AllocateCopy(std::uint32_t count) { // room for count vertices rounded up to 4, 16-byte aligned
    const std::size_t capacity = (static_cast<std::size_t>(count) + 3u) & ~static_cast<std::size_t>(3u);
    return new (std::align_val_t(16)) ZVertex[capacity > 0 ? capacity : 4];
  }
  static void FreeCopy(ZVertex* copy) { // frees what AllocateCopy gave (null: nothing)
    if (copy != nullptr) ::operator delete[](copy, std::align_val_t(16));
  }
};
