#include "render/ZShadowReceiverPass.h"

#include "core/ZBox3.h"
#include "core/ZHash.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZShadowMapState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The footprint is clipped in normalised device coordinates, where the view
// volume is the cube [-1, 1]^3: everything the rasteriser fills comes from
// inside it, and inside it the clip w of every point is positive.
struct V3 {
  double x, y, z;
};

struct Plane {
  double a, b, c, d; // a x + b y + c z + d >= 0 inside
  double At(const V3& v) const { return a * v.x + b * v.y + c * v.z + d; }
};

// General 4 x 4 inverse by elimination with partial pivoting; false when singular.
bool Invert(const ZMatrix4& M, double inv[16]) {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = M.m[4 * r + c];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    const double p = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inv[4 * r + c] = a[r][c + 4];
  return true;
}

// A half-space of receiver space, q . (p, 1) >= 0, in device coordinates: a
// device point n comes from the receiver point (n, 1) x inverse / w.
Plane ToDevice(const double inv[16], double q0, double q1, double q2, double q3) {
  double b[4];
  for (int i = 0; i < 4; ++i) b[i] = inv[4 * i] * q0 + inv[4 * i + 1] * q1 + inv[4 * i + 2] * q2 + inv[4 * i + 3] * q3;
  return Plane{b[0], b[1], b[2], b[3]};
}

// A number in [0, 4) that grows with the angle of (x, y) from the x axis, as
// the angle does: it orders points around a centre as the angle would, without
// trigonometry.
double PseudoAngle(double x, double y) {
  const double sum = std::fabs(x) + std::fabs(y);
  if (!(sum > 0.0)) return 0.0;
  if (y >= 0.0) return x >= 0.0 ? y / sum : 1.0 - x / sum;
  return x < 0.0 ? 2.0 - y / sum : 3.0 + x / sum;
}

// A convex body as the corner lists of its faces, one after another in one
// array: face i holds Points[Ends[i - 1] ... Ends[i]).
struct Body {
  std::vector<V3> Points;
  std::vector<std::uint32_t> Ends;
  void Clear() {
    Points.clear();
    Ends.clear();
  }
  bool Empty() const { return Ends.empty(); }
};

// What a footprint works in: two bodies to cut from one into the other and the
// cut's new face. Kept per thread, so that after the first footprints their
// arrays have room and a footprint allocates nothing.
struct ClipScratch {
  Body Bodies[2];
  std::vector<V3> Cap;
  std::vector<std::pair<double, V3>> Around;
};

ClipScratch& Scratch() {
  thread_local ClipScratch scratch;
  return scratch;
}

// Orders the cut points, each found twice, around their centre in the plane.
void OrderAround(std::vector<V3>& cap, const Plane& plane, std::vector<std::pair<double, V3>>& around) {
  V3 centre{0.0, 0.0, 0.0};
  for (const V3& p : cap) {
    centre.x += p.x;
    centre.y += p.y;
    centre.z += p.z;
  }
  const double n = static_cast<double>(cap.size());
  centre = V3{centre.x / n, centre.y / n, centre.z / n};
  const V3 normal{plane.a, plane.b, plane.c};
  V3 u = std::fabs(normal.x) < std::fabs(normal.y) ? V3{0.0, -normal.z, normal.y} : V3{-normal.z, 0.0, normal.x};
  if (std::fabs(normal.z) > std::fabs(normal.x) && std::fabs(normal.z) > std::fabs(normal.y))
    u = V3{-normal.y, normal.x, 0.0};
  const V3 v{normal.y * u.z - normal.z * u.y, normal.z * u.x - normal.x * u.z, normal.x * u.y - normal.y * u.x};
  // Each point's angle once, not once for every comparison.
  around.clear();
  for (const V3& p : cap) {
    const V3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
    around.emplace_back(PseudoAngle(d.x * u.x + d.y * u.y + d.z * u.z, d.x * v.x + d.y * v.y + d.z * v.z), p);
  }
  std::sort(around.begin(), around.end(),
            [](const std::pair<double, V3>& a, const std::pair<double, V3>& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < around.size(); ++i) cap[i] = around[i].second;
}

// Cuts the convex body in down to the plane's inner side into out; the cut
// closes it with a new face.
void Clip(const Body& in, Body& out, const Plane& plane, ClipScratch& scratch) {
  out.Clear();
  std::vector<V3>& cap = scratch.Cap;
  cap.clear();
  std::uint32_t begin = 0;
  for (const std::uint32_t end : in.Ends) {
    const std::size_t before = out.Points.size();
    const std::uint32_t n = end - begin;
    for (std::uint32_t i = 0; i < n; ++i) {
      const V3& p = in.Points[begin + i];
      const V3& q = in.Points[begin + (i + 1 == n ? 0 : i + 1)];
      const double dp = plane.At(p), dq = plane.At(q);
      if (dp >= 0.0) out.Points.push_back(p);
      if (dp == 0.0) cap.push_back(p);
      if ((dp > 0.0 && dq < 0.0) || (dp < 0.0 && dq > 0.0)) {
        const double t = dp / (dp - dq);
        const V3 cut{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
        out.Points.push_back(cut);
        cap.push_back(cut);
      }
    }
    if (out.Points.size() - before >= 3)
      out.Ends.push_back(static_cast<std::uint32_t>(out.Points.size()));
    else
      out.Points.resize(before);
    begin = end;
  }
  if (cap.size() >= 3) {
    OrderAround(cap, plane, scratch.Around);
    out.Points.insert(out.Points.end(), cap.begin(), cap.end());
    out.Ends.push_back(static_cast<std::uint32_t>(out.Points.size()));
  }
}

// The view volume, cut by one plane after another. A plane that leaves every
// corner inside is passed over: the face it would add holds only corners the
// body has, so the body's extent stays as it is.
class ZClippedBody {
public:
  explicit ZClippedBody(ClipScratch& scratch) : S(scratch) {
    Body& cube = S.Bodies[0];
    cube.Clear();
    const auto corner = [](int i) { return V3{(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0}; };
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : quads) {
      for (int k : q) cube.Points.push_back(corner(k));
      cube.Ends.push_back(static_cast<std::uint32_t>(cube.Points.size()));
    }
  }

  void Cut(const Plane& plane) {
    const Body& in = S.Bodies[Current];
    if (in.Empty()) return;
    bool allInside = true;
    for (const V3& p : in.Points)
      if (plane.At(p) < 0.0) {
        allInside = false;
        break;
      }
    if (allInside) return;
    Clip(in, S.Bodies[1 - Current], plane, S);
    Current = 1 - Current;
  }

  const Body& Get() const { return S.Bodies[Current]; }

private:
  ClipScratch& S;
  int Current = 0;
};

ZShadowReceiverPass::ZScreenRect WholeViewport(const float viewport[4]) {
  return ZShadowReceiverPass::ZScreenRect{static_cast<int>(viewport[0]), static_cast<int>(viewport[1]),
                                          static_cast<int>(viewport[0] + viewport[2]),
                                          static_cast<int>(viewport[1] + viewport[3])};
}

// Device points x0..x1, y0..y1 in window pixels, a pixel of room on every side,
// cut down to out (which holds the viewport); false when nothing is left. Points
// far outside the view (a corner just in front of the eye) count as just outside it.
bool CutToWindow(double x0, double y0, double x1, double y1, const float viewport[4],
                 ZShadowReceiverPass::ZScreenRect& out) {
  const auto near = [](double d) { return std::max(-1.5, std::min(1.5, d)); };
  x0 = near(x0);
  y0 = near(y0);
  x1 = near(x1);
  y1 = near(y1);
  const double vx = viewport[0], vy = viewport[1], vw = viewport[2], vh = viewport[3];
  out.X0 = std::max(out.X0, static_cast<int>(std::floor(vx + (x0 + 1.0) * 0.5 * vw)) - 1);
  out.Y0 = std::max(out.Y0, static_cast<int>(std::floor(vy + (y0 + 1.0) * 0.5 * vh)) - 1);
  out.X1 = std::min(out.X1, static_cast<int>(std::ceil(vx + (x1 + 1.0) * 0.5 * vw)) + 1);
  out.Y1 = std::min(out.Y1, static_cast<int>(std::ceil(vy + (y1 + 1.0) * 0.5 * vh)) + 1);
  return !out.IsEmpty();
}

V3 Cross(const V3& a, const V3& b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Scaled(const V3& a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }

// The device rectangle of receiver points that all lie in front of the eye.
struct ZProjected {
  double X0 = 1e30, Y0 = 1e30, X1 = -1e30, Y1 = -1e30;
  bool InFront = true; // every clip w positive and finite
  bool Outside = false; // every point beyond one plane of the view volume
};

ZProjected Project(const V3* points, int count, const ZMatrix4& T) {
  ZProjected r;
  unsigned beyond = 0x3Fu; // bit per view plane that every point so far lies beyond
  for (int i = 0; i < count; ++i) {
    const V3& p = points[i];
    double c[4];
    for (int j = 0; j < 4; ++j) c[j] = p.x * T.m[j] + p.y * T.m[4 + j] + p.z * T.m[8 + j] + T.m[12 + j];
    if (!(c[3] > 0.0) || !std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[3])) {
      r.InFront = false;
      return r;
    }
    unsigned here = 0;
    for (int j = 0; j < 3; ++j) {
      if (c[j] > c[3]) here |= 1u << (2 * j);
      if (c[j] < -c[3]) here |= 2u << (2 * j);
    }
    beyond &= here;
    const double x = c[0] / c[3], y = c[1] / c[3];
    r.X0 = std::min(r.X0, x);
    r.Y0 = std::min(r.Y0, y);
    r.X1 = std::max(r.X1, x);
    r.Y1 = std::max(r.Y1, y);
  }
  r.Outside = beyond != 0;
  return r;
}

// A box axis made unit, with the box's centre and extent along it, the extent
// with room for rounding: |p . Axis - Centre| <= Extent. An axis of no length
// is no cut (HasAxis false); Valid only with finite numbers throughout.
struct ZSlab {
  V3 Axis;
  double Centre = 0.0, Extent = 0.0;
  bool HasAxis = false, Valid = false;
};

ZSlab SlabOf(const ZBox3& box, int k) {
  ZSlab slab;
  const ZVector3& A = box.Axis[k];
  const double length =
      std::sqrt(static_cast<double>(A.x) * A.x + static_cast<double>(A.y) * A.y + static_cast<double>(A.z) * A.z);
  if (!(length > 0.0) || !std::isfinite(length)) return slab;
  slab.Axis = V3{A.x / length, A.y / length, A.z / length};
  slab.Centre = Dot(slab.Axis, V3{box.Center.x, box.Center.y, box.Center.z});
  slab.Extent = std::fabs(box.Extent[k]) * (1.0 + 1e-4) + 1e-3;
  slab.HasAxis = true;
  slab.Valid = std::isfinite(slab.Centre) && std::isfinite(slab.Extent);
  return slab;
}

// The slab across the near plane's normal that holds the view volume (its
// corners, back in receiver space, with room for rounding): every receiver
// point the rasteriser can fill lies in it. Not Valid for a singular view.
ZSlab DepthSlabOf(const ZMatrix4& T) {
  ZSlab slab;
  double inv[16];
  const V3 nearNormal{T.m[3] + T.m[2], T.m[7] + T.m[6], T.m[11] + T.m[10]}; // z >= -w
  const double nearLength = std::sqrt(Dot(nearNormal, nearNormal));
  if (!(nearLength > 0.0) || !std::isfinite(nearLength) || !Invert(T, inv)) return slab;
  slab.Axis = Scaled(nearNormal, 1.0 / nearLength);
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i < 8; ++i) {
    const double n[4] = {(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0, 1.0};
    double h[4];
    for (int j = 0; j < 4; ++j) h[j] = n[0] * inv[j] + n[1] * inv[4 + j] + n[2] * inv[8 + j] + n[3] * inv[12 + j];
    if (!(std::fabs(h[3]) > 0.0)) return slab;
    const double d = Dot(slab.Axis, V3{h[0] / h[3], h[1] / h[3], h[2] / h[3]});
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  lo -= 1e-6 * std::fabs(lo) + 1e-9;
  hi += 1e-6 * std::fabs(hi) + 1e-9;
  slab.Centre = 0.5 * (lo + hi);
  slab.Extent = 0.5 * (hi - lo);
  slab.HasAxis = true;
  slab.Valid = lo < hi && std::isfinite(slab.Centre) && std::isfinite(slab.Extent);
  return slab;
}

enum class ZQuick { Misses, Reaches, Unknown };

// The footprint without clipping, where that is safe. The prism of the map's
// inked square (the clip's own planes, room included) cut by a slab across it
// that holds every receiver point in view (the box's slab most across the
// prism, else the view's depth range) is a parallelepiped; when its eight
// corners lie in front of the eye, the rectangle of their projections holds
// that of the clipped body, and so does the rectangle of the box's corners.
// Unknown where the corners say nothing safe (a corner behind the eye, a prism
// along every slab): the clip decides there.
ZQuick QuickFootprint(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                      const ZMatrix4& receiverToClip, const float viewport[4], ZShadowReceiverPass::ZScreenRect& out) {
  const ZMatrix4 M = ZRenderBackEnd::ShadowTextureMatrix(map, receiver);
  const double margin = 1.0 / map.TextureSize;
  V3 q[2];
  double low[2], high[2]; // q[c] . p runs from low to high over the prism
  for (int c = 0; c < 2; ++c) {
    q[c] = V3{M.m[c], M.m[4 + c], M.m[8 + c]};
    low[c] = std::max(0.0, static_cast<double>(map.Ink[c])) - margin - M.m[12 + c];
    high[c] = std::min(1.0, static_cast<double>(map.Ink[2 + c])) + margin - M.m[12 + c];
    if (low[c] > high[c]) return ZQuick::Misses; // no texel but white along this side
    if (!(low[c] <= high[c])) return ZQuick::Unknown;
  }
  const V3 along = Cross(q[0], q[1]); // the prism's direction
  const double alongLength = std::sqrt(Dot(along, along));
  if (!(alongLength > 0.0) || !std::isfinite(alongLength)) return ZQuick::Unknown;
  // A slab nearly along the prism would give corners far away.
  const auto across = [&](const ZSlab& slab) {
    return slab.Valid ? std::fabs(Dot(slab.Axis, along)) / alongLength : 0.0;
  };
  ZSlab slabs[3];
  int best = -1;
  for (int k = 0; k < 3 && box != nullptr; ++k) {
    slabs[k] = SlabOf(*box, k);
    if (across(slabs[k]) > 0.05 && (best < 0 || across(slabs[k]) > across(slabs[best]))) best = k;
  }
  const ZSlab slab = best >= 0 ? slabs[best] : DepthSlabOf(receiverToClip);
  if (!(across(slab) > 0.05)) return ZQuick::Unknown;
  // Rows q[0], q[1], the slab's axis; the inverse's columns by cross products.
  const double det = Dot(slab.Axis, along);
  const V3 col[3] = {Scaled(Cross(q[1], slab.Axis), 1.0 / det), Scaled(Cross(slab.Axis, q[0]), 1.0 / det),
                     Scaled(along, 1.0 / det)};
  V3 corners[8];
  for (int i = 0; i < 8; ++i) {
    const double r[3] = {(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1],
                         slab.Centre + ((i & 4) ? slab.Extent : -slab.Extent)};
    corners[i] = V3{r[0] * col[0].x + r[1] * col[1].x + r[2] * col[2].x, r[0] * col[0].y + r[1] * col[1].y + r[2] * col[2].y,
                    r[0] * col[0].z + r[1] * col[1].z + r[2] * col[2].z};
  }
  // Beyond a face of the box, or of the view volume: the clip leaves nothing.
  for (int k = 0; k < 3; ++k) {
    if (k == best || !slabs[k].Valid) continue;
    double lo = 1e300, hi = -1e300;
    for (const V3& p : corners) {
      const double d = Dot(slabs[k].Axis, p);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    if (lo > slabs[k].Centre + slabs[k].Extent || hi < slabs[k].Centre - slabs[k].Extent) return ZQuick::Misses;
  }
  const ZProjected prism = Project(corners, 8, receiverToClip);
  if (!prism.InFront) return ZQuick::Unknown;
  if (prism.Outside) return ZQuick::Misses;
  double x0 = prism.X0, y0 = prism.Y0, x1 = prism.X1, y1 = prism.Y1;
  if (slabs[0].Valid && slabs[1].Valid && slabs[2].Valid) {
    const V3 centre{box->Center.x, box->Center.y, box->Center.z};
    V3 boxCorners[8];
    for (int i = 0; i < 8; ++i) {
      V3 p = centre;
      for (int k = 0; k < 3; ++k) {
        const V3 d = Scaled(slabs[k].Axis, (i >> k & 1) ? slabs[k].Extent : -slabs[k].Extent);
        p = V3{p.x + d.x, p.y + d.y, p.z + d.z};
      }
      boxCorners[i] = p;
    }
    const ZProjected whole = Project(boxCorners, 8, receiverToClip);
    if (whole.InFront) {
      x0 = std::max(x0, whole.X0);
      y0 = std::max(y0, whole.Y0);
      x1 = std::min(x1, whole.X1);
      y1 = std::min(y1, whole.Y1);
    }
  }
  out = WholeViewport(viewport);
  return CutToWindow(x0, y0, x1, y1, viewport, out) ? ZQuick::Reaches : ZQuick::Misses;
}

} // namespace

void ZShadowReceiverPass::ZScreenRect::Add(const ZScreenRect& o) {
  if (o.IsEmpty()) return;
  if (IsEmpty()) {
    *this = o;
    return;
  }
  X0 = std::min(X0, o.X0);
  Y0 = std::min(Y0, o.Y0);
  X1 = std::max(X1, o.X1);
  Y1 = std::max(Y1, o.Y1);
}

bool ZShadowReceiverPass::FindFootprint(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                                        const ZMatrix4& receiverToClip, const float viewport[4], ZScreenRect& out) {
  out = WholeViewport(viewport);
  double inv[16];
  if (!Invert(receiverToClip, inv)) return !out.IsEmpty(); // no footprint: the whole viewport

  ZClippedBody body(Scratch());
  if (map.InsideTexture_b && map.TextureSize > 0.0f) {
    // u0 - margin <= u <= u1 + margin over the texels that are not white, the
    // same for v: a texel of room for linear filtering and rounding (a texture
    // all white, u1 <= u0, leaves nothing).
    const ZMatrix4 M = ZRenderBackEnd::ShadowTextureMatrix(map, receiver);
    const double margin = 1.0 / map.TextureSize;
    for (int c = 0; c < 2; ++c) {
      const double q0 = M.m[c], q1 = M.m[4 + c], q2 = M.m[8 + c], q3 = M.m[12 + c];
      const double low = std::max(0.0, static_cast<double>(map.Ink[c])) - margin;
      const double high = std::min(1.0, static_cast<double>(map.Ink[2 + c])) + margin;
      body.Cut(ToDevice(inv, q0, q1, q2, q3 - low));
      body.Cut(ToDevice(inv, -q0, -q1, -q2, high - q3));
    }
  }
  if (box != nullptr)
    for (int k = 0; k < 3; ++k) {
      const ZSlab slab = SlabOf(*box, k);
      if (!slab.HasAxis) continue;
      const V3& a = slab.Axis;
      body.Cut(ToDevice(inv, -a.x, -a.y, -a.z, slab.Centre + slab.Extent));
      body.Cut(ToDevice(inv, a.x, a.y, a.z, slab.Extent - slab.Centre));
    }
  if (body.Get().Empty()) return false;

  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const V3& p : body.Get().Points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return CutToWindow(x0, y0, x1, y1, viewport, out);
}

bool ZShadowReceiverPass::FindFootprintQuickly(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                                               const ZMatrix4& receiverToClip, const float viewport[4],
                                               ZScreenRect& out, ZFootprintCache* cache) {
  if (map.InsideTexture_b && map.TextureSize > 0.0f)
    switch (QuickFootprint(map, receiver, box, receiverToClip, viewport, out)) {
    case ZQuick::Reaches: return true;
    case ZQuick::Misses: out = ZScreenRect{}; return false;
    case ZQuick::Unknown: break;
    }
  return cache != nullptr ? cache->Find(map, receiver, box, receiverToClip, viewport, out)
                          : FindFootprint(map, receiver, box, receiverToClip, viewport, out);
}

bool ZShadowReceiverPass::ZFootprintCache::Find(const ZShadowMapState& map, const float receiver[16], const ZBox3* box,
                                                const ZMatrix4& receiverToClip, const float viewport[4],
                                                ZScreenRect& out) {
  Key key{};
  key.Texture = ZRenderBackEnd::ShadowTextureMatrix(map, receiver);
  key.ToClip = receiverToClip;
  std::memcpy(key.Viewport, viewport, sizeof key.Viewport);
  if (box != nullptr) {
    const float fields[15] = {box->Center.x,  box->Center.y,  box->Center.z,  box->Axis[0].x, box->Axis[0].y,
                              box->Axis[0].z, box->Axis[1].x, box->Axis[1].y, box->Axis[1].z, box->Axis[2].x,
                              box->Axis[2].y, box->Axis[2].z, box->Extent[0], box->Extent[1], box->Extent[2]};
    std::memcpy(key.Box, fields, sizeof key.Box);
  }
  key.TextureSize = map.TextureSize;
  key.HasBox = box != nullptr ? 1u : 0u;
  key.Inside = map.InsideTexture_b ? 1u : 0u;
  std::memcpy(key.Ink, map.Ink, sizeof key.Ink);
  // The key's words folded into one, so that most entries are passed over by one comparison.
  static_assert(sizeof key % 4 == 0);
  ZHash folded;
  folded.Words(&key, sizeof key);
  const std::uint64_t hash = folded.Value;
  for (Entry& entry : Entries_v)
    if (entry.Hash == hash && std::memcmp(&entry.K, &key, sizeof key) == 0) {
      entry.Used = true;
      out = entry.Rect;
      return entry.Reaches;
    }
  Entry entry;
  entry.K = key;
  entry.Hash = hash;
  entry.Reaches = FindFootprint(map, receiver, box, receiverToClip, viewport, entry.Rect);
  entry.Used = true;
  Entries_v.push_back(entry);
  out = entry.Rect;
  return entry.Reaches;
}

void ZShadowReceiverPass::ZFootprintCache::ForgetUnused() {
  Entries_v.erase(std::remove_if(Entries_v.begin(), Entries_v.end(), [](const Entry& entry) { return !entry.Used; }),
                  Entries_v.end());
  for (Entry& entry : Entries_v) entry.Used = false;
}

ZShadowReceiverPass::ZShadowReceiverPass(ZRenderBackEnd& render, const ZShadowMapState* const* maps, int count,
                                         const float receiver[16], const ZBox3* box, ZFootprintCache* cache)
    : Render(render) {
  for (int i = 0; i < 16; ++i) Receiver.m[i] = receiver[i];
  if (maps == nullptr || count <= 0) return;
  // Texels still on their way back from the rasteriser land before any is read.
  for (int i = 0; i < count; ++i)
    if (maps[i] != nullptr) maps[i]->Resolve();
  const int units = render.GetShadowUnitCount();
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  render.GetViewport(viewport);
  if (!(viewport[2] > 0.0f && viewport[3] > 0.0f)) {
    PlanWithoutFootprints(maps, count, units);
    return;
  }
  const ZMatrix4 toClip = Receiver * render.ViewMatrix * render.ProjectionMatrix;
  std::vector<ZScreenRect> rects(static_cast<std::size_t>(count));
  std::vector<char> reaches(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    if (maps[i] != nullptr) {
      reaches[i] = FindFootprintQuickly(*maps[i], receiver, box, toClip, viewport, rects[i], cache) ? 1 : 0;
      continue;
    }
    // The set-up reports a missing map; it is drawn where it was.
    rects[i] = WholeViewport(viewport);
    reaches[i] = 1;
  }
  PlanByFootprints(maps, count, units, rects, reaches);
  if (cache != nullptr) cache->ForgetUnused();
}

ZShadowReceiverPass::~ZShadowReceiverPass() {
  if (ScissorOn) Render.DisableScissor();
}

void ZShadowReceiverPass::PlanWithoutFootprints(const ZShadowMapState* const* maps, int count, int units) {
  Order_v.assign(maps, maps + count);
  for (int first = 0; first < count; first += units)
    Groups_v.push_back(Group{first, std::min(units, count - first), ZScreenRect{}, false});
}

void ZShadowReceiverPass::PlanByFootprints(const ZShadowMapState* const* maps, int count, int units,
                                           const std::vector<ZScreenRect>& rects, const std::vector<char>& reaches) {
  std::vector<std::vector<int>> members;
  std::vector<ZScreenRect> areas;
  if (count <= units) {
    // Maps whose rectangles overlap, directly or through others, go together.
    for (int i = 0; i < count; ++i) {
      if (!reaches[i]) continue;
      std::vector<int> group{i};
      ZScreenRect area = rects[i];
      for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t g = 0; g < areas.size(); ++g)
          if (areas[g].Overlaps(area)) {
            area.Add(areas[g]);
            group.insert(group.end(), members[g].begin(), members[g].end());
            areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(g));
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(g));
            merged = true;
            break;
          }
      }
      std::sort(group.begin(), group.end());
      members.push_back(std::move(group));
      areas.push_back(area);
    }
  } else {
    // More maps than one set-up takes: runs of that many, each over the
    // rectangle of those of its maps that reach the receiver (a pixel outside
    // their own rectangles is multiplied by white in that run). A run starts
    // at the first map left in bands of the screen, each band from left to
    // right, and takes the maps that grow its rectangle least, one after
    // another: a crowd's shadows in the order of its walk would make every
    // run's rectangle as wide as the crowd, and neighbours in a band alone
    // would leave rectangles mostly empty. A run closes before it is full
    // when the next map would cost more pixels in it than apart.
    int band = 1; // the tallest rectangle's height
    for (int i = 0; i < count; ++i)
      if (reaches[i]) band = std::max(band, rects[i].Y1 - rects[i].Y0);
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
      if (reaches[i]) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int bandA = rects[a].Y0 / band, bandB = rects[b].Y0 / band;
      return bandA != bandB ? bandA < bandB : rects[a].X0 < rects[b].X0;
    });
    const auto size = [](const ZScreenRect& r) { return static_cast<long long>(r.X1 - r.X0) * (r.Y1 - r.Y0); };
    while (!order.empty()) {
      std::vector<int> group{order.front()};
      ZScreenRect area = rects[order.front()];
      order.erase(order.begin());
      while (static_cast<int>(group.size()) < units && !order.empty()) {
        std::size_t best = 0;
        long long growth = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
          ZScreenRect grown = area;
          grown.Add(rects[order[k]]);
          const long long g = size(grown) - size(area);
          if (k == 0 || g < growth) {
            best = k;
            growth = g;
          }
        }
        // A map that would grow the rectangle by more than its own rectangle
        // costs fewer pixels in a run of its own.
        if (growth > size(rects[order[best]])) break;
        group.push_back(order[best]);
        area.Add(rects[order[best]]);
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(best));
      }
      std::sort(group.begin(), group.end());
      members.push_back(std::move(group));
      areas.push_back(area);
    }
  }
  for (std::size_t g = 0; g < members.size(); ++g) {
    const int first = static_cast<int>(Order_v.size());
    for (int i : members[g]) Order_v.push_back(maps[i]);
    Groups_v.push_back(Group{first, static_cast<int>(members[g].size()), areas[g], true});
  }
}

bool ZShadowReceiverPass::Next() {
  while (NextGroup < Groups_v.size()) {
    Group& group = Groups_v[NextGroup];
    if (group.Scissor) {
      Render.SetScissor(group.Area.X0, group.Area.Y0, group.Area.X1 - group.Area.X0, group.Area.Y1 - group.Area.Y0);
      ScissorOn = true;
    } else if (ScissorOn) {
      Render.DisableScissor();
      ScissorOn = false;
    }
    const int taken = Render.SetupMtxShadowMaterialSet(Order_v.data() + group.First, group.Count, SetUp, Receiver.m);
    if (taken <= 0) break; // nothing taken: the receiver's loop would never end
    SetUp += taken;
    LastFirst = group.First;
    LastCount = taken;
    if (taken < group.Count) {
      // The rest of the group in the next round, over the same rectangle.
      group.First += taken;
      group.Count -= taken;
    } else {
      ++NextGroup;
    }
    return true;
  }
  NextGroup = Groups_v.size();
  LastCount = 0;
  if (ScissorOn) Render.DisableScissor();
  ScissorOn = false;
  return false;
}

int ZShadowReceiverPass::GetSetUp(const ZShadowMapState* const*& maps) const {
  maps = LastCount > 0 ? Order_v.data() + LastFirst : nullptr;
  return LastCount;
}
