/*
 * Plays frame ranges for one graph object and looks up the bounds that belong to the frame shown.
 * Starting an animation puts one of its chains at the front of the play stack, and each step
 * advances only that front chain, poses the owner's skeleton and runs script callbacks. The
 * position is stored in the chain, not in its stack entry, so an interrupted chain resumes where
 * it stood once the entries above it are popped. Script code can re-enter these methods from a
 * callback, which is why the order of stack changes, callbacks and frame resets matters
 * throughout.
 */
#include "scene/mesh/ZGroupsAnimator.h"

#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"

#include "core/ZAssert.h"
#include "platform/WhRandom.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZUnitPart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

ZGroupsAnimator::ZGroupsAnimator(ZGraphObjectBase* owner)
    : GroupCount(0), Owner_p(owner), FreezeCounter(0), RealTime_b(false) {}

ZGroupsAnimator::~ZGroupsAnimator() = default;

// ---------------------------------------------------------------------------
// Chains

int ZGroupsAnimator::AddAnimationChain(int id, int first, int last) {
  // A new chain loops at 10 frames per second and is dynamic, whatever the struct defaults say. A
  // call with first 20 and last 10 stores frames 10 to 20, a count of 10 and backward play, so it
  // runs from frame 19 down to 10.
  auto chain = std::make_unique<Chain>();
  chain->AnimationId = id;
  if (last < first) {
    chain->Forward = false;
    std::swap(first, last);
  }
  chain->FirstFrame = first;
  chain->LastFrame = last;
  // The difference is taken in 64 bits because a range from a large negative to a large positive
  // frame would overflow 32 bits; the result is capped instead.
  chain->FrameCount = static_cast<std::int32_t>(static_cast<std::int64_t>(last) - first > INT32_MAX
                                                    ? INT32_MAX
                                                    : static_cast<std::int64_t>(last) - first);
  chain->Frame = -1.0f;
  chain->Rate = 10.0f;
  chain->StopAtEnd = false;
  chain->Dynamic = true;
  if (Owner_p != nullptr && Owner_p->GetSkeleton() != nullptr) chain->Skeletons_vp.push_back(Owner_p->GetSkeleton());
  // Indexing the map creates the animation on its first chain, so a stored animation has at least
  // one chain.
  ChainList& chains = Animations[id];
  chains.push_back(std::move(chain));
  return static_cast<int>(chains.size()) - 1;
}

ZGroupsAnimator::ChainList* ZGroupsAnimator::FindAnimation(int id) {
  const auto found = Animations.find(id);
  return found != Animations.end() ? &found->second : nullptr;
}

ZGroupsAnimator::Chain* ZGroupsAnimator::GetChain(int id, int index) {
  ChainList* chains = FindAnimation(id);
  if (chains == nullptr || index < 0 || static_cast<std::size_t>(index) >= chains->size()) return nullptr;
  // The pointer outlives later additions: the list owns each chain through its own allocation, so
  // growing the list moves the owners and not the chains.
  return (*chains)[static_cast<std::size_t>(index)].get();
}

void ZGroupsAnimator::SetChainDynamic(int id, int index, bool dynamic) {
  if (Chain* chain = GetChain(id, index)) chain->Dynamic = dynamic;
}

void ZGroupsAnimator::SetChainFrameRate(int id, int index, float rate) {
  if (Chain* chain = GetChain(id, index)) chain->Rate = rate;
}

float ZGroupsAnimator::GetChainFrameRate(int id, int index) {
  const Chain* chain = GetChain(id, index);
  return chain != nullptr ? chain->Rate : -1.0f;
}

void ZGroupsAnimator::SetChainLooped(int id, int index, bool looped) {
  // Takes effect at the next wrap, because the flag is read only when a step has wrapped.
  if (Chain* chain = GetChain(id, index)) chain->StopAtEnd = !looped;
}

void ZGroupsAnimator::SetChainNextChain(int id, int index, int next) {
  // The value is an animation id, not a chain index: Step hands it to SetAnimation when this chain
  // runs out, which draws one of that animation's chains. It has no effect on a looped chain, and
  // -1 means no successor.
  if (Chain* chain = GetChain(id, index)) chain->NextAnimation = next;
}

void ZGroupsAnimator::SetForwardAnimationFlag(int id, int index, bool forward) {
  // The position is kept, so a chain that is already playing turns around from its present frame
  // at the next step.
  if (Chain* chain = GetChain(id, index)) chain->Forward = forward;
}

void ZGroupsAnimator::AssignChainSound(int id, int index, ZSound3DEx* sound) {
  if (Chain* chain = GetChain(id, index)) chain->Sound = sound != nullptr ? sound->GetHandle() : ZSound3DEx::Handle();
}

void ZGroupsAnimator::SetAnimationPriority(int id, int priority) {
  // Only chains that exist now are changed; one added later starts at priority 0.
  if (ChainList* chains = FindAnimation(id))
    for (const std::unique_ptr<Chain>& chain : *chains) chain->Priority = priority;
}

// ---------------------------------------------------------------------------
// Callbacks

void ZGroupsAnimator::AddCallbacksByMask(int id, int index, int mask, const ZPythonObject& callbacks) {
  Chain* chain = GetChain(id, index);
  if (chain == nullptr || callbacks.GetType() != ZPythonObject::TypeDict) return;
  // Kinds are bits, so a mask of 5 adds the start and stop callables and leaves end alone.
  // Callbacks are appended, so a second call with the same mask makes them run twice.
  for (const int kind : {CallbackStart, CallbackEnd, CallbackStop}) {
    if ((mask & kind) == 0) continue;
    const ZPythonObject callable = callbacks.GetDictItem(kind);
    if (callable.GetObject() == nullptr) continue; // no item under that kind
    chain->Callbacks_v.push_back(Callback{kind, 0, callable});
  }
  if ((mask & CallbackKeyFrame) != 0) {
    // [frame, callable]: anything else adds nothing.
    const ZPythonObject entry = callbacks.GetDictItem(CallbackKeyFrame);
    if (entry.GetType() == ZPythonObject::TypeList && entry.ListSize() == 2) {
      const ZPythonObject frame = entry.GetListItem(0);
      if (frame.GetType() == ZPythonObject::TypeInt)
        chain->Callbacks_v.push_back(Callback{CallbackKeyFrame, frame.AsInt(), entry.GetListItem(1)});
    }
  }
}

void ZGroupsAnimator::AddEndAnimationFunction(int id, int index, const ZPythonObject& callable) {
  if (Chain* chain = GetChain(id, index)) chain->Callbacks_v.push_back(Callback{CallbackEnd, 0, callable});
}

void ZGroupsAnimator::SetEndAnimationFunction(const ZPythonObject& callable) {
  Chain* ani_chain = GetCurrentChain();
  ZASSERT(ani_chain);
  // Adds to the end callbacks the chain already has rather than replacing them, and they stay with
  // the chain after this playback.
  if (ani_chain != nullptr) ani_chain->Callbacks_v.push_back(Callback{CallbackEnd, 0, callable});
}

void ZGroupsAnimator::RemoveKeyAnimationFunction(int id, int index, int kind, const ZPythonObject& callable) {
  Chain* chain = GetChain(id, index);
  if (chain == nullptr) return;
  std::vector<Callback>& callbacks = chain->Callbacks_v;
  // Callables match by object identity, and the frame of a key frame callback is not compared.
  // Only the first match goes, so a callable added twice has to be removed twice.
  const auto found = std::find_if(callbacks.begin(), callbacks.end(), [&](const Callback& c) {
    return c.Kind == kind && c.Callable.GetObject() == callable.GetObject();
  });
  if (found != callbacks.end()) callbacks.erase(found);
}

void ZGroupsAnimator::RemoveEndAnimationFunction(int id, int index, const ZPythonObject& callable) {
  RemoveKeyAnimationFunction(id, index, CallbackEnd, callable);
}

void ZGroupsAnimator::FireCallbacks(int kind, const Chain& chain, int from, int to) {
  // A callback may add or remove callbacks of this chain: walk a copy, each
  // callable held by the copy while it runs.
  const std::vector<Callback> callbacks = chain.Callbacks_v;
  const std::int32_t id = chain.AnimationId;
  for (const Callback& callback : callbacks) {
    if (callback.Kind != kind) continue;
    // The interval is open at the start so that a frame reached by one step does not fire again on
    // the next. A step from 3 to 5 fires frames 4 and 5; the first step starts from -1, which lets
    // frame 0 fire.
    if (kind == CallbackKeyFrame && !(from < callback.Frame && callback.Frame <= to)) continue;
    ZPythonObject args;
    args.BuildTuple("i", static_cast<int>(id));
    callback.Callable.Call(args);
  }
}

void ZGroupsAnimator::StartChain(Chain& chain) {
  FireCallbacks(CallbackStart, chain, 0, 0);
  // The outer test covers a chain with no sound assigned, the inner one a sound that has gone
  // since. Both are made after the callbacks, which may have changed the sound.
  if (chain.Sound != nullptr && *chain.Sound != nullptr) (*chain.Sound)->Play((chain.AnimationId & SoundLoopBit) != 0);
}

void ZGroupsAnimator::StopChain(Chain& chain) {
  FireCallbacks(CallbackStop, chain, 0, 0);
  if (chain.Sound != nullptr && *chain.Sound != nullptr) (*chain.Sound)->Stop();
}

// ---------------------------------------------------------------------------
// Playing

int ZGroupsAnimator::RandomChain(const ChainList& chains) const {
  const std::int64_t count = static_cast<std::int64_t>(chains.size());
  if (count <= 1) return 0;
  // The product is formed in 64 bits so that a large draw times the count cannot overflow. With 3
  // chains and a ZRAND_MAX of 32767, a draw of 20000 gives 40000 / 32767, which is index 1.
  const std::int64_t index = static_cast<std::int64_t>(ZRand()) * (count - 1) / ZRAND_MAX;
  return static_cast<int>(std::min(index, count - 1));
}

int ZGroupsAnimator::SetAnimation(int id) {
  const ChainList* chains = FindAnimation(id);
  if (chains == nullptr || chains->empty()) return GetCurrentAnimationId();
  return PlayChain(id, RandomChain(*chains));
}

int ZGroupsAnimator::PlayChain(int id, int index) {
  int currentIndex = -1;
  const int cur = GetCurrentAnimationId(&currentIndex);
  // Asking for the chain that already plays is not a restart: its frame goes on and no callback
  // runs.
  if (cur != -1 && cur == id && currentIndex == index) return cur;
  if (cur != -1 && (cur & KeepRunningBit) != 0 && (id & KeepRunningBit) != 0) return cur;
  const auto animation = Animations.find(id);
  if (animation == Animations.end()) return -1;
  if (index < 0 || static_cast<std::size_t>(index) >= animation->second.size()) return cur;
  Chain* chain = animation->second[static_cast<std::size_t>(index)].get();
  Chain* previous = GetCurrentChain();
  // An equal priority is enough to interrupt: 1 is refused while 2 plays, but 2 replaces 2.
  if (previous != nullptr && chain->Priority < previous->Priority) return cur;
  // The entry goes in before the stop callbacks run, so a callback that asks for the current
  // animation already sees the new one. The previous chain keeps its frame, which is what lets
  // PopChain resume it.
  PlayStack_v.insert(PlayStack_v.begin(), PlayStackEntry{index, animation, chain});
  if (previous != nullptr) StopChain(*previous);
  chain->Frame = -1.0f;
  StartChain(*chain);
  return cur;
}

int ZGroupsAnimator::PushAnimation(int id) {
  const int cur = GetCurrentAnimationId();
  const auto animation = Animations.find(id);
  if (animation == Animations.end() || animation->second.empty()) return cur;
  if (cur != -1 && (cur & KeepRunningBit) != 0 && (id & KeepRunningBit) != 0) return cur;
  const int index = RandomChain(animation->second);
  Chain* previous = GetCurrentChain();
  Chain* chain = animation->second[static_cast<std::size_t>(index)].get();
  // Unlike PlayChain, this does not compare priorities. Pushing the id that already plays still
  // adds an entry, so it takes one more pop to uncover what lies below.
  PlayStack_v.insert(PlayStack_v.begin(), PlayStackEntry{index, animation, chain});
  if (id != cur) {
    if (previous != nullptr) StopChain(*previous);
    chain->Frame = -1.0f;
    StartChain(*chain);
  }
  return cur;
}

void ZGroupsAnimator::PopChain() {
  Chain* stopped = GetCurrentChain();
  if (stopped == nullptr) return;
  StopChain(*stopped);
  // Back to the unstarted mark, so the next start of this chain begins at its first position. The
  // chain uncovered below keeps its own frame and only gets its start callbacks and sound again.
  stopped->Frame = -1.0f;
  // A stop callback may have changed the stack: only the stopped chain's entry goes.
  if (!PlayStack_v.empty() && GetCurrentChain() == stopped) PlayStack_v.erase(PlayStack_v.begin());
  if (Chain* resumed = GetCurrentChain()) StartChain(*resumed);
}

void ZGroupsAnimator::StopAll() {
  if (Chain* chain = GetCurrentChain()) {
    if (chain->Sound != nullptr && *chain->Sound != nullptr) (*chain->Sound)->Stop();
    FireCallbacks(CallbackStop, *chain, 0, 0);
    chain->Frame = -1.0f;
  }
  // Cleared after the callbacks, so whatever a stop callback pushed is dropped too. Entries below
  // the front get no stop callback, as they were stopped when they were covered.
  PlayStack_v.clear();
}

void ZGroupsAnimator::SetOnlyAnimation(int id) {
  if (GetCurrentAnimationId() == id) {
    // The front entry plays on undisturbed; only those waiting below it are dropped.
    PlayStack_v.resize(1);
    return;
  }
  StopAll();
  SetAnimation(id);
}

void ZGroupsAnimator::ReplaceAnimation(int id) {
  if (GetCurrentAnimationId() == id) return;
  // The pop restarts the chain below before the new animation is requested, so that chain's
  // callbacks run and its priority decides whether the request is accepted.
  PopChain();
  SetAnimation(id);
}

// Calls nest, so each freeze needs its own unfreeze. The tests are for a nonzero counter, which
// means one unfreeze too many also stops play.
void ZGroupsAnimator::Freeze(bool freeze) { FreezeCounter += freeze ? 1 : -1; }

// ---------------------------------------------------------------------------
// Stepping

int ZGroupsAnimator::StepChainFrame(Chain& chain, float seconds) {
  // An empty range has no position to move to, and the count is a divisor below.
  if (chain.FrameCount <= 0) return 0;
  const double count = static_cast<double>(chain.FrameCount);
  // The mark -1 cannot be confused with a position, since stored positions lie from 0 up to but
  // not including the count. A backward chain of 10 frames starts at 9.
  if (chain.Frame == -1.0f) chain.Frame = chain.Forward ? 0.0f : static_cast<float>(count - 1.0);
  const float step = seconds * chain.Rate;
  if (!std::isfinite(step)) {
    // Nothing moves for a step that has no size.
    chain.WrapCount = 0;
    return static_cast<int>(chain.Frame);
  }
  double frame = static_cast<double>(chain.Frame) + static_cast<double>(chain.Forward ? step : -step);
  // Floor handles both directions. With a count of 10, 9.5 plus 1 is 10.5: one wrap, frame 0.5.
  // Going backward, 0.25 minus 0.5 is -0.25: floor gives -1 and the frame becomes 9.75.
  const double wraps = std::floor(frame / count);
  frame -= wraps * count;
  float stored = static_cast<float>(frame);
  // Rounding may leave the frame on the edge of the range.
  if (!(stored >= 0.0f)) stored = 0.0f;
  // A double such as 9.9999999999 becomes 10.0 as a float, which would be one past the last
  // position of a 10-frame chain.
  if (stored >= static_cast<float>(count)) stored = 0.0f;
  chain.Frame = stored;
  const double magnitude = std::fabs(wraps);
  // Capped before the cast, because converting a double beyond the range of the integer type is
  // undefined. The sign is dropped, so backward wraps count as positive.
  chain.WrapCount = magnitude >= MaxWrapCount ? MaxWrapCount : static_cast<std::int32_t>(magnitude);
  return static_cast<int>(stored);
}

bool ZGroupsAnimator::AdvanceChain(Chain& chain, float seconds, ZPath* path) {
  // The unstarted mark is kept apart from frame 0, so the first step counts as a change of frame
  // and poses the skeleton even when it lands on 0.
  const int old = chain.Frame == -1.0f ? -1 : static_cast<int>(chain.Frame);
  const int now = StepChainFrame(chain, seconds);
  // A chain that plays once ends on any wrap, also one that lands on its old frame.
  if (chain.StopAtEnd && old != -1 && chain.WrapCount > 0) {
    chain.Frame = -1.0f;
    return false;
  }
  // Posing works in whole frames: a step from 3.2 to 3.9 moves the position but leaves the pose
  // alone.
  if (now == old) return true;
  if (Owner_p != nullptr) {
    // Posing a skeleton moves the object: its transform, bounds and parent are told.
    // Only the owner's present skeleton is posed: a chain may outlive the one it was made with.
    for (ZGraphObjectBase* skeleton : chain.Skeletons_vp) {
      if (skeleton == nullptr || skeleton != Owner_p->GetSkeleton()) continue;
      if (skeleton->GetClassId() == ZGraphObjClassId_Bone)
        static_cast<ZBone*>(skeleton)->ApplyRootMotion(chain.FirstFrame + now, path);
      Owner_p->Changed();
    }
  }
  return true;
}

void ZGroupsAnimator::Step(float seconds, ZPath* path, bool keyFrames) {
  Chain* chain = GetCurrentChain();
  if (chain == nullptr || FreezeCounter != 0) return;
  const int old = chain->Frame == -1.0f ? -1 : static_cast<int>(chain->Frame);
  if (!AdvanceChain(*chain, seconds, path)) {
    // The finished chain leaves the stack before its end callbacks run, so they see the resumed
    // chain as current. The chain object stays valid here because animations are never removed.
    PopChain();
    FireCallbacks(CallbackEnd, *chain, 0, 0);
    if (chain->NextAnimation != -1) {
      SetAnimation(chain->NextAnimation);
      // A step of zero seconds takes the successor from its unstarted mark to its first position
      // and poses it now, instead of leaving the old pose up until the next step.
      if (Chain* next = GetCurrentChain()) AdvanceChain(*next, 0.0f, path);
    }
  }
  // Key frames are passed only by a forward step that did not wrap: neither a
  // backward chain nor the frames skipped over by a wrap fire them.
  if (!keyFrames || !chain->Forward || chain->WrapCount != 0) return;
  // Read again from the chain, since the step has moved it; the value taken at the top is the open
  // end of the interval.
  const int now = chain->Frame == -1.0f ? -1 : static_cast<int>(chain->Frame);
  if (now != old) FireCallbacks(CallbackKeyFrame, *chain, old, now);
}

void ZGroupsAnimator::Update(ZPath* path) {
  if (GetCurrentChain() == nullptr || FreezeCounter != 0) return;
  // A callback may drop the last references of the object or of its unit.
  ZGraphObjectBase* owner = Owner_p;
  ZUnitPart* unit = owner != nullptr ? owner->GetMentalityPart() : nullptr;
  if (owner != nullptr) owner->AddRef();
  if (unit != nullptr) unit->AddRef();
  const std::uint32_t ms = ZSceneEnvironment::TimeStepMs(RealTime_b);
  Step(static_cast<float>(ms) * 0.001f, path, true);
  // The owner goes last. Its release may destroy it and this animator with it, so the pointers are
  // locals and no member is touched after this point.
  if (unit != nullptr) unit->Release();
  if (owner != nullptr) owner->Release();
}

void ZGroupsAnimator::RunTime(float seconds) {
  if (GetCurrentChain() == nullptr || FreezeCounter != 0) return;
  ZGraphObjectBase* owner = Owner_p;
  ZUnitPart* unit = owner != nullptr ? owner->GetMentalityPart() : nullptr;
  if (owner != nullptr) owner->AddRef();
  if (unit != nullptr) unit->AddRef();
  // Without a path and without key frame callbacks; start, stop and end callbacks still run, so
  // the references are held as in Update.
  Step(seconds, nullptr, false);
  if (unit != nullptr) unit->Release();
  if (owner != nullptr) owner->Release();
}

// ---------------------------------------------------------------------------
// Queries

int ZGroupsAnimator::GetCurrentAnimationId(int* chainIndex) const {
  if (PlayStack_v.empty()) {
    if (chainIndex != nullptr) *chainIndex = -1;
    return -1;
  }
  if (chainIndex != nullptr) *chainIndex = PlayStack_v.front().ChainIndex;
  return PlayStack_v.front().Animation->first;
}

ZGroupsAnimator::Chain* ZGroupsAnimator::GetCurrentChain() const {
  if (PlayStack_v.empty()) return nullptr;
  return PlayStack_v.front().Chain_p;
}

int ZGroupsAnimator::GetCurrentFrame() const {
  const Chain* chain = GetCurrentChain();
  // The result is a frame of the whole mesh, not of the chain, and therefore also an index into
  // the bounds table.
  return chain != nullptr ? chain->FirstFrame + static_cast<int>(chain->Frame) : 0;
}

int ZGroupsAnimator::GetCurrentFrameCount() const {
  const Chain* chain = GetCurrentChain();
  return chain != nullptr ? chain->FrameCount : 0;
}

int ZGroupsAnimator::GetCurrentFirstFrame() const {
  const Chain* chain = GetCurrentChain();
  return chain != nullptr ? chain->FirstFrame : 0;
}

int ZGroupsAnimator::GetCurrentWrapCount() const {
  const Chain* chain = GetCurrentChain();
  return chain != nullptr ? chain->WrapCount : 0;
}

bool ZGroupsAnimator::IsDynamicPlaying() const {
  const Chain* chain = GetCurrentChain();
  return chain != nullptr && chain->Dynamic && FreezeCounter == 0;
}

// ---------------------------------------------------------------------------
// Group bounds

void ZGroupsAnimator::BuildGroupBounds() {
  // Sized by the group count, so that has to be set first. An owner of another class still gets
  // one default record per group.
  std::vector<ZGroupBounds> table(static_cast<std::size_t>(GroupCount), ZGroupBounds{});
  if (Owner_p != nullptr && Owner_p->GetClassId() == ZGraphObjClassId_GraphObject) {
    ZGraphObject* mesh = static_cast<ZGraphObject*>(Owner_p);
    for (int i = 0; i < GroupCount; ++i) table[static_cast<std::size_t>(i)] = mesh->GetGroupBounds(i);
  }
  // A new table replaces the old one, so animators that share the old one keep reading it
  // unchanged.
  GroupBounds_p = std::make_shared<const std::vector<ZGroupBounds>>(std::move(table));
}

const std::vector<ZGroupBounds>& ZGroupsAnimator::GetBoundsTable() const {
  static const std::vector<ZGroupBounds> none;
  // Do not keep the reference across a call that replaces the table, because the old one is freed
  // once no animator shares it.
  return GroupBounds_p != nullptr ? *GroupBounds_p : none;
}

void ZGroupsAnimator::SetBoundsTable(const std::vector<ZGroupBounds>& table) {
  GroupBounds_p = std::make_shared<const std::vector<ZGroupBounds>>(table);
}

bool ZGroupsAnimator::ReadGroupBounds(ZChunkFile& stream) {
  const std::uint64_t end = stream.GetDataOffset() + stream.GetChunkSize();
  std::int32_t count = 0;
  if (!stream.ReadInt(&count) || count < 0) return false;
  const std::uint64_t at = stream.Tell();
  // The count is checked against the bytes left in the chunk before anything is allocated, so a
  // corrupt count cannot ask for a huge table. With 320 bytes left, 2 records pass and 3 are
  // refused.
  if (at > end || static_cast<std::uint64_t>(count) > (end - at) / ZGroupBounds::RecordSize) return false;
  std::vector<ZGroupBounds> table(static_cast<std::size_t>(count));
  std::uint8_t record[ZGroupBounds::RecordSize];
  for (ZGroupBounds& bounds : table)
    if (!stream.ReadBytes(record, sizeof record) || !bounds.ReadRecord(record, sizeof record)) return false;
  // Reached only when every record was read; until then the records sit in a local table and the
  // present one stays in use.
  GroupBounds_p = std::make_shared<const std::vector<ZGroupBounds>>(std::move(table));
  return true;
}

bool ZGroupsAnimator::WriteGroupBounds(ZChunkFile& stream) const {
  // Without a table this yields the empty one, so a count of 0 is written and ReadGroupBounds
  // accepts it.
  const std::vector<ZGroupBounds>& table = GetBoundsTable();
  bool ok = stream.WriteInt(static_cast<std::int32_t>(table.size()));
  std::uint8_t record[ZGroupBounds::RecordSize];
  for (const ZGroupBounds& bounds : table) {
    bounds.WriteRecord(record);
    // The write stands before the flag, so later records are still attempted after a failure and
    // the failure is still reported.
    ok = stream.WriteBytes(record, sizeof record) && ok;
  }
  return ok;
}

const ZGroupBounds* ZGroupsAnimator::CurrentRecord() const {
  if (GroupBounds_p == nullptr || GroupBounds_p->empty()) return nullptr;
  const std::vector<ZGroupBounds>& table = *GroupBounds_p;
  const int frame = GetCurrentFrame();
  // A chain that begins at frame 0 and has not been stepped yet gives -1, which falls back to
  // record 0 like a frame past the end.
  if (frame < 0 || static_cast<std::size_t>(frame) >= table.size()) return &table[0];
  return &table[static_cast<std::size_t>(frame)];
}

ZAxisAlignedBox ZGroupsAnimator::GetCurrentBox() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->Box : ZAxisAlignedBox{};
}

ZBox3 ZGroupsAnimator::GetCurrentOrientedBox() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->OrientedBox : ZBox3{};
}

ZCylinder3 ZGroupsAnimator::GetCurrentCylinder() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->Cylinder : ZCylinder3{};
}
