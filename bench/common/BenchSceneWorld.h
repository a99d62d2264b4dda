// What the scene benchmarks share: a GL window with the back end and front
// end, a running game's clock, and a scene on a flat terrain under the sun,
// with a textured ground and a textured, unlit body material for the meshes.
#pragma once

#include "scene/base/ZSceneEnvironment.h"

#include <cstdint>
#include <string>
#include <vector>

class ZMaterial;
class ZRenderBackEnd;
class ZRenderFrontEnd;
class ZScene;
class ZTexture;
struct SDL_Window;

// A running game's clock: the frame step the scene's update reads.
class ZBenchClock : public ZSceneEnvironment {
public:
  explicit ZBenchClock(std::uint32_t stepMs) : StepMs(stepMs) { Previous = Set(this); }
  ~ZBenchClock() override { Set(Previous); }
  std::uint32_t GetGameTimeStepMs() const override { return StepMs; }
  bool IsFogOfWarOn() const override { return false; }
  bool GetLocalPlayerGroup(std::int32_t&) const override { return false; }

private:
  std::uint32_t StepMs;
  const ZSceneEnvironment* Previous = nullptr;
};

class ZBenchSceneWorld {
public:
  struct Setup {
    const char* Title;
    int Width, Height;
    bool Offscreen;          // SDL's offscreen video driver; else a window on the X display
    int Leaves;              // terrain leaves a side (BenchLeafQuads units each)
    std::uint32_t StepMs;    // game time a frame
  };
  bool Open(const Setup& setup); // false without a GL window or when the terrain does not load
  void Close();                  // everything Open made; safe after a failed Open
  // One more scene on the same terrain, drawn through the same window (the back
  // end's current scene is the one to draw); deleted by Close. Null when the
  // terrain does not load.
  ZScene* AddScene();

  SDL_Window* Window = nullptr;
  ZRenderBackEnd* BackEnd = nullptr;
  ZRenderFrontEnd* Front = nullptr;
  ZMaterial* White = nullptr;
  ZMaterial* Ground = nullptr;
  ZMaterial* Body = nullptr;
  ZTexture* Checker = nullptr;
  ZBenchClock* Clock = nullptr;
  ZScene* World = nullptr;

private:
  ZScene* MakeScene(); // the terrain loaded, the switches of a player's frame, the ground's material

  std::string MapPath;
  std::vector<ZScene*> Extra_vp;
};
