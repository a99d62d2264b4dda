// What the renderer asks of the game's current scene. The scene side implements
// it and the game manager publishes its current scene in
// ZRenderBackEnd::CurrentScene_p (null while there is no scene).
#pragma once

#include <cstdint>

class ZRenderSceneState {
public:
  virtual ~ZRenderSceneState() = default;
  virtual bool GetWireframe() const = 0; // the scene's wireframe switch (script r_wireframe)
  virtual void SetWireframe(bool on) = 0; // sets it (the console draws with it off)
  virtual bool GetDebug() const { return false; } // the debug switch (r_debug): the statistics overlay shows while on
  virtual std::uint32_t GetShadowColor() const { return 0xff7f7f7fu; } // packed 0xAABBGGRR colour of the shadow pass (a new scene's)
};
