// Immediate drawing outside the render queue: a textured screen rectangle for
// overlays, and coloured lines, arrows, wire spheres and wire cylinders for
// debug drawing. Vertices go into the render front end's vertex ring and are
// drawn at once through the back end with whatever transforms are current.
// Lines and wire shapes use pass 0 of the white material; without it (or
// without back end and front end) they draw nothing.
//
// Two geometric helpers sit with them: the bounding planes of a spot-light cone
// and an orthonormal basis around a direction.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZPlane3.h"
#include "core/ZVector3.h"

#include <cstdint>

class ZCylinder3;
class ZMaterial;

// The game manager's white material (a private copy of "white.bmp" with alpha
// blending), drawn with wherever plain coloured shapes are drawn; null until
// the game manager sets it.
extern ZMaterial* WhiteMaterial_p;

constexpr int SpotConePlaneCount = 9;
constexpr float WireCircleAngle = 6.283178f; // the full turn the wire shapes divide (a hair below 2 pi)

ZMatrix4 ScreenMatrix(float width, float height); // a projection of x 0..width to the right and y 0..height downwards onto the viewport; depth kept
void DrawScreenRect(float x, float y, float w, float h, float s0, float t0, float s1, float t1, ZMaterial* material,
                    std::uint32_t colour); // a (w - 1) x (h - 1) rectangle at (x, y), once per material pass; t0 at the bottom edge, t1 at the top
// One rectangle of DrawScreenRects, with DrawScreenRect's arguments.
struct ZScreenQuad {
  float X, Y, W, H, S0, T0, S1, T1;
};
void DrawScreenRects(const ZScreenQuad* quads, int count, ZMaterial* material,
                     std::uint32_t colour); // DrawScreenRect's rectangles in their order, pass by pass, a few draws for all
void DrawScreenRectsAsSetUp(const ZScreenQuad* quads, int count,
                            std::uint32_t colour); // the same rectangles under the state the back end holds (no material pass)
void DrawLine(const ZVector3& a, const ZVector3& b, float width, std::uint32_t colour); // one segment of that line width
void DrawArrow(const ZVector3& origin, const ZVector3& direction, float length, float width,
               std::uint32_t colour); // a line of the length along the direction whose last third is drawn again in red at width 2
void DrawWireSphere(const ZVector3& centre, float radius, int segments,
                    std::uint32_t colour); // three great rings (XZ, XY, YZ planes) of segments lines each; nothing for segments < 1
void DrawWireCylinder(const ZCylinder3& cylinder, int segments,
                      std::uint32_t colour); // the two rim rings and segments side lines; nothing for segments < 1

void MakeSpotConePlanes(const ZVector3& apex, const ZVector3& direction, float angle, float length,
                        ZPlane3 out[SpotConePlaneCount]); // the base plane through apex + direction, then 8 side planes through the apex at 45-degree steps
void MakeOrthonormalBasis(ZVector3& u, ZVector3& v, ZVector3& direction,
                          bool normalised); // u, v perpendicular to the direction and each other (fast inverse square root); normalises the direction in place unless normalised
ZVector3 MakeConeCrossVector(const ZVector3& direction); // the unit vector across a direction that the cone planes and the wire cylinder start from
