/*
 * Connects the engine classes to their script types, so that engine code can ask for a script
 * object without knowing the script layer. Init hands each ZScriptFactory the address of the
 * function that wraps an object of its class; no script object is made here. The constant
 * g_Initialised has no use of its own: computing its value is what runs Init during static
 * initialisation. A new scriptable class needs its line in Init.
 */
#include "scene/script/ZSceneScript.h"

#include "scene/base/ZCamera.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZBillboard.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/effects/ZPlanarProjTexture.h"
#include "scene/effects/ZSpray.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/effects/ZSprayModDeflector.h"
#include "scene/effects/ZSprayModGravity.h"
#include "scene/effects/ZSprayModRotate.h"
#include "scene/effects/ZTexturedLine.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyBillboard3D.h"
#include "scene/script/ZPyBone.h"
#include "scene/script/ZPyCamera.h"
#include "scene/script/ZPyDomainShield.h"
#include "scene/script/ZPyGraphObject.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyLight.h"
#include "scene/script/ZPyPlanarProjTexture.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPySpray.h"
#include "scene/script/ZPySprayMod.h"
#include "scene/script/ZPyTexturedLine.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"

namespace {

// A maker takes just the object, while ZPySprayMod::NewBound also wants the kind. The kind is
// therefore a template argument, which gives each modifier class a plain function of its own whose
// address can be registered. The derived pointer converts to ZSprayMod on the way.
template <ZPySprayMod::Kind K, class T> PyObject* NewModifier(T* modifier) { return ZPySprayMod::NewBound(modifier, K); }

// The program links this file whole (see scene/CMakeLists.txt): the makers are set before main.
const bool g_Initialised = (ZSceneScript::Init(), true);

} // namespace

void ZSceneScript::Init() {
  ZScriptFactory<ZCamera>::SetMaker(&ZPyCamera::New);
  ZScriptFactory<ZGraphObjectBase>::SetMaker(&ZPyGraphObjectBase::NewBound);
  ZScriptFactory<ZGraphObject>::SetMaker(&ZPyGraphObject::NewBound);
  ZScriptFactory<ZBone>::SetMaker(&ZPyBone::NewBound);
  ZScriptFactory<ZBillboard>::SetMaker(&ZPyBillboard::NewBound);
  ZScriptFactory<ZBillboard3D>::SetMaker(&ZPyBillboard3D::NewBound);
  ZScriptFactory<ZDomainShield>::SetMaker(&ZPyDomainShield::NewBound);
  ZScriptFactory<ZPlanarProjTexture>::SetMaker(&ZPyPlanarProjTexture::NewBound);
  ZScriptFactory<ZSpray>::SetMaker(&ZPySpray::NewBound);
  ZScriptFactory<ZSprayMod>::SetMaker(&NewModifier<ZPySprayMod::Kind_Plain, ZSprayMod>);
  ZScriptFactory<ZSprayModDeflector>::SetMaker(&NewModifier<ZPySprayMod::Kind_Deflector, ZSprayModDeflector>);
  ZScriptFactory<ZSprayModGravity>::SetMaker(&NewModifier<ZPySprayMod::Kind_Gravity, ZSprayModGravity>);
  ZScriptFactory<ZSprayModRotate>::SetMaker(&NewModifier<ZPySprayMod::Kind_Rotate, ZSprayModRotate>);
  ZScriptFactory<ZTexturedLine>::SetMaker(&ZPyTexturedLine::NewBound);
  ZScriptFactory<ZLight>::SetMaker(&ZPyLight::NewBound);
  // The scene is the one class here that registers a second function, Unbind, beside its maker.
  ZScriptFactory<ZScene>::SetMaker(&ZPyScene::NewBound, &ZPyScene::Unbind);
}
