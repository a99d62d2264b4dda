// The ring segment between two neighbouring respawns that object placement
// fills: inside the map's disc, outside the plateau, off the respawn and entry
// roads, outside both respawn discs and strictly inside the angle from the
// first respawn to the second as seen from the plateau centre. All positions
// have y = 0.
#pragma once

#include "core/ZVector3.h"
#include "landscape/ZLandscapeBuilder.h"

float CrossXZ(const ZVector3& P, const ZVector3& O, const ZVector3& Q); // (Q.x - O.x)(P.z - O.z) - (Q.z - O.z)(P.x - O.x)

class ZLandscapeSector {
public:
  static constexpr float RespawnMargin = 3.0f;  // distance kept from a respawn road
  static constexpr float EntryMargin = 5.0f;    // distance kept from an entry road's line
  static constexpr int RimCells = 7;            // the map disc stays this far inside the grid's half size

  ZLandscapeSector(const ZLandscapeBuilder& builder, int first, int second); // the sector from respawn first to respawn second
  int TestPoint(const ZVector3& P) const; // 0 when P may take an object, 1 otherwise
  // True only when TestPoint refuses every point within radius of centre, with room to spare for rounding;
  // false says nothing. Lets the spot search pass over the ground around a node that no spot can take.
  bool RefusesDisc(const ZVector3& centre, float radius) const;
  ZVector3 StartPoint() const { return (FirstRespawn + SecondRespawn) * 0.5f; } // the midpoint of the two respawns

  ZVector3 MapCenter;
  float MapRadius = 0.0f;
  ZVector3 DomainCenter;
  float DomainRadius = 0.0f;
  ZVector3 FirstRespawn, FirstDirection;
  float FirstMargin = RespawnMargin, FirstRadius = 0.0f;
  ZVector3 SecondRespawn, SecondDirection;
  float SecondMargin = RespawnMargin, SecondRadius = 0.0f;
  const ZLandscapeBuilder& Builder;
};
