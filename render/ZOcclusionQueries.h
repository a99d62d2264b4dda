// Occlusion queries on world-space boxes, for the render queue's culling of
// meshes hidden behind others. Begin puts GL in a state in which a box writes
// nothing (no colour, no depth) and every fragment that passes the depth test
// (less or equal) is counted, under the given camera; Box draws one box in a
// query of its own; End gives GL its state and the back end its transforms
// back. Samples reads what a box counted, waiting for the draws queued before
// it: the first read of a batch is the one that waits.
#pragma once

#include <cstdint>
#include <vector>

class ZRenderBackEnd;

class ZOcclusionQueries {
public:
  ZOcclusionQueries() = default;
  ~ZOcclusionQueries(); // deletes the query names it made
  ZOcclusionQueries(const ZOcclusionQueries&) = delete;
  ZOcclusionQueries& operator=(const ZOcclusionQueries&) = delete;

  static bool Available(); // the GL offers occlusion queries and every function of them was found

  // The box in clip space lies wholly beyond the camera's near plane: only then can
  // its drawn faces stand for what lies inside it (a box round the eye shows its far faces).
  static bool InFrontOfEye(const float minimum[3], const float maximum[3], const float view[16],
                           const float projection[16]);

  void Begin(ZRenderBackEnd& render, const float view[16], const float projection[16]); // saves the state and the transforms; no queries yet
  void Box(const float minimum[3], const float maximum[3]); // the box's faces that look towards the eye inside query
                                                            // number Count(); Count() grows by one
  void End();                                                // the state and transforms as Begin found them
  int Count() const { return Used; }                         // boxes drawn since Begin
  std::uint32_t Samples(int index);                          // samples box `index` counted (waits for it); 0 past Count()

private:
  std::vector<unsigned int> Names_v; // query names, reused batch after batch
  int Used = 0;
  ZRenderBackEnd* Render_p = nullptr;
  float Saved[3][16] = {}; // world, view, projection as Begin found them
  float Eye[4] = {};       // the eye in homogeneous world coordinates (w 0: the way towards it, for a parallel view)
};
