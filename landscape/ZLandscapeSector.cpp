// The sector test of object placement.
#include "landscape/ZLandscapeSector.h"

#include <algorithm>
#include <cmath>

namespace {

ZVector3 Flat(float x, float z) { return ZVector3(x, 0.0f, z); }

// The distance in the xz plane from P to the unbounded line through G and the entry point.
float DistanceToEntryLine(const ZVector3& P, const ZLandscapePoint2& gap, const ZLandscapePoint2& entry) {
  ZLandscapePoint2 e, p;
  Normalize2(e, {entry.x - gap.x, entry.z - gap.z});
  Normalize2(p, {P.x - gap.x, P.z - gap.z});
  const float dx = P.x - gap.x;
  const float dz = P.z - gap.z;
  const float along = std::sqrt(dx * dx + dz * dz) * (p.x * e.x + p.z * e.z);
  const float fx = gap.x + e.x * along;
  const float fz = gap.z + e.z * along;
  return std::sqrt((P.x - fx) * (P.x - fx) + (P.z - fz) * (P.z - fz));
}

// How far P keeps from the road that runs from the plateau centre along the direction.
float RoadOffset(const ZVector3& v, const ZVector3& direction) {
  const ZVector3 unit = v.GetNormalized();
  return std::sqrt(std::max(0.0f, 1.0f - unit.Dot(direction))) * v.Length();
}

// The slack the disc test leaves for the rounding of TestPoint, for values of the size given.
float Slack(float size) { return 1e-3f + 1e-4f * std::fabs(size); }

} // namespace

float CrossXZ(const ZVector3& P, const ZVector3& O, const ZVector3& Q) {
  return (Q.x - O.x) * (P.z - O.z) - (Q.z - O.z) * (P.x - O.x);
}

ZLandscapeSector::ZLandscapeSector(const ZLandscapeBuilder& builder, int first, int second) : Builder(builder) {
  const int half = builder.GridSize / 2;
  MapCenter = Flat(static_cast<float>(half), static_cast<float>(half));
  MapRadius = static_cast<float>(half - RimCells);
  DomainCenter = Flat(builder.DomainCenter.x, builder.DomainCenter.z);
  DomainRadius = builder.DomainCenter.Size / 2.0f;
  const ZLandscapeRespawn& a = builder.Respawns_v[static_cast<size_t>(first)];
  const ZLandscapeRespawn& b = builder.Respawns_v[static_cast<size_t>(second)];
  FirstRespawn = Flat(a.x, a.z);
  FirstDirection = (FirstRespawn - DomainCenter).GetNormalized();
  FirstRadius = a.Size / 2.0f;
  SecondRespawn = Flat(b.x, b.z);
  SecondDirection = (SecondRespawn - DomainCenter).GetNormalized();
  SecondRadius = b.Size / 2.0f;
}

int ZLandscapeSector::TestPoint(const ZVector3& P) const {
  if (!((P - MapCenter).Length() <= MapRadius)) return 1;
  if (!((P - DomainCenter).Length() >= DomainRadius)) return 1;
  const ZVector3 v = P - DomainCenter;
  if (!(RoadOffset(v, FirstDirection) >= FirstMargin) || !(RoadOffset(v, SecondDirection) >= SecondMargin)) return 1;
  if (!(DistanceToEntryLine(P, Builder.GapStart, Builder.EntryPoint) >= EntryMargin)) return 1;
  if (!(DistanceToEntryLine(P, Builder.GapEnd, Builder.EntryPoint) >= EntryMargin)) return 1;
  if (!((P - FirstRespawn).Length() >= FirstRadius) || !((P - SecondRespawn).Length() >= SecondRadius)) return 1;
  if (!(CrossXZ(P, DomainCenter, FirstRespawn) < 0.0f) || !(CrossXZ(P, DomainCenter, SecondRespawn) > 0.0f)) return 1;
  return 0;
}

bool ZLandscapeSector::RefusesDisc(const ZVector3& centre, float radius) const {
  const float r = radius;
  // Each part of the test holds a quantity that changes by at most its factor times the distance moved from
  // the centre; the disc fails the part when even its most favourable point does.
  const float toMap = (centre - MapCenter).Length();
  if (toMap - r > MapRadius + Slack(MapRadius + toMap)) return true;
  const float toDomain = (centre - DomainCenter).Length();
  if (toDomain + r < DomainRadius - Slack(DomainRadius + toDomain)) return true;
  // The road offset is sqrt(|v| (|v| - v . direction)); the second factor moves by at most 2 per unit.
  const ZVector3 v = centre - DomainCenter;
  for (const ZVector3* direction : {&FirstDirection, &SecondDirection}) {
    const float along = std::max(0.0f, toDomain - v.Dot(*direction));
    const float bound = (toDomain + r) * (along + 2.0f * r);
    if (bound < RespawnMargin * RespawnMargin - Slack(RespawnMargin * RespawnMargin + bound)) return true;
  }
  for (const ZLandscapePoint2* gap : {&Builder.GapStart, &Builder.GapEnd}) {
    const float distance = DistanceToEntryLine(centre, *gap, Builder.EntryPoint);
    if (distance + r < EntryMargin - Slack(EntryMargin + distance)) return true;
  }
  const float toFirst = (centre - FirstRespawn).Length(), toSecond = (centre - SecondRespawn).Length();
  if (toFirst + r < FirstRadius - Slack(FirstRadius + toFirst)) return true;
  if (toSecond + r < SecondRadius - Slack(SecondRadius + toSecond)) return true;
  // CrossXZ moves by |Q - O| per unit.
  const float firstArm = (FirstRespawn - DomainCenter).Length(), secondArm = (SecondRespawn - DomainCenter).Length();
  const float first = CrossXZ(centre, DomainCenter, FirstRespawn), second = CrossXZ(centre, DomainCenter, SecondRespawn);
  if (first - r * firstArm > Slack(firstArm * (toDomain + r))) return true;
  if (second + r * secondArm < -Slack(secondArm * (toDomain + r))) return true;
  return false;
}
