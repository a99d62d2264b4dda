// The skinning modifier: every vertex of the skeleton's mesh blended from the
// bones' skinning matrices by its skin record's bone indices and weights, into
// the mesh's scratch vertex array and its animated normals. Runs only while the
// root's skin is dirty (a new frame, or the mesh asked for it).
#pragma once

#include "scene/mesh/ZGraphObjectModifier.h"

#include <vector>

class ZSkinModifier : public ZGraphObjectModifier {
public:
  bool IsEnabled() const override { return true; }
  void Apply() override;                            // see ZSkinModifier.cpp
  ZGraphObjectModifier* Clone(ZBone* bone) override; // a new, unattached skin modifier

private:
  std::vector<const float*> Palette_vp; // the pass's skinning matrix of each bone of the table, kept for its room
};
