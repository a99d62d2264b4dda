// One bone of a mesh's skeleton. The bones form a tree of their own (parent
// bone and child bones, the children owned) while every bone's graph-object
// parent is the mesh that owns the skeleton; attached objects (weapons,
// effects) hang on a bone as ordinary children.
//
// A bone holds one matrix per keyframe, relative to its parent bone, in a block
// that the clones of one mesh share; the model-space matrix of each keyframe is
// computed once and cached there. The root also holds the table of every bone
// of its tree by bone index (gaps are null), the modifier list that deforms the
// mesh (skinning) and the root motion: posing the skeleton at a frame takes the
// root's translation out of the skeleton and moves the mesh by it, or walks a
// unit that follows a path.
//
// Records come from the skeleton chunks of mesh files (124 plain, 143 with
// names, 146 with names and bind matrices); every count, index and name is
// checked against the bytes of the chunk.
#pragma once

#include "core/ZMatrix4.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ZChunkFile;
class ZGraphObjectModifier;
class ZPath;

struct ZBoneKeyframe {
  bool ModelStale_b = true; // Model must be computed
  ZMatrix4 Local;           // relative to the parent bone
  ZMatrix4 Model;           // cached model-space matrix
};

// Keyframes shared by the clones of one skeleton's bone (reference counted).
class ZBoneKeyframeBlock {
public:
  explicit ZBoneKeyframeBlock(std::size_t count) : Keyframes_v(count) {} // count 1, every keyframe stale
  void AddRef() { ++RefCount; }
  void Release() { if (--RefCount == 0) delete this; } // freed at 0
  int GetRefCount() const { return RefCount; }

  std::vector<ZBoneKeyframe> Keyframes_v;

private:
  ~ZBoneKeyframeBlock() = default;
  int RefCount = 1;
};

class ZBone : public ZGraphObjectBase {
public:
  // Limits a record is checked against.
  static constexpr std::int32_t MaxBoneIndex = 4095;
  static constexpr int MaxBones = 4096;
  static constexpr int MaxDepth = 256;
  static constexpr std::uint32_t MaxNameBytes = 255;
  enum : std::uint32_t { Chunk_Plain = 124, Chunk_Named = 143, Chunk_Bind = 146 };

  ZBone();                                    // plain: no owner, no keyframes
  explicit ZBone(ZGraphObjectBase* owner);    // a skeleton root on the mesh, in the mesh's scene
  static ZBone* NewChildOf(ZBone* parentBone); // a bone under the parent bone, with its owner (not yet in its child list)

  // Graph-object overrides.
  ZPythonObject GetPyObject() override;         // the Bone script object, made on first use
  ~ZBone() override;                            // modifiers, child bones, keyframes
  ZResource* Clone() override;                  // the tree copied, keyframes shared, modifiers cloned
  int GetClassId() const override;              // ZGraphObjClassId_Bone
  void Scale(float x, float y, float z) override; // the bone and its child bones
  void SetScene(ZSceneView* scene) override;    // attached children and child bones; no table entry
  void SetParent(ZGraphObjectBase* parent) override; // the owner, for the whole tree
  void InvalidateWorldMatrix() override;        // also the child bones'
  const ZMatrix4& GetWorldMatrix() override;    // model matrix x the owner's world matrix
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override;             // attached children, then child bones
  void Update() override;                       // attached children, then child bones
  void Render(int, int) override {}             // nothing to draw

  // Records.
  bool LoadFromBF(ZChunkFile& file, std::uint32_t chunkId); // the record from the file's position to the end of its chunk
  bool LoadFromBF(const std::uint8_t* data, std::size_t size, std::uint32_t chunkId,
                  const char** why = nullptr); // the record and its children; false (the tree left bare, why set) for a bad record

  // Posing.
  bool SetFrame(int frame);                      // poses this bone and its child bones; false (skin not dirty) for the current frame or one out of range
  void ApplyRootMotion(int frame, ZPath* path);  // poses the skeleton and moves its mesh (or walks its unit) by the root's step
  ZMatrix4 ComputeWorldMatrix();                 // the model-space matrix of the current frame
  const ZMatrix4& GetSkinMatrix();               // bind matrix x model matrix, recomputed after a new frame
  bool GetChainTranslation(int first, int last, float& out) const; // z of keyframe last minus that of first; false outside the keyframes

  // Tree.
  ZBone* FindByName(const ZString& name);        // depth-first, this bone first; null when none
  void RebuildIndexTable();                      // the root's table from this bone's subtree
  ZBone* GetRootBone();
  void AddChildBone(ZBone* bone);                // takes the bone (its one reference)
  void SetParentBone(ZBone* bone) { ParentBone_p = bone; }
  ZBone* GetParentBone() const { return ParentBone_p; }
  const std::vector<ZBone*>& GetChildBones() const { return ChildBones_vp; }
  void GatherBones(std::vector<ZBone*>& out);    // this bone and its subtree, depth-first
  int GetNumberOfKeyframes() const;              // 0 without keyframes
  const ZBoneKeyframeBlock* GetKeyframes() const { return Keyframes_p; }
  const std::vector<ZBone*>& GetBoneTable() const { return BoneTable_vp; }

  // Modifiers.
  bool AddModifier(ZGraphObjectModifier* modifier); // to the front; false for null or one already in a list
  void DeleteModifiers();
  ZGraphObjectModifier* GetModifiers() const { return Modifiers_p; }
  void UpdateModifiers();                         // on the root: every modifier applied, then the skin is clean

  // Members, in order.
  bool Standing_b;
  bool FirstMotion_b;
  const void* MotionChain_p;    // the animation chain of the last root motion (compared only)
  std::int32_t BoneIndex;
  bool WorldDirty_b;
  ZMatrix4 CurrentMatrix;
  ZMatrix4 BindMatrix;
  std::int32_t CurrentFrame;
  bool SkinDirty_b;
  bool SkinMatrixStale_b;
  ZMatrix4 SkinMatrix;

private:
  friend class ZBoneRecordReader;
  void ReleaseChildBones();                   // every child bone let go of
  void MakeBare();                            // no keyframes, children, name or table; index 0, identity bind
  ZVector3 KeyTranslation(int i) const;       // translation of keyframe i (clamped into the keyframes)

  std::vector<ZBone*> ChildBones_vp;
  ZBone* ParentBone_p;
  ZGraphObjectModifier* Modifiers_p;
  ZBoneKeyframeBlock* Keyframes_p;
  std::vector<ZBone*> BoneTable_vp;
  ZMatrix4 BoneWorld;
};
