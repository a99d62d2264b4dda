// The offscreen Mesa context of the render tests with what scene drawing needs
// on top: a render front end and the white material the debug shapes use.
#pragma once

#include "tests/render/ZRenderGLFixture.h"

#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"

template <int Width, int Height, class SceneType = ZTestScene>
class ZSceneGLTestOf : public ZRenderGLTestOf<Width, Height, SceneType> {
  using Base = ZRenderGLTestOf<Width, Height, SceneType>;

protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Base::SetUp());
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    White = new ZMaterial("white");
    White->AddPass();
    WhiteMaterial_p = White;
    this->BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  }
  void TearDown() override {
    WhiteMaterial_p = nullptr;
    if (White != nullptr) White->Release();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    Base::TearDown();
  }
  ZRenderFrontEnd* FrontEnd = nullptr;
  ZMaterial* White = nullptr;
};

using ZSceneGLTest = ZSceneGLTestOf<64, 64>;
