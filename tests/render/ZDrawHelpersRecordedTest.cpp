// The drawing helpers' geometry over the recording GL table: every draw is
// captured with the vertices it was given, the primitive mode and the line width.
#include "tests/render/ZRenderQueueFixture.h"

#include "core/ZCylinder3.h"
#include "render/ZDrawHelpers.h"
#include "render/ZVertex.h"

#include <cmath>
#include <vector>

namespace {

// Checks the geometry of the drawing helpers without a real GL context. The fixture swaps three
// entries of the GL table for functions that remember the current vertex pointer and line width,
// then copy the vertices of each draw into a shared list. The tests call a helper and compare that
// list, in drawing order, with positions worked out by hand. Pass set-ups are counted separately
// from the event log of the base fixture. The list and the remembered state are global, so they
// are reset before each test.
struct ZCapturedDraw {
  GLenum Mode;
  float LineWidth;
  std::vector<ZVertex> Vertices;
};

// The replacement GL functions are lambdas without captures, as plain function pointers require,
// so they need storage they can reach without an object.
std::vector<ZCapturedDraw>& Draws() {
  static std::vector<ZCapturedDraw> draws;
  return draws;
}
// Set by glVertexPointer and read by the next glDrawArrays, which is why a helper has to set its
// pointer before it draws.
const unsigned char* g_VertexBase = nullptr;
float g_LineWidth = 0.0f;

class ZDrawHelpersTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    Draws().clear();
    g_VertexBase = nullptr;
    g_LineWidth = 0.0f;
    // The size, type and stride are ignored. The capture relies on tightly packed ZVertex elements
    // in client memory with the position as first member, so that the position pointer is also the
    // address of the vertex.
    ZGL::glVertexPointer = [](GLint, GLenum, GLsizei, const void* p) {
      g_VertexBase = static_cast<const unsigned char*>(p);
    };
    ZGL::glLineWidth = [](GLfloat w) { g_LineWidth = w; };
    // The vertices are copied during the call, so a captured draw stays valid when the helper
    // reuses or frees its array.
    ZGL::glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
      ZCapturedDraw d{mode, g_LineWidth, {}};
      const ZVertex* v = reinterpret_cast<const ZVertex*>(g_VertexBase) + first;
      d.Vertices.assign(v, v + count);
      Draws().push_back(d);
    };
    // One pass, so a helper using the white material gives one pass set-up for each time it
    // applies the material.
    White = Material(0, 1, "white");
    WhiteMaterial_p = White;
  }
  void TearDown() override {
    // Cleared before the base fixture is torn down, so the global does not outlive the material it
    // points to.
    WhiteMaterial_p = nullptr;
    ZRenderQueueTest::TearDown();
  }
  // Counts since the log was last reset; clearing Draws() does not lower it, so a test has to
  // check it before drawing something else.
  static int PassSetUps() {
    int n = 0;
    for (const ZQueueEvent& e : ZQueueEvents())
      n += e.Name == "state" ? 1 : 0;
    return n;
  }

  ZMaterial* White = nullptr;
};

ZVector3 Pos(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

void ExpectNear(const ZVector3& a, const ZVector3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(ZDrawHelpersTest, ScreenRectOncePerPass) {
  ZMaterial* three = Material(0, 3);
  DrawScreenRect(10, 20, 100, 50, 0.25f, 0.5f, 0.75f, 1.0f, three, 0x80402010u);
  ASSERT_EQ(Draws().size(), 3u);
  EXPECT_EQ(PassSetUps(), 3);
  // The far edges are start + size - 1: 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69. The fan begins at
  // the corner with the larger y, which gets the first v value, 0.5, while y = 20 gets 1.0.
  const float expected[4][4] = {
      {10, 69, 0.25f, 0.5f}, {109, 69, 0.75f, 0.5f}, {109, 20, 0.75f, 1.0f}, {10, 20, 0.25f, 1.0f}};
  for (const ZCapturedDraw& d : Draws()) {
    EXPECT_EQ(d.Mode, static_cast<GLenum>(GL_TRIANGLE_FAN));
    ASSERT_EQ(d.Vertices.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const ZVertex& v = d.Vertices[static_cast<std::size_t>(i)];
      EXPECT_FLOAT_EQ(v.PosX, expected[i][0]);
      EXPECT_FLOAT_EQ(v.PosY, expected[i][1]);
      EXPECT_FLOAT_EQ(v.PosZ, -1.0f);
      EXPECT_FLOAT_EQ(v.U0, expected[i][2]);
      EXPECT_FLOAT_EQ(v.V0, expected[i][3]);
      EXPECT_EQ(v.U1, 0.0f);
      EXPECT_EQ(v.V1, 0.0f);
      EXPECT_EQ(v.Color, 0x80402010u);
    }
  }
  Draws().clear();
  // Neither a null material nor one without passes may reach a draw call.
  DrawScreenRect(0, 0, 10, 10, 0, 0, 1, 1, nullptr, 0xffffffffu);
  DrawScreenRect(0, 0, 10, 10, 0, 0, 1, 1, Material(0, 0), 0xffffffffu);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(ZDrawHelpersTest, LineAndArrow) {
  DrawLine(ZVector3(1, 2, 3), ZVector3(4, 5, 6), 3.0f, 0xff00ff00u);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].Mode, static_cast<GLenum>(GL_LINES));
  EXPECT_FLOAT_EQ(Draws()[0].LineWidth, 3.0f);
  ASSERT_EQ(Draws()[0].Vertices.size(), 2u);
  ExpectNear(Pos(Draws()[0].Vertices[0]), ZVector3(1, 2, 3));
  ExpectNear(Pos(Draws()[0].Vertices[1]), ZVector3(4, 5, 6));
  EXPECT_EQ(Draws()[0].Vertices[1].Color, 0xff00ff00u);
  EXPECT_EQ(PassSetUps(), 1);

  Draws().clear();
  // The second vector is a direction and 3 the length, so the shaft ends at (0, 3, 0). The head is
  // a second line over the shaft's end, from y = 2 to y = 3, with its own width and colour in
  // place of the ones passed.
  DrawArrow(ZVector3(0, 0, 0), ZVector3(0, 1, 0), 3.0f, 5.0f, 0xffffffffu);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_FLOAT_EQ(Draws()[0].LineWidth, 5.0f);
  ExpectNear(Pos(Draws()[0].Vertices[1]), ZVector3(0, 3, 0));
  EXPECT_FLOAT_EQ(Draws()[1].LineWidth, 2.0f);
  EXPECT_EQ(Draws()[1].Vertices[0].Color, 0xff0000ffu);
  ExpectNear(Pos(Draws()[1].Vertices[0]), ZVector3(0, 2, 0));
  ExpectNear(Pos(Draws()[1].Vertices[1]), ZVector3(0, 3, 0));
}

TEST_F(ZDrawHelpersTest, WireSphereIsThreeRings) {
  const ZVector3 c(5, 6, 7);
  DrawWireSphere(c, 2.0f, 4, 0xff112233u);
  ASSERT_EQ(Draws().size(), 3u);
  // Each ring: a strip of 4 lines through 5 points, a diamond in its plane.
  const ZVector3 starts[3] = {ZVector3(2, 0, 0), ZVector3(2, 0, 0), ZVector3(0, 2, 0)};
  // Rings 0 and 1 both start on the x axis, so the flat axis is what tells them apart: y for the
  // first, z for the second.
  const int flat[3] = {1, 2, 0}; // the axis each ring's points have no extent along
  for (int r = 0; r < 3; ++r) {
    const ZCapturedDraw& d = Draws()[static_cast<std::size_t>(r)];
    EXPECT_EQ(d.Mode, static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_FLOAT_EQ(d.LineWidth, 1.0f);
    ASSERT_EQ(d.Vertices.size(), 5u);
    // With four segments the points are a quarter turn apart, so point 2 lies opposite the start:
    // ring 0 runs from (7, 6, 7) through (3, 6, 7) and back.
    ExpectNear(Pos(d.Vertices[0]), c + starts[r]);
    ExpectNear(Pos(d.Vertices[2]), c - starts[r]);
    ExpectNear(Pos(d.Vertices[4]), c + starts[r], 1e-3f); // the turn stops a hair short of 2 pi
    for (const ZVertex& v : d.Vertices) {
      const ZVector3 p = Pos(v) - c;
      EXPECT_NEAR(p.Length(), 2.0f, 1e-4f);
      EXPECT_NEAR(p[flat[r]], 0.0f, 1e-4f);
      EXPECT_EQ(v.Color, 0xff112233u);
    }
    // A quarter turn reaches one of the other two axes.
    const ZVector3 q = Pos(d.Vertices[1]) - c;
    // A zero dot product accepts either direction of turn, so the test does not fix which way a
    // ring is wound.
    EXPECT_NEAR(q.Dot(starts[r]), 0.0f, 1e-4f);
  }
}

TEST_F(ZDrawHelpersTest, WireCylinderRimsAndSides) {
  ZCylinder3 cyl;
  cyl.Center = ZVector3(1, 2, 3);
  const float s = 1.0f / std::sqrt(3.0f);
  cyl.Axis = ZVector3(s, s, -s); // a direction whose first cross vector needs the fallback
  cyl.Height = 4.0f;
  cyl.Radius = 1.5f;
  DrawWireCylinder(cyl, 6, 0xff445566u);
  ASSERT_EQ(Draws().size(), 3u);
  // The axis has unit length, so half the height of 4 puts the rims 2 units from the centre on
  // either side.
  const ZVector3 top = cyl.Center + cyl.Axis * 2.0f, bottom = cyl.Center - cyl.Axis * 2.0f;
  const ZVector3 ends[2] = {top, bottom};
  for (int r = 0; r < 2; ++r) {
    const ZCapturedDraw& d = Draws()[static_cast<std::size_t>(r)];
    EXPECT_EQ(d.Mode, static_cast<GLenum>(GL_LINE_STRIP));
    ASSERT_EQ(d.Vertices.size(), 7u);
    for (const ZVertex& v : d.Vertices) {
      const ZVector3 p = Pos(v) - ends[r];
      // A side vector normalised from a zero cross product would give NaN; stopping here names
      // that cause before the distance checks fail.
      ASSERT_TRUE(std::isfinite(p.x));
      // Being one radius from the rim's centre and at right angles to the axis together place the
      // point on the rim's circle.
      EXPECT_NEAR(p.Length(), 1.5f, 1e-4f);
      EXPECT_NEAR(p.Dot(cyl.Axis), 0.0f, 1e-4f);
    }
  }
  const ZCapturedDraw& sides = Draws()[2];
  EXPECT_EQ(sides.Mode, static_cast<GLenum>(GL_LINES));
  ASSERT_EQ(sides.Vertices.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    // Side i joins point i of both rims, so the rims must start at the same angle and turn the
    // same way. The seventh rim point just closes the ring and has no side of its own.
    ExpectNear(Pos(sides.Vertices[2 * i]), Pos(Draws()[0].Vertices[static_cast<std::size_t>(i)]));
    ExpectNear(Pos(sides.Vertices[2 * i + 1]), Pos(Draws()[1].Vertices[static_cast<std::size_t>(i)]));
  }
}

TEST_F(ZDrawHelpersTest, NothingWithoutWhiteMaterialOrSegments) {
  DrawWireSphere(ZVector3(), 1.0f, 0, 0xffffffffu);
  DrawWireCylinder(ZCylinder3(), -3, 0xffffffffu);
  // The first two calls had a material but no usable segment count; from here the counts are valid
  // and the material is missing.
  WhiteMaterial_p = nullptr;
  DrawLine(ZVector3(), ZVector3(1, 1, 1), 1.0f, 0xffffffffu);
  DrawWireSphere(ZVector3(), 1.0f, 8, 0xffffffffu);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(PassSetUps(), 0);
}

} // namespace
