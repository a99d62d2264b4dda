/*
 * Loads, copies and poses a tree of bones, and moves the mesh that owns it by the root's
 * animation. Each bone holds its child bones and a counted keyframe block; ParentBone_p links the
 * tree, while the graph parent is the mesh shared by the bones. SetFrame selects a keyframe from
 * the root down, and ComputeWorldMatrix then multiplies local matrices up to the root and caches
 * the model-space result, to which GetWorldMatrix adds the mesh's matrix and GetSkinMatrix the
 * bind matrix. Loading must rebuild the root's index table and pose frame 0 once the tree is
 * complete.
 */
#include "scene/mesh/ZBone.h"

#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZLittleEndian.h"
#include "core/ZWalkedList.h"
#include "scene/base/ZRootMotionUnit.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObjectModifier.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <algorithm>
#include <string>

// A bounded reader of one skeleton record and its children.
class ZBoneRecordReader {
public:
  // Data and Left move together past each field read, and one reader serves the whole tree, so its
  // bone count covers all levels.
  ZBoneRecordReader(const std::uint8_t* data, std::size_t size, std::uint32_t kind)
      : Data(data), Left(size), Kind(kind) {}

  const char* Read(ZBone& bone, int depth); // null when the record and its children were read, else why not

private:
  bool U32(std::uint32_t& v) {
    if (Left < 4) return false;
    // Built byte by byte, so neither the host's byte order nor the alignment of the data matters.
    v = static_cast<std::uint32_t>(Data[0]) | static_cast<std::uint32_t>(Data[1]) << 8 |
        static_cast<std::uint32_t>(Data[2]) << 16 | static_cast<std::uint32_t>(Data[3]) << 24;
    Data += 4;
    Left -= 4;
    return true;
  }
  bool Skip(std::size_t n) {
    if (n > Left) return false;
    Data += n;
    Left -= n;
    return true;
  }
  // A stored 3 x 4 matrix: its rows are the engine matrix's first three columns.
  bool Matrix(ZMatrix4& m) {
    if (Left < 48) return false;
    float f[12];
    for (int i = 0; i < 12; ++i) f[i] = ZGetFloatLE(Data + 4 * i);
    Skip(48);
    // The stored rows become columns: f[0], f[4], f[8] form the first row, and f[3], f[7], f[11]
    // land in the last row as the translation.
    m = ZMatrix4(f[0], f[4], f[8], 0.0f, f[1], f[5], f[9], 0.0f, f[2], f[6], f[10], 0.0f, f[3], f[7], f[11], 1.0f);
    return true;
  }
  std::size_t SmallestRecord() const { // index, reserved, counts, and the name length and bind matrix where they are stored
    // The 36 bytes are index 4, reserved 24, keyframe count 4 and child count 4. A named record
    // needs at least 40, one with a bind matrix 88.
    return 36 + (Kind != ZBone::Chunk_Plain ? 4 : 0) + (Kind == ZBone::Chunk_Bind ? 48 : 0);
  }

  const std::uint8_t* Data;
  std::size_t Left;
  std::uint32_t Kind;
  int Bones = 0;
};

const char* ZBoneRecordReader::Read(ZBone& bone, int depth) {
  // Bounds the recursion, and with it the stack that a deeply nested record can use.
  if (depth > ZBone::MaxDepth) return "bones nested deeper than 256";
  if (++Bones > ZBone::MaxBones) return "more than 4096 bones";
  std::uint32_t index = 0;
  if (!U32(index)) return "a bone record is cut off";
  // A negative stored index reads as a huge unsigned number and fails here too. The limit matters
  // because RebuildIndexTable sizes its table by the index.
  if (index > static_cast<std::uint32_t>(ZBone::MaxBoneIndex)) return "a bone index outside 0 to 4095";
  bone.BoneIndex = static_cast<std::int32_t>(index);
  if (Kind == ZBone::Chunk_Named || Kind == ZBone::Chunk_Bind) {
    std::uint32_t length = 0;
    if (!U32(length) || length > Left) return "a bone name runs past the chunk";
    if (length > ZBone::MaxNameBytes) return "a bone name longer than 255 bytes";
    // The stored name has no terminator, so a std::string supplies one; a zero byte inside the
    // name ends it early.
    bone.SetName(ZString(std::string(reinterpret_cast<const char*>(Data), length).c_str()));
    Skip(length);
  }
  if (!Skip(24)) return "a bone record is cut off";
  // A bone read again may still have an old bind matrix, and records of other kinds store none.
  bone.BindMatrix = ZMatrix4::Identity;
  if (Kind == ZBone::Chunk_Bind && !Matrix(bone.BindMatrix)) return "a bind matrix is cut off";
  std::uint32_t n = 0;
  // Dividing what is left avoids an overflowing product and limits the allocation below: 100 bytes
  // left allow 2 keyframes. It also means the matrix reads in the loop cannot run short.
  if (!U32(n) || n > Left / 48) return "keyframes run past the chunk";
  // Clones may share the old block, so it is let go and replaced, not overwritten.
  if (bone.Keyframes_p != nullptr) bone.Keyframes_p->Release();
  bone.Keyframes_p = new ZBoneKeyframeBlock(n);
  for (ZBoneKeyframe& k : bone.Keyframes_p->Keyframes_v) Matrix(k.Local);
  if (n > 0) bone.SetLocalMatrix(bone.Keyframes_p->Keyframes_v[0].Local);
  std::uint32_t c = 0;
  // Each child needs at least the smallest record, so an absurd count fails before any child is
  // made.
  if (!U32(c) || c > Left / SmallestRecord()) return "child bones run past the chunk";
  for (std::uint32_t i = 0; i < c; ++i) {
    ZBone* child = ZBone::NewChildOf(&bone);
    // Attached before it is read, so that after a failure MakeBare finds and releases the
    // half-read child along with the rest.
    bone.AddChildBone(child);
    if (const char* why = Read(*child, depth + 1)) return why;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle

ZBone::ZBone()
    : ZGraphObjectBase(nullptr), Standing_b(true), FirstMotion_b(true), MotionChain_p(nullptr), BoneIndex(0),
      WorldDirty_b(true), CurrentFrame(-1), SkinDirty_b(true), SkinMatrixStale_b(true), ParentBone_p(nullptr),
      Modifiers_p(nullptr), Keyframes_p(nullptr) {}

ZBone::ZBone(ZGraphObjectBase* owner) : ZBone() {
  if (owner == nullptr) return;
  ZGraphObjectBase::SetParent(owner);
}

// Sets just the upward link and the mesh; the caller still has to put the bone into the parent's
// list with AddChildBone.
ZBone* ZBone::NewChildOf(ZBone* parentBone) {
  ZBone* bone = new ZBone();
  bone->ParentBone_p = parentBone;
  if (parentBone != nullptr && parentBone->GetParent() != nullptr) bone->SetParent(parentBone->GetParent());
  return bone;
}

ZBone::~ZBone() {
  DeleteModifiers();
  ReleaseChildBones();
  if (Keyframes_p != nullptr) Keyframes_p->Release();
  Keyframes_p = nullptr;
}

void ZBone::ReleaseChildBones() {
  std::vector<ZBone*> children;
  // The member list is emptied first, so code run by a release finds no children that are already
  // going.
  children.swap(ChildBones_vp);
  // A child a script still holds lives on as a bone of no tree and no mesh.
  for (ZBone* child : children) {
    child->ParentBone_p = nullptr;
    child->SetParent(nullptr);
    child->SetScene(nullptr);
    child->Release();
  }
}

// Leaves a failed load as an empty bone instead of half a tree. Modifiers and the link to the mesh
// stay.
void ZBone::MakeBare() {
  ReleaseChildBones();
  if (Keyframes_p != nullptr) Keyframes_p->Release();
  Keyframes_p = nullptr;
  BoneTable_vp.clear();
  BoneIndex = 0;
  CurrentFrame = -1;
  BindMatrix = ZMatrix4::Identity;
  SetName(ZString());
  SetLocalMatrix(ZMatrix4::Identity);
}

ZPythonObject ZBone::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZBone>::New(this));
}

int ZBone::GetClassId() const { return ZGraphObjClassId_Bone; }

ZResource* ZBone::Clone() {
  ZBone* copy = new ZBone();
  copy->SetName(GetName());
  copy->BoneIndex = BoneIndex;
  copy->Standing_b = Standing_b;
  copy->SetLocalMatrix(GetLocalMatrix());
  copy->CurrentMatrix = CurrentMatrix;
  copy->BindMatrix = BindMatrix;
  // The copy shares the keyframes, including the model matrices cached in them, which is why the
  // block is counted.
  copy->Keyframes_p = Keyframes_p;
  if (Keyframes_p != nullptr) Keyframes_p->AddRef();
  // Clones the whole subtree; AddChildBone takes over the reference each clone comes with.
  for (ZBone* child : ChildBones_vp) copy->AddChildBone(static_cast<ZBone*>(child->Clone()));
  for (ZGraphObjectModifier* m = Modifiers_p; m != nullptr; m = m->Next_p) copy->AddModifier(m->Clone(copy));
  // True just for the outermost call on a root, so the table is built and the pose set once, after
  // the whole tree is copied.
  if (ParentBone_p == nullptr) {
    copy->RebuildIndexTable();
    copy->SetFrame(0);
  }
  copy->FirstMotion_b = true;
  // Set again here because SetFrame(0) clears the mark on a bone without keyframes.
  copy->SkinDirty_b = true;
  return copy;
}

// ---------------------------------------------------------------------------
// Graph-object operations

void ZBone::Scale(float x, float y, float z) {
  MultiplyScale(x, y, z);
  for (ZBone* child : ChildBones_vp) child->Scale(x, y, z);
}

void ZBone::SetScene(ZSceneView* scene) {
  SetSceneLink(scene);
  for (ZGraphObjectBase* child : Children_vp) child->SetScene(scene);
  for (ZBone* child : ChildBones_vp) child->SetScene(scene);
}

void ZBone::SetParent(ZGraphObjectBase* parent) {
  ZGraphObjectBase::SetParent(parent);
  InvalidateWorldMatrix();
  // Child bones take the same mesh as graph parent, not this bone; their place in the tree is kept
  // by ParentBone_p alone.
  for (ZBone* child : ChildBones_vp) child->SetParent(parent);
}

// Two caches go stale together, the model-space matrix marked by WorldDirty_b and the world matrix
// marked by the base class flag. Child bones follow because their matrices contain this one's.
void ZBone::InvalidateWorldMatrix() {
  WorldDirty_b = true;
  ZGraphObjectBase::InvalidateWorldMatrix();
  for (ZBone* child : ChildBones_vp) child->InvalidateWorldMatrix();
}

const ZMatrix4& ZBone::GetWorldMatrix() {
  // The reference points at a member, so a later call may change what it shows.
  if (!GetFlags(GO_INVALID_WORLD_MATRIX)) return BoneWorld;
  BoneWorld = ComputeWorldMatrix();
  // A bone of no mesh stands in model space.
  if (ZGraphObjectBase* owner = GetParent()) BoneWorld = BoneWorld * owner->GetWorldMatrix();
  ClearFlags(GO_INVALID_WORLD_MATRIX);
  return BoneWorld;
}

void ZBone::AddToRenderQueue() {
  // A child's side read for the fog of war may run a script that attaches more children.
  ZWalkedList::ForEach(Children_vp, [](ZGraphObjectBase* child) { child->AddToRenderQueue(); });
  ZWalkedList::ForEach(ChildBones_vp, [](ZBone* child) { child->AddToRenderQueue(); });
}

void ZBone::Update() {
  // An update may let an attached child go while the list is walked.
  std::vector<ZGraphObjectBase*> children = Children_vp;
  // Each child is held until all have been updated, so one let go by a sibling's update still
  // exists when its turn comes.
  for (ZGraphObjectBase* child : children) child->AddRef();
  for (ZGraphObjectBase* child : children) child->Update();
  for (ZGraphObjectBase* child : children) child->Release();
  ZWalkedList::ForEach(ChildBones_vp, [](ZBone* child) { child->Update(); });
}

// ---------------------------------------------------------------------------
// Records

bool ZBone::LoadFromBF(ZChunkFile& file, std::uint32_t chunkId) {
  const std::uint64_t end = file.GetDataOffset() + file.GetChunkSize();
  const std::uint64_t at = file.Tell();
  // A position past the chunk's end would make end - at wrap to a huge size. Passing no bytes
  // instead fails at the first field and takes the usual failure path, which leaves the bone bare.
  if (at > end) return LoadFromBF(nullptr, 0, chunkId);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - at));
  if (!bytes.empty() && !file.ReadBytes(bytes.data(), bytes.size())) return LoadFromBF(nullptr, 0, chunkId);
  return LoadFromBF(bytes.data(), bytes.size(), chunkId);
}

bool ZBone::LoadFromBF(const std::uint8_t* data, std::size_t size, std::uint32_t chunkId, const char** why) {
  // A skeleton read again replaces the tree it had.
  ReleaseChildBones();
  ZBoneRecordReader reader(data, size, chunkId);
  if (const char* failure = reader.Read(*this, 1)) {
    MakeBare();
    if (why != nullptr) *why = failure;
    return false;
  }
  // The index table belongs to the root, so a bone read in below another leaves both steps to its
  // root.
  if (ParentBone_p == nullptr) {
    RebuildIndexTable();
    SetFrame(0);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Posing

int ZBone::GetNumberOfKeyframes() const {
  return Keyframes_p != nullptr ? static_cast<int>(Keyframes_p->Keyframes_v.size()) : 0;
}

// Returns true when this bone took a new pose. FirstMotion_b lets the current frame be posed once
// more, so that the first root motion isn't lost. Each bone tests its own keyframe count, and a
// refusal ends the walk there, leaving the bones below as they were.
bool ZBone::SetFrame(int frame) {
  if (frame >= 0 && frame < GetNumberOfKeyframes() && (frame != CurrentFrame || FirstMotion_b)) {
    SkinMatrixStale_b = true;
    CurrentFrame = frame;
    SkinDirty_b = true;
    SetLocalMatrix(Keyframes_p->Keyframes_v[static_cast<std::size_t>(frame)].Local);
    // CurrentFrame must be set by now, since it selects the keyframe used. Parents are posed
    // before their children, whose products need the parent at the same frame.
    CurrentMatrix = ComputeWorldMatrix();
    for (ZBone* child : ChildBones_vp) child->SetFrame(frame);
    return true;
  }
  SkinDirty_b = false;
  return false;
}

// The result is in model space. With a valid frame the answer comes from the keyframe's own cache,
// so a frame's product is computed once and reused at each replay, and the bone's local matrix
// plays no part. Without one, the local matrix is used and WorldDirty_b guards CurrentMatrix.
ZMatrix4 ZBone::ComputeWorldMatrix() {
  if (CurrentFrame >= 0 && CurrentFrame < GetNumberOfKeyframes()) {
    ZBoneKeyframe& k = Keyframes_p->Keyframes_v[static_cast<std::size_t>(CurrentFrame)];
    if (k.ModelStale_b) {
      k.ModelStale_b = false;
      if (ParentBone_p != nullptr) {
        k.Model = k.Local * ParentBone_p->ComputeWorldMatrix();
      } else {
        // The root's translation is the mesh's to carry.
        k.Model = k.Local;
        k.Model.SetTranslation(ZVector3());
      }
    }
    return k.Model;
  }
  if (WorldDirty_b) {
    WorldDirty_b = false;
    CurrentMatrix = GetLocalMatrix();
    if (ParentBone_p != nullptr)
      CurrentMatrix = CurrentMatrix * ParentBone_p->ComputeWorldMatrix();
    else
      CurrentMatrix.SetTranslation(ZVector3());
  }
  return CurrentMatrix;
}

const ZMatrix4& ZBone::GetSkinMatrix() {
  if (SkinMatrixStale_b) {
    // With row vectors the bind matrix acts first, then the bone's current pose. SetFrame is what
    // marks this product stale.
    SkinMatrix = BindMatrix * ComputeWorldMatrix();
    SkinMatrixStale_b = false;
  }
  return SkinMatrix;
}

ZVector3 ZBone::KeyTranslation(int i) const {
  const int n = GetNumberOfKeyframes();
  // Must come before the clamp, whose upper bound would otherwise be -1, below its lower one.
  if (n == 0) return ZVector3();
  i = std::clamp(i, 0, n - 1);
  return Keyframes_p->Keyframes_v[static_cast<std::size_t>(i)].Local.GetTranslation();
}

// Measures travel along z alone: keys at z = 2 and z = 10 give 8. Unlike KeyTranslation it refuses
// frames outside the keyframes, and out is then left untouched.
bool ZBone::GetChainTranslation(int first, int last, float& out) const {
  const int n = GetNumberOfKeyframes();
  if (first < 0 || last < 0 || first >= n || last >= n) return false;
  out = KeyTranslation(last).z - KeyTranslation(first).z;
  return true;
}

// Poses frame a, then turns the root's travel since the previous frame into movement of the owner,
// along a path if one is given and usable, else through its local matrix. An unchanged frame moves
// nothing, and bones below the root or without an owner just take the pose.
void ZBone::ApplyRootMotion(int a, ZPath* path) {
  // Read before SetFrame overwrites it; the step is measured from this frame.
  const int p = CurrentFrame;
  if (!SetFrame(a)) return;
  SetFlags(GO_INVALID_WORLD_MATRIX);
  ZGraphObjectBase* owner = GetParent();
  if (ParentBone_p != nullptr || owner == nullptr) return;
  ZGroupsAnimator* animator = owner->GetGroupsAnimator(true);
  const ZGroupsAnimator::Chain* chain = animator->GetCurrentChain();
  bool newChain = false;
  if (FirstMotion_b) {
    // The frame just posed stays the current one: the next step measures from it.
    FirstMotion_b = false;
    newChain = true;
  } else {
    newChain = chain != MotionChain_p;
  }
  if (newChain) MotionChain_p = chain;

  // Chains may run past the keyframes: their frames are taken inside them.
  const int n = GetNumberOfKeyframes();
  // SetFrame succeeded, so there is at least one keyframe and the bounds are valid. With 25
  // keyframes, a chain starting at 10 with count 20 gets f = 10 and l = 24.
  const int f = std::clamp(animator->GetCurrentFirstFrame(), 0, n - 1);
  const int l = std::clamp(animator->GetCurrentFirstFrame() + animator->GetCurrentFrameCount(), 0, n - 1);
  const int w = animator->GetCurrentWrapCount();
  // One wrap is already covered by the step from p round to a, so just the wraps beyond it add
  // whole loops: 3 wraps add 2.
  const float loops = w >= 1 ? static_cast<float>(w - 1) : 0.0f;
  const ZVector3 ka = KeyTranslation(a), kf = KeyTranslation(f), kl = KeyTranslation(l), kp = KeyTranslation(p);
  const bool forward = chain == nullptr || chain->Forward;
  // A frame that moved against the chain's direction means playback passed the end and began
  // again.
  const bool against = forward ? a < p : a > p;
  ZVector3 d;
  if (newChain) {
    // The previous frame belongs to another chain, so travel is counted from this chain's first
    // key.
    d = ka - kf;
    d.z += loops * (kl.z - kf.z);
  } else if (against && animator->IsDynamicPlaying()) {
    // Adds the way from the start to a and the way left from p to the end. With z of 0 at f, 10 at
    // l, 8 at p and 3 at a, one wrap gives 3 + 2 = 5, and two wraps give 15.
    d = (ka - kf) + (kl - kp) + (kl - kf) * loops;
  } else {
    d = ka - kp;
    d.z += loops * (kl.z - kf.z);
  }

  ZUnitPart* processor = owner->GetMentalityPart();
  ZRootMotionUnit* unit = dynamic_cast<ZRootMotionUnit*>(processor);
  // On a path AdvanceOnPath gets the step, and the early return keeps the code below from adding
  // it a second time.
  if (path != nullptr && unit != nullptr && d != ZVector3()) {
    if (ZMapNode* node = unit->AdvanceOnPath(path, owner, d))
      unit->SetCurrentNode(node);
    else
      unit->CheckTargetReached();
    processor->RefreshTargetDistance_b = 1;
    return;
  }
  ZMatrix4 m = owner->GetLocalMatrix();
  // The step is in the owner's local axes; transforming it as a vector applies rotation and scale
  // but not the translation.
  m.SetTranslation(m.GetTranslation() + ZMatrix4::TransformVector(d, m));
  if (unit != nullptr && Standing_b) {
    if (ZMapNode* node = unit->GetCurrentNode()) {
      if (animator->IsDynamicPlaying()) {
        unit->SetCurrentNode(unit->FindNodeInCell(node, m.m[12], m.m[14]));
        processor->RefreshTargetDistance_b = 1;
      } else {
        processor->RefreshTargetDistance_b = 0;
      }
      // Replaces the height instead of adding to it, so the y part of the step doesn't pile up.
      // With y scale 2, key height 1.5, no flying height and a node at 4, the owner stands at 7.
      m.m[13] = owner->GetScaleFactors().y * ka.y + unit->GetFlyingHeight() + unit->GetNodeHeight(node);
    }
  }
  owner->SetLocalMatrix(m);
}

// ---------------------------------------------------------------------------
// Tree

ZBone* ZBone::FindByName(const ZString& name) {
  // Depth first with the bone itself tested first, so among equal names the one met earliest wins.
  if (GetName().compare(name) == 0) return this;
  for (ZBone* child : ChildBones_vp)
    if (ZBone* found = child->FindByName(name)) return found;
  return nullptr;
}

void ZBone::GatherBones(std::vector<ZBone*>& out) {
  out.push_back(this);
  for (ZBone* child : ChildBones_vp) child->GatherBones(out);
}

// Fills the root's table even when called on a lower bone, which then adds or replaces entries
// without clearing the others.
void ZBone::RebuildIndexTable() {
  ZBone* root = GetRootBone();
  // The root starts afresh: a table kept from an earlier tree would name bones that went.
  if (root == this) root->BoneTable_vp.clear();
  std::vector<ZBone*> bones;
  GatherBones(bones);
  for (ZBone* bone : bones) {
    const std::size_t at = static_cast<std::size_t>(bone->BoneIndex);
    // Unused indices stay null: bones 0, 1 and 5 make a table of six with gaps at 2 to 4. Of two
    // bones with one index, the later in the walk stays.
    if (root->BoneTable_vp.size() < at + 1) root->BoneTable_vp.resize(at + 1, nullptr);
    root->BoneTable_vp[at] = bone;
  }
}

ZBone* ZBone::GetRootBone() {
  ZBone* bone = this;
  while (bone->ParentBone_p != nullptr) bone = bone->ParentBone_p;
  return bone;
}

// Takes over the caller's reference without adding one; ReleaseChildBones gives it back. Mesh and
// scene are left for the caller to set.
void ZBone::AddChildBone(ZBone* bone) {
  if (bone == nullptr) return;
  bone->ParentBone_p = this;
  ChildBones_vp.push_back(bone);
}

// ---------------------------------------------------------------------------
// Modifiers

bool ZBone::AddModifier(ZGraphObjectModifier* modifier) {
  // A modifier belongs to one list at a time. The owner test is needed besides the link test,
  // because the last one in a list has no next either.
  if (modifier == nullptr || modifier->Owner_p != nullptr || modifier->Next_p != nullptr) return false;
  modifier->SetOwner(this);
  // Goes in at the head, so UpdateModifiers applies the newest first.
  modifier->Next_p = Modifiers_p;
  Modifiers_p = modifier;
  return true;
}

void ZBone::DeleteModifiers() {
  while (Modifiers_p != nullptr) {
    // Read before the delete, which takes the link with it.
    ZGraphObjectModifier* next = Modifiers_p->Next_p;
    delete Modifiers_p;
    Modifiers_p = next;
  }
}

void ZBone::UpdateModifiers() {
  // Modifiers attached to lower bones are not run from here.
  if (ParentBone_p != nullptr) return;
  for (ZGraphObjectModifier* m = Modifiers_p; m != nullptr; m = m->Next_p) m->Apply();
  SkinDirty_b = false;
}
