// The path finder of one unit: a best-first search over the eight neighbours
// of the nodes-map cells, f = g + h + collision, with g the steps taken, h the
// squared grid distance to the goal and collision the unit's crowding cost
// there times 10000 (in 32-bit arithmetic: a spot taken by another unit ends
// above the limit of nodes ever taken). Each call runs for a time budget; an
// unfinished search keeps its nodes and goes on in the next call, spending 60 %
// on the first pass (towards the goal) and 40 % on the second, which re-walks
// the found region from the start towards the node the first pass reached.
//
// Every cell it enters must fit the unit: a walkable node under the unit's
// footprint, headroom under blocking surfaces above, and for walkers a height
// step it may climb. The reached node's parent chain becomes the unit's path
// (heights smoothed for flyers). The same tests answer whether a unit can stand
// at a node, and where the nearest free spot near a crowded target is.
#pragma once

#include "core/ZVector3.h"
#include "mentality/ZPath.h"
#include "mentality/ZPathFinderParam.h"
#include "mentality/ZPathNode.h"
#include "mentality/ZPathNodeIndex.h"
#include "mentality/ZPathOpenSet.h"
#include "mentality/ZResourceHold.h"
#include "platform/WhTypes.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <array>
#include <cstdint>
#include <vector>
#include <memory>

class ZMap;
class ZMapNode;
class ZMentalityCommandProcessor;

class ZPathFinder {
public:
  static constexpr std::uint32_t CollisionScale = 10000u;  // crowding cost to search cost
  static constexpr std::uint32_t NoDistance = 9999999u;    // the closest distance after a reset

  ZPathFinder();          // empty path, no request, search reset
  virtual ~ZPathFinder(); // search nodes, request copy and path freed
  ZPathFinder(const ZPathFinder&) = delete;
  ZPathFinder& operator=(const ZPathFinder&) = delete;

  std::int32_t FindPath(const ZPathFinderParam* param); // the search; its result code, kept for the next call
  ZPath* GetPath();                                     // the path when it holds a point, else null
  ZPath& GetPathRecord() { return Path; }               // the path, empty or not
  ZVector3 GetPointTo() const;                          // the last request's target point; zero before any
  ZMentalityCommandProcessor* GetTargetMentality() const; // the unit of the last request's target graph object, or null
  ZGraphObjectBase* GetTargetObject() const;            // the last request's target graph object, or null
  bool HasRequest() const { return Request_p != nullptr; }
  std::int32_t GetRequestFlags() const;                 // the last request's flags (0 before any)
  std::int32_t GetResult() const { return Result; }
  ZVector3 FindFreePoint(const ZPathFinderParam* param); // the nearest spot without crowding, searched from the request's start node
  ZMapNode* AnalizePosition(const ZPathFinderParam* param, ZMapNode* node, float* height,
                            bool collision); // the node the unit can stand on at the node's cell, null when none; height in and out
  void DrawDebug();                                     // every search node as a short vertical line in its state's colour
  std::uint32_t CalcDistance(const ZMapNode* from, const ZMapNode* to) const; // squared cell distance
  bool CheckFlags(std::int32_t bits) const;             // the request has one of the bits
  void ResetSearch();                                   // members back to their start values
  void ClearSearch();                                   // every search node released
  void ForgetNodesMap();                                // path, search and every pointer into the request's map dropped; the request's target kept
  std::size_t GetSearchNodeCount() const { return NodeCount; }
  std::size_t GetExpandedCount() const { return Expanded; } // nodes expanded since the finder was made
  const ZPathNode* PeekBestOpenNode(std::int32_t state) { // the node the next step takes
    Acquire();
    return GetBestOpenNode(state);
  }
  const ZPathNode* ScanBestOpenNode(std::int32_t state) const; // the same choice by a walk over every search node in id order

private:
  // The request copy keeps its own target record, and a reference on the
  // target's graph object, so a target that goes meanwhile is never read.
  struct Request {
    ZPathFinderParam Param;
    ZPathTarget Target;
    ZResourceHold<ZGraphObjectBase> TargetHold;
  };

  ZPathNode* SearchPass(std::int32_t state, ZMapNode* goal, float budget);
  ZPathNode* GetBestOpenNode(std::int32_t state);
  void ExpandNode(ZPathNode* cur, ZMapNode* goal);
  void ExpandInFirstPass(ZPathNode* cur, ZMapNode* goal); // ExpandNode for a first-pass node while no links are kept
  void ExpandInAnyPass(ZPathNode* cur, ZMapNode* goal);
  // The stack's walkable node with room over it (height set), null when none;
  // inlined into the search's loops, as is ClassOf.
  [[gnu::always_inline]] inline ZMapNode* StandableIn(ZMapNode* node, float& height, float& floor, float& ceiling);
  bool IsMovingAway(ZPathNode* cur);
  std::uint32_t CheckCollision(const ZPathNode& t);
  std::uint32_t GetCollisionCost(const ZPathNode& t);
  ZMapNode* AnalizeSurfacePoint(ZPathNode& t, ZMapNode* from);
  ZMapNode* SurfaceAt(ZMapNode* node, ZMapNode* from, float& height); // the surface test of a cell's node; height in and out
  ZMapNode* FindStandableNode(ZMapNode* n, ZMapNode* from, const float* hIn, float* hOut, float* floor,
                              float* ceiling, float dist);
  void CalcObjectRadiusAngel(ZMapNode* from);
  void ConstructPath(ZPathNode* out);
  void AddPathNode(ZPathNode* pn);
  ZPathNode* NewPathNode();
  void StartTimer();
  bool IsTimeUp(float budget) const;
  void SetOpen(ZPathNode* pn);             // enters the node into its state's open set
  ZPathNode* FindByNode(const ZMapNode* node) const;
  ZPathNode* FindByCell(int i, int j) const;
  std::size_t CellKey(int i, int j) const;   // the cell's number in the request's map; past every cell when outside
  ZPathNode* ParentOf(const ZPathNode* pn) const { return pn->Parent != ZPathNode::None ? &NodeAt(pn->Parent) : nullptr; }
  void Link(ZPathNode* cur, int dir, ZPathNode* m);
  void Displace(ZPathNode* old);           // a new node takes over old's cell
  struct Space;
  static Space& ThreadSpace();
  Space& Acquire();                        // the thread's search space, holding this finder's search
  void RefreshRequest(const ZPathFinderParam& param); // the request copy from the caller's record
  [[gnu::always_inline]] inline int ClassOf(const ZMapNode* node); // the unit's passability class of the node's surface

  ZMapNode* CellNode(std::size_t key) const; // the lowest node of the cell with that number in the request's map, or null

  std::unique_ptr<Request> Request_p;
  // What the search reads of the request at every node, taken when a call
  // sets the unit's footprint up.
  ZMentalityGameObject* Unit_p = nullptr;
  ZMap* Map_p = nullptr;
  const std::int32_t* MapCells_p = nullptr; // the map's lowest node id of each cell
  std::size_t MapCellCount = 0;
  ZMapNode* MapNodes_p = nullptr;           // the root's nodes
  std::int32_t MapNodeCount = 0;            // the root's nodes in use
  std::int32_t MapCellsX = 0, MapCellsZ = 0;
  std::int32_t StackSteps = 0;
  float FlyingHeight = 0.0f;
  bool Footprint_b = false, HeightStep_b = false, CollisionAll_b = false, CollisionNear_b = false;
  // The unit's class of each small surface type, asked once per request (-1:
  // not yet): the unit's table stays as it is while a call searches.
  static constexpr int CachedTypes = 8;
  std::int8_t ClassCache[CachedTypes];
  DWORD StartTime;
  float ObjectHeight;
  float StepLimit;
  std::int32_t RadiusI;
  std::int32_t RadiusJ;
  std::int32_t NearMinI, NearMaxI, NearMinJ, NearMaxJ; // the near-collision rectangle; empty when min > max
  ZMapNode* StartNode_p;
  ZMapNode* GoalNode_p;
  BYTE GoalUnstandable_b;
  std::uint32_t ClosestDistance;
  std::int32_t Result;
  ZPath Path;
  // The search nodes live in chunks that a new search reuses, so nodes keep
  // their addresses and a search allocates only when it outgrows the last one.
  // They name each other by their place in the pool.
  static constexpr std::size_t ChunkSize = 256;
  ZPathNode& NodeAt(std::size_t k) const { return Chunks_v[k / ChunkSize][k % ChunkSize]; }
  std::vector<std::unique_ptr<ZPathNode[]>> Chunks_v;
  std::size_t NodeCount = 0;
  // The cell index and the open sets live in one space per thread that the
  // finders share, so a search works in memory the last one left warm; a
  // finder whose search goes on after another finder's loads its nodes back.
  Space* Space_p = nullptr;      // the space this finder's nodes were last loaded into
  std::uint64_t Serial = 0;      // this finder, as the space's owner
  // A node whose cell was taken over by a newer one (a continued search from
  // another node of a searched cell) is found by node through this list, and
  // from then on the nodes keep their meetings by direction, for the nodes
  // that met the older one still meet it.
  std::vector<std::uint32_t> Displaced_v;
  std::vector<std::array<std::uint32_t, 9>> Links_v;
  bool LinksKept_b = false;
  std::size_t Expanded = 0;
};
