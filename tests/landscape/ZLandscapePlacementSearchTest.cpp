// Object placement against the plain search. The builder's spot search skips
// candidates and whole subtrees it has proved refused and measures only nearby
// nodes; the reference here searches as the placement is described: every node
// of the tree in pre-order, one start angle drawn for each, every candidate
// around it tried against the sector test and the distance to every node. Both
// run on the same terrain from the same seed; the placed objects and the
// generator's state afterwards must be the same.
#include "landscape/ZLandscapeBuilder.h"

#include "core/ZMatrix4.h"
#include "core/ZResource.h"
#include "landscape/ZLandscapePlacedObject.h"
#include "landscape/ZLandscapeSector.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Places objects twice on one terrain, first with the builder's search and then with
// PlainPlacement, and compares the results bit by bit. Compare writes the schema and installs a
// build function; LoadSchema runs it, and inside it BuildTerrain prepares the ground once, then
// each search places and Take records and clears what it left. Both searches have to draw from the
// generator in the same order and number, since one extra or missing draw shifts the angles,
// scales and distances that follow. A fixed clock gives both the same seed.
constexpr float kRandToRadians = 0.00019175322f;
// A draw of 32767 becomes 1 with this factor and about 6.2832 with the one above.
constexpr float kRandToUnit = 3.0518509e-05f;
constexpr float kAngleStep = 0.314159f;
constexpr float kFullTurn = 6.28318f;
constexpr float kDropHeight = 5.0f;

float Unit() { return static_cast<float>(ZRand()) * kRandToUnit; }

// Summed in long long so that large int weights cannot overflow. FillSector passes over a group
// whose total is 0.
long long WeightTotal(const ZLandscapeObjectGroup& group) {
  long long total = 0;
  for (const ZLandscapeObjectSet& set : group.Sets_v) total += set.Weight;
  return total;
}

// The placement step with the plain spot search; the layer choice, group acceptance, set choice and snapping
// are the builder's own.
class PlainPlacement {
public:
  PlainPlacement(ZLandscapeBuilder& builder, ZLandscapeObjectLoader& loader) : Builder(builder), Loader(loader) {}

  // Handles the respawns in order: first the respawn's own model, then the sector between it and
  // the next one. The last sector closes the ring, so three respawns give 0-1, 1-2 and 2-0, and a
  // single one gives 0-0. The order matters because the sectors share one stream of draws.
  void PlaceObjects() {
    ZSRand(GetTickCount());
    const int count = static_cast<int>(Builder.Respawns_v.size());
    for (int i = 0; i < count; ++i) {
      const ZLandscapeRespawn& respawn = Builder.Respawns_v[static_cast<size_t>(i)];
      // A respawn without a model gets no object, but its sector is still filled.
      if (respawn.Model.length() != 0) {
        ZLandscapePlacedObject object;
        object.Transform.SetTranslation(ZVector3(respawn.x, kDropHeight, respawn.z));
        object.Key = respawn.Model;
        object.Model_p = Loader.LoadGraphObject(respawn.Model);
        const bool snapped = object.SnapToGround(Builder, true);
        // The loader handed over a reference. It is given back once snapping has used the model,
        // and the pointer is cleared so that the stored copy does not refer to a released model.
        if (object.Model_p != nullptr) object.Model_p->Release();
        object.Model_p = nullptr;
        if (snapped) Builder.PlacedObjects_v.push_back(object);
      }
      FillSector(i, i + 1 < count ? i + 1 : 0);
    }
  }

private:
  // Children are indexes into Nodes, not pointers, because push_back may move the nodes. Group
  // points into the builder's groups, which must not change while a sector is filled.
  struct Node {
    const ZLandscapeObjectGroup* Group;
    ZVector3 Position;
    std::vector<size_t> Children;
  };

  // The smallest squared distance from the point to any node of the tree.
  float MinDistSq(const ZVector3& point) const {
    // Needs at least the root; FillSector adds a node before it searches.
    float best = (Nodes.front().Position - point).LengthSqr();
    for (const Node& n : Nodes) best = std::min(best, (n.Position - point).LengthSqr());
    return best;
  }

  // Every node from the root in pre-order, each with its own start angle and all of its candidates.
  bool FindSpot(const ZLandscapeSector& sector, float d, ZVector3& spot, size_t& around) {
    std::vector<size_t> pending = {0};
    while (!pending.empty()) {
      const size_t n = pending.back();
      pending.pop_back();
      const Node node = Nodes[n];
      // Drawn once per visited node, even if all its candidates are then refused, so the number of
      // nodes visited shows in the generator's state.
      const float start = static_cast<float>(ZRand()) * kRandToRadians;
      const float end = start + kFullTurn;
      // Twenty steps of 0.314159 make 6.28318, so rounding in the running sum decides whether a
      // 21st angle is tried. Computing the angle as start plus i steps could change that.
      for (float a = start; a < end; a += kAngleStep) {
        ZMatrix4 turn;
        turn.SetRotationAxis(ZVector3(0.0f, 1.0f, 0.0f), a);
        const ZVector3 Q = node.Position + ZMatrix4::TransformPoint(ZVector3(d, 0.0f, 0.0f), turn);
        // The sector test gives 0 for a point inside. The spacing asked for is that of the group
        // at the node searched around, not of the object to come, and it is measured to all nodes,
        // this one included.
        if (sector.TestPoint(Q) == 0 && std::sqrt(MinDistSq(Q)) >= node.Group->DistMin) {
          spot = Q;
          around = n;
          return true;
        }
      }
      // Pushed in reverse so that the first child is popped first: children 1 and 2 go in as 2, 1
      // and come out as 1, then 2 after the whole subtree of 1.
      for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child) pending.push_back(*child);
    }
    return false;
  }

  // Grows a tree of positions from the sector's start point. Each round tries to place an object
  // at S, adds S as a node, draws a distance and looks for the next S; the first failed search
  // ends the sector.
  void FillSector(int first, int second) {
    const ZLandscapeSector sector(Builder, first, second);
    Nodes.clear();
    size_t current = 0;
    ZVector3 S = sector.StartPoint();
    for (;;) {
      const int layer = Builder.ChooseLayer(S);
      const ZLandscapeObjectGroup* group = nullptr;
      // -2 means that the point is under water and no group serves it, so the group stays null and
      // a placeholder follows.
      if (layer != -2)
        for (const ZLandscapeObjectGroup& g : Builder.Groups_v)
          if (g.Layer == layer && WeightTotal(g) > 0 && Builder.GroupAccepts(g, S)) {
            group = &g;
            break;
          }
      if (group != nullptr) {
        const int k = group->PickSet();
        const ZLandscapeObjectSet& set = group->Sets_v[static_cast<size_t>(k)];
        ZLandscapePlacedObject object;
        object.Model_p = group->GetSetModel(k, Builder);
        const float w = static_cast<float>(ZRand()) * kRandToRadians;
        // Works with the two scales in either order: 1.5 and 0.5 with a unit draw of 0.25 give
        // 0.25 * 1 + 0.5 = 0.75. The angle must be drawn before the scale.
        const float s = Unit() * std::fabs(set.ScaleB - set.ScaleA) + std::min(set.ScaleA, set.ScaleB);
        // A turn by w about the vertical axis scaled by s, with the position in the last row.
        object.Transform = ZMatrix4(s * std::cos(w), 0.0f, -s * std::sin(w), 0.0f, 0.0f, s, 0.0f, 0.0f, s * std::sin(w), 0.0f,
                                    s * std::cos(w), 0.0f, S.x, kDropHeight, S.z, 1.0f);
        object.Key = set.Model;
        // Only layer 1 rests on the water surface; -1, chosen under water, is stored as 0 and
        // snaps to the ground.
        object.Layer = layer == 1 ? 1 : 0;
        if (object.SnapToGround(Builder, set.Tilt_b != 0)) Builder.PlacedObjects_v.push_back(object);
      } else {
        // Where no group fits, the first group lends its distances to a node without an object, so
        // the search can go on past the spot. With no group or set to borrow from, the sector
        // ends.
        if (Builder.Groups_v.empty() || Builder.Groups_v.front().Sets_v.empty()) break;
        group = &Builder.Groups_v.front();
        group->GetSetModel(0, Builder);
      }
      // The node is added even if the object failed to snap, so the spot stays taken.
      Nodes.push_back({group, S, {}});
      // The first node is the root; a later one hangs under the node its spot was found around,
      // which sets the pre-order of the next search.
      if (Nodes.size() > 1) Nodes[current].Children.push_back(Nodes.size() - 1);
      // Distances 3 and 5 with a unit draw of 0.5 give 4. Reversed ones, 9 and 6, give 6 to 9, so
      // a node of that group refuses candidates closer than its own 9, while nodes of other groups
      // may still accept them.
      const float d = Unit() * (group->DistMax - group->DistMin) + group->DistMin;
      size_t around = 0;
      if (!FindSpot(sector, d, S, around)) break;
      current = around;
    }
    Nodes.clear();
  }

  ZLandscapeBuilder& Builder;
  ZLandscapeObjectLoader& Loader;
  std::vector<Node> Nodes;
};

// What a placement leaves: every placed object's key, layer and transform bits, and the generator's next draws.
struct Placement {
  std::vector<std::string> Objects;
  std::vector<int> NextDraws;
};

Placement Take(ZLandscapeBuilder& builder) {
  Placement p;
  for (const ZLandscapePlacedObject& o : builder.PlacedObjects_v) {
    std::string text = std::string(o.Key.c_str()) + " layer " + std::to_string(o.Layer) + " at " +
                       std::to_string(o.Transform.m[12]) + " " + std::to_string(o.Transform.m[14]) + " bits";
    for (float f : o.Transform.m) {
      // The bits are compared because to_string keeps only six decimals and would hide small
      // differences.
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      text += " " + std::to_string(bits);
    }
    p.Objects.push_back(text);
  }
  // Equal objects can still hide a different number of draws in the last, failed search; the next
  // four values reveal it. Drawing them does not disturb the second run, which seeds again.
  for (int i = 0; i < 4; ++i) p.NextDraws.push_back(ZRand());
  builder.PlacedObjects_v.clear();
  return p;
}

// The generation steps that come before placement (no textures or colours: placement reads heights, normals,
// water and roads only).
void BuildTerrain(ZLandscapeBuilder& b) {
  ZSRand(GetTickCount());
  const int n = b.GridSize;
  // The trailing parentheses zero both arrays, one element per grid cell.
  b.CellLayers_p.reset(new std::uint8_t[static_cast<size_t>(n) * n]());
  b.CellMarks_p.reset(new std::int32_t[static_cast<size_t>(n) * n]());
  b.GenerateHeights();
  b.FlattenDomainCenter();
  b.LayRespawnRoads();
  b.LayEntryRoads();
  b.BuildAdjacency(0);
  // Adjacency is built for the ground first; the water's can follow only once its mesh has been
  // generated.
  if (b.Water_b) {
    b.GenerateWater();
    b.BuildAdjacency(1);
  }
  b.ApplyHeightShapes();
  b.SmoothHeights();
  if (b.Water_b && !b.NoFadeWater_b) b.FadeWaterEdge();
  // Comes last because the steps above still move heights, and the slope test in group acceptance
  // depends on the normals.
  b.ComputeNormals();
}

struct SearchCase {
  const char* What;
  std::string Schema; // the map's sections; the objects section with the name table is added
  LONGLONG Milliseconds;
};

class LandscapePlacementSearch : public ::testing::Test {
protected:
  void SetUp() override { Folder.Write("models.tt", "box | \"a box\"\r\nreed | \"reeds\"\r\nrock | \"a rock\"\r\n"); }

  // Builds the case's terrain and places its objects twice, with the builder's search and with the plain one.
  void Compare(const SearchCase& c) {
    SCOPED_TRACE(testing::Message() << c.What << " at " << c.Milliseconds << " ms");
    WhManualClock clock;
    // The tick count seeds the terrain and the placement, so the clock stands still for the whole
    // case and both searches start from the same number.
    clock.Now = c.Milliseconds * 1000000;
    WhScopedClock use(&clock);
    ZSRand(1);
    // The noise tables are shared between builders. Marking them unbuilt keeps a case from
    // inheriting tables made under an earlier one.
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = 1;
    const std::string schema = c.Schema + "objects { datapath \"" + Folder.Path() + "\" nametbl models.tt\n" + Groups + " }\n";
    const std::string path = Folder.Write("search.pls", WhCrLf(schema));
    WhBoxLoader loader;
    ZLandscapeBuilder builder;
    builder.SetObjectLoader(&loader);
    Placement fast, plain;
    // Runs inside LoadSchema, so the locals it captures by reference are still alive and both
    // results are filled in when that call returns.
    builder.SetBuildFunction([&](ZLandscapeBuilder& b) {
      BuildTerrain(b);
      b.PlaceObjects();
      fast = Take(b);
      PlainPlacement(b, loader).PlaceObjects();
      plain = Take(b);
    });
    std::vector<ZString> files;
    builder.LoadSchema(path.c_str(), "search_1", &files);
    // Two empty or tiny results would agree without proving anything.
    EXPECT_GT(fast.Objects.size(), 40u) << "too few objects to tell the searches apart";
    ASSERT_EQ(fast.Objects.size(), plain.Objects.size());
    // Stops at the first difference, since later objects build on earlier positions and draws.
    for (size_t i = 0; i < fast.Objects.size(); ++i) ASSERT_EQ(fast.Objects[i], plain.Objects[i]) << "object " << i;
    EXPECT_EQ(fast.NextDraws, plain.NextDraws);
  }

  WhTempFolder Folder;
  std::string Groups;
};

TEST_F(LandscapePlacementSearch, PlacesWhatThePlainSearchPlaces) {
  struct Table {
    const char* What;
    std::string Schema;
    std::string Groups;
    std::vector<LONGLONG> Seeds;
  };
  const std::string dry64 =
      "mapparms { size 64 minheight 0 maxheight 3 smoothpasses 1 nowater }\n"
      "domaincenter { pos 32 32 size 8 base 1 }\n"
      "respawn { pos 10 20 size 4 base 1 model box }\n"
      "respawn { pos 130 18 size 6 base 1 }\n"
      "respawn { pos 250 21 size 3 base 2 model rock }\n";
  const std::string wet64 =
      "mapparms { size 64 minheight -3 maxheight 3 smoothpasses 1 }\n"
      "domaincenter { pos 30 34 size 6 base 0.5 }\n"
      "randrespawns { numrespawns 3 mindist 16 maxdist 20 minsize 4 maxsize 6 models 2 box 1 rock 1 }\n";
  const std::string wide128 =
      "mapparms { size 128 minheight -2 maxheight 6 smoothpasses 2 }\n"
      "domaincenter { pos 64 64 size 12 base 1 }\n"
      "randrespawns { numrespawns 4 anglevariation 20 mindist 35 maxdist 45 minsize 6 maxsize 8 }\n";
  const std::string many128 =
      "mapparms { size 128 minheight 0 maxheight 4 smoothpasses 1 nowater }\n"
      "domaincenter { pos 60 66 size 10 base 1 }\n"
      "randrespawns { numrespawns 6 anglevariation 10 mindist 30 maxdist 50 minsize 4 maxsize 10 models 1 box 1 }\n";
  // The seven runs mix grid sizes, water, overlapping groups and spacing. Equal distmin and
  // distmax fix the distance at that value, and a group with distmin 9 and distmax 6 makes nodes
  // that refuse candidates found at their own distance.
  const Table table[] = {
      {"64, no water, three respawns, one group", dry64, "group { distmin 3 distmax 5 set box 1 0.5 1.5 0 1 }", {5000, 777}},
      {"64, no water, close spacing of two groups", dry64,
       "group { distmin 2 distmax 2.5 elevation 0 1.5 set box 1 1 1 0 0 }\n"
       "group { distmin 1.5 distmax 4 set rock 1 1 1 0 1 }",
       {4321}},
      {"64, water, three respawns, ground, shore and water groups", wet64,
       "group { distmin 2.5 distmax 4 elevation 0 10 slope 0 40 set box 2 1 1 0 0 set rock 1 0.5 2 0 1 }\n"
       "group { distmin 4 distmax 6 layer -1 set rock 1 1 1 0 0 }\n"
       "group { distmin 3 distmax 3 layer 1 set reed 1 0.8 1.2 0 0 }\n"
       "group { distmin 6 distmax 9 set rock 1 1 1 0 0 }",
       {9000, 31337}},
      {"128, water, four respawns, wide and reversed distances", wide128,
       "group { distmin 5 distmax 8 elevation -1 3 set box 1 1 2 0 1 }\n"
       "group { distmin 9 distmax 6 elevation -100 100 slope 30 0 set rock 1 1 1 0 0 }\n"
       "group { distmin 4 distmax 4 layer 1 set reed 1 1 1 0 0 }",
       {12000}},
      {"128, six respawns of many sizes, close spacing", many128,
       "group { distmin 3.5 distmax 5 elevation 0 2.5 set box 1 1 1 0 0 }\n"
       "group { distmin 4.5 distmax 7 set rock 3 1 1 0 1 set box 1 1 1 0 0 }",
       {2500}},
  };
  for (const Table& t : table)
    for (LONGLONG ms : t.Seeds) {
      // Compare reads the groups from the fixture, so they must be set before the call.
      Groups = t.Groups;
      Compare({t.What, t.Schema, ms});
    }
}

} // namespace
