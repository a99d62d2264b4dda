// The Irrlicht side of the frame benchmark: its own X window and GLX context,
// one mesh holding the arrays in one buffer, n scene nodes of it.
#include "bench/meshes/BenchMeshFramePeer.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <irrlicht.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

struct ZBenchIrrlicht {
  irr::IrrlichtDevice* Device;
  irr::video::IVideoDriver* Driver;
  irr::scene::ISceneManager* Scene;
  // The GLX state the device left current, so that it can be made current again.
  Display* Display_p;
  GLXDrawable Draw;
  GLXDrawable Read;
  GLXContext Context;
};

void BenchReleaseCurrentGLX() {
  Display* display = glXGetCurrentDisplay();
  if (display == nullptr) return;
  glXMakeContextCurrent(display, None, None, nullptr);
  XSync(display, False);
}

ZBenchIrrlicht* IrrlichtOpen(const ZBenchMeshArrays& arrays, int n, int w, int h, ZBenchPlacer place) {
  using namespace irr;
  BenchReleaseCurrentGLX(); // the device makes its own context current
  SIrrlichtCreationParameters params;
  params.DriverType = video::EDT_OPENGL;
  params.WindowSize = core::dimension2d<u32>(static_cast<u32>(w), static_cast<u32>(h));
  params.Bits = 32;
  params.Vsync = false;
  params.LoggingLevel = ELL_NONE;
  // A busy X server now and then refuses the first try.
  IrrlichtDevice* device = nullptr;
  for (int attempt = 0; attempt < 3 && device == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device = createDeviceEx(params);
  }
  if (device == nullptr) return nullptr;
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* scene = device->getSceneManager();

  // Irrlicht's A8R8G8B8 is B, G, R, A bytes: the grey checker reads the same either way.
  const u32 size = static_cast<u32>(arrays.TextureSize);
  video::IImage* image = driver->createImageFromData(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size),
                                                     const_cast<unsigned char*>(arrays.Texels.data()), false, false);
  video::ITexture* texture = driver->addTexture("checker", image);
  image->drop();

  scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
  const std::size_t count = arrays.Colors.size();
  for (std::size_t i = 0; i < count; ++i) {
    const float* p = &arrays.Positions[3 * i];
    const float* q = &arrays.Normals[3 * i];
    const float* t = &arrays.TexCoords[2 * i];
    buffer->Vertices.push_back(video::S3DVertex(p[0], p[1], p[2], q[0], q[1], q[2], video::SColor(arrays.Colors[i]), t[0], t[1]));
  }
  for (std::uint16_t index : arrays.Indices) buffer->Indices.push_back(index);
  buffer->recalculateBoundingBox();
  buffer->setHardwareMappingHint(scene::EHM_STATIC);
  scene::SMesh* mesh = new scene::SMesh();
  mesh->addMeshBuffer(buffer);
  buffer->drop();
  mesh->recalculateBoundingBox();
  for (int i = 0; i < n; ++i) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    place(i, n, x, y, z);
    scene::IMeshSceneNode* node = scene->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(x, y, z));
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    node->setMaterialTexture(0, texture);
  }
  mesh->drop();
  scene::ICameraSceneNode* camera = scene->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 1));
  camera->setFOV(static_cast<f32>(M_PI / 2.0));
  camera->setAspectRatio(static_cast<f32>(w) / static_cast<f32>(h));
  camera->setNearValue(1.0f);
  camera->setFarValue(200.0f);
  return new ZBenchIrrlicht{device,         driver, scene, glXGetCurrentDisplay(), glXGetCurrentDrawable(),
                            glXGetCurrentReadDrawable(), glXGetCurrentContext()};
}

void IrrlichtMakeCurrent(ZBenchIrrlicht* peer) {
  if (glXGetCurrentContext() == peer->Context) return;
  BenchReleaseCurrentGLX();
  if (peer->Display_p != nullptr) glXMakeContextCurrent(peer->Display_p, peer->Draw, peer->Read, peer->Context);
}

void IrrlichtFrame(ZBenchIrrlicht* peer) {
  peer->Device->run();
  peer->Driver->beginScene(true, true, irr::video::SColor(255, 0, 0, 0));
  peer->Scene->drawAll(); // animates (updates) the nodes, culls and draws them
  glFinish();
}

void IrrlichtPresent(ZBenchIrrlicht* peer) { peer->Driver->endScene(); }

void IrrlichtClose(ZBenchIrrlicht* peer) {
  IrrlichtMakeCurrent(peer);
  peer->Device->closeDevice();
  peer->Device->run();
  peer->Device->drop();
  delete peer;
}

int BenchLitPixels(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int lit = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 20 ? 1 : 0;
  return lit;
}
