// The recording back end with a render front end on it, fake queued objects that
// log their Render calls, and a log that also marks every pass set-up.
#pragma once

#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZMatrix4.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderable.h"
#include "render/ZShaderPass.h"

#include <string>
#include <vector>

// One event of a flush: an object's Render (name, cookie, pass) or a pass set-up ("state").
struct ZQueueEvent {
  std::string Name;
  int Cookie;
  int Pass;
  const ZMaterial* Current_p = nullptr; // the front end's current material at the time
  bool operator==(const ZQueueEvent& o) const { return Name == o.Name && Cookie == o.Cookie && Pass == o.Pass; }
};

inline std::vector<ZQueueEvent>& ZQueueEvents() {
  static std::vector<ZQueueEvent> events;
  return events;
}

inline std::ostream& operator<<(std::ostream& out, const ZQueueEvent& e) {
  return out << "(" << e.Name << ", " << e.Cookie << ", " << e.Pass << ")";
}

class ZFakeRenderable : public ZRenderable {
public:
  explicit ZFakeRenderable(const char* name) : Name(name) {}
  void Render(int cookie, int pass) override {
    ZQueueEvents().push_back(
        {Name, cookie, pass, RenderFrontEnd_p != nullptr ? RenderFrontEnd_p->CurrentMaterial_p : nullptr});
  }
  const ZMatrix4& GetWorldMatrix() override {
    ++WorldMatrixReads;
    return World;
  }
  std::string Name;
  ZMatrix4 World;
  int WorldMatrixReads = 0;
};

class ZRenderQueueTest : public ZRenderRecordedTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderRecordedTest::SetUp());
    RenderBackEnd_p = BackEnd;
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    // Every pass set-up sends the fog colour exactly once: it marks the set-up in the log.
    ZGL::glFogfv = [](GLenum, const GLfloat*) { ZQueueEvents().push_back({"state", 0, 0, nullptr}); };
    ZQueueEvents().clear();
    ZGLRecorder::Clear();
  }
  void TearDown() override {
    for (ZMaterial* m : Materials)
      m->Release();
    Materials.clear();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    RenderBackEnd_p = nullptr;
    ZRenderRecordedTest::TearDown();
  }

  // A material with the given priority and number of passes, released by the fixture.
  ZMaterial* Material(int priority, int passes = 1, const char* name = "test") {
    ZMaterial* m = new ZMaterial(name);
    m->Priority = priority;
    for (int i = 0; i < passes; ++i)
      m->AddPass();
    Materials.push_back(m);
    return m;
  }
  // The log without the pass set-up markers.
  static std::vector<ZQueueEvent> Renders() {
    std::vector<ZQueueEvent> out;
    for (const ZQueueEvent& e : ZQueueEvents())
      if (e.Name != "state") out.push_back(e);
    return out;
  }

  ZRenderFrontEnd* FrontEnd = nullptr;
  std::vector<ZMaterial*> Materials;
};
