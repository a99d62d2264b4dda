// Texture-matrix modifier of a shader pass: the pass keeps a list of them, and
// the back end's pass set-up applies them in list order to the texture matrix
// it is about to load. Shared by reference count between a pass and its copies.
// Matrices are row-vector ZMatrix4, u and v translation in elements 12 and 13.
#pragma once

#include "render/ZRefCounted.h"

class ZMatrix4;

class ZTCMod : public ZRefCounted {
public:
  enum {
    SHIFT = 1,
    SCALE = 1, // the scale reports the same kind as the shift
    SCROLL = 3,
    ROTATE = 4,
    ROTATEONCE = 6
  };

  virtual int GetType() const = 0;           // the kind, one of the values above
  virtual void Apply(ZMatrix4* M) const = 0; // changes the matrix in place; nothing for null

  static ZMatrix4 MakeCentreRotation(float angle); // R(angle): turns texture coordinates about (0.5, 0.5)

protected:
  ~ZTCMod() override = default;
};
