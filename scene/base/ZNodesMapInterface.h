// What the scene and its objects ask of a nodes map, the walkable-surface grid
// that lives in the unit folder (built after this one). A scene object's own
// map is held through this interface (ZGraphObjectBase::SetMapNode), the
// landscape's map is the root of the tree, and the scene makes, loads, saves,
// draws and queries it only through these operations. The unit folder installs
// the creator of its map class at start-up.
//
// Heights answer -10000 where the map has no height.
#pragma once

#include "core/ZString.h"
#include "core/ZVector3.h"

#include <cstdint>

class ZGraphObjectBase;
class ZMapNode;
class ZUnitPart;
class ZScene;

class ZNodesMapInterface {
public:
  using Creator = ZNodesMapInterface* (*)(); // a new, empty map (no grid, owner or scene)
  static constexpr std::int64_t MaxGridCells = 4194304; // cells a grid may have (CreateGrid refuses more)

  static void SetCreator(Creator creator);   // installed by the map's own code (null: none)
  static ZNodesMapInterface* Create();       // a new empty map from the installed creator, null without one

  virtual ~ZNodesMapInterface() = default;   // the map and its whole subtree go; owners whose own map it was forget it

  // Tree and ownership.
  virtual std::int32_t GetPassability() const = 0;               // the surface type of this map's nodes
  virtual void SetOwnerObject(ZGraphObjectBase* object) = 0;     // the owner (no reference held)
  virtual ZGraphObjectBase* GetOwnerObject() const = 0;          // the owner, null without one
  virtual void SetScene(ZScene* scene) = 0;                      // the scene whose object table names owners in files
  virtual ZNodesMapInterface* GetParentMap() const = 0;          // the parent map, null for the root
  virtual ZNodesMapInterface* GetRootMap() = 0;                  // the top of the tree (this map for the root)
  virtual void RemoveMap(ZNodesMapInterface* map) = 0;           // on the root: an object map leaves the tree and is destroyed
  virtual void OwnerGone(ZGraphObjectBase* object) = 0;          // the object is being destroyed: this map and its sub-maps forget it as owner

  // Building: a grid, then every surface hit of the build's vertical rays.
  virtual void CreateGrid(float originX, float originZ, int cellsX1, int cellsZ1,
                          float cellSize) = 0; // replaces grid and nodes; the counts are one less than the cell counts
  virtual void AddObjectSurface(int i, int j, ZGraphObjectBase* owner, float height,
                                const ZString& material) = 0; // one hit of a terrain node's or an object's surface in cell (i, j)

  // Queries.
  virtual void GetCellOfPos(float x, float z, int& i, int& j) const = 0; // the cell of a point (truncated)
  virtual float GetHeightInCell(int i, int j) = 0;               // ground height of a cell
  virtual float GetCameraHeightInCell(int i, int j) = 0;         // height the camera may rest on in a cell
  virtual float GetHeightInPosExact(float x, float z) = 0;       // the cell's height averaged with one neighbour
  virtual float GetInterpolatedHeightInPos(float x, float z) = 0; // ground heights of the 5 x 5 cells around, weighted
  virtual float GetCameraHeightInPos(float x, float z) = 0;      // camera heights of the 5 x 5 cells around, weighted
  virtual ZMapNode* FindNodeInCell(ZMapNode* node, float x, float z) = 0; // the node at (x, z) that continues the given one (same surface, else nearest top)
  virtual float GetNodeTop(const ZMapNode* node) const = 0;      // a node's top height (-10000 for none)

  // Units.
  virtual ZVector3 PlaceMentalObject(ZUnitPart* unit, const ZVector3& position,
                                     int flag) = 0; // the nearest free standing position of the unit; the position unchanged when none

  // Files and drawing.
  virtual bool LoadFromFile(const char* path) = 0; // fills this empty root from a nodes-map file; false (map cleared) when it cannot be used
  virtual bool SaveToFile(const char* path) = 0;   // writes the tree beside the target and renames it into place; false (old file kept) on failure
  virtual void DrawDebug() = 0;                    // every node as a vertical line in its surface colour
};
