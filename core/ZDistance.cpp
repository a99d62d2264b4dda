#include "core/ZDistance.h"

#include <cmath>

namespace {

struct Closest {
  float Sqr;
  float R; // ray parameter
  float S;
  float T;
};

// Point to segment origin + t direction, 0 <= t <= 1; t = 0 for a zero-length segment.
float SqrPointSegment(const ZVector3& p, const ZVector3& origin, const ZVector3& direction, float& t) {
  const ZVector3 v = p - origin;
  const float q = v.Dot(direction);
  const float len2 = direction.Dot(direction);
  if (q <= 0.0f || len2 == 0.0f) {
    t = 0.0f;
    return v.LengthSqr();
  }
  if (q >= len2) {
    t = 1.0f;
    return (v - direction).LengthSqr();
  }
  t = q / len2;
  return (v - direction * t).LengthSqr();
}

// The squared distance from a point to origin + s edge0 + t edge1 of a triangle's
// plane, as the quadratic a s^2 + 2 b s t + c t^2 + 2 d s + 2 e t + f.
struct PlaneQuadratic {
  float a, b, c, d, e, f;
  float At(float s, float t) const { return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f; }
};

// The least value along an edge from the origin, the other coordinate 0: the
// quadratic x^2 xx + 2 x xd + f for x in [0, 1].
float EdgeMinimum(float xx, float xd, float f, float& x) {
  if (xd >= 0.0f) {
    x = 0.0f;
    return f;
  }
  if (-xd >= xx) {
    x = 1.0f;
    return xx + 2.0f * xd + f;
  }
  x = -xd / xx;
  return xd * x + f;
}

// The least value along the edge s + t = 1, where x (s, or t when alongT) is
// numer / (a - 2 b + c), held to at most 1, and the other coordinate is 1 - x.
template <bool alongT> float FarEdgeMinimum(const PlaneQuadratic& q, float numer, float& s, float& t) {
  float& x = alongT ? t : s;
  float& y = alongT ? s : t;
  const float denom = q.a - 2.0f * q.b + q.c;
  if (numer >= denom) {
    x = 1.0f;
    y = 0.0f;
    return alongT ? q.c + 2.0f * q.e + q.f : q.a + 2.0f * q.d + q.f;
  }
  x = numer / denom;
  y = 1.0f - x;
  return q.At(s, t);
}

// The least value for a point beyond the edge s + t = 1 and one edge from the
// origin: that of s = 0 at the corner (0, 1), or, when alongT, that of t = 0 at
// the corner (1, 0). The nearest point lies on the far edge when the quadratic
// falls toward it at the corner, else on the edge from the origin.
template <bool alongT> float CornerMinimum(const PlaneQuadratic& q, float& s, float& t) {
  const float tmp0 = alongT ? q.b + q.e : q.b + q.d;
  const float tmp1 = alongT ? q.a + q.d : q.c + q.e;
  if (tmp1 > tmp0) return FarEdgeMinimum<alongT>(q, tmp1 - tmp0, s, t);
  float& x = alongT ? t : s; // 0 on the edge from the origin
  float& y = alongT ? s : t; // along it
  const float yy = alongT ? q.a : q.c;
  const float yd = alongT ? q.d : q.e;
  x = 0.0f;
  if (tmp1 <= 0.0f) {
    y = 1.0f;
    return yy + 2.0f * yd + q.f;
  }
  if (yd >= 0.0f) {
    y = 0.0f;
    return q.f;
  }
  y = -yd / yy;
  return yd * y + q.f;
}

// The edges of a triangle as segments, with the triangle coordinates of a point at segment parameter p.
ZSegment3 EdgeSegment(const ZTriangle3& tri, int edge) {
  switch (edge) {
  case 0: return ZSegment3(tri.Origin, tri.Edge0);
  case 1: return ZSegment3(tri.Origin, tri.Edge1);
  default: return ZSegment3(tri.Origin + tri.Edge0, tri.Edge1 - tri.Edge0);
  }
}

void EdgeCoordinates(int edge, float p, float& s, float& t) {
  switch (edge) {
  case 0: s = p; t = 0.0f; break;
  case 1: s = 0.0f; t = p; break;
  default: s = 1.0f - p; t = p; break;
  }
}

Closest RayEdge(const ZRay3& ray, const ZTriangle3& tri, int edge) {
  Closest c;
  float p = 0.0f;
  c.Sqr = ZDistance::SqrRaySegment(ray, EdgeSegment(tri, edge), &c.R, &p);
  EdgeCoordinates(edge, p, c.S, c.T);
  return c;
}

Closest RayOrigin(const ZRay3& ray, const ZTriangle3& tri) {
  Closest c;
  c.R = 0.0f;
  c.Sqr = ZDistance::SqrPointTriangle(ray.Origin, tri, &c.S, &c.T);
  return c;
}

// A later candidate replaces the current best only when strictly nearer.
void Offer(Closest& best, bool& have, const Closest& c) {
  if (!have || c.Sqr < best.Sqr) {
    best = c;
    have = true;
  }
}

void Write(float* out, float value) {
  if (out != nullptr) *out = value;
}

} // namespace

float ZDistance::SqrPointLine(const ZVector3& p, const ZLine3& line, float* t) {
  const ZVector3 v = p - line.Origin;
  const float len2 = line.Direction.Dot(line.Direction);
  if (len2 == 0.0f) {
    Write(t, 0.0f);
    return v.LengthSqr();
  }
  const float param = v.Dot(line.Direction) / len2;
  Write(t, param);
  return (v - line.Direction * param).LengthSqr();
}

float ZDistance::SqrPointRay(const ZVector3& p, const ZRay3& ray, float* t) {
  const ZVector3 v = p - ray.Origin;
  const float q = v.Dot(ray.Direction);
  if (q <= 0.0f) {
    Write(t, 0.0f);
    return v.LengthSqr();
  }
  const float param = q / ray.Direction.Dot(ray.Direction);
  Write(t, param);
  return (v - ray.Direction * param).LengthSqr();
}

float ZDistance::SqrPointTriangle(const ZVector3& p, const ZTriangle3& tri, float* sOut, float* tOut) {
  const ZVector3 v = tri.Origin - p;
  const float a = tri.Edge0.Dot(tri.Edge0);
  const float b = tri.Edge0.Dot(tri.Edge1);
  const float c = tri.Edge1.Dot(tri.Edge1);
  const float d = tri.Edge0.Dot(v);
  const float e = tri.Edge1.Dot(v);
  const float f = v.Dot(v);
  // a c - b^2 equals |edge0 x edge1|^2; the cross product form keeps it free of cancellation.
  const float det = tri.Edge0.Cross(tri.Edge1).LengthSqr();

  if (det == 0.0f) {
    // No interior: the nearest point lies on one of the edges.
    float bestSqr = 0.0f, bestS = 0.0f, bestT = 0.0f;
    for (int edge = 0; edge < 3; ++edge) {
      const ZSegment3 seg = EdgeSegment(tri, edge);
      float param = 0.0f;
      const float sqr = SqrPointSegment(p, seg.Origin, seg.Direction, param);
      if (edge == 0 || sqr < bestSqr) {
        bestSqr = sqr;
        EdgeCoordinates(edge, param, bestS, bestT);
      }
    }
    Write(sOut, bestS);
    Write(tOut, bestT);
    return bestSqr;
  }

  float s = b * e - c * d;
  float t = b * d - a * e;
  float sqr;

  const PlaneQuadratic q{a, b, c, d, e, f};
  if (s + t <= det) {
    if (s < 0.0f) {
      if (t < 0.0f) {
        // region 4: corner at the origin
        if (d < 0.0f) {
          t = 0.0f;
          sqr = EdgeMinimum(a, d, f, s);
        } else {
          s = 0.0f;
          sqr = EdgeMinimum(c, e, f, t);
        }
      } else {
        // region 3: edge s = 0
        s = 0.0f;
        sqr = EdgeMinimum(c, e, f, t);
      }
    } else if (t < 0.0f) {
      // region 5: edge t = 0
      t = 0.0f;
      sqr = EdgeMinimum(a, d, f, s);
    } else {
      // region 0: inside
      const float inv = 1.0f / det;
      s *= inv;
      t *= inv;
      sqr = q.At(s, t);
    }
  } else {
    if (s < 0.0f) {
      // region 2: corner at origin + edge1
      sqr = CornerMinimum<false>(q, s, t);
    } else if (t < 0.0f) {
      // region 6: corner at origin + edge0
      sqr = CornerMinimum<true>(q, s, t);
    } else {
      // region 1: edge s + t = 1
      const float numer = c + e - b - d;
      if (numer <= 0.0f) {
        s = 0.0f;
        t = 1.0f;
        sqr = c + 2.0f * e + f;
      } else {
        sqr = FarEdgeMinimum<false>(q, numer, s, t);
      }
    }
  }

  Write(sOut, s);
  Write(tOut, t);
  return std::fabs(sqr);
}

float ZDistance::SqrRaySegment(const ZRay3& ray, const ZSegment3& segment, float* sOut, float* tOut) {
  const ZVector3 v = ray.Origin - segment.Origin;
  const float a = ray.Direction.Dot(ray.Direction);
  const float b = -ray.Direction.Dot(segment.Direction);
  const float c = segment.Direction.Dot(segment.Direction);
  const float d = v.Dot(ray.Direction);
  const float e = -v.Dot(segment.Direction);
  const float f = v.Dot(v);
  // |a c - b^2| equals |D0 x D1|^2; the cross product form keeps parallel directions from
  // looking skew through cancellation.
  const float det = ray.Direction.Cross(segment.Direction).LengthSqr();
  float s, t, sqr;

  // s = 0: the ray's origin against the segment alone.
  auto ruleE = [&]() {
    s = 0.0f;
    if (e >= 0.0f) {
      t = 0.0f;
      sqr = f;
    } else if (-e >= c) {
      t = 1.0f;
      sqr = c + 2.0f * e + f;
    } else {
      t = -e / c;
      sqr = e * t + f;
    }
  };
  // t = 1: the ray against the segment's end. b + d is 0 for a zero ray direction.
  auto endOne = [&]() {
    t = 1.0f;
    if (b + d >= 0.0f) {
      s = 0.0f;
      sqr = c + 2.0f * e + f;
    } else {
      s = -(b + d) / a;
      sqr = (b + d) * s + c + 2.0f * e + f;
    }
  };
  // t = 0: the ray against the segment's start. d is 0 for a zero ray direction.
  auto endZero = [&]() {
    t = 0.0f;
    if (d >= 0.0f) {
      s = 0.0f;
      sqr = f;
    } else {
      s = -d / a;
      sqr = d * s + f;
    }
  };

  if (a == 0.0f) {
    // A ray without direction is its origin: the point against the segment.
    ruleE();
  } else if (det >= 0.00001f) {
    const float sn = b * e - c * d;
    const float tn = b * d - a * e;
    if (sn >= 0.0f) {
      if (tn >= 0.0f) {
        if (tn <= det) {
          const float inv = 1.0f / det;
          s = sn * inv;
          t = tn * inv;
          sqr = s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f;
        } else {
          endOne();
        }
      } else {
        endZero();
      }
    } else {
      if (tn <= 0.0f) {
        if (d < 0.0f) {
          t = 0.0f;
          s = -d / a;
          sqr = d * s + f;
        } else {
          ruleE();
        }
      } else if (tn <= det) {
        ruleE();
      } else {
        if (b + d < 0.0f) {
          t = 1.0f;
          s = -(b + d) / a;
          sqr = (b + d) * s + c + 2.0f * e + f;
        } else {
          ruleE();
        }
      }
    }
  } else if (b > 0.0f) {
    endZero();
  } else {
    endOne();
  }

  Write(sOut, s);
  Write(tOut, t);
  return std::fabs(sqr);
}

float ZDistance::SqrRayTriangle(const ZRay3& ray, const ZTriangle3& tri, float* rOut, float* sOut, float* tOut) {
  // The unconstrained minimiser of the distance between the line O + r D and the plane of the
  // triangle solves O + r D = B + s E0 + t E1. The determinant of its 3 x 3 normal equations is
  // (E0 . (D x E1))^2; the crossing is computed in the triple-product form, which gives the same
  // solution as the normal equations without their cancellation.
  const ZVector3& D = ray.Direction;
  const ZVector3& E0 = tri.Edge0;
  const ZVector3& E1 = tri.Edge1;
  const ZVector3 pvec = D.Cross(E1);
  const float triple = E0.Dot(pvec);
  const float det = triple * triple;

  Closest best{0.0f, 0.0f, 0.0f, 0.0f};
  bool have = false;

  if (std::fabs(det) < 0.00001f) {
    Offer(best, have, RayEdge(ray, tri, 0));
    Offer(best, have, RayEdge(ray, tri, 1));
    Offer(best, have, RayEdge(ray, tri, 2));
    Offer(best, have, RayOrigin(ray, tri));
  } else {
    const float inv = 1.0f / triple;
    const ZVector3 q = ray.Origin - tri.Origin;
    const ZVector3 qvec = q.Cross(E0);
    const float s = q.Dot(pvec) * inv;
    const float t = D.Dot(qvec) * inv;
    const float r = E1.Dot(qvec) * inv;
    const bool inside = s >= 0.0f && t >= 0.0f && s + t <= 1.0f;

    // The edges next to the region of (s, t), nearest candidate first.
    int edges[2] = {-1, -1};
    if (s + t <= 1.0f) {
      if (s < 0.0f && t < 0.0f) {
        edges[0] = 1;
        edges[1] = 0;
      } else if (s < 0.0f) {
        edges[0] = 1;
      } else if (t < 0.0f) {
        edges[0] = 0;
      }
    } else {
      if (t < 0.0f) {
        edges[0] = 0;
        edges[1] = 2;
      } else if (s < 0.0f) {
        edges[0] = 1;
        edges[1] = 2;
      } else {
        edges[0] = 2;
      }
    }

    if (r > 0.0f) {
      if (inside) {
        Write(rOut, r);
        Write(sOut, s);
        Write(tOut, t);
        return 0.0f;
      }
      for (int edge : edges) {
        if (edge >= 0) Offer(best, have, RayEdge(ray, tri, edge));
      }
      // The crossing with the plane is what the ray reaches; only (s, t) move to the edge.
      best.R = r;
    } else {
      if (!inside) {
        for (int edge : edges) {
          if (edge >= 0) Offer(best, have, RayEdge(ray, tri, edge));
        }
      }
      Offer(best, have, RayOrigin(ray, tri));
    }
  }

  Write(rOut, best.R);
  Write(sOut, best.S);
  Write(tOut, best.T);
  return std::fabs(best.Sqr);
}
