/*
 * Brings up window, back end, front end, materials, clock and terrain in dependency order,
 * returning at the first failure with what exists so far left in the members for Close. The
 * terrain goes through a temporary map file, which stays on disk until Close because each further
 * scene loads it again. Globals for the back end, front end, white material and current scene
 * mirror the members, and Close clears them as it tears down, starting with the scenes.
 */
#include "bench/common/BenchSceneWorld.h"

#include "bench/common/BenchFlatTerrain.h"
#include "bench/common/BenchFramePairs.h"
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

bool ZBenchSceneWorld::Open(const Setup& setup) {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {});
  // Set before SDL_Init, which picks the video driver from this variable.
  if (setup.Offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  WhGLPrepareWindowAttributes();
  Window = SDL_CreateWindow(setup.Title, 0, 0, setup.Width, setup.Height,
                            SDL_WINDOW_OPENGL | (setup.Offscreen ? SDL_WINDOW_HIDDEN : 0));
  if (Window == nullptr) return false;
  BackEnd = new ZRenderBackEnd;
  RenderBackEnd_p = BackEnd;
  if (!BenchInitBackEnd(*BackEnd, Window, setup.Width, setup.Height)) return false;
  Front = new ZRenderFrontEnd();
  RenderFrontEnd_p = Front;
  White = new ZMaterial("white");
  White->AddPass();
  WhiteMaterial_p = White;

  Clock = new ZBenchClock(setup.StepMs);
  // The process id keeps benchmarks running at the same time from overwriting each other's map.
  MapPath = (std::filesystem::temp_directory_path() /
             (std::string(setup.Title) + "_" + std::to_string(getpid()) + ".map"))
                .string();
  if (!BenchFlatTerrain(setup.Leaves, 1.0f).WriteFile(MapPath.c_str(), false)) return false;
  // Textured ground and bodies, as a map draws them.
  std::vector<unsigned char> texels;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Squares of 16 texels: x = 16, y = 0 gives 1 and the light 200; x = y = 16 gives 2 and the
      // dark 120.
      const unsigned char v = static_cast<unsigned char>(((x / 16 + y / 16) % 2) != 0 ? 200 : 120);
      texels.insert(texels.end(), {v, static_cast<unsigned char>(v - 20), static_cast<unsigned char>(v - 40), 255});
    }
  Checker = new ZTexture();
  if (!Checker->CreateFromMemory(256, 256, 4, texels.data())) return false;
  Ground = new ZMaterial("ground");
  Ground->AddPass()->AddTextureObject(Checker);
  // Needs the map file and Ground, which MakeScene puts on the terrain's batches.
  World = MakeScene();
  if (World == nullptr) return false;
  Body = new ZMaterial("body");
  Body->AddPass()->AddTextureObject(Checker);
  Body->RecieveLighting = false;
  return true;
}

// Leaves the new scene current on success; on failure it puts back World, which is still null
// during Open.
ZScene* ZBenchSceneWorld::MakeScene() {
  auto* scene = new ZScene();
  ZRenderBackEnd::CurrentScene_p = scene;
  scene->SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
  {
    ZChunkFile file(MapPath.c_str(), ZChunkFile_Read, true);
    if (!scene->LoadLandscape(file)) {
      delete scene;
      ZRenderBackEnd::CurrentScene_p = World;
      return nullptr;
    }
  }
  // The load reads the switches from the configuration, where missing ones count
  // as on: the frame a player sees draws no debug aids (the shadows' prisms).
  scene->Bounds_b = scene->Paths_b = scene->Debug_b = scene->NodesMap_b = 0;
  scene->Shadows_b = 1;
  scene->FastShadows_b = 0;
  BenchSetTerrainMaterial(scene->LandscapeQuadTree_p->Root_p, Ground);
  return scene;
}

ZScene* ZBenchSceneWorld::AddScene() {
  ZScene* scene = MakeScene();
  if (scene != nullptr) Extra_vp.push_back(scene);
  // MakeScene made the new scene current, so World is put back; a caller must select the extra
  // scene itself before drawing it.
  ZRenderBackEnd::CurrentScene_p = World;
  return scene;
}

void ZBenchSceneWorld::Close() {
  for (ZScene* scene : Extra_vp) delete scene;
  Extra_vp.clear();
  delete World;
  World = nullptr;
  delete Clock;
  Clock = nullptr;
  ZRenderBackEnd::CurrentScene_p = nullptr;
  // Goes through pointers to the members, so that each is nulled after its release and a second
  // Close skips it.
  for (ZMaterial** m : {&Body, &Ground, &White})
    if (*m != nullptr) {
      (*m)->Release();
      *m = nullptr;
    }
  WhiteMaterial_p = nullptr;
  if (Checker != nullptr) Checker->Release();
  Checker = nullptr;
  delete Front;
  Front = nullptr;
  RenderFrontEnd_p = nullptr;
  if (BackEnd != nullptr) {
    BackEnd->SetVertexBuffer(0, nullptr);
    BackEnd->SetIndexBuffer(nullptr);
    BackEnd->Release();
    BackEnd = nullptr;
    RenderBackEnd_p = nullptr;
  }
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Window = nullptr;
  SDL_Quit();
  if (!MapPath.empty()) std::filesystem::remove(MapPath);
  MapPath.clear();
}
