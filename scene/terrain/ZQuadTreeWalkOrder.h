// The planes walk of the terrain quadtree over a compact copy of its nodes'
// culling volumes. The nodes are listed depth first, parents before children
// (the order the recursive walk reports them in), each entry with the volumes
// the walk tests (tall box, box, sphere), the index just past its subtree and
// whether objects are filed in it. A rejected node skips its subtree in one
// step, and a node object is touched only when it holds objects to test.
//
// The list is built again on the first walk after anything that changes the
// nodes' volumes or the tree's shape (ComputeBounds, SetSpanningBounds, a node
// made, deleted or moved); filing and removing objects update one entry.
#pragma once

#include "core/ZPlane3.h"

#include <cstdint>
#include <vector>

class ZQuadTreeNode;
struct ZQuadTreeVisit;

class ZQuadTreeWalkOrder {
public:
  using Visitor = bool (*)(const ZQuadTreeVisit& visit, void* context);

  void Invalidate() { Stale_b = true; }
  bool IsStale() const { return Stale_b; }

  // Nodes and visible objects in front of every plane, in the recursive walk's order and
  // with its results; false when the visitor stopped it. Builds the list when stale. A walk
  // started from a visitor, or over volumes the list cannot hold, goes node by node.
  bool WalkPlanes(ZQuadTreeNode* root, const ZPlane3* planes, int count, Visitor visitor, void* context);

  void NoteObjectsChanged(const ZQuadTreeNode* node); // the node's entry learns whether it holds objects

private:
  struct Entry {
    float TallCenter[3];
    float TallExtent[3];
    float BoxCenter[3];
    float BoxExtent[3];
    float SphereCenter[3];
    float SphereRadius;
    std::uint32_t End;   // the entry after the subtree
    std::uint16_t Depth; // 0 for the root
    std::uint8_t HasObjects;
    ZQuadTreeNode* Node_p;
  };

  bool Build(ZQuadTreeNode* root); // false when a node's volumes are not axis-aligned (the list is then not used)
  bool Append(ZQuadTreeNode* node, std::uint32_t depth);

  std::vector<Entry> Entries_v;
  std::vector<std::uint32_t> Masks_v; // per depth, the planes still to test below the node last passed there
  ZQuadTreeNode* BuiltRoot_p = nullptr;
  bool Stale_b = true;
  bool Usable_b = false;
  int Walking = 0; // walks running (a visitor may start another)
};
