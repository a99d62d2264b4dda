// Small concrete scene objects for the tests: a graph object that counts its
// updates and queues itself, a unit that runs a callback in its behaviour
// update, and a scene environment whose step, fog and local side the test sets.
#pragma once

#include "mentality/ZMentalityCommandProcessor.h"
#include "render/ZRenderFrontEnd.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <functional>
#include <string>
#include <vector>

// Names of the objects whose Render ran, in order, with their cookies.
inline std::vector<std::string>& ZTestRenderLog() {
  static std::vector<std::string> log;
  return log;
}

class ZTestGraphObject : public ZGraphObjectBase {
public:
  explicit ZTestGraphObject(const char* name = "object", ZGraphObjectBase* parent = nullptr)
      : ZGraphObjectBase(parent) {
    SetName(name);
  }
  int GetNumberOfSubs() override { return 1; }
  void AddToRenderQueue() override {
    ++Queued;
    if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Submit(GetPriority(), this, nullptr, 7);
  }
  void Update() override {
    ++Updates;
    ZGraphObjectBase::Update();
  }
  void Render(int cookie, int) override { ZTestRenderLog().push_back(GetName().c_str() + std::string(":") + std::to_string(cookie)); }
  void UpdateShadowCaster() override {
    ++ShadowUpdates;
    ZGraphObjectBase::UpdateShadowCaster();
  }
  void FlushShadows() override {
    ZTestRenderLog().push_back(GetName().c_str() + std::string(":flush"));
    ZGraphObjectBase::FlushShadows();
  }
  int Queued = 0;
  int Updates = 0;
  int ShadowUpdates = 0;
};

// A graph object whose sphere update is counted (and computes a fixed sphere).
class ZCountingBoundsObject : public ZTestGraphObject {
public:
  void UpdateSphere() override {
    ++SphereUpdates;
    SetSphere(ZVector3(0.0f, 0.0f, 0.0f), 1.0f);
  }
  int SphereUpdates = 0;
};

// A bound unit has a character (the int 1), which is what binds a unit without
// an animated graph object; the interpreter must be running for it.
class ZTestUnit : public ZMentalityCommandProcessor {
public:
  explicit ZTestUnit(bool bound = true, ZGraphObjectBase* object = nullptr) : Object_p(object) {
    if (bound) Character = ZPythonObject::PyOne;
  }
  ZGraphObjectBase* GetGraphObject() const override { return Object_p; }
  void Shutdown() override { ++Shutdowns; }
  void ProcessCommands() override { ++Commands; }
  void UpdateBehaviourState() override {
    ++Behaviours;
    if (OnBehaviour) OnBehaviour(this);
  }
  ZGraphObjectBase* Object_p;
  int Shutdowns = 0;
  int Commands = 0;
  int Behaviours = 0;
  std::function<void(ZTestUnit*)> OnBehaviour;
};

class ZTestSceneEnvironment : public ZSceneEnvironment {
public:
  ZTestSceneEnvironment() { Previous = Set(this); }
  ~ZTestSceneEnvironment() override { Set(Previous); }
  std::uint32_t GetGameTimeStepMs() const override { return StepMs; }
  std::uint32_t GetGameTimeMs() const override { return TimeMs; }
  void PrintConsole(const ZString& line) const override { ConsoleLines.emplace_back(line.c_str()); }
  bool IsFogOfWarOn() const override { return FogOn; }
  bool GetLocalPlayerGroup(std::int32_t& group) const override {
    group = LocalGroup;
    return HasLocalPlayer;
  }
  bool GetLocalPlayerCharacter(ZPythonObject& character) const override {
    character = Character;
    return HasLocalPlayer;
  }
  std::uint32_t StepMs = 20;
  std::uint32_t TimeMs = 0;
  bool FogOn = false;
  bool HasLocalPlayer = true;
  std::int32_t LocalGroup = 1;
  ZPythonObject Character; // None unless a test chooses one
  mutable std::vector<std::string> ConsoleLines; // what went to the console
  const ZSceneEnvironment* Previous = nullptr;
};

// The game's way to the local side: the local character's GroupID, read from its
// script object each time (a property may run any script there).
class ZCharacterSideEnvironment : public ZTestSceneEnvironment {
public:
  bool GetLocalPlayerGroup(std::int32_t& group) const override {
    group = Character.GetAttr("GroupID").AsInt();
    return true;
  }
};
