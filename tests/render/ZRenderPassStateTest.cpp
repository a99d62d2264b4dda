// The back end's material pass state over the recording GL table: what reaches
// GL, what the cache keeps back, what is counted.
#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZAssert.h"
#include "platform/WhClock.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTCGenPlanar.h"
#include "render/ZTexture.h"

#include <array>
#include <vector>

namespace {

// glFogfv and glTexGenfv hand GL a pointer; these keep the values as well.
std::vector<std::array<float, 4>> g_FogColours;
// Entries stand in call order, so a test can pick one by index. The coordinate enum is kept as a
// float, which holds such small integers exactly, so rows compare with ==.
std::vector<std::array<float, 5>> g_TexGenPlanes; // coordinate, then the plane

// Four floats are read for GL_FOG_COLOR alone: the other parameters of glFogfv point to a single
// value, and copying four would read past it.
void RecordFogfv(GLenum name, const GLfloat* v) {
  ZGLRecorder::Record("glFogfv", {static_cast<double>(name)});
  if (name == GL_FOG_COLOR) g_FogColours.push_back({v[0], v[1], v[2], v[3]});
}

// This reads four floats whatever the name is, so it suits plane calls; a texture generation mode
// passed this way would be a single value.
void RecordTexGenfv(GLenum coord, GLenum name, const GLfloat* v) {
  ZGLRecorder::Record("glTexGenfv", {static_cast<double>(coord), static_cast<double>(name)});
  g_TexGenPlanes.push_back({static_cast<float>(coord), v[0], v[1], v[2], v[3]});
}

// A texture with a GL name of its own choosing and no back end behind it.
ZTexture* FakeTexture(unsigned int glh, const char* name) {
  // The caller owns the texture and must Release it; the fixture's Texture method does so by way
  // of its Textures list.
  ZTexture* texture = new ZTexture();
  texture->glh = glh;
  texture->SetName(name);
  return texture;
}

// Adds nothing to the base: the tests fill in the fields by hand, and no shadow map is rendered.
class FakeShadowMap : public ZShadowMapState {};

// Fixture for these tests: it swaps the two pointer-taking GL entries for the recorders above,
// makes passes, textures and shadow maps on demand, and keeps them until the test is over.
class ZPassState : public ZRenderRecordedTest {
protected:
  void SetUp() override {
    // A fatal assertion in the base SetUp returns from that function alone; without the macro this
    // one would carry on with a half-built back end.
    ASSERT_NO_FATAL_FAILURE(ZRenderRecordedTest::SetUp());
    // These go in after the base SetUp, so that nothing it does to the GL table can replace them.
    ZGL::glFogfv = &RecordFogfv;
    ZGL::glTexGenfv = &RecordTexGenfv;
    g_FogColours.clear();
    g_TexGenPlanes.clear();
    RenderBackEnd_p = BackEnd;
  }
  void TearDown() override {
    // Materials and textures are released while RenderBackEnd_p still points to the back end and
    // before the base TearDown runs, so code reached by a Release still finds both.
    for (ZMaterial* m : Materials)
      m->Release();
    Materials.clear();
    for (ZTexture* t : Textures)
      t->Release();
    Textures.clear();
    RenderBackEnd_p = nullptr;
    ZRenderRecordedTest::TearDown();
  }

  // A material of one pass, released by the fixture.
  ZShaderPass* NewPass(ZMaterial** material = nullptr) {
    // Each call makes a new material, so the pass returned is number 0 of its owner, which is what
    // Set relies on.
    ZMaterial* m = new ZMaterial("test");
    Materials.push_back(m);
    if (material != nullptr) *material = m;
    return m->AddPass();
  }
  // Two calls with the same glh give two separate objects that share a GL name; tests use this to
  // show that the bind cache goes by the name.
  ZTexture* Texture(unsigned int glh) {
    ZTexture* t = FakeTexture(glh, "tex");
    Textures.push_back(t);
    return t;
  }
  // A running total for the back end, so tests that do not start from zero compare it with a value
  // taken earlier.
  int Changes() const { return BackEnd->NumStateChanges; }
  // Selects the pass through its owner with index 0; a second pass added to the same material
  // would not be reached from here.
  void Set(ZShaderPass* pass) { BackEnd->SetMaterialPass(pass->OwnerMaterial_p, 0, ZMatrix4::Identity); }

  // A shadow map whose material shows the texture through a shadow-map generator.
  FakeShadowMap* ShadowMap(unsigned int glh) {
    // ShadowMaps owns the map and the caller gets a plain pointer. The maps sit behind unique_ptr,
    // so earlier pointers stay valid when the vector grows.
    auto map = std::make_unique<FakeShadowMap>();
    ZMaterial* material = nullptr;
    ZShaderPass* pass = NewPass(&material);
    pass->AddTextureObject(Texture(glh));
    pass->SetTCGenShadowMap(nullptr);
    map->ShadowMaterial_p = material;
    map->Scale = 32.0f;
    map->TextureSize = 64.0f;
    ShadowMaps.push_back(std::move(map));
    return ShadowMaps.back().get();
  }

  std::vector<ZMaterial*> Materials;
  std::vector<ZTexture*> Textures;
  std::vector<std::unique_ptr<FakeShadowMap>> ShadowMaps;
  ZTestScene Scene;
};

TEST_F(ZPassState, PassStateReachesGLInOrderAndOnceOnly) {
  ZShaderPass* pass = NewPass();
  pass->AddTextureObject(Texture(7));
  pass->CullFace = false;
  pass->CullMode = 1;
  pass->BlendFunc = 6;
  pass->DepthFunc = ZCmp_Less;
  pass->AlphaTest = true;
  pass->AlphaFunc = ZCmp_Greater;
  pass->AlphaRef = 0.25f;
  pass->DepthMask = false;

  Set(pass);
  // The cache holds back values that GL already has, so each field set above must differ from the
  // starting state or its call drops out of this list. Names alone do not show which capability a
  // glEnable or glDisable is for, hence the argument checks below.
  const std::vector<std::string> expected = {"glDisable",   "glFrontFace",  "glEnable", "glBlendFunc",
                                             "glFogfv",     "glDepthFunc",  "glEnable", "glAlphaFunc",
                                             "glDepthMask", "glBindTexture"};
  EXPECT_EQ(ZGLRecorder::Names(), expected);
  EXPECT_EQ(ZGLRecorder::Named("glDisable")[0].Args[0], GL_CULL_FACE);
  EXPECT_EQ(ZGLRecorder::Named("glFrontFace")[0].Args[0], GL_CW);
  EXPECT_EQ(ZGLRecorder::Named("glDepthFunc")[0].Args[0], GL_LESS);
  EXPECT_EQ(ZGLRecorder::Named("glAlphaFunc")[0].Args, (std::vector<double>{GL_GREATER, 0.25}));
  EXPECT_EQ(ZGLRecorder::Named("glBindTexture")[0].Args, (std::vector<double>{GL_TEXTURE_2D, 7}));
  // Ten GL calls count as one: the counter goes up per pass set-up that changes something, not per
  // call.
  EXPECT_EQ(Changes(), 1);

  // The same pass again: only the fog colour, nothing counted.
  ZGLRecorder::Clear();
  Set(pass);
  EXPECT_EQ(ZGLRecorder::Names(), std::vector<std::string>{"glFogfv"});
  EXPECT_EQ(Changes(), 1);

  // Back to the defaults, texture unchanged: one change for the whole set-up.
  ZShaderPass* plain = NewPass();
  // A different texture object with the same GL name 7, so no bind is expected.
  plain->AddTextureObject(Texture(7));
  ZGLRecorder::Clear();
  Set(plain);
  EXPECT_EQ(ZGLRecorder::Count("glBindTexture"), 0);
  EXPECT_EQ(ZGLRecorder::Count("glDepthMask"), 1);
  EXPECT_EQ(Changes(), 2);
}

TEST_F(ZPassState, AdditiveModesFogTowardsBlack) {
  BackEnd->SetFogColor(0.1f, 0.2f, 0.3f, 0.4f);
  const std::array<float, 4> black = {0, 0, 0, 0};
  const std::array<float, 4> cached = {0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    int Blend;
    std::array<float, 4> Fog;
  };
  // Modes 1 and 2 send black, the others the colour given to SetFogColor. Having 2 twice shows the
  // colour is sent again without a change of mode, and 0 after it shows that black did not
  // overwrite the cached colour.
  const Case cases[] = {{1, black}, {6, cached}, {2, black}, {2, black}, {0, cached}, {4, cached}};
  for (const Case& c : cases) {
    ZShaderPass* pass = NewPass();
    pass->BlendFunc = c.Blend;
    // Cleared for each case, so the size check below proves exactly one fog colour per set-up.
    g_FogColours.clear();
    Set(pass);
    ASSERT_EQ(g_FogColours.size(), 1u) << "blend " << c.Blend;
    EXPECT_EQ(g_FogColours[0], c.Fog) << "blend " << c.Blend;
  }
}

TEST_F(ZPassState, FlipBookFollowsTheSystemClock) {
  // The clock is declared before the scope object that points to it, so it is destroyed after it.
  WhManualClock clock;
  WhScopedClock scoped(&clock);
  ZShaderPass* pass = NewPass();
  for (unsigned int glh = 11; glh <= 14; ++glh)
    pass->AddTextureObject(Texture(glh));
  pass->AnimationRate = 15.0f;
  // 15 frames a second over 4 slots: a new slot every 1/15 s, the same one again after 4/15 s.
  const struct {
    double Ms;
    unsigned int Bound;
  } cases[] = {{0, 11}, {66, 11}, {67, 12}, {133, 12}, {134, 13}, {200, 14}, {266, 14}, {267, 11}, {334, 12}};
  for (const auto& c : cases) {
    // Now counts nanoseconds, so 67 ms becomes 67000000.
    clock.Now = static_cast<LONGLONG>(c.Ms * 1e6);
    Set(pass);
    EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, c.Bound) << c.Ms << " ms";
  }
}

TEST_F(ZPassState, PassWithoutTexturesBindsNoneAndCountsNothing) {
  ZShaderPass* textured = NewPass();
  textured->AddTextureObject(Texture(7));
  Set(textured);
  const int before = Changes();

  ZShaderPass* bare = NewPass();
  bare->CullFace = false; // a change, but the pass returns before counting
  ZGLRecorder::Clear();
  Set(bare);
  EXPECT_EQ(Changes(), before);
  // Texture 7 is still bound from the pass before, so it has to be replaced by name 0 or the bare
  // pass would be drawn with it.
  ASSERT_EQ(ZGLRecorder::Named("glBindTexture").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("glBindTexture")[0].Args, (std::vector<double>{GL_TEXTURE_2D, 0}));
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, 0u);

  // Nothing bound already: no further bind.
  ZGLRecorder::Clear();
  Set(bare);
  EXPECT_EQ(ZGLRecorder::Count("glBindTexture"), 0);
}

TEST_F(ZPassState, SlotWithoutTextureBindsNone) {
  // The assertion count is cumulative, so it is read first and the test looks at the difference.
  const int before = ZAssertionCount();
  ZShaderPass* pass = NewPass();
  pass->AddTexture("no such texture"); // no resource table: reported, slot kept empty
  EXPECT_EQ(ZAssertionCount(), before + 1);
  ASSERT_EQ(pass->Textures_v.size(), 1u);
  EXPECT_EQ(pass->Textures_v[0].Texture_p, nullptr);
  // A made-up bound name makes binding 0 a real change. If the cache already held 0, the bind
  // would be held back and back() below would be called on an empty list.
  BackEnd->RC_p->BoundTexture_ui = 9;
  Set(pass);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, 0u);
  EXPECT_EQ(ZGLRecorder::Named("glBindTexture").back().Args, (std::vector<double>{GL_TEXTURE_2D, 0}));
}

TEST_F(ZPassState, WireframeBindsNoTextureAndCountsEveryPass) {
  Scene.Wireframe_b = true;
  ZRenderBackEnd::CurrentScene_p = &Scene;
  ZShaderPass* pass = NewPass();
  pass->AddTextureObject(Texture(7));
  Set(pass);
  Set(pass);
  EXPECT_EQ(Changes(), 2);
  // The second bind of 0 reaches GL although 0 is bound already, unlike in a pass without
  // textures, where the cache holds it back.
  const auto binds = ZGLRecorder::Named("glBindTexture");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].Args[1], 0);
  EXPECT_EQ(binds[1].Args[1], 0);
}

TEST_F(ZPassState, TextureModifiersEditTheGivenMatrix) {
  ZShaderPass* pass = NewPass();
  pass->AddTCModShift(0.25f, 0.5f);
  pass->AddTCModShift(0.25f, 0.0f);
  Set(pass);
  // The shifts add up: 0.25 + 0.25 in element 12 and 0.5 + 0 in element 13, the translation along
  // s and t.
  EXPECT_FLOAT_EQ(BackEnd->TextureMatrix.m[12], 0.5f);
  EXPECT_FLOAT_EQ(BackEnd->TextureMatrix.m[13], 0.5f);
  EXPECT_TRUE(BackEnd->TextureDirty_b);

  BackEnd->ApplyTransforms();
  // A pass without modifiers must not inherit the last shift: the matrix goes back to identity and
  // is marked for loading again.
  Set(NewPass());
  EXPECT_EQ(BackEnd->TextureMatrix, ZMatrix4::Identity);
  EXPECT_TRUE(BackEnd->TextureDirty_b);
}

TEST_F(ZPassState, ShadowCasterStateThenABlendedPass) {
  ZMaterial* caster = nullptr;
  ZShaderPass* blended = NewPass(&caster);
  blended->BlendFunc = 6;
  blended->AddTextureObject(Texture(7));
  // Leaves blending on and texture 7 bound, so the checks after SetShadowCasterState see a real
  // switch and not the starting state.
  Set(blended);
  BackEnd->SetFogEnable(true);
  caster->ShadowAlphaTest = true;
  caster->ShadowAlphaFunc = ZCmp_Greater;
  caster->ShadowAlphaRef = 0.75f;

  ZGLRecorder::Clear();
  const int before = Changes();
  EXPECT_TRUE(BackEnd->SetShadowCasterState(caster));
  ZRenderContext& rc = *BackEnd->RC_p;
  EXPECT_FALSE(rc.Fog_b);
  EXPECT_TRUE(rc.CombineEnv_b);
  EXPECT_FALSE(rc.BlendEnabled_b);
  EXPECT_EQ(rc.BlendFunc, 0);
  EXPECT_FALSE(rc.CullFace_b);
  EXPECT_TRUE(rc.AlphaTest_b);
  EXPECT_EQ(rc.AlphaFunc, ZCmp_Greater);
  EXPECT_EQ(rc.BoundTexture_ui, 0u); // no shadow texture
  EXPECT_EQ(Changes(), before + 1);
  const auto env = ZGLRecorder::Named("glTexEnvi");
  ASSERT_EQ(env.size(), 5u);
  EXPECT_EQ(env[0].Args[2], GL_COMBINE_ARB);
  // Colour comes from the vertex colour and alpha from the texture, so the silhouette has a flat
  // colour while the alpha test can still cut out its shape.
  EXPECT_EQ(env[3].Args, (std::vector<double>{GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB}));
  EXPECT_EQ(env[4].Args, (std::vector<double>{GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE}));

  // The next pass undoes the combine set-up once and blends again.
  ZGLRecorder::Clear();
  Set(blended);
  EXPECT_FALSE(rc.CombineEnv_b);
  EXPECT_TRUE(rc.BlendEnabled_b);
  // One call is enough: the combine sources have no effect once the environment mode is no longer
  // combine.
  EXPECT_EQ(ZGLRecorder::Named("glTexEnvi").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("glBlendFunc")[0].Args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
  EXPECT_EQ(rc.BoundTexture_ui, 7u);
}

TEST_F(ZPassState, ShadowSetUsesOneMapPerTextureUnit) {
  struct Case {
    int Units;
    std::vector<int> Used; // per call, start indices 0, then advancing
  };
  // Five maps are shared out over the units: two units take 2, 2 and 1, one unit needs five calls,
  // and eight units take all five in one call.
  const Case cases[] = {{2, {2, 2, 1}}, {1, {1, 1, 1, 1, 1}}, {8, {5}}};
  for (const Case& c : cases) {
    BackEnd->NumTextureUnits = c.Units;
    SUPPORTS_GL_ARB_multitexture = c.Units > 1;
    std::vector<FakeShadowMap*> maps;
    for (unsigned int i = 0; i < 5; ++i)
      maps.push_back(ShadowMap(20 + i));
    ZGLRecorder::Clear();
    std::vector<int> used;
    for (int start = 0; start < 5;) {
      const int n = BackEnd->SetupMtxShadowMaterialSet(maps, start, ZMatrix4::Identity.m);
      // A return of 0 would keep start where it is and the loop would never end, so the test stops
      // here.
      ASSERT_GT(n, 0);
      used.push_back(n);
      start += n;
    }
    EXPECT_EQ(used, c.Used) << c.Units << " units";
    if (c.Units == 1) {
      // With one unit the multitexture extension counts as absent, so its entry point must not be
      // called.
      EXPECT_EQ(ZGLRecorder::Count("glActiveTextureARB"), 0);
    }
    EXPECT_TRUE(BackEnd->TextureStagesDirty_b);
    // The multiply set-up: equal depth, no depth writes, blend 4.
    EXPECT_EQ(BackEnd->RC_p->DepthFunc, ZCmp_Equal);
    EXPECT_FALSE(BackEnd->RC_p->DepthMask_b);
    EXPECT_EQ(BackEnd->RC_p->BlendFunc, 4);
    // The cached name is that of unit 0, which holds the first map of the last call. With two
    // units the last call took one map, so 20 + 5 - 1 = 24; with eight it took all five, so 20.
    EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, 20u + static_cast<unsigned>(5 - used.back()));
    // Turns the extra units off, so that the next row starts clean and its dirty flag means
    // something.
    BackEnd->ResetTextureStages();
  }
}

TEST_F(ZPassState, ShadowTextureMatrix) {
  BackEnd->NumTextureUnits = 2;
  SUPPORTS_GL_ARB_multitexture = true;
  FakeShadowMap* first = ShadowMap(20);
  FakeShadowMap* second = ShadowMap(21);
  first->OffsetX = 1.0f;
  first->OffsetY = 2.0f;
  second->LightMatrix.m[12] = 4.0f; // a translation in the light frame
  ZMatrix4 world;
  world.m[13] = 6.0f;
  std::vector<FakeShadowMap*> maps = {first, second};
  EXPECT_EQ(BackEnd->SetupMtxShadowMaterialSet(maps, 0, world.m), 2);

  // Unit 0: s = 32 / 64 on the 3 x 3 block, offsets folded into the translation.
  const ZMatrix4& M = BackEnd->TextureMatrix;
  // The factor is Scale / TextureSize as set by ShadowMap. The added 0.5 puts the light frame's
  // origin in the middle of the texture, which gives 1.0 in element 12 and 4.5 in element 13;
  // depth gets no such shift.
  EXPECT_FLOAT_EQ(M.m[0], 0.5f);
  EXPECT_FLOAT_EQ(M.m[5], 0.5f);
  EXPECT_FLOAT_EQ(M.m[10], 0.5f);
  EXPECT_FLOAT_EQ(M.m[12], 0.5f * (0.0f + 1.0f) + 0.5f);
  EXPECT_FLOAT_EQ(M.m[13], 0.5f * (6.0f + 2.0f) + 0.5f);
  EXPECT_FLOAT_EQ(M.m[14], 0.0f);
  EXPECT_FLOAT_EQ(M.m[15], 1.0f);
  EXPECT_TRUE(BackEnd->TextureDirty_b);
  // Unit 1: loaded at once.
  ASSERT_EQ(ZGLRecorder::LoadedMatrices().size(), 1u);
  // The single load belongs to unit 1, since unit 0's matrix waits in TextureMatrix with its dirty
  // flag set. The light's translation of 4 gives 2.5 and the world's 6 gives 3.5.
  const std::vector<float>& M1 = ZGLRecorder::LoadedMatrices()[0];
  EXPECT_FLOAT_EQ(M1[12], 0.5f * 4.0f + 0.5f);
  EXPECT_FLOAT_EQ(M1[13], 0.5f * 6.0f + 0.5f);
  // Object-linear generation on both units with the x, y and z planes.
  ASSERT_EQ(g_TexGenPlanes.size(), 6u);
  // Three planes for each of two units make six entries; index 1 is the t plane of the first unit.
  EXPECT_EQ(g_TexGenPlanes[1], (std::array<float, 5>{GL_T, 0, 1, 0, 0}));
  // The reset turns generation off everywhere.
  ZGLRecorder::Clear();
  BackEnd->ResetTextureStages();
  // Unit 0 loses its three generators and keeps texturing; unit 1 loses three generators and its
  // 2D texture, which makes four.
  EXPECT_EQ(ZGLRecorder::Count("glDisable"), 3 + 4);
  EXPECT_FALSE(BackEnd->TextureStagesDirty_b);
}

TEST_F(ZPassState, FogComesBackAfterAReceiverWithMoreMapsThanUnits) {
  // With one or two units the five maps take several calls, and from the second on fog is already
  // off. The state to restore must be the one from before the first call, or fog would stay off
  // for the rest of the frame.
  for (int units : {1, 2, 8}) {
    BackEnd->NumTextureUnits = units;
    SUPPORTS_GL_ARB_multitexture = units > 1;
    std::vector<FakeShadowMap*> maps;
    for (unsigned int i = 0; i < 5; ++i)
      maps.push_back(ShadowMap(30 + i));
    BackEnd->SetFogEnable(true);
    for (int start = 0; start < 5;)
      start += BackEnd->SetupMtxShadowMaterialSet(maps, start, ZMatrix4::Identity.m);
    EXPECT_FALSE(BackEnd->GetFogEnable());
    Set(NewPass()); // the next pass undoes the shadow set-up
    EXPECT_TRUE(BackEnd->GetFogEnable()) << units << " units";
    EXPECT_FALSE(BackEnd->FogSuspended_b);
  }
  // Without fog, none is switched on afterwards.
  BackEnd->SetFogEnable(false);
  // The restore follows what was suspended: fog that was off before the shadow set-up stays off.
  std::vector<FakeShadowMap*> one = {ShadowMap(40)};
  BackEnd->SetupMtxShadowMaterialSet(one, 0, ZMatrix4::Identity.m);
  Set(NewPass());
  EXPECT_FALSE(BackEnd->GetFogEnable());
}

// A light render follows the last receiver's pass of the frame before: the
// units that pass multiplied in must be off again before a caster or an
// occluder is drawn, or other maps' texels would darken the silhouette.
TEST_F(ZPassState, ALightRenderStartsWithTheReceiversUnitsOff) {
  BackEnd->NumTextureUnits = 4;
  SUPPORTS_GL_ARB_multitexture = true;
  ZMaterial* caster = nullptr;
  NewPass(&caster);
  // The null entry stands for the occluders. Its cast gives both list elements the same type,
  // which the loop's initializer list needs.
  for (ZMaterial* material : {caster, static_cast<ZMaterial*>(nullptr)}) {
    std::vector<FakeShadowMap*> maps = {ShadowMap(50), ShadowMap(51), ShadowMap(52)};
    ASSERT_EQ(BackEnd->SetupMtxShadowMaterialSet(maps, 0, ZMatrix4::Identity.m), 3);
    ZGLRecorder::Clear();
    EXPECT_TRUE(BackEnd->SetShadowCasterState(material));
    EXPECT_FALSE(BackEnd->TextureStagesDirty_b) << (material != nullptr ? "caster" : "occluders");
    // Units 1 to 3 each lose their texture, then unit 0 is selected again.
    int unit = 0;
    // glDisable acts on the active unit, so the recorded calls are replayed in order, following
    // glActiveTextureARB to learn which unit each one hit. Unit 3 is expected too, although three
    // maps fill units 0 to 2: the reset covers all the units.
    std::vector<int> disabled;
    for (const ZGLCall& call : ZGLRecorder::Calls()) {
      if (call.Name == "glActiveTextureARB") unit = static_cast<int>(call.Args[0]) - GL_TEXTURE0_ARB;
      if (call.Name == "glDisable" && call.Args[0] == GL_TEXTURE_2D) disabled.push_back(unit);
    }
    EXPECT_EQ(disabled, (std::vector<int>{1, 2, 3}));
    // Later code that binds or enables without choosing a unit works on the active one, so unit 0
    // has to be selected last.
    EXPECT_EQ(unit, 0);
  }
}

TEST_F(ZPassState, ALightRendersOccludersAfterAnAlphaTestedCasterWithoutTheAlphaTest) {
  // A tree's caster is alpha tested against its texture; the occluders of the
  // next light render write depth for every fragment, whatever texture is left bound.
  ZMaterial* tree = nullptr;
  NewPass(&tree);
  tree->ShadowAlphaTest = true;
  EXPECT_TRUE(BackEnd->SetShadowCasterState(tree));
  EXPECT_TRUE(BackEnd->RC_p->AlphaTest_b);
  // Drops the caster's calls, so a glDisable found below comes from the occluder set-up.
  ZGLRecorder::Clear();
  EXPECT_TRUE(BackEnd->SetShadowCasterState(nullptr));
  EXPECT_FALSE(BackEnd->RC_p->AlphaTest_b);
  // The cached flag alone would not prove that GL was told, so the call itself is looked for as
  // well.
  const std::vector<ZGLCall> disabled = ZGLRecorder::Named("glDisable");
  EXPECT_TRUE(std::any_of(disabled.begin(), disabled.end(), [](const ZGLCall& c) { return c.Args[0] == GL_ALPHA_TEST; }));
}

TEST_F(ZPassState, ShadowMapWithoutTextureOrGeneratorIsReported) {
  // Built by hand because ShadowMap would add both the texture and the generator.
  auto map = std::make_unique<FakeShadowMap>();
  ZMaterial* material = nullptr;
  NewPass(&material); // a pass with neither
  map->ShadowMaterial_p = material;
  std::vector<FakeShadowMap*> maps = {map.get()};
  const int before = ZAssertionCount();
  // The map still counts as used, so a caller that advances by the return value gets past it. The
  // two reports are one for the texture and one for the generator.
  EXPECT_EQ(BackEnd->SetupMtxShadowMaterialSet(maps, 0, ZMatrix4::Identity.m), 1);
  EXPECT_EQ(ZAssertionCount(), before + 2);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, 0u);
}

TEST_F(ZPassState, PlanarProjectedTexture) {
  ZMaterial* material = nullptr;
  ZShaderPass* pass = NewPass(&material);
  // The first two values are the origin and the last two the extent, as the expected matrix below
  // shows.
  pass->SetTCGenPlanar(1.0f, 2.0f, 4.0f, 8.0f);
  ZMatrix4 old;
  old.m[12] = 3.0f;
  // A matrix other than identity shows that the projection is multiplied with the existing one and
  // does not replace it.
  BackEnd->TextureMatrix = old;
  ZMatrix4 object;
  object.m[12] = 5.0f;
  object.m[13] = 10.0f;
  object.m[14] = 18.0f;
  BackEnd->SetPPTMtl(material, nullptr, 0, object.m);

  // Each translation is (object position - origin) / extent: (5 - 1) / 4 = 1, (10 - 2) / 8 = 1 and
  // (18 - 2) / 8 = 2. The second origin and extent serve both y and z.
  ZMatrix4 D;
  D.m[0] = 1.0f / 4.0f;
  D.m[5] = 1.0f / 8.0f;
  D.m[10] = 1.0f / 8.0f;
  D.m[12] = (5.0f - 1.0f) / 4.0f;
  D.m[13] = (10.0f - 2.0f) / 8.0f;
  D.m[14] = (18.0f - 2.0f) / 8.0f;
  EXPECT_EQ(BackEnd->TextureMatrix, D * old);
  EXPECT_EQ(BackEnd->SavedTextureMatrix, old);
  EXPECT_EQ(BackEnd->RC_p->DepthFunc, ZCmp_Equal);
  EXPECT_FALSE(BackEnd->RC_p->DepthMask_b);
  ASSERT_EQ(g_TexGenPlanes.size(), 3u);
  EXPECT_EQ(g_TexGenPlanes[0], (std::array<float, 5>{GL_S, 1, 0, 0, 0}));
  // t is generated from the object's z, not its y, and the r plane is all zero.
  EXPECT_EQ(g_TexGenPlanes[1], (std::array<float, 5>{GL_T, 0, 0, 1, 0}));
  EXPECT_EQ(g_TexGenPlanes[2], (std::array<float, 5>{GL_R, 0, 0, 0, 0}));

  ZGLRecorder::Clear();
  // Puts back the matrix saved by SetPPTMtl and turns off the three generators.
  BackEnd->ResetTextureMatrix();
  EXPECT_EQ(BackEnd->TextureMatrix, old);
  EXPECT_EQ(ZGLRecorder::Count("glDisable"), 3);

  // Any other generator is refused.
  pass->SetTCGenEnvironment();
  const int before = ZAssertionCount();
  ZGLRecorder::Clear();
  // The refusal comes before any state is touched: one report, no GL call, and the texture matrix
  // as it was.
  BackEnd->SetPPTMtl(material, nullptr, 0, object.m);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(ZGLRecorder::Calls().size(), 0u);
  EXPECT_EQ(BackEnd->TextureMatrix, old);
}

TEST_F(ZPassState, MultiplyAffineMatrices) {
  // Neither input is really affine: element 15 is 2 in one and 6 in the other. This lets the test
  // tell copied elements from computed ones or from a fixed 0, 0, 0, 1.
  ZMatrix4 a(1, 2, 3, 7, 4, 5, 6, 8, 7, 8, 9, 9, 1, 1, 1, 2);
  ZMatrix4 b(2, 0, 0, 5, 0, 3, 0, 5, 0, 0, 4, 5, 1, 2, 3, 6);
  float out[16];
  ZRenderBackEnd::MultiplyAffineMatrices(out, a.m, b.m);
  const ZMatrix4 full = a * b;
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
    EXPECT_FLOAT_EQ(out[i], full.m[i]) << i;
  // These four are taken over from the first matrix unchanged and are not part of the product, so
  // the result matches a full multiplication in the other twelve only.
  for (int i : {3, 7, 11, 15})
    EXPECT_FLOAT_EQ(out[i], a.m[i]) << i;
}

} // namespace
