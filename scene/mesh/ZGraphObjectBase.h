// The base of every object that lives in a scene: a named, reference-counted
// resource with its bounding volumes, and the node of the scene graph. It holds
// the parent and the ordered children (one reference each), the local and world
// matrices recomputed lazily behind flags (at most one of them out of date at
// any time), the accumulated scale, the render priority, visibility, scene
// membership with the object's slot in the scene's table, the fog-of-war side,
// the attached ambient sound emitters and links to the optional companions
// (skeleton, animation player, unit behaviour, nodes-map node).
//
// Its 44 virtual operations, in their fixed order, are the one interface that
// the scene, the terrain, the render queue, lighting and the script bindings
// call on every scene object. The first six are the resource's.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZResource.h"
#include "core/ZSphere3.h"
#include "core/ZVector3.h"
#include "render/ZRenderable.h"
#include "scene/mesh/ZGraphObjectBounds.h"

#include <cstdint>
#include <vector>

class ZGroupsAnimator;
class ZLight;
class ZUnitPart;
class ZNodesMapInterface;
class ZObjectIndex;
class ZSceneView;
class ZSoundEmitter;

enum : std::uint32_t {
  GO_INVALID_WORLD_MATRIX = 0x1,     // WorldMatrix is out of date
  GO_INVALID_LOCAL_MATRIX = 0x2,     // LocalMatrix is out of date
  GO_INHERIT_ROTATION = 0x4,         // the world matrix takes the parent's whole world matrix, else its translation and own scale
  GO_IN_FRUSTUM = 0x8,               // set each frame by the camera's frustum test
  GO_VISIBLE = 0x10,                 // drawn
  GO_INVALID_VERTEX_LIGHTING = 0x7000, // per-vertex lighting out of date: 0x1000 vertex array, 0x2000 deformed copy, 0x4000 static buffer
  GO_INVALID_CELL_LIGHTING = 0x8000, // lighting from the terrain's light grid out of date
  GO_INITIAL_FLAGS = 0xF014,         // visible, rotation inherited, all lighting out of date, both matrices current
};

class ZGraphObjectBase : public ZResource, public ZGraphObjectBounds, public ZRenderable {
public:
  static constexpr std::uint32_t NotRegistered = 1000000; // SceneIndex of an object outside every scene table
  static constexpr float ZeroScale = 0.001f;              // what a zero scale factor becomes
  using GoneHook = void (*)(ZGraphObjectBase* object);    // told of each graph object as it goes, before it leaves its scene
  static void SetGoneHook(GoneHook hook);                 // set by the lights with their first one, whose lists hold plain pointers (null: none)

  explicit ZGraphObjectBase(ZGraphObjectBase* parent = nullptr); // the parent is stored, not told (AddChild tells it)

  // The 44 virtual operations, in slot order.
  ZPythonObject GetPyObject() override;  // the GraphObjectBase script object, made on first use; the holder does not own it
  ~ZGraphObjectBase() override;          // leaves the scene, frees skeleton, children, emitters, clears the render queue, drops the unit part
  ZResource* Clone() override;           // null: the base cannot be copied
  int GetClassId() const override;       // ZGraphObjClassId_Base
  // GetKeyName and GetName: the resource's.
  virtual void Scale(float x, float y, float z);     // multiplies the scale in the object's own frame (a 0 factor counts as 0.001); four trace lines
  virtual ZSphere3 GetWorldSphere();                 // the bound sphere in world space (radius times the length of the world matrix's first row); kept until the world matrix or the sphere changes
  virtual void SetScene(ZSceneView* scene);          // the object, its children and its skeleton join the scene (null: leave it)
  virtual ZSceneView* GetScene() const;              // Scene_p
  virtual void SetWorldMatrix(const ZMatrix4& m);    // the world matrix; the local one follows on demand
  virtual void SetLocalMatrix(const ZMatrix4& m);    // the local matrix; the world ones of the subtree follow on demand; emitters moved
  virtual void InvalidateMatrix();                   // after the world matrix was set: the local one out of date, children's worlds too
  virtual void InvalidateWorldMatrix();              // the world matrix out of date, recursively (a stale local one is brought up to date first)
  virtual void SetParent(ZGraphObjectBase* parent);  // Parent_p; a parent's scene is joined, a null parent leaves the scene
  virtual ZGraphObjectBase* GetParent() const;       // Parent_p
  virtual void SetLocalPosition(float x, float y, float z); // replaces the local translation
  const ZMatrix4& GetWorldMatrix() override;         // the world matrix, recomputed first when out of date
  bool IsGone() const override { return IsDead(); } // destroyed for scripts: its queued items are not drawn
  virtual const ZMatrix4& GetLocalMatrix();          // the local matrix, recomputed first when out of date
  virtual int GetNumberOfChildren() const;           // the children's count
  virtual ZGraphObjectBase* GetChild(int index) const; // child index; null outside 0 to count - 1
  virtual void AddChild(ZGraphObjectBase* child);    // takes the child (from its old parent), into this object's scene
  virtual void RemoveChild(ZGraphObjectBase* child); // the child leaves this object and its scene and loses this object's reference
  virtual void SetPriority(int priority);            // Priority
  virtual int GetPriority() const;                   // Priority
  virtual bool ReservedQueryA() const;               // false
  virtual int GetNumberOfSubs() = 0;                 // the object's render items
  virtual void AddToRenderQueue() = 0;               // queues the object's items when it is drawn this frame
  virtual void Update();                             // the per-frame update: playing emitters get the game-time step
  void Render(int cookie, int pass) override = 0;    // draws one queued item with the material pass (-1: no material)
  virtual void OnTransformChange();                  // before either matrix is set; nothing here
  virtual void UpdateShadowCaster();                 // passed on to every child
  virtual void FlushShadows();                       // passed on to every child
  virtual bool IsVisible() const;                    // GO_VISIBLE
  virtual void SetVisible(bool visible);             // sets or clears GO_VISIBLE
  virtual void SetInFrustum(bool inFrustum);         // sets or clears GO_IN_FRUSTUM
  virtual void OnChildMoved(ZGraphObjectBase* child); // after a child's matrix was set; nothing here
  virtual int GetNumberOfFaces();                    // 0
  virtual bool GetFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal); // false
  virtual bool GetWorldFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal); // false
  virtual void DetachFromParent();                   // the parent's RemoveChild(this) when there is a parent
  virtual int ReservedQueryB() const;                // 0
  virtual void AddLight(ZLight* light);              // passed on to every child
  virtual void RemoveLight(ZLight* light);           // passed on to every child

  // Operations that are not virtual.
  ZVector3 GetPosition();                            // the local translation: the position in the parent's space
  void Rotate(float a, float b, float c);            // local = (Rx(b) x Rz(c) x Ry(a)) x local, radians
  void SetScale(float x, float y, float z);          // the scale set absolutely (a 0 becomes 0.001), relative to the current one
  void Changed();                                    // geometry changed: OnTransformChange, bounds out of date, parent told
  void InvalidateVertexLighting() { Flags |= GO_INVALID_VERTEX_LIGHTING; } // per-vertex lighting out of date
  void SetMentalityPart(ZUnitPart* part); // one reference on the new part, the old one released
  ZUnitPart* GetMentalityPart() const { return MentalityPart_p; } // the attached unit part, or null
  ZGroupsAnimator* GetGroupsAnimator(bool create);   // the animation player, made first when create is set; null otherwise until made
  ZGraphObjectBase* GetBoneByName(const ZString& name); // depth-first search of the skeleton by name; null without one
  void SetMapNode(ZNodesMapInterface* map) { MapNode_p = map; } // the object's own nodes map (null: none); the map's tree owns it
  ZNodesMapInterface* GetMapNode() const { return MapNode_p; }   // that map, or null
  int GetObjectPassibility() const;                  // the own map's Passability; -1 without one
  int GetCollidingVolumeType() const { return CollidingVolumeType; }    // 0 oriented box, 2 sphere, 3 upright cylinder
  void SetCollidingVolumeType(int type) { CollidingVolumeType = type; } // stores the type
  bool IsVisibleInFogOfWar() const;                  // fog off, no side, the local side, no local player, or seen
  ZPythonObject CreateSoundEx();                     // a new attached emitter's script object; None without the sound code's emitters
  void SetSceneLink(ZSceneView* scene);              // only the scene, held weakly: no table entry, children and skeleton untouched

  bool GetFlags(std::uint32_t mask) const { return (Flags & mask) != 0; } // some bit of the mask is set
  std::uint32_t GetAllFlags() const { return Flags; }                      // the flag word
  void SetFlags(std::uint32_t mask) { Flags |= mask; }                     // sets the bits
  void ClearFlags(std::uint32_t mask) { Flags &= ~mask; }                  // clears the bits
  const std::vector<ZSoundEmitter*>& GetSounds() const { return Sounds_vp; } // the attached emitters
  ZVector3 GetScaleFactors() const { return ScaleFactor; }                 // the accumulated scale per axis
  ZGraphObjectBase* GetSkeleton() const { return Skeleton_p; }             // the skeleton's root bone, or null
  ZGroupsAnimator* GetGroupsAnimator() const { return GroupsAnimator_p; }  // the animation player, or null

  // Fields the scene, the terrain and unit code read and write.
  std::uint32_t SceneIndex; // slot in the scene's object table; NotRegistered outside
  ZSceneView* TableScene_p; // the scene whose table holds SceneIndex (a linked Scene_p may be another); null outside
  std::int32_t GroupID;     // fog-of-war side; 0: none
  std::uint32_t SeenCount;  // units of the local player's side that see the object
  ZObjectIndex* Grid_p = nullptr;     // the circle queries' index that lists the object (it is told of moves), or null
  std::uint32_t GridSlot = UINT32_MAX; // the object's first entry there

protected:
  void OnBoundsChanged() override { NoteBoundsMoved(); }
  void NoteBoundsMoved(); // the world sphere may have changed: the index hears of it, for the object and its parent
  void SetSkeleton(ZGraphObjectBase* skeleton); // takes ownership of a root bone (an earlier one is destroyed)
  void MultiplyScale(float x, float y, float z) { ScaleFactor = ZVector3(ScaleFactor.x * x, ScaleFactor.y * y, ScaleFactor.z * z); } // the scale field only
  std::vector<ZGraphObjectBase*> Children_vp;

private:
  void MoveToScene(ZSceneView* scene);        // SetScene's work, without the self-reference
  void LeaveSceneTable();                     // the slot freed in the scene whose table holds it, and only there
  bool IsSelfOrAncestor(const ZGraphObjectBase* object) const; // the object is this one or one of its parents
  void DestroyOwned(ZGraphObjectBase* object); // the last reference of an owned graph object

  std::int32_t CollidingVolumeType;
  ZGraphObjectBase* Parent_p;
  ZMatrix4 LocalMatrix;
  ZMatrix4 WorldMatrix;
  std::uint32_t Flags;
  std::int32_t Priority;
  ZGraphObjectBase* Skeleton_p;
  ZGroupsAnimator* GroupsAnimator_p;
  ZSceneView* Scene_p;
  std::uint32_t SceneLinkSerial_ui; // non-zero: Scene_p is a weak link (SetSceneLink), valid while that scene lives
  ZUnitPart* MentalityPart_p;
  ZNodesMapInterface* MapNode_p; // not owned
  ZVector3 ScaleFactor; // the object's Scale field
  std::vector<ZSoundEmitter*> Sounds_vp;
  // The world sphere last made, and the bound sphere it was made from; kept while the world matrix stays.
  ZSphere3 KeptWorldSphere;
  ZSphere3 KeptLocalSphere;
  bool SphereKept_b = false;
};

bool IntersectGraphObjects(ZGraphObjectBase* a, ZGraphObjectBase* b); // the two colliding volumes overlap (a sphere as a never collides)
