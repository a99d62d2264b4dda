// Materials and passes without scripts: how RenderPass fills the dynamic ring
// and draws (plain, per-vertex work, glow, the shadow pass), what it refuses,
// Duplicate, and the settings their setters change.
#include "tests/render/ZRenderQueueFixture.h"

#include "core/ZAssert.h"
#include "render/DynamicVB.h"
#include "render/ZColorGen.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"
#include "render/ZTCGenEnvironment.h"
#include "render/ZTCMod.h"
#include "render/ZTexture.h"
#include "render/ZVertex.h"
#include "render/ZVertexDeformer.h"
#include "tests/render/ZMaterialTestEnvironment.h"

#include <cstdio>
#include <cstring>

namespace {

class ShadowScene : public ZTestScene {
public:
  // Differs from the 0xff7f7f7f used without a scene, so the shadow test can tell which source the
  // colour came from.
  std::uint32_t GetShadowColor() const override { return 0x80112233u; }
};

class ZMaterialRender : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    // The tests call RenderPass directly instead of going through the queue, so an index buffer is
    // bound up front. The glow test later checks that its pass swapped in the quad buffer.
    BackEnd->SetIndexBuffer(FrontEnd->GetLinearIndexBuffer());
  }
  // The ring's memory from vertex `first` on.
  const ZVertex* Ring(std::uint32_t first) const {
    ZRenderBuffer* vb = FrontEnd->DynamicVB_p->mpVB;
    // Lock takes a byte offset and a vertex is 32 bytes (eight 4-byte fields), so vertex 100
    // starts at byte 3200.
    return reinterpret_cast<const ZVertex*>(vb->Lock(first * 32, 32, false));
  }
  // Vertex i gets position (i, 2i, -1) and colour 0xFF000000 + i, so a vertex copied to the wrong
  // place is noticed. The largest count used here, 40,000, stays below the alpha byte.
  static std::vector<ZVertex> Vertices(int n) {
    std::vector<ZVertex> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      v[static_cast<std::size_t>(i)] =
          ZVertex{float(i), float(2 * i), -1.0f, 0xFF000000u + std::uint32_t(i), 0.5f, 0.25f, 7.0f, 8.0f};
    return v;
  }
  std::vector<ZGLCall> Draws() const { return ZGLRecorder::Named("glDrawElements"); }
};

TEST_F(ZMaterialRender, PlainPassCopiesIntoTheRingAndDraws) {
  ZMaterial* m = Material(0);
  ZFakeRenderable o("o");
  const std::vector<ZVertex> v = Vertices(6);
  // With the discard flag cleared and the position at 100, the six vertices must land at 100 to
  // 105 and move the position to 106. Starting away from 0 shows that the write honours the
  // current position.
  FrontEnd->DynamicVB_p->mDiscardNext = false;
  FrontEnd->DynamicVB_p->mCurrentVertex = 100;
  m->RenderPass(0, &o, ZPrim_TriangleList, v.data(), nullptr, 6, 3, 1);
  EXPECT_EQ(FrontEnd->DynamicVB_p->mCurrentVertex, 106u);
  EXPECT_FALSE(FrontEnd->DynamicVB_p->mLocked);
  const ZVertex* ring = Ring(100);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(std::memcmp(&ring[i], &v[static_cast<std::size_t>(i)], sizeof(ZVertex)), 0) << i;
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].Args[0], GL_TRIANGLES);
  // Six vertices are copied, but one triangle is requested: the index count follows the primitive
  // count, not the vertex count.
  EXPECT_EQ(Draws()[0].Args[1], 3);
  EXPECT_EQ(BackEnd->VertexStreams_p[0], FrontEnd->DynamicVB_p->mpVB);
  EXPECT_EQ(o.WorldMatrixReads, 0); // no per-vertex work
}

// The environment generator makes the pass need per-vertex work, which has to happen on a copy
// because the caller's array is const and may be drawn again by further passes.
TEST_F(ZMaterialRender, PerVertexWorkRunsOnAScratchCopy) {
  ZMaterialTestEnvironment environment;
  environment.Camera = ZVector3(0.0f, 10.0f, 0.0f);
  ZMaterial* m = Material(0);
  m->Passes_vp[0]->SetTCGenEnvironment();
  ZFakeRenderable o("o");
  // Element 12 is the x translation. Moving the object keeps its matrix from being the identity,
  // so a pass that ignored it would give other coordinates.
  o.World.m[12] = 3.0f;
  std::vector<ZVertex> v = Vertices(4);
  const std::vector<ZVertex> original = v;
  // Four unit normals, three floats each, so vertex i reads from 3 * i. The last one has length 1
  // because 0.36 + 0.64 = 1.
  const float normals[12] = {0, 1, 0, 1, 0, 0, 0, 0, 1, 0.6f, 0.8f, 0};
  m->RenderPass(0, &o, ZPrim_TriangleStrip, v.data(), normals, 4, 0, 2);
  EXPECT_EQ(o.WorldMatrixReads, 1);
  EXPECT_EQ(std::memcmp(v.data(), original.data(), 4 * sizeof(ZVertex)), 0); // the caller's vertices stay
  const ZVertex* ring = Ring(0);
  for (int i = 0; i < 4; ++i) {
    float u = 0, w = 0;
    // The expected values come from the generator's own function, fed with the untouched input.
    // This checks that the pass hands over the right matrix, camera, position and normal, not the
    // formula itself.
    ZTCGenEnvironment::ComputeTexCoord(o.World, environment.Camera, &v[static_cast<std::size_t>(i)].PosX,
                                       normals + 3 * i, u, w);
    EXPECT_FLOAT_EQ(ring[i].U0, u) << i;
    EXPECT_FLOAT_EQ(ring[i].V0, w) << i;
  }
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(ZMaterialRender, ShadowPassWritesTheScenesShadowColour) {
  ShadowScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  // The material has no passes at all, yet pass 1000 must draw: the shadow pass is chosen by its
  // number and does not index the pass list.
  ZMaterial* noPasses = Material(0, 0);
  const std::vector<ZVertex> v = Vertices(3);
  noPasses->RenderPass(1000, nullptr, ZPrim_TriangleList, v.data(), nullptr, 3, 0, 1);
  const ZVertex* ring = Ring(0);
  for (int i = 0; i < 3; ++i) {
    // Position and first texture coordinates come through unchanged; only the colour is replaced.
    // The input colours differ per vertex, so equal results prove the overwrite.
    EXPECT_EQ(ring[i].PosX, v[static_cast<std::size_t>(i)].PosX);
    EXPECT_EQ(ring[i].PosY, v[static_cast<std::size_t>(i)].PosY);
    EXPECT_EQ(ring[i].Color, 0x80112233u);
    EXPECT_EQ(ring[i].U0, 0.5f);
    EXPECT_EQ(ring[i].V0, 0.25f);
  }
  EXPECT_EQ(Draws().size(), 1u);

  // Without a scene: the colour a new scene starts with.
  ZRenderBackEnd::CurrentScene_p = nullptr;
  // The first draw used ring vertices 0 to 2, so this one starts at 3, where the colour is read.
  noPasses->RenderPass(1000, nullptr, ZPrim_TriangleList, v.data(), nullptr, 3, 0, 1);
  EXPECT_EQ(Ring(3)[0].Color, 0xff7f7f7fu);
}

// Each point becomes a quad built in view space. World moves the origin to (5, 5, 0) and view
// takes it to (5, 5, -10); a glow size of 2 then puts the corners at 3 and 7 in x and y.
TEST_F(ZMaterialRender, GlowPassDrawsCameraFacingQuads) {
  ZMaterial* m = Material(0);
  ZShaderPass* pass = m->Passes_vp[0];
  pass->Glow = true;
  pass->GlowSize = 2.0f;
  ZMatrix4 world;
  world.m[12] = 5.0f;
  world.m[13] = 5.0f;
  ZMatrix4 view;
  view.m[14] = -10.0f;
  BackEnd->SetTransform(ZTransform_World, world.m);
  BackEnd->SetTransform(ZTransform_View, view.m);
  // The 0.3 coordinates are filler that must not survive: the corners get 0 or 1 in the first set,
  // and U1 becomes 0.
  std::vector<ZVertex> v(10, ZVertex{0, 0, 0, 0xFF00FF00u, 0.3f, 0.3f, 0.3f, 0.3f});
  m->RenderPass(0, nullptr, ZPrim_PointList, v.data(), nullptr, 10, 0, 10);

  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].Args[0], GL_TRIANGLES);
  // Ten points give 10 * 2 triangles * 3 indices = 60, and 10 * 4 = 40 ring vertices.
  EXPECT_EQ(Draws()[0].Args[1], 60); // 20 triangles
  EXPECT_EQ(BackEnd->IndexBuffer_p, FrontEnd->GetQuadIndexBuffer());
  EXPECT_EQ(FrontEnd->DynamicVB_p->mCurrentVertex, 40u);
  const ZVertex* q = Ring(0);
  // Corners run top left, bottom left, bottom right, top right, with V growing downwards. Only the
  // last quad, vertices 36 to 39, is checked.
  const float expected[4][4] = {{3, 7, 0, 0}, {3, 3, 0, 1}, {7, 3, 1, 1}, {7, 7, 1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(q[36 + k].PosX, expected[k][0]) << k;
    EXPECT_FLOAT_EQ(q[36 + k].PosY, expected[k][1]) << k;
    EXPECT_FLOAT_EQ(q[36 + k].PosZ, -10.0f);
    EXPECT_EQ(q[36 + k].U0, expected[k][2]);
    EXPECT_EQ(q[36 + k].V0, expected[k][3]);
    EXPECT_EQ(q[36 + k].U1, 0.0f);
    EXPECT_EQ(q[36 + k].Color, 0xFF00FF00u);
  }
  // World and view are left at the identity.
  EXPECT_EQ(ZMatrix4(BackEnd->WorldMatrix), ZMatrix4::Identity);
  // The quads are already in view space, so a matrix left in place would move them a second time.
  EXPECT_EQ(ZMatrix4(BackEnd->ViewMatrix), ZMatrix4::Identity);
}

TEST_F(ZMaterialRender, OversizedRequestsDrawNothingAndWriteNothing) {
  // The scratch array holds 30,000 vertices and the ring 15,000; a glow vertex needs four.
  struct Case {
    bool PerVertex, Glow;
    int Count;
  };
  // In order: one vertex too many for the ring; one too many for the scratch array; a count that
  // fits the scratch array but not the ring; a glow request of 3,751 * 4 = 15,004 ring vertices;
  // and one far beyond both limits.
  const Case cases[] = {
      {false, false, 15001}, {true, false, 30001}, {true, false, 15001}, {false, true, 3751}, {true, false, 40000}};
  for (const Case& c : cases) {
    ZMaterial* m = Material(0);
    if (c.PerVertex) m->Passes_vp[0]->SetColorGenSetRGB(1, 0, 0);
    m->Passes_vp[0]->Glow = c.Glow;
    const std::vector<ZVertex> v = Vertices(c.Count);
    // A marker behind the last scratch vertex the request could reach would be overwritten.
    FrontEnd->ScratchVertices_p[0].Color = 0x12345678u;
    ZGLRecorder::Clear();
    const int asserts = ZAssertionCount();
    // Flushing first keeps text buffered earlier out of the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    m->RenderPass(0, nullptr, ZPrim_TriangleList, v.data(), nullptr, c.Count, 0, c.Count / 3);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    SCOPED_TRACE(testing::Message() << c.Count << " vertices, per vertex " << c.PerVertex << ", glow " << c.Glow);
    EXPECT_EQ(ZAssertionCount(), asserts + 1);
    // The message names the ring's 15,000 even where the scratch array's 30,000 is exceeded too.
    EXPECT_NE(printed.find("available: 15000"), std::string::npos);
    EXPECT_EQ(Draws().size(), 0u);
    // Element 0 is the first a scratch copy would fill, so an unchanged marker shows that the
    // request was refused before any copying.
    EXPECT_EQ(FrontEnd->ScratchVertices_p[0].Color, 0x12345678u);
    // A refusal that left the ring locked would disturb the cases after it and the final draw.
    EXPECT_FALSE(FrontEnd->DynamicVB_p->mLocked);
  }
  // The largest request the ring takes still draws.
  ZMaterial* m = Material(0);
  m->Passes_vp[0]->SetColorGenSetRGB(1, 0, 0);
  const std::vector<ZVertex> v = Vertices(15000);
  m->RenderPass(0, nullptr, ZPrim_TriangleList, v.data(), nullptr, 15000, 0, 5000);
  EXPECT_EQ(Draws().size(), 1u);
  // Vertex 14,999 started as 0xFF003A97. Red sits in the lowest colour byte, so the generator's
  // (1, 0, 0) with the kept alpha gives 0xFF0000FF, which proves that the work reached the last
  // vertex.
  EXPECT_EQ(Ring(14999)->Color, 0xFF0000FFu | (v[14999].Color & 0xFF000000u));
}

TEST_F(ZMaterialRender, PassesOutsideTheMaterialDrawNothing) {
  ZMaterial* m = Material(0, 1);
  const std::vector<ZVertex> v = Vertices(3);
  // With one pass only index 0 is valid. The list takes the values on either side of it and both
  // neighbours of the shadow pass number 1000.
  for (int pass : {-1, 1, 999, 1001})
    m->RenderPass(pass, nullptr, ZPrim_TriangleList, v.data(), nullptr, 3, 0, 1);
  // Here the pass is valid, but there is nothing to draw: first a zero count, then a null vertex
  // array.
  m->RenderPass(0, nullptr, ZPrim_TriangleList, v.data(), nullptr, 0, 0, 0);
  m->RenderPass(0, nullptr, ZPrim_TriangleList, nullptr, nullptr, 3, 0, 1);
  EXPECT_EQ(Draws().size(), 0u);
}

TEST_F(ZMaterialRender, NeedsVertexProcessing) {
  struct Case {
    const char* What;
    void (*Make)(ZShaderPass&);
    bool Needs;
  };
  // Scrolling and rotation can be done by the texture matrix, so they leave the vertices alone,
  // while turbulence varies from vertex to vertex. Glow counts as vertex work because it expands
  // each vertex into four.
  const Case cases[] = {
      {"nothing", [](ZShaderPass&) {}, false},
      {"shadow-map generator", [](ZShaderPass& p) { p.SetTCGenShadowMap(nullptr); }, false},
      {"planar generator", [](ZShaderPass& p) { p.SetTCGenPlanar(0, 0, 1, 1); }, true},
      {"environment generator", [](ZShaderPass& p) { p.SetTCGenEnvironment(); }, true},
      {"colour generator", [](ZShaderPass& p) { p.SetColorGenCopyAlphaToRGB(); }, true},
      {"glow", [](ZShaderPass& p) { p.Glow = true; }, true},
      {"turbulence", [](ZShaderPass& p) { p.AddTCModTurb(0, 1, 0, 1); }, true},
      {"texture-matrix modifiers only",
       [](ZShaderPass& p) {
         p.AddTCModScroll(1, 1);
         p.AddTCModRotate(90);
       },
       false},
  };
  for (const Case& c : cases) {
    // A new material for each case keeps one case's settings from leaking into the next.
    ZMaterial* m = Material(0);
    c.Make(*m->Passes_vp[0]);
    EXPECT_EQ(m->Passes_vp[0]->NeedsVertexProcessing(), c.Needs) << c.What;
  }
}

TEST_F(ZMaterialRender, ColourGeneratorsClearReceiveLighting) {
  ZMaterial* m = Material(0);
  ZShaderPass* pass = m->Passes_vp[0];
  pass->SetTCGenEnvironment();
  pass->AddTCModRotateOnce(180.0f);
  // The coordinate generator and modifier leave the flag set; it is the colour generator below
  // that clears it, on the material that owns the pass.
  EXPECT_TRUE(m->RecieveLighting);
  pass->SetColorGenSetRGBA(1, 1, 1, 1);
  EXPECT_FALSE(m->RecieveLighting);
  EXPECT_EQ(pass->ColorGen_p->GetType(), ZColorGen::SETRGBA);
  pass->SetColorGenHeightBand(1, 1, 1, 1, 0, 1, 1); // replaces the previous generator
  EXPECT_EQ(pass->ColorGen_p->GetType(), ZColorGen::HEIGHTBAND);
}

// Duplicate copies some settings and resets others: shadow receiving and passability go back to
// false and 0, while priority, shadow casting, alpha test and lighting carry over. The source
// therefore gets values that differ from the reset ones.
TEST_F(ZMaterialRender, DuplicateIsADeepCopySharingGenerators) {
  ZMaterial* source = Material(4, 2, "rock");
  source->RecieveShadows = true;
  source->Passability = 3;
  source->CastShadows = false;
  source->ShadowAlphaTest = true;
  source->ShadowAlphaRef = 0.1f;
  source->RecieveLighting = false;
  ZTexture* shadow = new ZTexture();
  // No reference is added here: the one from creation passes to the material, so the test never
  // releases the texture itself.
  source->ShadowTexture = shadow; // the material's reference
  const float up[3] = {0, 1, 0};
  source->AddVertexDeformerWave_Sin(0, 1, 0, 1, up);
  ZShaderPass* first = source->Passes_vp[0];
  first->SetTCGenEnvironment();
  first->AddTCModShift(0.5f, 0.5f);
  first->BlendFunc = 2;
  first->AnimationRate = 3.0f;
  first->AddTextureObject(shadow);

  ZMaterial* copy = source->Duplicate();
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_STREQ(copy->GetName().c_str(), "rock");
  EXPECT_TRUE(copy->Loaded_b);
  EXPECT_FALSE(copy->RecieveShadows);
  EXPECT_EQ(copy->Passability, 0);
  EXPECT_EQ(copy->Priority, 4);
  EXPECT_FALSE(copy->CastShadows);
  EXPECT_TRUE(copy->ShadowAlphaTest);
  EXPECT_FLOAT_EQ(copy->ShadowAlphaRef, 0.1f);
  EXPECT_FALSE(copy->RecieveLighting);
  EXPECT_EQ(copy->ShadowTexture, shadow);
  EXPECT_EQ(shadow->GetRefCount(), 4); // source, its slot, the copy, the copy's slot
  ASSERT_EQ(copy->Passes_vp.size(), 2u);
  ZShaderPass* copied = copy->Passes_vp[0];
  EXPECT_NE(copied, first);
  // The copied pass must point to its new material, or its colour setters would clear the lighting
  // flag of the source.
  EXPECT_EQ(copied->OwnerMaterial_p, copy);
  EXPECT_EQ(copied->TCGen_p, first->TCGen_p);
  // Comparing the vectors compares pointers, so equality means that the modifiers are shared, not
  // merely alike.
  EXPECT_EQ(copied->TCMods_vp, first->TCMods_vp);
  EXPECT_EQ(copied->TCGen_p->GetRefCount(), 2);
  EXPECT_EQ(copied->BlendFunc, 2);
  EXPECT_FLOAT_EQ(copied->AnimationRate, 3.0f);
  EXPECT_EQ(copy->Deformers_vp, source->Deformers_vp);
  EXPECT_EQ(copy->Deformers_vp[0]->GetRefCount(), 2);

  // Changing the copy leaves the source alone; the copy's generator setter clears only its own flag.
  copy->Priority = 9;
  EXPECT_EQ(source->Priority, 4);
  // Set back to true first, so that a setter reaching the source by mistake would show.
  source->RecieveLighting = true;
  copied->SetColorGenCopyAlphaToRGB();
  EXPECT_TRUE(source->RecieveLighting);
  EXPECT_EQ(first->ColorGen_p, nullptr);
  // Releasing the copy gives back just what it took: the texture drops from 4 references to 2 and
  // the deformer from 2 to 1.
  copy->Release();
  EXPECT_EQ(shadow->GetRefCount(), 2);
  EXPECT_EQ(source->Deformers_vp[0]->GetRefCount(), 1);
}

TEST_F(ZMaterialRender, PassKeptByAnotherHolderForgetsItsMaterial) {
  ZMaterial* m = new ZMaterial("short-lived");
  ZShaderPass* pass = m->AddPass();
  // The second reference keeps the pass alive when its material goes. The material must then clear
  // the back pointer, or the colour setter below would write to freed memory.
  pass->AddRef(); // as a script object would
  m->Release();
  EXPECT_EQ(pass->OwnerMaterial_p, nullptr);
  pass->SetColorGenSetRGB(1, 1, 1); // no material to tell
  pass->Release();
}

TEST_F(ZMaterialRender, SetTextureAndDefaultPass) {
  ZMaterial* m = Material(0);
  ZShaderPass* pass = m->Passes_vp[0];
  ZTexture* a = new ZTexture();
  a->SetName("a");
  ZTexture* b = new ZTexture();
  b->SetName("b");
  pass->AddTextureObject(a);
  EXPECT_STREQ(pass->Textures_v[0].Name.c_str(), "a");
  // Replacing a slot releases the old texture and references the new one, so a falls back to its
  // creation reference and b rises to 2.
  pass->SetTexture(0, b);
  EXPECT_STREQ(pass->Textures_v[0].Name.c_str(), "b");
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetRefCount(), 2);
  const int asserts = ZAssertionCount();
  // Slot 1 does not exist and null is no texture: each call asserts once and leaves slot 0 holding
  // b.
  pass->SetTexture(1, a);
  pass->SetTexture(0, nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 2);
  EXPECT_EQ(pass->Textures_v[0].Texture_p, b);
  pass->ResetTextures();
  EXPECT_EQ(b->GetRefCount(), 1);
  a->Release();
  b->Release();

  ZShaderPass* orphan = new ZShaderPass(); // asserts: a pass belongs to a material
  EXPECT_EQ(ZAssertionCount(), asserts + 3);
  EXPECT_EQ(orphan->OwnerMaterial_p, nullptr);
  EXPECT_EQ(orphan->GetClassId(), ZGraphObjClassId_ShaderPass);
  EXPECT_EQ(orphan->Clone(), nullptr);
  orphan->Release();
  EXPECT_EQ(m->GetClassId(), ZGraphObjClassId_Material);
  // A material's Clone returns the same object, unlike Duplicate, and the Release below pairs with
  // this call.
  EXPECT_EQ(m->Clone(), m);
  m->Release();
}

} // namespace
