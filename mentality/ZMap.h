// The nodes map: the walkable-surface model of a scene. A regular grid over the
// map in x and z whose cells hold stacks of nodes ordered by height, one node
// per surface covering the cell. Surfaces are the terrain's materials and the
// materials of placed objects; each has a passability value and a camera flag
// read from the script module of its name.
//
// Maps form a tree: the root holds the grid, the node array and the cell table
// and is owned by the scene's quadtree; its named sub-maps are the terrain
// surfaces (owned by terrain nodes); its child maps belong to placed objects
// (the object also points to its map), each with named sub-maps per surface.
// All nodes live in the root's array; sub-maps only list their ids, so the
// tree is written and read as flat records (the .ndm file).
//
// Heights answer -10000 where nothing applies.
#pragma once

#include "core/ZString.h"
#include "core/ZVector3.h"
#include "mentality/ZMapNode.h"
#include "scene/base/ZNodesMapInterface.h"

#include <cstdint>
#include <map>
#include <vector>

class ZChunkFile;
class ZGraphObjectBase;
class ZMapUnit;
class ZMentalityCommandProcessor;
class ZScene;

class ZMap : public ZNodesMapInterface {
public:
  // Chunk ids of the nodes-map file.
  enum : std::uint32_t {
    Chunk_Owner = 0x65,     // owner slot and name
    Chunk_Map = 0x66,       // a map, or inside it a node block
    Chunk_NamedMaps = 0x67, // the named sub-maps
    Chunk_ChildMaps = 0x68, // the object maps
    Chunk_Grid = 0x69,      // the root's grid
  };
  // Limits a nodes-map file is checked against.
  static constexpr std::int64_t MaxCells = MaxGridCells; // cells of a grid
  static constexpr unsigned MaxNameLength = 255;    // bytes of a map's name
  static constexpr int MaxNesting = 8;              // map chunks inside map chunks
  static constexpr std::uint64_t MaxFileBytes = 256ull << 20; // largest nodes-map file read, and written
  static constexpr int PlaceRings = 30;             // rings of cells PlaceObject searches

  static void Install();                          // makes this class the scene's nodes-map creator
  static bool OwnerErrorShown_b;                  // the bad-owner box was shown in this run (tests reset it)

  ZMap();                                         // empty name, no grid, no parent, owner or scene, Passability 0
  ~ZMap() override;                               // unlinks its listed nodes, frees the grid (root), destroys child and named maps; the owner forgets it
  ZMap(const ZMap&) = delete;
  ZMap& operator=(const ZMap&) = delete;

  // Tree.
  std::int32_t GetPassability() const override { return Passability; }
  bool GetAcceptCamera() const { return AcceptCamera; }
  void SetOwnerObject(ZGraphObjectBase* object) override { Owner_p = object; }
  ZGraphObjectBase* GetOwnerObject() const override { return Owner_p; }
  void SetScene(ZScene* scene) override { Scene_p = scene; }
  ZScene* GetScene() const { return Scene_p; }
  ZString GetName() const { return Name; }        // a copy of the name
  ZMap* GetParentMap() const override { return Parent_p; }
  ZMap* GetRootMap() override;                    // follows the parents to the top
  void RemoveMap(ZNodesMapInterface* map) override; // an object map out of ChildMaps_vp, its nodes unlinked, its owner without it, freed through ZEngineWalk (assertion "false" when not a child)
  void OwnerGone(ZGraphObjectBase* object) override;
  void Clear();                                   // back to an empty map: grid, nodes, sub-maps, name and surface values gone; owner and scene kept
  void ReadSurfaceModule(bool quiet);             // Passability and AcceptCamera from the script module named Name (0 and false without one); quiet: import errors not printed
  std::uint32_t GetDebugColour() const;           // the surface colour of the debug lines
  static std::uint32_t GetDebugColour(int passability); // green 1, white 2, blue 3 and 4, red otherwise

  // Building.
  void CreateGrid(float originX, float originZ, int cellsX1, int cellsZ1, float cellSize) override;
  void AddObjectSurface(int i, int j, ZGraphObjectBase* owner, float height, const ZString& material) override;
  ZMapNode* AddNode(int i, int j, float height, const ZString& material, ZMap* surface); // the node of the surface in cell (i, j), null outside the grid or with the node array full
  ZMapNode* AllocateNode();                       // the next unused node of the root's array, null when full (one warning per build)
  void ResolveLinks(ZMapNode* node);              // Up_p and Down_p from UpId and DownId

  // Nodes.
  ZMapNode* GetNodeByID(int id);                  // null for a negative id; assertion "id < Allocator" and null past the nodes in use
  ZMapNode* GetNodeInCell(int i, int j);          // the cell's lowest node; null outside the grid or for an empty cell
  void GetCellOfPos(float x, float z, int& i, int& j) const override;
  ZMapNode* GetNodeAtPos(float x, float z);       // GetNodeInCell of the point's cell
  ZMapNode* FindNodeInCell(ZMapNode* node, float x, float z) override;
  float GetNodeTop(const ZMapNode* node) const override { return node != nullptr ? node->Top : -10000.0f; }
  ZMapNode* FindObjectNode(float x, float y, float z, ZGraphObjectBase* object); // the object's node in the point's cell, else in the eight around it; null when none
  ZMapNode* GetNodeForUnit(float x, float y, float z, ZGraphObjectBase* target, bool* onObject,
                           ZMapUnit* unit); // the node a unit at the point stands on (on the target object when it can walk it)
  bool IsInsideGrid(int i, int j) const { return i >= 0 && j >= 0 && i < CellsX && j < CellsZ; }

  // Heights.
  float GetHeightInCell(int i, int j) override;
  float GetCameraHeightInCell(int i, int j) override;
  float GetHeightInPosExact(float x, float z) override;
  float GetInterpolatedHeightInPos(float x, float z) override;
  float GetCameraHeightInPos(float x, float z) override;

  // Units.
  ZVector3 PlaceObject(ZMapUnit* unit, const ZVector3& position, int flag); // nearest free standing position within 30 rings; unchanged when none
  ZVector3 PlaceMentalObject(ZUnitPart* unit, const ZVector3& position, int flag) override; // PlaceObject of a processor that is a unit; unchanged otherwise

  // Files.
  bool SaveToFile(const char* path) override;     // header 0, 0 and the tree, through a temporary file renamed into place
  bool SaveToBF(ZChunkFile& writer) const;        // this map as one map chunk with its sub-maps; false on a write error
  bool LoadFromFile(const char* path) override;   // plain or packed; false (map cleared) unless the first chunk is a valid map
  bool LoadFromBF(ZChunkFile& reader);            // this map from a map chunk's payload; false when it breaks a limit

  // Debug.
  void DrawDebug() override;                      // every node as a vertical line, with the scene camera's transforms

  // Members, in order.
  std::int32_t Passability;
  bool AcceptCamera;
  ZString Name;
  std::int32_t Allocator;         // root: nodes in use
  ZGraphObjectBase* Owner_p;      // no reference
  ZMap* Parent_p;
  float OriginX;
  float OriginZ;
  float CellSize;
  std::int32_t CellsX;
  std::int32_t CellsZ;
  std::vector<ZMapNode> Nodes_p;  // root: 2 x CellsX x CellsZ nodes
  std::vector<std::int32_t> Cells_p; // root: row i of CellsZ entries after row i - 1; lowest node id or -1
  std::vector<ZMap*> ChildMaps_vp; // owned object maps (root)
  std::map<ZString, ZMap*> NamedMaps; // owned surface sub-maps by name
  std::vector<std::int32_t> NodeIds_v; // ids of this sub-map's nodes
  ZScene* Scene_p;

private:
  std::size_t NodeLimit = 0;                      // root: nodes the grid may hold (2 x its cells)
  ZMap* MakeSubMap(ZGraphObjectBase* owner, std::size_t reserve); // a new map under this one with the root's scene
  ZMap* NamedSubMap(const ZString& material, ZGraphObjectBase* owner, std::size_t reserve); // found or made (reading its module)
  void GiveToOwner();                             // the owner without a map of its own gets this one
  void DeleteSubMaps();                           // child and named maps destroyed
  void UnlinkListedNodes();                       // this map's nodes leave their stacks (a cell naming one names the node above)
  void UnlinkAllNodes();                          // UnlinkListedNodes of this map and every sub-map below it
  void Detach();                                  // a removed object map: its nodes unlinked, its owner without it, a tree of its own
  void ForgetNodeIds();                           // this map and its sub-maps list no nodes
  void OwnerGoneAll();                            // this map and its sub-maps have no owner
  ZMapNode* NodeAt(int id);                       // the root's node in use with that id, null otherwise (no assertion)
  std::size_t CellIndexOf(int i, int j) const { return static_cast<std::size_t>(i) * static_cast<std::size_t>(CellsZ) + static_cast<std::size_t>(j); }
  bool CellByReciprocal(float x, float z, int& i, int& j) const; // cell of a point through the reciprocal of the cell size; false without a cell size
  template <class Height> float WeightedHeight(float x, float z, Height height); // the 5 x 5 kernel over a height of cells
  bool LoadFromBF(ZChunkFile& reader, int depth); // depth: map chunks around this one
  bool LoadNodeBlock(ZChunkFile& reader, std::uint64_t size); // a node block of either form
  bool LoadMapList(ZChunkFile& reader, std::uint64_t size, bool named, int depth); // the n maps of a 0x67 or 0x68 chunk
  bool LoadOwner(ZChunkFile& reader);             // slot and name
  bool MayOwn(const ZGraphObjectBase* object) const; // a file's owner fits this map's place in the tree (read before the map is entered in it)
  bool CheckLinks() const;                        // links mutual within a cell, every stack with a bottom

  bool GaveToOwner_b; // this map became its owner's own map here
  bool InNamedList_b = false; // read from a list of named sub-maps (a surface), not of child maps
  bool FullWarned_b;  // root: the full node array was reported in this build
};
