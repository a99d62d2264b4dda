// A back end over the recording GL table: no driver, no window. The fixture
// stands in for what Init would have done (libraries counted, the system-memory
// manager, a context made current) so that the back end's own code runs as it
// does after start-up.
#pragma once

#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderSceneState.h"
#include "tests/render/ZGLRecorder.h"
#include "tests/render/ZRenderTestScene.h"

#include "platform/WhMessageBox.h"

#include <cstdint>
#include <gtest/gtest.h>

class ZRenderRecordedTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    BackEnd = new ZRenderBackEnd;
    ZRenderBackEnd::NumDevices += 1;
    BackEnd->SysMemMgr_p = new ZMemMgrSys("SysMemMgr");
    BackEnd->RC_p = new ZRenderContext(BackEnd, reinterpret_cast<HDC>(std::uintptr_t{0x2000}));
    ZRenderContext::Current_p = BackEnd->RC_p;
    ZGLRecorder::Clear();
  }
  void TearDown() override {
    ZRenderBackEnd::CurrentScene_p = nullptr;
    ZReleaseTestBackEnd(BackEnd);
    ZRenderContext::Current_p = nullptr;
  }

  ZGLRecorder Recorder;
  ZRenderBackEnd* BackEnd = nullptr;
};
