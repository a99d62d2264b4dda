// One placement of a sector's tree (placeholders included): the group whose
// distances govern it, its position and the placements grown around it. The
// sector owns every node of its tree; the nodes only point at each other.
#pragma once

#include "core/ZVector3.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class ZLandscapeSector;
struct ZLandscapeObjectGroup;

class ZLandscapePlacementNode {
public:
  static constexpr float AngleStep = 0.314159f;
  static constexpr float FullTurn = 6.28318f;

  // The first free spot at distance d around this node, else around its children in order, each searched
  // the same way; a spot passes the sector test and lies at least the searched node's group's minimum
  // distance from every node of the tree. Draws one start angle per node searched.
  bool FindSpot(const ZLandscapeSector& sector, float d, ZVector3& position, ZLandscapePlacementNode*& node);
  float MinDistSq(const ZVector3& point) const; // the smallest squared distance from point to this node or any below it
  bool IsAtLeast(const ZVector3& point, float distance) const; // sqrt(MinDistSq(point)) >= distance, stopping at the first node nearer
  void IndexTree(float cellSize);           // the root starts an index of its tree's positions, by cells at least the largest searched distance wide
  void AddToIndex(const ZVector3& position); // the root files a new node's position

  const ZLandscapeObjectGroup* Group_p = nullptr;
  ZLandscapePlacementNode* Root_p = nullptr;   // the tree's first node (itself for the root)
  ZLandscapePlacementNode* Parent_p = nullptr;
  ZVector3 Position;
  std::vector<ZLandscapePlacementNode*> Children_v; // in creation order

private:
  bool IsIndexedAtLeast(const ZVector3& point, float distance) const; // IsAtLeast over the index (distance within a cell)
  std::int64_t CellKey(long long cx, long long cz) const { return cx * 2000003LL + cz; }

  // The root's index: every node's position by cell, so that the spot search measures only the nodes near a candidate.
  float CellSize = 0.0f;
  std::unordered_map<std::int64_t, std::vector<ZVector3>> Cells;
};
