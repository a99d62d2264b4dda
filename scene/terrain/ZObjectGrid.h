// The index that a terrain quadtree's circle queries find their objects
// through: every object filed in a node's layer and every object of the tree's
// plain list is an entry, placed by the x-z square around its world sphere (a
// filed object's square also holds the spheres of its children, which the
// query reports with it).
//
// Entries live in grids of cells over the root's box, one grid a level, each
// level's cells twice as wide as the one below; an entry goes to the
// lowest level whose cells are as wide as its square, into the cell of the
// square's centre, so it reaches at most half a cell into the cells around it.
// The cells of level 0 are about twice the usual query radius wide: the grids
// are made again when the queries' radius drifts from that by half or double.
// An entry whose square cannot be told (an object whose sphere is out of date
// and that cannot make it; a square that is no number) stays on a loose list
// that every query looks at.
//
// Objects tell the index when their square may have changed (a world matrix
// or a bound made out of date or set, a child added or removed, and for a
// filed object's child, the child's own): their entries are then out of date,
// and the next query places them again first. So a query costs the cells
// around its circle and the entries in them, and a move costs one entry.
//
// The answer is the one a walk of the nodes from the root gives: the candidates
// go through that walk's tests (the cylinders of the nodes down to the entry's
// node, the unit filter, the sphere of the object and of each of its children),
// and come out in its order: nodes depth first, layer, the order in which the layer got them (each
// filing takes the next serial number; removals keep the others' order), the
// object before its children; the plain list after every node.
#pragma once

#include "scene/mesh/ZObjectIndex.h"

#include <cstdint>
#include <vector>

class ZGraphObjectBase;
class ZQuadTreeNode;

class ZObjectGrid final : public ZObjectIndex {
public:
  static constexpr std::uint32_t None = UINT32_MAX;
  static constexpr int Levels = 8;
  static constexpr int MaxCellsASide = 1024;

  ZObjectGrid() = default;
  ~ZObjectGrid(); // Clear
  ZObjectGrid(const ZObjectGrid&) = delete;
  ZObjectGrid& operator=(const ZObjectGrid&) = delete;

  void Filed(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer);   // appended to the node's layer
  void Unfiled(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer); // its first filing in that layer left it
  void Listed(ZGraphObjectBase* object);   // appended to the tree's plain list
  void Unlisted(ZGraphObjectBase* object); // its first place in the plain list left it
  void Forget(ZGraphObjectBase* object) override; // every entry of the object (it is going)
  void Clear();                            // every entry; the objects no longer point here
  void NoteShapeChanged() { Shape_b = false; } // nodes made, deleted or moved: their order is taken again

  // The object's entries are out of date (called by the objects, through their GridSlot).
  void Touch(std::uint32_t slot) override {
    for (; slot < Entries_v.size(); slot = Entries_v[slot].NextOfObject) {
      Entry& e = Entries_v[slot];
      if (e.Dirty_b) continue;
      e.Dirty_b = true;
      Dirty_v.push_back(slot);
    }
  }

  // The objects whose world spheres meet the circle, as the quadtree's walk from
  // root finds them and then its plain list (flags with 2: units only), appended
  // to out. Nothing without a root.
  void FindInCircle(ZQuadTreeNode* root, float x, float z, float r, int flags, std::vector<ZGraphObjectBase*>& out);

  std::size_t GetEntryCount() const { return Entries_v.size() - Free_v.size(); }
  float GetCellSize() const { return CellSize; } // of level 0; 0 before the first query

private:
  enum : std::uint8_t { Nowhere = 0, InCell = 1, Loose = 2 };
  struct Entry {
    ZGraphObjectBase* Object_p = nullptr; // null: a free slot
    ZQuadTreeNode* Node_p = nullptr;      // null: the plain list
    std::uint64_t Serial = 0;
    std::int32_t Layer = 0;
    std::uint32_t NextOfObject = None; // the object's next entry
    std::uint32_t Prev = None, Next = None; // in its cell or the loose list
    std::uint32_t Cell = 0;
    std::uint8_t Level = 0;
    std::uint8_t Where = Nowhere;
    bool Dirty_b = false;
    bool Untracked_b = false; // the object is listed by another index: loose for good
    float MinX = 0, MaxX = 0, MinZ = 0, MaxZ = 0;
  };
  struct Hit {
    std::uint32_t Ordinal; // the node's place depth first; None for the plain list
    std::int32_t Layer;
    std::uint64_t Serial;
    int Sub; // 0 the object, j + 1 its child j
    ZGraphObjectBase* Object_p;
  };

  std::uint32_t Add(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer);
  void Remove(std::uint32_t slot);
  std::uint32_t FindEntry(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer) const; // the lowest serial
  void Unlink(std::uint32_t slot);
  void Link(std::uint32_t slot);
  void Place(std::uint32_t slot);           // the square made again and the entry moved to its cell
  std::uint8_t MakeSquare(Entry& e);        // InCell (the square made), Loose or Nowhere (skipped for now)
  void PlaceAll();                          // every entry, into grids made for CellSize
  void FlushDirty();
  void TakeShape(ZQuadTreeNode* root);      // node order and parents, the grids' extent
  void FollowRadius(float r);               // the cell size kept near twice the queries' radius
  bool PassesNodes(const Entry& e, float x, float z, float r); // every node cylinder down to its node meets the circle
  void Evaluate(const Entry& e, float x, float z, float r, int flags); // the walk's tests, into Hits_v
  std::uint32_t& HeadOf(std::uint8_t where, std::uint8_t level, std::uint32_t cell);

  std::vector<Entry> Entries_v;
  std::vector<std::uint32_t> Free_v;
  std::vector<std::uint32_t> Dirty_v;
  std::uint64_t NextSerial = 1;

  // Node order, taken again after the shape changed.
  bool Shape_b = false;
  ZQuadTreeNode* ShapeRoot_p = nullptr;
  std::vector<ZQuadTreeNode*> Nodes_v;   // by ordinal
  std::vector<std::uint32_t> Parents_v;  // by ordinal, None for the root
  std::vector<std::uint32_t> Tested_v;   // by ordinal, the query that last tested the node's cylinders
  std::vector<std::uint8_t> Passed_v;    // and whether they all met its circle
  std::uint32_t Query = 0;               // queries counted

  // The grids.
  float CellSize = 0.0f;                 // of level 0
  float OriginX = 0.0f, OriginZ = 0.0f;
  float ExtentX = 0.0f, ExtentZ = 0.0f;  // of the root's box
  int CellsX[Levels] = {}, CellsZ[Levels] = {};
  float Width[Levels] = {};
  std::vector<std::uint32_t> Heads_v[Levels];
  std::uint32_t Counts[Levels] = {};
  std::uint32_t LooseHead = None;

  // The queries' radius, followed.
  float RadiusSum = 0.0f;
  std::uint32_t RadiusCount = 0;

  std::vector<Hit> Hits_v;
};
