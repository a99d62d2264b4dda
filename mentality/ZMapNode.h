// One node of the nodes map: the part of a surface that covers one grid cell,
// with the height range [Bottom, Top] of its hits there. The nodes of a cell
// form a stack sorted by Top (lowest first), linked both by pointer and by id;
// the ids survive the nodes-map file, the pointers are resolved after reading.
// All nodes live in the root map's node array; Map_p is that root, Surface_p
// the surface sub-map the node belongs to.
#pragma once

#include <cstdint>

class ZGraphObjectBase;
class ZMap;
class ZMapUnit;

class ZMapNode {
public:
  static constexpr int RecordSize = 28; // bytes of a node's file record (its first seven fields)

  ZMapNode();  // ids -1, Top -10000, Bottom +10000, no links
  ~ZMapNode(); // forgets its surface

  void SetCell(int i, int j) { I = i; J = j; }   // the cell the node covers
  int GetIPos() const { return I; }              // cell index along x
  int GetJPos() const { return J; }              // cell index along z
  void GetXZPos(float& x, float& z) const;       // world position of the cell's lower corner (0, 0 without a map)
  ZMapNode* GetLowestNode();                     // the bottom of the node's stack
  ZGraphObjectBase* GetOwnerObject() const;      // the owner of the first map with an owner up from the surface, null when none
  ZMapNode* SkipClassTwoUpward(ZMapUnit* unit);  // from this node upward the first whose surface is not pass-through for the unit, null when the stack ends

  void InsertIntoStack(ZMapNode* node);          // puts the node into this node's stack by Top, searching from here (ties go below)
  void Unlink();                                 // the neighbours above and below are linked to each other; the node's own links stay
  void ExtendHeight(float height);               // widens [Bottom, Top] to the height and moves the node to its place in the stack
  void LinkUp(ZMapNode* node);                   // Up_p and UpId (null: none)
  void LinkDown(ZMapNode* node);                 // Down_p and DownId (null: none)

  // The file record, in order.
  std::int32_t Id;     // index in the root's node array, -1 while new
  std::int32_t UpId;   // next node up, -1 none
  std::int32_t DownId; // next node down, -1 none
  std::int32_t I;      // cell index along x
  std::int32_t J;      // cell index along z
  float Top;           // highest hit (-10000 while new)
  float Bottom;        // lowest hit (+10000 while new)
  // Links.
  ZMap* Map_p;         // the root map
  ZMap* Surface_p;     // the surface sub-map
  ZMapNode* Up_p;      // next node up (higher Top)
  ZMapNode* Down_p;    // next node down

private:
  void TakeOutOfStack(); // neighbours linked to each other, own links cleared
};
