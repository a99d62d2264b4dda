// A decal on the ground: one texture laid from above over an axis-aligned
// rectangle of the terrain, following its relief. It draws no geometry of its
// own. Each frame it takes, from the terrain nodes the quadtree chose to draw,
// those whose footprint disc meets the rectangle and queues their batches a
// second time under its own material, whose pass carries a planar coordinate
// generator: the node then draws the batch with texture coordinates from the
// vertices' x and z and an equal depth test, so the texture lands exactly on
// the terrain pixels already drawn. A colour, and optionally a height band,
// tint and clip it. The decal must be a child of the terrain quadtree.
#pragma once

#include "core/ZString.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <vector>

class ZMaterial;
class ZQuadTreeNode;

class ZPlanarProjTexture : public ZGraphObjectBase {
public:
  ZPlanarProjTexture(); // no parent, no material, rectangle 0, white, no height band

  // Graph-object operations the decal replaces.
  ZPythonObject GetPyObject() override;       // the PlanarProjTexture script object, made on first use
  ~ZPlanarProjTexture() override;             // releases the material
  int GetNumberOfSubs() override;             // 1
  void AddToRenderQueue() override;           // the parent tree's visible nodes under the rectangle, every batch, at the decal's priority
  void Update() override;                     // nothing
  void Render(int cookie, int pass) override; // nothing: the terrain nodes draw the decal's entries

  void SetTexture(const ZString& name);  // a new one-pass material "Proj_Texture_" + name over the texture (the old one released)
  void SetRect(float x, float z, float width, float depth); // stores the rectangle; the material's generator follows
  void SetColor(float r, float g, float b, float a); // a colour, or the height band when a range was set; needs the material
  void SetRange(float low, float high);  // the height band outside which the decal adds nothing
  bool NodeMeetsRect(const ZQuadTreeNode& node) const; // the node's footprint disc touches or overlaps the rectangle

  ZMaterial* GetMaterial() const { return Material_p; }
  const std::vector<ZQuadTreeNode*>& GetNodes() const { return Nodes_vp; }

  // Fields, in order.
  ZMaterial* Material_p; // one reference, or null until SetTexture
  float RectX, RectZ, RectWidth, RectDepth; // in the terrain's space
  float Color[4];
  bool Range_b; // SetRange was called
  float Low, High;
  std::vector<ZQuadTreeNode*> Nodes_vp; // the nodes the last queueing found under the rectangle (not held)
};
