// Skeletons of skinned meshes written by the test writer: the three record
// kinds and the bone table, bad records, posing, clones sharing keyframes, the
// root motion of a mesh and of a unit (through a unit that records what root
// motion asks of it), and the skin modifier.
#include "tests/scene/ZTestMaterialTable.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "platform/WhDebugOutput.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGraphObjectModifier.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/base/ZRootMotionUnit.h"
#include "scene/mesh/ZSkinModifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Debug output captured while the test runs.
std::string& Captured() {
  static std::string text;
  return text;
}

// The mesh record after the names: a seed of the skeleton fuzzer.
void Seed(const std::string& name, const std::string& file) {
  const std::vector<WhChunkSpan> chunks = WhTopLevelChunks(file);
  if (!chunks.empty()) WhWriteFuzzSeed("bones", name, file.substr(chunks[0].Offset + 8 + chunks[0].Size));
}

ZGraphObject* LoadBytes(const std::string& bytes) {
  if (bytes.size() < 8) return nullptr;
  void* copy = std::malloc(bytes.size() - 8);
  std::memcpy(copy, bytes.data() + 8, bytes.size() - 8);
  ZChunkFile stream;
  stream.AttachMemory(copy, bytes.size() - 8, false);
  return static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
}

// A skeleton whose bones stand one unit apart along x, with n keyframes each;
// the root's keyframe k is at (0, 0.1 k, k).
WhSkinnedMeshSpec Figure(int keyframes) {
  WhSkinnedMeshSpec spec;
  spec.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
  spec.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  spec.Indices = {0, 1, 2, 1, 3, 2};
  spec.Root.Index = 0;
  spec.Root.Name = "root";
  for (int k = 0; k < keyframes; ++k) spec.Root.Keyframes.push_back(WhStoredTranslation(0.0f, 0.1f * static_cast<float>(k), static_cast<float>(k)));
  WhBoneRecord arm;
  arm.Index = 3;
  arm.Name = "arm";
  arm.Bind = WhStoredTranslation(-1.0f, 0.0f, 0.0f);
  for (int k = 0; k < keyframes; ++k) arm.Keyframes.push_back(WhStoredTranslation(1.0f, static_cast<float>(k), 0.0f));
  WhBoneRecord hand;
  hand.Index = 7;
  hand.Name = "hand";
  for (int k = 0; k < keyframes; ++k) hand.Keyframes.push_back(WhStoredTranslation(1.0f, 0.0f, 0.0f));
  arm.Children.push_back(hand);
  spec.Root.Children.push_back(arm);
  spec.Entries = {{{0}, {1.0f}}, {{3}, {1.0f}}, {{0, 3}, {0.25f, 0.25f}}, {{42, 3}, {1.0f, 1.0f}}};
  spec.EntryOfVertex = {0, 1, 2, 3};
  return spec;
}

class ZBoneTest : public testing::Test {
protected:
  void SetUp() override {
    Captured().clear();
    PreviousSink = WhSetDebugOutputSink([](std::string_view text) { Captured() += std::string(text); });
  }
  void TearDown() override { WhSetDebugOutputSink(PreviousSink); }
  MaterialTable Materials;
  WhDebugSink PreviousSink;
};

ZVector3 Translation(const ZMatrix4& m) { return m.GetTranslation(); }

TEST_F(ZBoneTest, TheThreeRecordKindsFillNamesBindMatricesAndATableWithGaps) {
  struct Case {
    std::uint32_t Chunk;
    bool Names;
    bool Bind;
  };
  for (const Case& c : {Case{124, false, false}, Case{143, true, false}, Case{146, true, true}}) {
    SCOPED_TRACE(c.Chunk);
    WhSkinnedMeshSpec spec = Figure(3);
    spec.SkeletonChunk = c.Chunk;
    spec.Root.Children[0].Bind = {0.5f, 0.0f, 0.0f, 7.0f, 0.0f, 2.0f, 0.0f, 8.0f, 0.0f, 0.0f, 3.0f, 9.0f};
    Seed("kind " + std::to_string(c.Chunk), WhSkinnedMesh(spec));
    ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(spec));
    ASSERT_NE(mesh, nullptr);
    ZBone* root = mesh->GetRootBone();
    ASSERT_NE(root, nullptr);
    const std::vector<ZBone*>& table = root->GetBoneTable();
    ASSERT_EQ(table.size(), 8u);
    for (int i : {1, 2, 4, 5, 6}) EXPECT_EQ(table[static_cast<std::size_t>(i)], nullptr) << i;
    ZBone* arm = table[3];
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(table[0], root);
    EXPECT_EQ(table[7]->GetParentBone(), arm);
    EXPECT_EQ(arm->GetName().compare(c.Names ? "arm" : ""), 0);
    EXPECT_EQ(mesh->GetBoneByName(ZString("hand")), c.Names ? table[7] : nullptr);
    if (c.Bind) {
      const ZMatrix4 expected(0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 7, 8, 9, 1);
      EXPECT_EQ(arm->BindMatrix, expected);
    } else {
      EXPECT_EQ(arm->BindMatrix, ZMatrix4::Identity);
    }
    // Keyframe translations come from f3, f7, f11; the root's stays with the mesh.
    EXPECT_EQ(Translation(arm->GetLocalMatrix()), ZVector3(1, 0, 0));
    EXPECT_EQ(Translation(root->ComputeWorldMatrix()), ZVector3(0, 0, 0));
    EXPECT_EQ(Translation(table[7]->ComputeWorldMatrix()), ZVector3(2, 0, 0));
    EXPECT_EQ(root->CurrentFrame, 0);
    EXPECT_EQ(mesh->PeekRenderData()->SkinRecords_v.size(), 4u);
    mesh->Release();
  }
}

TEST_F(ZBoneTest, BadRecordsLeaveTheRootBareAndTheMeshUndeformed) {
  const WhSkinnedMeshSpec good = Figure(2);
  auto bytes = [&](WhBoneRecord root) { return WhBoneRecordBytes(root, 146); };
  WhBoneRecord negative = good.Root;
  negative.Children[0].Index = -1;
  WhBoneRecord large = good.Root;
  large.Children[0].Index = 4096;
  WhBoneRecord longName = good.Root;
  longName.Children[0].Name = std::string(256, 'n');
  WhBoneRecord deep = good.Root;
  WhBoneRecord* at = &deep;
  for (int d = 0; d < 256; ++d) {
    at->Children = {WhBoneRecord{}};
    at = &at->Children[0];
  }
  WhBoneRecord wide = good.Root;
  wide.Children.assign(4096, WhBoneRecord{});
  std::string keyframesRaised = bytes(good.Root);
  // The root's keyframe count sits after its index, name, reserved words and bind matrix.
  const std::size_t countAt = 4 + 4 + 4 + 24 + 48;
  keyframesRaised[countAt] = '\x7f';
  std::string childrenRaised = bytes(good.Root);
  const std::size_t childAt = countAt + 4 + 2 * 48;
  childrenRaised[childAt + 1] = '\x10';
  const std::string cut = bytes(good.Root).substr(0, 150);
  struct Case {
    const char* Name;
    std::string Payload;
  };
  const Case cases[] = {{"negative index", bytes(negative)}, {"index 4096", bytes(large)},
                        {"256-byte name", bytes(longName)},  {"depth 257", bytes(deep)},
                        {"4097 bones", bytes(wide)},          {"keyframe count raised", keyframesRaised},
                        {"child count raised", childrenRaised}, {"cut inside a record", cut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Captured().clear();
    Seed(c.Name, WhSkinnedMeshWithSkeletonPayload(good, c.Payload));
    // Another chunk follows: a read past the skeleton's own bytes would take its bytes.
    ZGraphObject* mesh = LoadBytes(WhSkinnedMeshWithSkeletonPayload(good, c.Payload));
    ASSERT_NE(mesh, nullptr);
    ZBone* root = mesh->GetRootBone();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->GetChildBones().empty());
    EXPECT_EQ(root->GetNumberOfKeyframes(), 0);
    EXPECT_TRUE(root->GetBoneTable().empty());
    EXPECT_EQ(root->GetModifiers(), nullptr);
    EXPECT_TRUE(mesh->PeekRenderData()->SkinRecords_v.empty());
    EXPECT_NE(Captured().find("(memory): skeleton not loaded"), std::string::npos) << Captured();
    EXPECT_EQ(mesh->GetSubMeshes().size(), 1u);
    mesh->Release();
  }
  // The deepest and widest trees allowed still load.
  WhBoneRecord deepest = good.Root;
  at = &deepest;
  for (int d = 0; d < 255; ++d) {
    at->Children = {WhBoneRecord{}};
    at = &at->Children[0];
  }
  ZGraphObject* mesh = LoadBytes(WhSkinnedMeshWithSkeletonPayload(good, bytes(deepest)));
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(mesh->GetRootBone()->GetChildBones().empty());
  mesh->Release();
}

TEST_F(ZBoneTest, SetFramePosesTheTreeOnlyForANewFrameInRange) {
  ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(Figure(4)));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  ZBone* hand = root->GetBoneTable()[7];
  // The first root motion ends the fresh state that re-poses any frame.
  root->ApplyRootMotion(1, nullptr);
  ASSERT_EQ(root->CurrentFrame, 1);
  root->SkinDirty_b = true;
  EXPECT_FALSE(root->SetFrame(1));
  EXPECT_FALSE(root->SkinDirty_b);
  EXPECT_FALSE(root->SetFrame(4));
  EXPECT_FALSE(root->SetFrame(-1));
  EXPECT_EQ(root->CurrentFrame, 1);
  EXPECT_TRUE(root->SetFrame(3));
  EXPECT_TRUE(root->SkinDirty_b);
  EXPECT_EQ(hand->CurrentFrame, 3);
  // The arm rose by 3 at frame 3, and the hand with it.
  EXPECT_EQ(Translation(hand->ComputeWorldMatrix()), ZVector3(2, 3, 0));
  // World matrices hang on the mesh.
  mesh->SetLocalPosition(10.0f, 0.0f, 0.0f);
  EXPECT_EQ(Translation(hand->GetWorldMatrix()), ZVector3(12, 3, 0));
  mesh->Release();
}

TEST_F(ZBoneTest, AClonedMeshClonesTheSkeletonAndSharesItsKeyframes) {
  ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(Figure(3)));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  root->SetFrame(2);
  ZGraphObject* clone = static_cast<ZGraphObject*>(mesh->Clone());
  ZBone* copy = clone->GetRootBone();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, root);
  EXPECT_EQ(copy->GetKeyframes(), root->GetKeyframes());
  EXPECT_EQ(root->GetKeyframes()->GetRefCount(), 2);
  EXPECT_EQ(copy->GetParent(), clone);
  EXPECT_EQ(copy->CurrentFrame, 0);
  EXPECT_TRUE(copy->FirstMotion_b);
  EXPECT_TRUE(copy->SkinDirty_b);
  ASSERT_EQ(copy->GetBoneTable().size(), 8u);
  EXPECT_EQ(copy->GetBoneTable()[7]->GetParent(), clone);
  EXPECT_NE(copy->GetBoneTable()[7], root->GetBoneTable()[7]);
  ASSERT_NE(copy->GetModifiers(), nullptr);
  EXPECT_NE(copy->GetModifiers(), root->GetModifiers());
  EXPECT_EQ(copy->GetModifiers()->GetOwner(), copy);
  const ZBoneKeyframeBlock* shared = root->GetKeyframes();
  clone->Release();
  EXPECT_EQ(shared->GetRefCount(), 1);
  mesh->Release();
}

// A unit that records what root motion asks of it.
class RecordingUnit : public ZMentalityCommandProcessor, public ZRootMotionUnit {
public:
  ZPath* GetRootMotionPath() override { return Path_p; }
  ZMapNode* AdvanceOnPath(ZPath* path, ZGraphObjectBase* mesh, const ZVector3& step) override {
    Advanced.push_back(step);
    EXPECT_EQ(path, Path_p);
    EXPECT_NE(mesh, nullptr);
    return Reached_p;
  }
  void SetCurrentNode(ZMapNode* node) override { Node_p = node; }
  ZMapNode* GetCurrentNode() const override { return Node_p; }
  void CheckTargetReached() override { ++Checks; }
  float GetFlyingHeight() const override { return 0.5f; }
  ZMapNode* FindNodeInCell(ZMapNode* node, float x, float z) override {
    Lookups.push_back(ZVector3(x, 0.0f, z));
    EXPECT_EQ(node, Node_p);
    return Next_p;
  }
  float GetNodeHeight(const ZMapNode* node) const override { return node != nullptr ? 3.0f : -10000.0f; }

  ZPath* Path_p = nullptr;
  ZMapNode* Node_p = nullptr;
  ZMapNode* Reached_p = nullptr;
  ZMapNode* Next_p = nullptr;
  std::vector<ZVector3> Advanced;
  std::vector<ZVector3> Lookups;
  int Checks = 0;
};

template <class T> T* Fake(int n) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0x1000 * n)); }

class ZRootMotionTest : public ZBoneTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZBoneTest::SetUp());
    Mesh = LoadBytes(WhSkinnedMesh(Figure(10)));
    ASSERT_NE(Mesh, nullptr);
    Animator = Mesh->GetGroupsAnimator(true);
  }
  void TearDown() override {
    Mesh->Release();
    ZBoneTest::TearDown();
  }
  // A chain of animation id over [first, last] at 10 frames a second, started.
  void Play(int id, int first, int last, bool dynamic = true) {
    const int index = Animator->AddAnimationChain(id, first, last);
    Animator->SetChainDynamic(id, index, dynamic);
    Animator->PlayChain(id, index);
  }
  float Z() { return Mesh->GetLocalMatrix().m[14]; }
  ZGraphObject* Mesh = nullptr;
  ZGroupsAnimator* Animator = nullptr;
};

TEST_F(ZRootMotionTest, StepsWrapsAndChainChangesMoveTheMeshByTheRootsTravel) {
  // Frames 0 to 8 of a chain over keyframes 0 to 9 (root z = frame).
  Play(1, 0, 9);
  struct Step {
    float Seconds;
    int Frame;   // the skeleton's frame after the step
    float Z;     // the mesh's z after the step
  };
  const Step steps[] = {
      {0.0f, 0, 0.0f},   // a new chain measures from its first frame
      {0.3f, 3, 3.0f},   // a step
      {0.8f, 2, 11.0f},  // a wrap: to the chain's end, then from its start
      {1.7f, 1, 28.0f},  // two wraps: one whole chain more
      {0.25f, 3, 30.0f}, // a step again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Seconds);
    Animator->RunTime(s.Seconds);
    EXPECT_EQ(Mesh->GetRootBone()->CurrentFrame, s.Frame);
    EXPECT_FLOAT_EQ(Z(), s.Z);
    EXPECT_NEAR(Mesh->GetLocalMatrix().m[13], 0.1f * s.Z, 1e-4f);
  }
  // Another chain starts afresh from its own first frame.
  Play(2, 2, 9);
  Animator->RunTime(0.0f);
  EXPECT_FLOAT_EQ(Z(), 30.0f);
  Animator->RunTime(0.3f);
  EXPECT_FLOAT_EQ(Z(), 33.0f);
  // No frame change, no motion.
  Animator->RunTime(0.01f);
  EXPECT_FLOAT_EQ(Z(), 33.0f);
}

TEST_F(ZRootMotionTest, TheFirstMotionMeasuresTheNextStepFromTheFramePosed) {
  Play(1, 4, 9);
  Animator->RunTime(0.0f); // frame 4: the mesh stays
  EXPECT_EQ(Mesh->GetRootBone()->CurrentFrame, 4);
  EXPECT_FLOAT_EQ(Z(), 0.0f);
  Animator->RunTime(0.2f); // frame 6: two units, not six
  EXPECT_FLOAT_EQ(Z(), 2.0f);
}

TEST_F(ZRootMotionTest, BackwardAndStillChainsAndChainsLongerThanTheKeyframes) {
  Play(1, 9, 0); // backward: starts at its last shown frame 8
  Animator->RunTime(0.0f);
  EXPECT_FLOAT_EQ(Z(), 8.0f);
  Animator->RunTime(0.3f);
  EXPECT_FLOAT_EQ(Z(), 5.0f);
  // A chain that is not dynamic only counts the step's frames when it wraps.
  Play(2, 0, 9, false);
  Animator->RunTime(0.0f);
  Animator->RunTime(0.5f);
  EXPECT_FLOAT_EQ(Z(), 10.0f);
  Animator->RunTime(0.5f); // 5 -> 1 with one wrap
  EXPECT_FLOAT_EQ(Z(), 6.0f);
  // Frames past the keyframes pose nothing; the ends of the chain are taken inside them.
  Play(3, 0, 30);
  for (int i = 0; i < 40; ++i) Animator->RunTime(0.07f);
  EXPECT_TRUE(std::isfinite(Z()));
  EXPECT_LT(Mesh->GetRootBone()->CurrentFrame, 10);
}

TEST_F(ZRootMotionTest, AMeshMovesInItsOwnFrame) {
  ZMatrix4 turned; // a quarter turn: the mesh's z runs along world x
  turned.m[0] = 0.0f;
  turned.m[2] = -1.0f;
  turned.m[8] = 1.0f;
  turned.m[10] = 0.0f;
  turned.SetTranslation(ZVector3(5, 0, 5));
  Mesh->SetLocalMatrix(turned);
  Play(1, 0, 9);
  Animator->RunTime(0.0f);
  Animator->RunTime(0.2f);
  const ZVector3 t = Mesh->GetLocalMatrix().GetTranslation();
  EXPECT_FLOAT_EQ(t.x, 7.0f);
  EXPECT_FLOAT_EQ(t.y, 0.2f); // a mesh without a unit rises only by the turned step
  EXPECT_FLOAT_EQ(t.z, 5.0f);
}

TEST_F(ZRootMotionTest, AStandingUnitFollowsItsNodeAndAPathWalksTheUnitInstead) {
  RecordingUnit* unit = new RecordingUnit();
  unit->Node_p = Fake<ZMapNode>(1);
  unit->Next_p = Fake<ZMapNode>(2);
  Mesh->SetMentalityPart(unit);
  unit->Release();
  Mesh->Scale(1.0f, 2.0f, 1.0f);
  Play(1, 0, 9);
  Animator->RunTime(0.0f);
  Animator->RunTime(0.3f);
  // Height from the node the unit stood on: y scale x keyframe height + flying height + node height.
  EXPECT_FLOAT_EQ(Mesh->GetLocalMatrix().m[13], 2.0f * 0.3f + 0.5f + 3.0f);
  EXPECT_EQ(unit->Node_p, Fake<ZMapNode>(2));
  ASSERT_FALSE(unit->Lookups.empty());
  EXPECT_FLOAT_EQ(unit->Lookups.back().z, Z());
  EXPECT_EQ(unit->RefreshTargetDistance_b, 1);

  // A still chain keeps the node and clears the unit's moved byte.
  unit->Node_p = Fake<ZMapNode>(1);
  Play(2, 0, 9, false);
  Animator->RunTime(0.0f);
  Animator->RunTime(0.1f);
  EXPECT_EQ(unit->Node_p, Fake<ZMapNode>(1));
  EXPECT_EQ(unit->RefreshTargetDistance_b, 0);

  // Without the standing flag the unit moves like a mesh.
  Mesh->GetRootBone()->Standing_b = false;
  unit->RefreshTargetDistance_b = 7;
  const float y = Mesh->GetLocalMatrix().m[13];
  Animator->RunTime(0.1f);
  EXPECT_EQ(unit->Node_p, Fake<ZMapNode>(1));
  EXPECT_EQ(unit->RefreshTargetDistance_b, 7);
  EXPECT_NEAR(Mesh->GetLocalMatrix().m[13], y + 2.0f * 0.1f, 1e-5f);

  // A path: the mesh's update hands it to the animator, the step goes to the
  // unit's walk along it and the mesh stays where it is.
  ZTestSceneEnvironment clock;
  clock.StepMs = 100;
  unit->Path_p = Fake<ZPath>(9);
  unit->Reached_p = Fake<ZMapNode>(3);
  const ZMatrix4 before = Mesh->GetLocalMatrix();
  Mesh->Update();
  ASSERT_EQ(unit->Advanced.size(), 1u);
  EXPECT_NEAR(unit->Advanced[0].z, 1.0f, 1e-5f);
  EXPECT_EQ(unit->Node_p, Fake<ZMapNode>(3));
  EXPECT_EQ(unit->RefreshTargetDistance_b, 1);
  EXPECT_EQ(Mesh->GetLocalMatrix(), before);
  unit->Reached_p = nullptr;
  Mesh->Update();
  EXPECT_EQ(unit->Checks, 1);
  EXPECT_EQ(unit->Node_p, Fake<ZMapNode>(3));
  // A frame in which the skeleton did not move leaves the unit's moved byte cleared.
  clock.StepMs = 0;
  Mesh->Update();
  EXPECT_EQ(unit->RefreshTargetDistance_b, 0);
  EXPECT_EQ(unit->Advanced.size(), 2u);
  Mesh->SetMentalityPart(nullptr);
}

// ---------------------------------------------------------------------------
// Skinning

TEST_F(ZBoneTest, SkinningBlendsByTheStoredWeightsAndRunsOncePerNewFrame) {
  ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(Figure(3)));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  ZBone* arm = root->GetBoneTable()[3];
  root->SetFrame(2);
  root->UpdateModifiers();
  const ZVertex* scratch = mesh->PeekScratchBuffer();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(scratch) % 16, 0u);
  // The vertex order is the vertex-cache order: find each base vertex's slot.
  const std::vector<ZVertex>& base = mesh->PeekRenderData()->Vertices_v;
  const std::vector<ZSkinInfluence>& records = mesh->PeekRenderData()->SkinRecords_v;
  const ZMatrix4 s = arm->GetSkinMatrix();
  EXPECT_EQ(s, arm->BindMatrix * arm->ComputeWorldMatrix());
  int checked = 0;
  for (std::size_t v = 0; v < base.size(); ++v) {
    const ZVector3 p(base[v].PosX, base[v].PosY, base[v].PosZ);
    const ZVector3 got(scratch[v].PosX, scratch[v].PosY, scratch[v].PosZ);
    const std::vector<std::int32_t>& bones = records[v].Bones;
    if (bones == std::vector<std::int32_t>{3}) {
      // One influence of weight 1: exactly the base position through the skinning matrix.
      EXPECT_EQ(got, ZMatrix4::TransformPoint(p, s));
      ++checked;
    } else if (bones == std::vector<std::int32_t>{0, 3}) {
      // Weights summing to 0.5 pull towards the model origin.
      const ZVector3 full = ZMatrix4::TransformPoint(p, root->GetSkinMatrix()) + ZMatrix4::TransformPoint(p, s);
      EXPECT_NEAR(got.x, 0.25f * full.x, 1e-5f);
      EXPECT_NEAR(got.y, 0.25f * full.y, 1e-5f);
      ++checked;
    } else if (bones == std::vector<std::int32_t>{42, 3}) {
      // An influence naming no bone is passed over.
      EXPECT_EQ(got, ZMatrix4::TransformPoint(p, s));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(mesh->GetDeformedNormals().size(), base.size());
  // A second update without a new frame deforms nothing.
  const_cast<ZVertex*>(scratch)[0].PosX = 99.0f;
  root->UpdateModifiers();
  EXPECT_EQ(scratch[0].PosX, 99.0f);
  root->SetFrame(1);
  root->UpdateModifiers();
  EXPECT_NE(scratch[0].PosX, 99.0f);
  mesh->Release();
}

// Every vertex against the weighted sum written out: influences on a gap of the
// bone table, a negative or a too large index are passed over, a vertex left
// with none keeps its base position and normal, and the colour and texture
// coordinates are always the base's. Exact: the sums are taken in the same order.
TEST_F(ZBoneTest, SkinningGivesEveryVertexTheWeightedSumOfItsUsableBones) {
  WhSkinnedMeshSpec spec = Figure(3);
  spec.Positions = {{0.5f, 0.25f, -1}, {1, 0, 0.75f}, {0, 1, 0.125f}, {2, -0.5f, 0}, {1.5f, 1.5f, 0.5f}, {-1, 2, 3}};
  spec.Normals = {{0, 1, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0.8f, 0.6f}, {0, 1, 0}};
  spec.Indices = {0, 1, 2, 1, 3, 2, 3, 4, 5};
  spec.Entries = {{{7, 0, 3}, {0.5f, 0.3f, 0.2f}}, {{1}, {1.0f}},           {{-1, 3}, {0.7f, 0.3f}},
                  {{2, 42, -5}, {1, 1, 1}},       {{3, 7}, {0.9f, 0.4f}},   {{0, 3, 0}, {0.25f, 0.5f, 0.25f}}};
  spec.EntryOfVertex = {0, 1, 2, 3, 4, 5};
  ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(spec));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  root->SetFrame(2);
  root->UpdateModifiers();
  const ZVertex* scratch = mesh->PeekScratchBuffer();
  ASSERT_NE(scratch, nullptr);
  const ZGraphObject::RenderData* data = mesh->PeekRenderData();
  const std::vector<ZBone*>& table = root->GetBoneTable();
  ASSERT_EQ(data->SkinRecords_v.size(), data->Vertices_v.size());
  int kept = 0;
  for (std::size_t v = 0; v < data->Vertices_v.size(); ++v) {
    const ZVertex& base = data->Vertices_v[v];
    const ZVector3 nb = data->Normals_v[v];
    const ZSkinInfluence& record = data->SkinRecords_v[v];
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    bool any = false;
    for (std::size_t k = 0; k < record.Bones.size(); ++k) {
      const std::int32_t index = record.Bones[k];
      if (index < 0 || static_cast<std::size_t>(index) >= table.size() || table[static_cast<std::size_t>(index)] == nullptr) continue;
      const float* s = table[static_cast<std::size_t>(index)]->GetSkinMatrix().m;
      const float w = record.Weights[k];
      for (int c = 0; c < 3; ++c) {
        p[c] += w * (base.PosX * s[c] + base.PosY * s[4 + c] + base.PosZ * s[8 + c] + s[12 + c]);
        n[c] += w * (nb.x * s[c] + nb.y * s[4 + c] + nb.z * s[8 + c]);
      }
      any = true;
    }
    const ZVertex& got = scratch[v];
    const ZVector3 normal = mesh->GetDeformedNormals()[v];
    if (any) {
      EXPECT_EQ(ZVector3(got.PosX, got.PosY, got.PosZ), ZVector3(p[0], p[1], p[2])) << v;
      EXPECT_EQ(normal, ZVector3(n[0], n[1], n[2])) << v;
    } else {
      EXPECT_EQ(ZVector3(got.PosX, got.PosY, got.PosZ), ZVector3(base.PosX, base.PosY, base.PosZ)) << v;
      ++kept;
    }
    EXPECT_EQ(got.Color, base.Color) << v;
    EXPECT_EQ(std::memcmp(&got.U0, &base.U0, 4 * sizeof(float)), 0) << v;
  }
  EXPECT_EQ(kept, 2); // the entries on the gap 1 and on 2, 42 and -5
  mesh->Release();
}

TEST_F(ZBoneTest, ASkeletonWithoutSkinRecordsLeavesTheMeshUndeformed) {
  WhSkinnedMeshSpec spec = Figure(3);
  spec.Entries.clear();
  spec.EntryOfVertex.clear();
  ZGraphObject* mesh = LoadBytes(WhSkinnedMesh(spec));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  ASSERT_NE(root, nullptr);
  root->SetFrame(2);
  EXPECT_FALSE(root->AddModifier(nullptr));
  ZSkinModifier* skin = new ZSkinModifier();
  EXPECT_TRUE(root->AddModifier(skin));
  EXPECT_FALSE(root->AddModifier(skin)); // already in a list
  root->UpdateModifiers();
  EXPECT_EQ(mesh->PeekScratchBuffer(), nullptr);
  EXPECT_FALSE(mesh->IsSkinned());
  mesh->Release();
}

TEST_F(ZBoneTest, ASkinnedMeshCachesOneBoundsRecordPerFrameWithoutMoving) {
  WhTempFolder folder;
  const std::string path = folder.Write("figure.msh", WhSkinnedMesh(Figure(5)));
  ZGraphObject* mesh = nullptr;
  {
    ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
    mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  }
  ASSERT_NE(mesh, nullptr);
  ZGroupsAnimator* animator = mesh->GetGroupsAnimator();
  ASSERT_NE(animator, nullptr);
  ASSERT_EQ(animator->GetBoundsTable().size(), 5u);
  // The arm rises by one each frame and takes its vertices up: the box's top follows.
  EXPECT_NEAR(animator->GetBoundsTable()[0].Box.Max.y, 0.5f, 1e-5f);
  EXPECT_NEAR(animator->GetBoundsTable()[4].Box.Max.y, 4.0f, 1e-5f);
  EXPECT_EQ(mesh->GetLocalMatrix(), ZMatrix4::Identity);
  EXPECT_EQ(mesh->GetRootBone()->CurrentFrame, 0);
  mesh->Release();
  ZChunkFile cache((folder.Path() + "/figure_bnds.bnd").c_str(), ZChunkFile_Read, false);
  ASSERT_TRUE(cache.IsReady());
  EXPECT_EQ(cache.GetChunkId(), 144u);
  EXPECT_EQ(cache.GetChunkSize(), 4u + 5u * 160u);
  // Read back, the cache gives the same table.
  ZChunkFile again(path.c_str(), ZChunkFile_Read, false);
  const int fits = ZGraphObject::MinimumBoxCalls;
  mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(again, 0));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(ZGraphObject::MinimumBoxCalls, fits);
  EXPECT_EQ(mesh->GetGroupsAnimator()->GetBoundsTable().size(), 5u);
  mesh->Release();
}

// A crowd of one figure keeps one table of records: a clone reads its source's,
// and a table made again for one of them leaves the other's as it was.
TEST_F(ZBoneTest, ClonesReadTheirSourcesBoundsTableUntilOneGetsItsOwn) {
  WhTempFolder folder;
  const std::string path = folder.Write("figure.msh", WhSkinnedMesh(Figure(5)));
  ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
  auto* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  ASSERT_NE(mesh, nullptr);
  auto* clone = static_cast<ZGraphObject*>(mesh->Clone());
  ASSERT_NE(clone, nullptr);
  ZGroupsAnimator* source = mesh->GetGroupsAnimator();
  ZGroupsAnimator* copy = clone->GetGroupsAnimator();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(&copy->GetBoundsTable(), &source->GetBoundsTable());
  EXPECT_NEAR(copy->GetCurrentBox().Max.y, 0.5f, 1e-5f);

  ZGroupBounds tall;
  tall.Box.AddPoint({0, 9, 0});
  copy->SetBoundsTable({tall});
  EXPECT_EQ(copy->GetCurrentBox().Max.y, 9.0f);
  ASSERT_EQ(source->GetBoundsTable().size(), 5u);
  EXPECT_NEAR(source->GetCurrentBox().Max.y, 0.5f, 1e-5f);
  EXPECT_NEAR(source->GetBoundsTable()[4].Box.Max.y, 4.0f, 1e-5f);
  source->BuildGroupBounds();
  EXPECT_EQ(copy->GetBoundsTable().size(), 1u);
  clone->Release();
  mesh->Release();
}

} // namespace

namespace {

TEST_F(ZBoneTest, TheToolsFigureWalksOnFiveBonesWithGapsInTheirIndices) {
  ZGraphObject* mesh = LoadBytes(WhToolMesh("figure"));
  ASSERT_NE(mesh, nullptr);
  ZBone* root = mesh->GetRootBone();
  ASSERT_NE(root, nullptr);
  std::vector<ZBone*> bones;
  root->GatherBones(bones);
  ASSERT_EQ(bones.size(), 5u);
  EXPECT_EQ(root->GetBoneTable().size(), 7u);
  EXPECT_EQ(root->GetBoneTable()[3], nullptr);
  EXPECT_EQ(root->GetNumberOfKeyframes(), 16);
  float stride = 0.0f;
  ASSERT_TRUE(root->GetChainTranslation(0, 15, stride));
  EXPECT_NEAR(stride, 1.5f, 1e-5f);
  ASSERT_NE(mesh->GetBoneByName(ZString("leg_l")), nullptr);
  // At rest the skin is the stored mesh; a walking frame swings the legs.
  root->UpdateModifiers();
  const ZVertex* scratch = mesh->PeekScratchBuffer();
  ASSERT_NE(scratch, nullptr);
  const std::vector<ZVertex>& base = mesh->PeekRenderData()->Vertices_v;
  for (std::size_t v = 0; v < base.size(); ++v) {
    EXPECT_NEAR(scratch[v].PosY, base[v].PosY, 1e-5f);
    EXPECT_NEAR(scratch[v].PosZ, base[v].PosZ, 1e-5f);
  }
  root->SetFrame(4);
  root->UpdateModifiers();
  float swing = 0.0f;
  for (std::size_t v = 0; v < base.size(); ++v) swing = std::max(swing, std::fabs(scratch[v].PosZ - base[v].PosZ));
  EXPECT_GT(swing, 0.3f);
  mesh->Release();
}

} // namespace
