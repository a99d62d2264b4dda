// One placement of a sector's tree (placeholders included): the group whose
// distances govern it, its position and the placements grown around it. The
// sector owns every node of its tree; the nodes only point at each other.
#pragma once

#include "core/ZVector3.h"

#include <array>
#include <cstdint>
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
  // The root starts an index of its tree's positions: square cells at least cellSize (the largest distance
  // measured) wide, at most MaxCellsPerSide to a side, over 0 to extent in x and z; positions beyond lie in
  // a list that every look-up reads.
  void IndexTree(float cellSize, float extent = 0.0f);
  // The root learns the range of the distances searched around its nodes, so that it can tell which of a
  // node's spots no search can take any more (none when the range is not finite and positive).
  void SetSearchRing(float nearest, float farthest);
  void AddToIndex(const ZVector3& position); // the root files a new node's position
  void AddChild(ZLandscapePlacementNode* child); // appends the child, which takes this node's root and counts below it

  const ZLandscapeObjectGroup* Group_p = nullptr;
  ZLandscapePlacementNode* Root_p = nullptr;   // the tree's first node (itself for the root)
  ZLandscapePlacementNode* Parent_p = nullptr;
  ZVector3 Position;
  std::vector<ZLandscapePlacementNode*> Children_v; // in creation order

  // The ring of searched distances around a node is cut into patches of RingAngles angles and RingBands
  // distances. A patch is refused once every point of it fails the spot test for good: the sector test
  // never changes and the tree only grows, so a refused patch stays refused.
  static constexpr int RingAngles = 64;
  static constexpr int RingBands = 4;
  static constexpr int ProofDepth = 2; // how often a patch is halved each way to show it refused
  static constexpr std::uint32_t FirstProof = 4; // failed searches around a node before its patches are first proved

private:
  std::uint64_t RefusedAngles(const ZLandscapePlacementNode& root, float d) const; // the refused patches of d's band, bit per angle
  bool IsSpent() const; // every patch refused: no search around this node can succeed
  static int AngleBin(float angle); // the patch angle of the candidate searched at this angle
  void Prove(const ZLandscapeSector& sector, const ZLandscapePlacementNode& root); // marks the patches it can show refused
  bool ProveRegion(const ZLandscapeSector& sector, const std::vector<ZVector3>& near, double angle0, double angle1, double r0,
                   double r1, int depth) const; // every point of the polar region fails the spot test; near: the nodes that can cover it
  bool IsIndexedAtLeast(const ZVector3& point, float distance) const; // IsAtLeast over the index (distance within a cell)
  template <typename Visit> void VisitNear(const ZVector3& point, float reach, Visit&& visit) const; // every indexed position that may lie within reach, until visit returns false

  // The root's index: every node's position by cell, so that the spot search measures only the nodes near a candidate.
  static constexpr int MaxCellsPerSide = 256;
  float CellSize = 0.0f; // 0: no index, the search measures every node
  int CellsPerSide = 0;
  std::vector<std::vector<ZVector3>> Cells; // x + z * CellsPerSide
  std::vector<ZVector3> Outside;            // the positions beyond the cells
  float RingNear = 0.0f, RingFar = 0.0f; // the root's range of searched distances (0 to 0: no patches)

  // The nodes of this node's subtree (itself included), and how many of them still have a patch not refused:
  // a subtree without one is passed over by the search with its draws skipped.
  std::uint32_t SubtreeSize = 1, LiveInSubtree = 1;

  // This node's refused patches: bit a of word b for angle a and band b.
  std::array<std::uint64_t, RingBands> Refused = {};
  std::uint32_t Failures = 0, NextProof = FirstProof; // failed searches around it, and the count at which patches are next proved
  std::size_t ProvedWith = 0; // the nodes near it when its patches were last proved
};
