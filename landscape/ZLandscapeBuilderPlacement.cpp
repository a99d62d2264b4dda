// Object placement: the model of every respawn on its point, then the sectors
// between neighbouring respawns filled with the object groups' models. A
// sector grows a tree of placements outward from the midpoint of its two
// respawns; every step chooses a layer and the first group of that layer that
// accepts the point, places one of its sets there (or a placeholder that keeps
// the spacing but places nothing) and looks for the next spot around the tree.
#include "landscape/ZLandscapeBuilder.h"

#include "core/ZResource.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "landscape/ZLandscapePlacementNode.h"
#include "landscape/ZLandscapeSector.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453272f;
// Scales a ZRand draw to an angle: 32767 gives about 6.2832, a full turn.
constexpr float kRandToRadians = 0.00019175322f;
constexpr float kRandToUnit = 3.0518509e-05f;
// Starting height written into every transform built here, before SnapToGround is asked to settle
// the object.
constexpr float kDropHeight = 5.0f;

float Unit() { return static_cast<float>(ZRand()) * kRandToUnit; }

// The sum is 64 bits wide, so a long list of 32-bit weights cannot overflow it.
long long WeightTotal(const ZLandscapeObjectGroup& group) {
  long long total = 0;
  for (const ZLandscapeObjectSet& set : group.Sets_v) total += set.Weight;
  return total;
}

} // namespace

// Returns -1 for a group without sets or with a total weight of 0 or less, which also keeps the
// modulo from dividing by zero. With weights 1 and 3 the total is 4: a draw of 0 picks set 0,
// draws 1 to 3 pick set 1.
int ZLandscapeObjectGroup::PickSet() const {
  const long long total = WeightTotal(*this);
  if (Sets_v.empty() || total <= 0) return -1;
  const long long drawn = ZRand() % total;
  long long running = 0;
  for (size_t k = 0; k < Sets_v.size(); ++k) {
    running += Sets_v[k].Weight;
    if (running > drawn) return static_cast<int>(k); // each set takes as many of the draws as its weight
  }
  return static_cast<int>(Sets_v.size()) - 1;
}

// The index must name an existing set. There is no check here, so a -1 from PickSet must be ruled
// out by the caller.
ZResource* ZLandscapeObjectGroup::GetSetModel(int index, ZLandscapeBuilder& builder) const {
  return builder.GetObject(Sets_v[static_cast<size_t>(index)].Model)->GraphObject_p;
}

// Coordinates are cut to whole cells and held to the grid, so a point outside reads the nearest
// border cell. With GridSize 50, (12.7, 3.2) reads vertex 12 + 3 * 50 = 162. The negated
// comparison also sends NaN to 0.
const ZLandscapeVertex& ZLandscapeBuilder::GroundVertexAt(const ZVector3& point) const {
  auto clamp = [this](float value) {
    if (!(value >= 0.0f)) return 0;
    if (!(value < static_cast<float>(GridSize))) return GridSize - 1;
    return static_cast<int>(value);
  };
  return GroundVertices_v[static_cast<size_t>(clamp(point.x)) + static_cast<size_t>(clamp(point.z)) * static_cast<size_t>(GridSize)];
}

// Returns 0 on dry ground or on a map without water. Where the ground lies below height 0 it
// returns -1 or 1, whichever the groups offer, or -2 when no group has either layer.
int ZLandscapeBuilder::ChooseLayer(const ZVector3& point) {
  if (!Water_b) return 0;
  if (GroundVertexAt(point).y >= 0.0f) return 0;
  bool below = false, surface = false;
  for (const ZLandscapeObjectGroup& group : Groups_v) {
    below = below || group.Layer == -1;
    surface = surface || group.Layer == 1;
  }
  if (!below) return surface ? 1 : -2;
  if (!surface) return -1;
  // Only reached when groups of both water layers exist; the choice is then even, and no random
  // number is spent in the other cases.
  return ZRand() % 2 == 1 ? 1 : -1;
}

// Layer 1 groups skip the ground tests altogether. For the others the slope limits are angles in
// degrees compared as cosines with the vertex normal's y: slopes 0 and 30 accept ny from about
// 0.866 to 1. Taking min and max lets the schema give the two angles in either order.
bool ZLandscapeBuilder::GroupAccepts(const ZLandscapeObjectGroup& group, const ZVector3& point) const {
  if (group.Layer == 1) return true;
  const ZLandscapeVertex& vertex = GroundVertexAt(point);
  if (!(group.ElevationLow <= vertex.y && vertex.y <= group.ElevationHigh)) return false;
  const float a = std::cos(group.SlopeFirst * kDegreesToRadians);
  const float b = std::cos(group.SlopeSecond * kDegreesToRadians);
  return std::min(a, b) <= vertex.ny && vertex.ny <= std::max(a, b);
}

// SectorNodes_v owns the node; the returned pointer is valid only until FillSector clears that
// list. A null current marks the sector's first node.
ZLandscapePlacementNode* ZLandscapeBuilder::AddPlacementNode(const ZLandscapeObjectGroup* group,
                                                             ZLandscapePlacementNode* current, const ZVector3& position) {
  SectorNodes_v.push_back(std::make_unique<ZLandscapePlacementNode>());
  ZLandscapePlacementNode* node = SectorNodes_v.back().get();
  node->Group_p = group;
  node->Position = position;
  node->Root_p = node;
  if (current != nullptr) current->AddChild(node);
  // Only the first node gets the spatial index and the search ring, sized over all groups because
  // any of them may supply a later step. This must happen before AddToIndex below.
  if (current == nullptr) {
    float widest = 0.0f, nearest = 0.0f, farthest = 0.0f;
    for (size_t k = 0; k < Groups_v.size(); ++k) {
      const ZLandscapeObjectGroup& g = Groups_v[k];
      widest = std::max(widest, g.DistMin);
      // A step's distance lies between its group's distmin and distmax, in either order.
      const float low = std::min(g.DistMin, g.DistMax), high = std::max(g.DistMin, g.DistMax);
      // The first group seeds the value; starting from the initial 0 would hold the minimum at 0.
      nearest = k == 0 ? low : std::min(nearest, low);
      farthest = k == 0 ? high : std::max(farthest, high);
    }
    node->IndexTree(widest, static_cast<float>(GridSize));
    node->SetSearchRing(nearest, farthest);
  }
  node->Root_p->AddToIndex(position);
  return node;
}

bool ZLandscapeBuilder::FindNextSpot(const ZLandscapeObjectGroup& group, const ZLandscapeSector& sector,
                                     ZLandscapePlacementNode* root, ZVector3& position, ZLandscapePlacementNode*& node) {
  // A draw of 0.5 with distances 4 and 10 asks for a spot 7 away.
  const float d = Unit() * (group.DistMax - group.DistMin) + group.DistMin;
  return root->FindSpot(sector, d, position, node);
}

// Ends when no further spot is found, or when nothing can be placed and no placeholder is
// possible.
void ZLandscapeBuilder::FillSector(int first, int second) {
  const ZLandscapeSector sector(*this, first, second);
  SectorNodes_v.clear();
  ZLandscapePlacementNode* root = nullptr;
  ZLandscapePlacementNode* current = nullptr;
  ZVector3 S = sector.StartPoint();
  for (;;) {
    const int layer = ChooseLayer(S);
    const ZLandscapeObjectGroup* group = nullptr;
    if (layer != -2)
      for (const ZLandscapeObjectGroup& g : Groups_v)
        if (g.Layer == layer && WeightTotal(g) > 0 && GroupAccepts(g, S)) {
          group = &g;
          break;
        }
    if (group != nullptr) {
      const int k = group->PickSet();
      const ZLandscapeObjectSet& set = group->Sets_v[static_cast<size_t>(k)];
      ZLandscapePlacedObject object;
      object.Model_p = group->GetSetModel(k, *this);
      const float w = static_cast<float>(ZRand()) * kRandToRadians;
      // Uniform scale between the two limits in either order: 1.2 and 0.8 with a draw of 0.5 give
      // 1.0.
      const float s = Unit() * std::fabs(set.ScaleB - set.ScaleA) + std::min(set.ScaleA, set.ScaleB);
      object.Transform = ZMatrix4(s * std::cos(w), 0.0f, -s * std::sin(w), 0.0f, 0.0f, s, 0.0f, 0.0f, s * std::sin(w), 0.0f,
                                  s * std::cos(w), 0.0f, S.x, kDropHeight, S.z, 1.0f);
      object.Key = set.Model;
      object.Layer = layer == 1 ? 1 : 0;
      // An object that cannot be snapped is dropped, yet its node is still added below, so the
      // spot stays taken.
      if (object.SnapToGround(*this, set.Tilt_b != 0)) PlacedObjects_v.push_back(object);
    } else {
      // A placeholder keeps the first group's spacing; without a group or a set to stand for, the sector ends.
      if (Groups_v.empty() || Groups_v.front().Sets_v.empty()) break;
      group = &Groups_v.front();
      group->GetSetModel(0, *this);
    }
    current = AddPlacementNode(group, current, S);
    if (root == nullptr) root = current;
    ZLandscapePlacementNode* around = nullptr;
    if (!FindNextSpot(*group, sector, root, S, around)) break;
    // The next node hangs under the node the search returned, which need not be the last one
    // placed; this lets the tree branch.
    current = around;
  }
  SectorNodes_v.clear();
}

void ZLandscapeBuilder::PlaceObjects() {
  // Seeding from the clock gives each run its own layout.
  ZSRand(GetTickCount());
  const int count = static_cast<int>(Respawns_v.size());
  for (int i = 0; i < count; ++i) {
    const ZLandscapeRespawn& respawn = Respawns_v[static_cast<size_t>(i)];
    if (respawn.Model.length() != 0) {
      ZLandscapePlacedObject object;
      object.Transform.SetTranslation(ZVector3(respawn.x, kDropHeight, respawn.z));
      object.Key = respawn.Model;
      object.Model_p = ObjectLoader_p != nullptr ? ObjectLoader_p->LoadGraphObject(respawn.Model) : nullptr;
      const bool snapped = object.SnapToGround(*this, true);
      // The model was needed only for snapping. It is released and cleared before the object is
      // stored, so the list never holds a released pointer; Key still names the model.
      if (object.Model_p != nullptr) object.Model_p->Release();
      object.Model_p = nullptr;
      if (snapped) PlacedObjects_v.push_back(object);
    }
    // The last respawn pairs with the first, closing the ring: three respawns give sectors 0-1,
    // 1-2 and 2-0. A respawn without a model still gets its sector.
    FillSector(i, i + 1 < count ? i + 1 : 0);
  }
}
