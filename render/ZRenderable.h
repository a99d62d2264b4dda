// What the render front end and ZMaterial::RenderPass ask of a queued scene
// object. The scene's graph-object base implements it: the queue calls Render
// back for every item it flushes, and passes that work per vertex read the
// object's world matrix.
#pragma once

#include <cstdint>

class ZMatrix4;

// What the queue's occlusion culling keeps of an object from one flush to the
// next: whether its box showed a sample when it was last tested, in which view,
// and the group walk that holds its opaque items back or saw them revealed.
struct ZOcclusionTicket {
  std::uint32_t View = 0;     // the view of the last test (0: never tested)
  bool Hidden_b = false;      // that test counted no sample
  std::uint32_t HeldIn = 0;   // the group walk that holds its items until its box is tested
  std::uint32_t SeenIn = 0;   // the group walk whose test counted a sample
  std::uint8_t Skips = 0;     // frames it stays shown untested, having shown
};

class ZRenderable {
public:
  virtual void
  Render(int cookie,
         int pass) = 0; // draws the queued item named by the cookie with material pass `pass` (-1: no material)
  virtual const ZMatrix4& GetWorldMatrix() = 0; // the transform to world space, brought up to date first
  virtual bool IsGone() const { return false; }  // destroyed for scripts, its free waiting for the engine walk: queued items of it are not drawn

  ZOcclusionTicket Occlusion; // kept by the render queue

protected:
  virtual ~ZRenderable() = default;
};
