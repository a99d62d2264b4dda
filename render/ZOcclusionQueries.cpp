#include "render/ZOcclusionQueries.h"

#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderTypes.h"
#include "core/ZMatrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const int Transforms[3] = {ZTransform_World, ZTransform_View, ZTransform_Projection};

// The view times the projection, row vectors: clip = (x, y, z, 1) M.
void ViewProjection(const float view[16], const float projection[16], float m[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += view[4 * r + k] * projection[4 * k + c];
      m[4 * r + c] = sum;
    }
}

float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The homogeneous point that clip x, y and w all send to 0: the eye (or, for a
// parallel projection, the direction towards it), signed so that it lies on the
// near side: w > 0, or for a direction, depth falling towards it.
void EyeOf(const float m[16], float eye[4]) {
  const float* col[3];
  float x[4], y[4], w[4], z[4];
  for (int r = 0; r < 4; ++r) {
    x[r] = m[4 * r + 0];
    y[r] = m[4 * r + 1];
    z[r] = m[4 * r + 2];
    w[r] = m[4 * r + 3];
  }
  col[0] = x;
  col[1] = y;
  col[2] = w;
  for (int i = 0; i < 4; ++i) {
    float minor[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
      if (r == i) continue;
      for (int c = 0; c < 3; ++c) minor[3 * k + c] = col[c][r];
      ++k;
    }
    const float d = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
    eye[i] = (i % 2 == 0) ? d : -d;
  }
  const float scale = std::fabs(eye[0]) + std::fabs(eye[1]) + std::fabs(eye[2]) + std::fabs(eye[3]);
  const bool parallel = std::fabs(eye[3]) <= 1e-6f * scale;
  const float side = parallel ? -(eye[0] * z[0] + eye[1] * z[1] + eye[2] * z[2]) : eye[3];
  if (side < 0.0f)
    for (int i = 0; i < 4; ++i) eye[i] = -eye[i];
  if (parallel) eye[3] = 0.0f;
}
} // namespace

ZOcclusionQueries::~ZOcclusionQueries() {
  if (!Names_v.empty() && ZGL::glDeleteQueriesARB != nullptr)
    ZGL::glDeleteQueriesARB(static_cast<GLsizei>(Names_v.size()), Names_v.data());
}

bool ZOcclusionQueries::Available() {
  return SUPPORTS_GL_ARB_occlusion_query && ZGL::glGenQueriesARB != nullptr && ZGL::glDeleteQueriesARB != nullptr &&
         ZGL::glBeginQueryARB != nullptr && ZGL::glEndQueryARB != nullptr && ZGL::glGetQueryObjectuivARB != nullptr;
}

bool ZOcclusionQueries::InFrontOfEye(const float minimum[3], const float maximum[3], const float view[16],
                                     const float projection[16]) {
  for (int corner = 0; corner < 8; ++corner) {
    const float p[3] = {(corner & 1) != 0 ? maximum[0] : minimum[0], (corner & 2) != 0 ? maximum[1] : minimum[1],
                        (corner & 4) != 0 ? maximum[2] : minimum[2]};
    // Row vectors: the point times the view, then times the projection's third and fourth columns.
    float e[4];
    for (int c = 0; c < 4; ++c) e[c] = p[0] * view[c] + p[1] * view[4 + c] + p[2] * view[8 + c] + view[12 + c];
    const float z = e[0] * projection[2] + e[1] * projection[6] + e[2] * projection[10] + e[3] * projection[14];
    const float w = e[0] * projection[3] + e[1] * projection[7] + e[2] * projection[11] + e[3] * projection[15];
    if (!(w > 0.0f) || !(z > -w)) return false; // behind the eye or cut by the near plane (and NaN)
  }
  return true;
}

void ZOcclusionQueries::Begin(ZRenderBackEnd& render, const float view[16], const float projection[16]) {
  Render_p = &render;
  Used = 0;
  render.ApplyPendingClear(); // the boxes are tested against the window's depth

  for (int t = 0; t < 3; ++t) std::memcpy(Saved[t], render.GetTransform(Transforms[t]), sizeof Saved[t]);
  render.SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render.SetTransform(ZTransform_View, view);
  render.SetTransform(ZTransform_Projection, projection);
  render.ApplyTransforms();
  float m[16];
  ViewProjection(view, projection, m);
  EyeOf(m, Eye);
  // The attribute stack keeps the back end's state cache true: GL gets back exactly what it had.
  ZGL::glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                    GL_STENCIL_BUFFER_BIT);
  ZGL::glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  ZGL::glDepthMask(GL_FALSE);
  ZGL::glEnable(GL_DEPTH_TEST);
  ZGL::glDepthFunc(GL_LEQUAL); // a face lying on a drawn surface counts
  // Nothing but the depth test may drop a fragment of a box.
  ZGL::glDisable(GL_ALPHA_TEST);
  ZGL::glDisable(GL_STENCIL_TEST);
  ZGL::glDisable(GL_CULL_FACE);
  ZGL::glDisable(GL_POLYGON_OFFSET_FILL);
  ZGL::glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void ZOcclusionQueries::Box(const float minimum[3], const float maximum[3]) {
  if (static_cast<std::size_t>(Used) == Names_v.size()) {
    const std::size_t grown = Names_v.empty() ? 64 : Names_v.size() * 2;
    const std::size_t first = Names_v.size();
    Names_v.resize(grown, 0u);
    ZGL::glGenQueriesARB(static_cast<GLsizei>(grown - first), Names_v.data() + first);
  }
  // The faces the eye sees cover the box's outline once, nearest: the others
  // would only double the work. Each axis's two faces, corner bits 1 x, 2 y, 4 z at the maximum.
  static const unsigned char Faces[3][2][4] = {{{0, 2, 6, 4}, {1, 3, 7, 5}},
                                               {{0, 1, 5, 4}, {2, 3, 7, 6}},
                                               {{0, 1, 3, 2}, {4, 5, 7, 6}}};
  ZGL::glBeginQueryARB(GL_SAMPLES_PASSED_ARB, Names_v[static_cast<std::size_t>(Used)]);
  ZGL::glBegin(GL_QUADS);
  for (int axis = 0; axis < 3; ++axis) {
    // A face shows when the eye lies beyond its plane; a face seen edge-on is drawn too.
    const float e = Eye[axis];
    const float w = Eye[3];
    const float low = e - minimum[axis] * w;
    const float high = e - maximum[axis] * w;
    const float slack = 1e-4f * (std::fabs(e) + std::fabs(w) * std::max(std::fabs(minimum[axis]), std::fabs(maximum[axis])));
    for (int side = 0; side < 2; ++side) {
      const bool shows = side == 0 ? low < slack : high > -slack;
      if (!shows) continue;
      for (unsigned char corner : Faces[axis][side])
        ZGL::glVertex3f((corner & 1) != 0 ? maximum[0] : minimum[0], (corner & 2) != 0 ? maximum[1] : minimum[1],
                        (corner & 4) != 0 ? maximum[2] : minimum[2]);
    }
  }
  ZGL::glEnd();
  ZGL::glEndQueryARB(GL_SAMPLES_PASSED_ARB);
  ++Used;
}

void ZOcclusionQueries::End() {
  ZGL::glPopAttrib();
  if (Render_p == nullptr) return;
  for (int t = 0; t < 3; ++t) Render_p->SetTransform(Transforms[t], Saved[t]);
  Render_p = nullptr;
}

std::uint32_t ZOcclusionQueries::Samples(int index) {
  if (index < 0 || index >= Used) return 0;
  GLuint samples = 0;
  ZGL::glGetQueryObjectuivARB(Names_v[static_cast<std::size_t>(index)], GL_QUERY_RESULT_ARB, &samples);
  return samples;
}
