// Scene objects that lights reach in the tests: a cube of a given half size
// whose AddLight and RemoveLight calls go into a shared log ("name+" and
// "name-"), and which tells the lights it still has to forget it when it goes;
// a vertex buffer in plain memory standing in for the terrain's static buffer;
// and a scene environment that keeps the console lines.
#pragma once

#include "render/ZRenderBuffer.h"
#include "scene/world/ZLight.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

inline std::vector<std::string>& ZLightLog() {
  static std::vector<std::string> log;
  return log;
}

class ZLitTestObject : public ZTestGraphObject {
public:
  ZLitTestObject(const char* name, const ZVector3& position, float half = 0.5f) : ZTestGraphObject(name), Half(half) {
    SetLocalPosition(position.x, position.y, position.z);
  }
  ~ZLitTestObject() override {
    for (ZLight* light : Lights) light->RemoveObject(this);
  }
  void UpdateOrientedBox() override {
    OrientedBox = ZBox3();
    OrientedBox.Extent[0] = OrientedBox.Extent[1] = OrientedBox.Extent[2] = Half;
    OutOfDate_b[Bound_OrientedBox] = 0;
  }
  void UpdateSphere() override { SetSphere(ZVector3(), Half * std::sqrt(3.0f)); }
  void AddLight(ZLight* light) override {
    ZLightLog().push_back(GetName().c_str() + std::string("+"));
    if (std::find(Lights.begin(), Lights.end(), light) == Lights.end()) Lights.push_back(light);
    ZGraphObjectBase::AddLight(light);
  }
  void RemoveLight(ZLight* light) override {
    ZLightLog().push_back(GetName().c_str() + std::string("-"));
    Lights.erase(std::remove(Lights.begin(), Lights.end(), light), Lights.end());
    ZGraphObjectBase::RemoveLight(light);
  }
  float Half;
  std::vector<ZLight*> Lights;
};

class ZMemoryVertexBuffer : public ZRenderBuffer {
public:
  explicit ZMemoryVertexBuffer(std::size_t bytes) : Bytes(bytes) {}
  void Release() override {
    if (--RefCount == 0) delete this;
  }
  void AddRef() override { ++RefCount; }
  void Unlock() override { ++Unlocks; }
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool) override {
    if (static_cast<std::size_t>(offset) + size > Bytes.size()) return nullptr;
    ++Locks;
    return Bytes.data() + offset;
  }
  void DrawIndexed(int, unsigned int, int, int, ZRenderBuffer*) override {}
  void Draw(int, unsigned int, int) override {}
  void BindElementArray(int, int) override {}
  const ZVertex& Vertex(std::size_t i) const { return reinterpret_cast<const ZVertex*>(Bytes.data())[i]; }

  std::vector<unsigned char> Bytes;
  int RefCount = 1;
  int Locks = 0;
  int Unlocks = 0;

private:
  ~ZMemoryVertexBuffer() override = default;
};

class ZConsoleSceneEnvironment : public ZTestSceneEnvironment {
public:
  void PrintConsole(const ZString& line) const override { Lines.push_back(line.c_str()); }
  mutable std::vector<std::string> Lines;
};
