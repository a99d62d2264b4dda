// A placed object of the random map: setting it down onto the terrain and its
// record in the map file.
#include "landscape/ZLandscapePlacedObject.h"

#include "landscape/ZLandscapeBuilder.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObject.h"

#include <vector>

bool ZLandscapePlacedObject::SnapToGround(ZLandscapeBuilder& builder, bool tiltAllowed) {
  ZGraphObject* model = dynamic_cast<ZGraphObject*>(Model_p);
  if (model == nullptr) {
    MessageBoxA(nullptr, Key.c_str(), "", MB_OK);
    return false;
  }
  std::vector<std::int32_t> contacts;
  for (int pass = 0; pass < MaxSnapPasses; ++pass)
    if (!builder.FitObjectToGround(*model, contacts, Transform, tiltAllowed, Layer)) break;
  return true;
}

ZMapWriter::SceneObject ZLandscapePlacedObject::ToSceneObject() const {
  ZMapWriter::SceneObject object;
  object.Name = Key;
  object.Layer = static_cast<std::uint32_t>(Layer);
  // Row r of the record is column r of the transform.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) object.Rows[4 * r + c] = Transform(c, r);
  object.HeightFraction = static_cast<float>(HeightFraction);
  return object;
}
