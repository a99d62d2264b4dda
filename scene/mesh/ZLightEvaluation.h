// One light evaluated at the vertices of one object, for the AddLight of the
// meshes and the terrain's nodes. The lights are built above these and named
// here only by declaration: the first light sets their calls (as it sets the
// gone hook), so an object handed a light always finds them. The object walks
// its own vertex ranges; the loop over a range's vertices is the light's.
#pragma once

#include <cstddef>
#include <cstdint>

class ZLight;
class ZMatrix4;
class ZVector3;
struct ZVertex;

class ZLightEvaluation {
public:
  struct Calls {
    void (*Begin)(ZLight* light, const ZMatrix4& objectWorld); // the light carried into the object's local space
    // The packed signed contribution at count vertices; a vertex from normalCount on has a zero normal.
    void (*Evaluate)(ZLight* light, const ZVertex* positions, const ZVector3* normals, std::size_t normalCount,
                     std::size_t count, std::uint32_t* out);
    void (*End)(ZLight* light);
  };
  static void SetCalls(const Calls& calls); // by the lights, with their first one

  ZLightEvaluation(ZLight* light, const ZMatrix4& objectWorld); // begins the light's evaluation (light not null)
  ~ZLightEvaluation();                                          // ends it
  ZLightEvaluation(const ZLightEvaluation&) = delete;
  ZLightEvaluation& operator=(const ZLightEvaluation&) = delete;

  void Evaluate(const ZVertex* positions, const ZVector3* normals, std::size_t normalCount, std::size_t count,
                std::uint32_t* out) const;

private:
  ZLight* Light_p;
};
