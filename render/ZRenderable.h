// What the render front end and ZMaterial::RenderPass ask of a queued scene
// object. The scene's graph-object base implements it: the queue calls Render
// back for every item it flushes, and passes that work per vertex read the
// object's world matrix.
#pragma once

class ZMatrix4;

class ZRenderable {
public:
  virtual void
  Render(int cookie,
         int pass) = 0; // draws the queued item named by the cookie with material pass `pass` (-1: no material)
  virtual const ZMatrix4& GetWorldMatrix() = 0; // the transform to world space, brought up to date first
  virtual bool IsGone() const { return false; }  // destroyed for scripts, its free waiting for the engine walk: queued items of it are not drawn

protected:
  virtual ~ZRenderable() = default;
};
