// One object the random-map builder puts on its map: a model key with its
// transform (row-vector convention, translation in elements 12 to 14), the
// layer it stands on and the model used to set it down onto the terrain.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZString.h"
#include "scene/terrain/ZMapWriter.h"

#include <cstdint>

class ZLandscapeBuilder;
class ZResource;

class ZLandscapePlacedObject {
public:
  static constexpr int MaxSnapPasses = 5;

  // Sets the object down onto its layer's grid, turning it to follow the ground when tilting is allowed.
  // Without a model (or one with no vertices to read) it shows a box with the key and returns false.
  bool SnapToGround(ZLandscapeBuilder& builder, bool tiltAllowed);
  ZMapWriter::SceneObject ToSceneObject() const; // what the map's object chunk holds: key, layer, first three columns, height fraction

  ZMatrix4 Transform;
  ZString Key;
  std::int32_t Layer = 0;          // 0 ground, 1 water surface
  std::int32_t HeightFraction = 0; // always 0
  ZResource* Model_p = nullptr;    // not held: an entry of the builder's model table, or a respawn's model while it is snapped
};
