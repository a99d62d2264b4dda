// The shadow-receiving pass of one receiver: the shadow maps that fall on it
// this frame are multiplied into the frame over its geometry, as many maps at a
// time as the back end's shadow set-up takes.
//
// A map can darken only the receiver's points whose projection lands inside its
// texture square, when its border texels are white (clamping repeats them
// outside, and white leaves the frame as it is). Those points lie in the part of
// the receiver's box and of the view volume that the square's prism cuts out;
// the pass finds that part's rectangle on the screen and draws each map with the
// scissor set to it, so that the rasteriser fills only pixels the blend can
// change. Maps whose rectangles overlap are set up together, so that every pixel
// is multiplied by the same textures in one pass as before; maps apart are drawn
// apart. A map that reaches none of the receiver's box in view is left out.
//
// A rectangle larger than the exact one leaves the picture as it is: the pixels
// it adds are multiplied by white, and two maps that both darken a pixel have
// rectangles that both hold it, so they still share a set-up. Only where there
// are more maps than one set-up takes can other rectangles put two such maps in
// other runs, and the pixels they both darken then differ by the rounding step
// that maps in two runs differ by anyway.
#pragma once

#include "core/ZMatrix4.h"

#include <cstddef>
#include <cstdint>

#include <vector>

class ZBox3;
class ZRenderBackEnd;
class ZShadowMapState;

class ZShadowReceiverPass {
public:
  // Pixels [X0, X1) x [Y0, Y1), from the bottom-left corner of the window.
  struct ZScreenRect {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool IsEmpty() const { return X1 <= X0 || Y1 <= Y0; }
    bool Overlaps(const ZScreenRect& o) const { return X0 < o.X1 && o.X0 < X1 && Y0 < o.Y1 && o.Y0 < Y1; }
    void Add(const ZScreenRect& o); // grows to hold o as well
  };

  // The exact footprints of one receiver's maps in the frames before, for a
  // receiver drawn again and again (the pass asks it for the maps whose corners
  // say nothing safe): a map, receiver, box, view and viewport the same as when
  // a footprint was found give that footprint again without finding it. Each
  // pass with a cache forgets the entries it did not ask for.
  class ZFootprintCache {
  public:
    bool Find(const ZShadowMapState& map, const float receiver[16], const ZBox3* box, const ZMatrix4& receiverToClip,
              const float viewport[4], ZScreenRect& out); // as FindFootprint
    void ForgetUnused();                                  // drops what no Find asked for since the last call
    std::size_t GetSize() const { return Entries_v.size(); }

  private:
    struct Key {
      ZMatrix4 Texture; // receiver space to the map's texture square
      ZMatrix4 ToClip;
      float Viewport[4];
      float Box[15]; // centre, axes, extents; all 0 without a box
      float TextureSize;
      float Ink[4];
      std::uint32_t HasBox; // words, not bools: a key has no padding
      std::uint32_t Inside;
    };
    struct Entry {
      Key K;
      std::uint64_t Hash;
      ZScreenRect Rect;
      bool Reaches;
      bool Used;
    };
    std::vector<Entry> Entries_v;
  };

  // Plans the groups for maps[0 ... count - 1] over a receiver drawn with the world
  // matrix receiver (its texture coordinates are generated from its own vertex
  // space) whose vertices lie in box (given in that space; null when they may move
  // out of any known box), seen through the back end's view and projection; the
  // footprints come from cache when given.
  ZShadowReceiverPass(ZRenderBackEnd& render, const ZShadowMapState* const* maps, int count, const float receiver[16],
                      const ZBox3* box, ZFootprintCache* cache = nullptr);
  ~ZShadowReceiverPass(); // the scissor off again

  bool Next(); // scissor and shadow set-up of the next group, to be drawn over the receiver; false when all are done
  int GetGroupCount() const { return static_cast<int>(Groups_v.size()); }
  int GetSetUp(const ZShadowMapState* const*& maps) const; // the maps the last Next set up; their number

  // The window rectangle of the receiver's points in view (inside box, when given)
  // that the map can darken, clamped to the viewport; false when there are none.
  // Without a border known to be white the whole box in view counts.
  static bool FindFootprint(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                            const ZMatrix4& receiverToClip, const float viewport[4], ZScreenRect& out);
  // What the pass draws each map over: a rectangle that holds FindFootprint's,
  // found without clipping when the map's border is white and the prism of its
  // coloured texels, cut by the box (or without one by the view's depth range),
  // lies in front of the eye: a map that moved costs a few corner projections,
  // not a clip. Else FindFootprint's own, through cache when given. False where
  // the map can darken none of the box in view.
  static bool FindFootprintQuickly(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                                   const ZMatrix4& receiverToClip, const float viewport[4], ZScreenRect& out,
                                   ZFootprintCache* cache = nullptr);

private:
  struct Group {
    int First; // in Order_v
    int Count;
    ZScreenRect Area;
    bool Scissor; // false: the whole viewport
  };
  void PlanWithoutFootprints(const ZShadowMapState* const* maps, int count, int units);
  void PlanByFootprints(const ZShadowMapState* const* maps, int count, int units,
                        const std::vector<ZScreenRect>& rects, const std::vector<char>& reaches);

  ZRenderBackEnd& Render;
  ZMatrix4 Receiver;
  std::vector<const ZShadowMapState*> Order_v; // the maps, group after group
  std::vector<Group> Groups_v;
  std::size_t NextGroup = 0;
  int SetUp = 0; // maps set up so far: the first set-up of the receiver starts the pass's state
  int LastFirst = 0, LastCount = 0; // in Order_v: the last set-up's maps
  bool ScissorOn = false;
};
