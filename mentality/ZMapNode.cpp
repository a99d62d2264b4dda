/*
 * Keeps the nodes of a cell as a doubly linked stack sorted by Top. LinkUp and LinkDown set one
 * side of a link, pointer and id together, so insertion and removal also update the neighbours.
 * ExtendHeight builds on both: it widens the range, takes the node out and inserts it again.
 */
#include "mentality/ZMapNode.h"

#include "mentality/ZMap.h"
#include "mentality/ZMapUnit.h"

#include <algorithm>

// The range starts inverted so that the first height sets both ends: ExtendHeight(5) makes Top and
// Bottom 5.
ZMapNode::ZMapNode()
    : Id(-1), UpId(-1), DownId(-1), I(-1), J(-1), Top(-10000.0f), Bottom(10000.0f), Map_p(nullptr),
      Surface_p(nullptr), Up_p(nullptr), Down_p(nullptr) {}

ZMapNode::~ZMapNode() { Surface_p = nullptr; }

void ZMapNode::GetXZPos(float& x, float& z) const {
  x = 0.0f;
  z = 0.0f;
  if (Map_p == nullptr) return;
  x = static_cast<float>(I) * Map_p->CellSize + Map_p->OriginX;
  z = static_cast<float>(J) * Map_p->CellSize + Map_p->OriginZ;
}

ZMapNode* ZMapNode::GetLowestNode() {
  ZMapNode* node = this;
  while (node->Down_p != nullptr) node = node->Down_p;
  return node;
}

ZGraphObjectBase* ZMapNode::GetOwnerObject() const {
  for (const ZMap* map = Surface_p; map != nullptr; map = map->Parent_p)
    if (map->Owner_p != nullptr) return map->Owner_p;
  return nullptr;
}

ZMapNode* ZMapNode::SkipClassTwoUpward(ZMapUnit* unit) {
  for (ZMapNode* node = this; node != nullptr; node = node->Up_p) {
    // A node without a surface counts as type 0.
    const int type = node->Surface_p != nullptr ? node->Surface_p->Passability : 0;
    if (unit == nullptr || unit->GetPassability(type) != ZMapUnit::Class_PassThrough) return node;
  }
  return nullptr;
}

void ZMapNode::LinkUp(ZMapNode* node) {
  Up_p = node;
  UpId = node != nullptr ? node->Id : -1;
}

void ZMapNode::LinkDown(ZMapNode* node) {
  Down_p = node;
  DownId = node != nullptr ? node->Id : -1;
}

// Needs a sorted stack and a node linked nowhere, as its old links are overwritten. With Tops 1, 5
// and 9, a new 5 lands between 1 and the old 5, from whichever node the search starts.
void ZMapNode::InsertIntoStack(ZMapNode* node) {
  if (node == nullptr || node == this) return;
  ZMapNode* p = this;
  for (;;) {
    if (p->Top < node->Top) {
      ZMapNode* up = p->Up_p;
      if (up == nullptr || node->Top <= up->Top) {
        node->LinkUp(up);
        if (up != nullptr) up->LinkDown(node);
        node->LinkDown(p);
        p->LinkUp(node);
        return;
      }
      p = up;
    } else {
      ZMapNode* down = p->Down_p;
      if (down == nullptr || down->Top < node->Top) {
        node->LinkDown(down);
        if (down != nullptr) down->LinkUp(node);
        node->LinkUp(p);
        p->LinkDown(node);
        return;
      }
      p = down;
    }
  }
}

void ZMapNode::Unlink() {
  if (Up_p != nullptr) Up_p->LinkDown(Down_p);
  if (Down_p != nullptr) Down_p->LinkUp(Up_p);
}

void ZMapNode::TakeOutOfStack() {
  Unlink();
  LinkUp(nullptr);
  LinkDown(nullptr);
}

void ZMapNode::ExtendHeight(float height) {
  Top = std::max(Top, height);
  Bottom = std::min(Bottom, height);
  // The new top may have moved the node past a neighbour: insert it again from
  // where it stood.
  ZMapNode* from = Up_p != nullptr ? Up_p : Down_p;
  // A node alone in its stack has no order to restore.
  if (from == nullptr) return;
  TakeOutOfStack();
  from->InsertIntoStack(this);
}
