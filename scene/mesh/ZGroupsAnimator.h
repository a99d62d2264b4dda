// The animation player of one graph object. It counts the object's groups
// (skeleton frames of a skinned mesh, children of a sub-object mesh) and keeps
// one bounds record per group, read from or written to the mesh's bounds cache;
// the record of the current frame gives the object's box, oriented box and
// cylinder.
//
// Animations are named by script-chosen ids; each holds one or more chains, a
// range of frames played at a rate, forward or backward, looped or once. Chains
// start on a play stack whose front plays: when a chain that plays once runs
// out, the one below it resumes. Chains carry script callbacks (start 1, end 2,
// stop 4, key frame 8), an optional ambient sound and a priority; animations
// whose ids both carry bit 0x2 do not interrupt each other.
//
// Owned by its graph object (GetGroupsAnimator(true) makes it) and destroyed
// with it. Callbacks may change the chains' callbacks, the play stack or drop
// the object's last script reference: they run over copies, and the per-frame
// and explicit-time steps hold the object while they run.
#pragma once

#include "audio/ZSound3DEx.h"
#include "core/ZPythonObject.h"
#include "scene/mesh/ZGroupBounds.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ZChunkFile;
class ZGraphObjectBase;
class ZPath;

class ZGroupsAnimator {
public:
  enum : std::int32_t { CallbackStart = 1, CallbackEnd = 2, CallbackStop = 4, CallbackKeyFrame = 8 };
  static constexpr std::int32_t KeepRunningBit = 0x2; // two animations with this bit do not interrupt each other
  static constexpr std::int32_t SoundLoopBit = 0x200; // passed to the chain sound's Play
  static constexpr std::int32_t MaxWrapCount = 1000000; // the stored wrap count of one step is capped here

  struct Callback {
    std::int32_t Kind;      // 1 start, 2 end, 4 stop, 8 key frame
    std::int32_t Frame;     // key frames only: chain-relative
    ZPythonObject Callable;
  };

  struct Chain {
    std::int32_t AnimationId = 0;
    bool Dynamic = false;
    std::int32_t Priority = 0;
    std::int32_t FirstFrame = 0;
    std::int32_t LastFrame = 0;
    float Rate = 1.0f;        // frames per second
    float Frame = -1.0f;      // position within the chain; -1: not started
    bool StopAtEnd = false;   // plays once
    bool Forward = true;
    std::int32_t FrameCount = 1; // last - first: the last frame itself is never shown
    std::int32_t WrapCount = 0;  // wraps of the last step
    std::int32_t NextAnimation = -1;
    std::vector<ZGraphObjectBase*> Skeletons_vp; // posed by the chain (the owner's skeleton)
    ZSound3DEx::Handle Sound;                    // started and stopped with the chain; null when it went
    std::vector<Callback> Callbacks_v;
  };

  using ChainList = std::vector<std::unique_ptr<Chain>>;
  using AnimationMap = std::map<std::int32_t, ChainList>;

  struct PlayStackEntry {
    std::int32_t ChainIndex;
    AnimationMap::iterator Animation; // stays valid: animations are never removed
    Chain* Chain_p = nullptr;         // the chain of that index, which stays where it is as long as the animator
  };

  explicit ZGroupsAnimator(ZGraphObjectBase* owner); // group count 0, empty table; the owner is not referenced
  virtual ~ZGroupsAnimator();                    // frees the chains (their callables released) and the table
  ZGroupsAnimator(const ZGroupsAnimator&) = delete;
  ZGroupsAnimator& operator=(const ZGroupsAnimator&) = delete;

  ZGraphObjectBase* GetOwner() const { return Owner_p; }
  int GetGroupCount() const { return GroupCount; }            // groups of the object
  void SetGroupCount(int count) { GroupCount = count < 0 ? 0 : count; }

  // Chains.
  int AddAnimationChain(int id, int first, int last);  // index of the new chain; a reversed range plays backward
  ChainList* FindAnimation(int id);                     // null when absent
  Chain* GetChain(int id, int index);                   // null when either is absent
  void SetChainDynamic(int id, int index, bool dynamic);
  void SetChainFrameRate(int id, int index, float rate);
  float GetChainFrameRate(int id, int index);           // -1 when absent
  void SetChainLooped(int id, int index, bool looped);
  void SetChainNextChain(int id, int index, int next);
  void SetForwardAnimationFlag(int id, int index, bool forward);
  void AssignChainSound(int id, int index, ZSound3DEx* sound); // null: none
  void SetAnimationPriority(int id, int priority);     // every chain of the animation

  // Callbacks.
  void AddCallbacksByMask(int id, int index, int mask, const ZPythonObject& callbacks); // kinds 1, 2, 4: dict[kind]; 8: dict[8] = [frame, callable]
  void AddEndAnimationFunction(int id, int index, const ZPythonObject& callable);
  void SetEndAnimationFunction(const ZPythonObject& callable); // to the current chain (assertion when nothing plays)
  void RemoveKeyAnimationFunction(int id, int index, int kind, const ZPythonObject& callable); // the first of that kind and callable
  void RemoveEndAnimationFunction(int id, int index, const ZPythonObject& callable);

  // Playing; each answers the animation id that played before (-1 none).
  int SetAnimation(int id);       // a random chain of the animation; an absent id changes nothing
  int PlayChain(int id, int index);
  int PushAnimation(int id);      // the playing id itself plays on from its frame, without callbacks
  void PopChain();
  void StopAll();
  void SetOnlyAnimation(int id);
  void ReplaceAnimation(int id);
  void Update(ZPath* path); // the per-frame step by the game-time (or real-time) clock
  void RunTime(float seconds);    // an explicit step, without key frames
  void Freeze(bool freeze);       // counter + 1 or - 1; frozen while not 0
  void SetRealTime(bool realTime) { RealTime_b = realTime; }
  bool IsFrozen() const { return FreezeCounter != 0; }

  static int StepChainFrame(Chain& chain, float seconds); // the new frame truncated; wraps stored in the chain
  bool AdvanceChain(Chain& chain, float seconds, ZPath* path); // false when a chain that plays once ran out

  // Queries of the current chain (the front of the play stack).
  int GetCurrentAnimationId(int* chainIndex = nullptr) const; // -1 (and index -1) when nothing plays
  Chain* GetCurrentChain() const;                  // null when nothing plays
  int GetCurrentFrame() const;                     // first frame + frame truncated; 0 when nothing plays
  int GetCurrentFrameCount() const;                // 0 when nothing plays
  int GetCurrentFirstFrame() const;                // 0 when nothing plays
  int GetCurrentWrapCount() const;                 // 0 when nothing plays
  bool IsDynamicPlaying() const;                   // a dynamic chain plays and the animator is not frozen
  std::size_t GetPlayStackSize() const { return PlayStack_v.size(); }

  // Group bounds.
  void BuildGroupBounds();                       // one record per group, from the owner's bounds of group i (a mesh owner; empty records otherwise)
  bool ReadGroupBounds(ZChunkFile& stream);      // int32 count and count records from the current chunk; false (table unchanged) when the chunk does not hold them
  bool WriteGroupBounds(ZChunkFile& stream) const; // int32 count and the records; false on a write error
  const std::vector<ZGroupBounds>& GetBoundsTable() const; // empty when none was made
  void SetBoundsTable(const std::vector<ZGroupBounds>& table); // a copy
  // The other animator's records, read by both: a table is never changed, only
  // replaced, so the clones of one mesh keep one table between them.
  void ShareBoundsTable(const ZGroupsAnimator& other) { GroupBounds_p = other.GroupBounds_p; }
  ZAxisAlignedBox GetCurrentBox() const;          // the current frame's record (record 0 outside the table; empty without records)
  ZBox3 GetCurrentOrientedBox() const;            // the same for the oriented box (the default box without records)
  ZCylinder3 GetCurrentCylinder() const;          // the same for the cylinder (a zero cylinder without records)

private:
  const ZGroupBounds* CurrentRecord() const; // null for an empty table
  int RandomChain(const ChainList& chains) const; // rand() x (count - 1) / 32767
  void StartChain(Chain& chain);             // start callbacks, then the sound plays
  void StopChain(Chain& chain);              // stop callbacks, then the sound stops
  static void FireCallbacks(int kind, const Chain& chain, int from, int to); // over a copy; key frames in (from, to]
  void Step(float seconds, ZPath* path, bool keyFrames);

  std::int32_t GroupCount;
  ZGraphObjectBase* Owner_p;
  AnimationMap Animations;
  std::vector<PlayStackEntry> PlayStack_v;
  std::shared_ptr<const std::vector<ZGroupBounds>> GroupBounds_p; // null: no records
  std::int32_t FreezeCounter;
  bool RealTime_b;
};
