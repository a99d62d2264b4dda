#include "render/ZMaterial.h"

#include "core/ZAssert.h"
#include "core/ZMatrix4.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "render/DynamicVB.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZRenderable.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "render/ZVertex.h"
#include "render/ZVertexDeformerWave_Sin.h"

#include <algorithm>
#include <cstring>

namespace {

ZMaterial::ScriptObjectMaker g_Maker = nullptr;

// The shadow colour of a scene that does not say otherwise.
constexpr std::uint32_t DefaultShadowColor = 0xff7f7f7fu;

enum class ModuleState { Imported, Missing, Failed };

// One line to the interpreter's error stream (the log file once the game runs).
void WriteLog(const ZString& text) {
  const ZPythonObject stream = ZPythonObject::GetSysAttr("stderr");
  if (stream.IsNone()) return;
  ZPythonObject args;
  args.BuildTuple("s", text.c_str());
  stream.CallMethod("write", args);
}

// True when the pending error says that the module itself (or the package its
// dotted name starts with) does not exist, as opposed to a module that exists
// and failed while it ran.
bool IsMissingModuleError(const ZString& name) {
  if (!PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) return false;
  const ZPythonObject missingName = ZPythonObject::GetPendingErrorAttr("name");
  const char* text = missingName.AsString();
  if (text == nullptr) return false;
  const std::size_t length = std::strlen(text);
  return std::strncmp(name.c_str(), text, length) == 0 &&
         (name[static_cast<unsigned>(length)] == '\0' || name[static_cast<unsigned>(length)] == '.');
}

// Imports the material module of the name. A module that is not there is
// reported as missing, with its error cleared; one that raised while it was
// imported is failed, and its error is printed to the log when asked for.
ModuleState ImportMaterialModule(const ZString& name, bool report, ZPythonObject& module) {
  module.Clear();
  if (name.empty() || !Py_IsInitialized()) return ModuleState::Missing;
  ZPythonObject moduleName(name.c_str()); // the name's bytes as Latin-1
  if (!moduleName.IsValid()) return ModuleState::Missing;
  if (module.ImportModuleKeepingError(moduleName)) return ModuleState::Imported;
  if (IsMissingModuleError(name)) {
    ZPyBinding::ClearError(0);
    return ModuleState::Missing;
  }
  ZPyBinding::ClearError(report ? 1 : 0);
  return ModuleState::Failed;
}

ZMatrix4 MatrixFrom(const float* m) {
  ZMatrix4 result;
  if (m != nullptr) std::memcpy(result.m, m, sizeof(result.m));
  return result;
}

} // namespace

ZMaterial::ZMaterial()
    : Passability(0), Loaded_b(false), Priority(0), CastShadows(true), RecieveShadows(false), ShadowAlphaTest(false),
      ShadowAlphaFunc(ZCmp_GreaterEqual), ShadowAlphaRef(0.5f), ShadowTexture(nullptr), RecieveLighting(true) {}

ZMaterial::ZMaterial(const char* name) : ZMaterial() { Name = ZString(name); }

ZMaterial::~ZMaterial() {
  // From here on no holder may take it again (a DestMaterial that keeps its
  // argument and hands it to a setter is refused).
  Dying_b = true;
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->ForgetMaterial(this);

  if (ZPythonInterpreter::IsAlive && Py_IsInitialized() && ZPythonInterpreter::Instance != nullptr && !Name.empty()) {
    ZPythonObject module;
    const BYTE printErrors = ZPythonInterpreter::PrintErrors;
    ZPythonInterpreter::PrintErrors = 0;
    const ModuleState state = ImportMaterialModule(Name, false, module);
    ZPythonInterpreter::PrintErrors = printErrors;
    if (state == ModuleState::Imported) {
      ZPythonObject dest = module.GetAttr("DestMaterial");
      if (dest.GetType() == ZPythonObject::TypeCallable) {
        // The script object made for the call holds a reference of its own;
        // this one keeps its release from reaching zero a second time.
        ++RefCount;
        ZPythonObject self = GetPyObject();
        ZPythonObject args;
        args.BuildTuple("O", &self);
        self.Clear();
        dest.Call(args);
        // A script that kept its argument holds a Material that reaches nothing any more.
        if (PyObject* kept = ScriptObject.GetObject()) reinterpret_cast<ZPyScriptObject*>(kept)->Inner_p = nullptr;
        ForgetScriptObject();
      }
    }
  }

  for (ZShaderPass* pass : Passes_vp) {
    pass->OwnerMaterial_p = nullptr; // a script may keep the pass alive
    pass->Release();
  }
  Passes_vp.clear();
  for (ZVertexDeformer* deformer : Deformers_vp)
    deformer->Release();
  Deformers_vp.clear();
  if (ShadowTexture != nullptr) ShadowTexture->Release();
  ShadowTexture = nullptr;
}

ZPythonObject ZMaterial::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  if (g_Maker == nullptr) return ZResource::GetPyObject();
  return BindScriptObject(g_Maker(this));
}

ZResource* ZMaterial::Clone() {
  AddRef();
  return this;
}

int ZMaterial::GetClassId() const { return ZGraphObjClassId_Material; }

ZResource* ZMaterial::Create(std::uint32_t) { return new ZMaterial(); }

void ZMaterial::SetScriptObjectMaker(ScriptObjectMaker maker) { g_Maker = maker; }

void ZMaterial::Load(const char* name) {
  SetName(ZString(name));
  // Marked before its script runs: a LoadMaterial of this name from inside
  // InitMaterial gets this material as it stands, not a second load.
  Loaded_b = true;

  ZPythonObject module;
  ModuleState state = ModuleState::Missing;
  if (Py_IsInitialized() && ZPythonInterpreter::Instance != nullptr) {
    const BYTE printErrors = ZPythonInterpreter::PrintErrors;
    ZPythonInterpreter::PrintErrors = 0;
    state = ImportMaterialModule(Name, true, module);
    ZPythonInterpreter::PrintErrors = printErrors;
  }

  if (state == ModuleState::Imported) {
    Passability = module.GetAttr("Passability").AsInt();
    ZPythonObject init = module.GetAttr("InitMaterial");
    if (init.GetType() == ZPythonObject::TypeCallable) {
      ZPythonObject self = GetPyObject();
      ZPythonObject args;
      args.BuildTuple("O", &self);
      self.Clear();
      init.Call(args); // errors inside are printed to the log and cleared; loading goes on
    }
  } else {
    if (Py_IsInitialized()) {
      ZString line("material ");
      line.append(Name);
      line.append(state == ModuleState::Failed
                      ? ": its material script failed to load; using the texture of that name\n"
                      : ": no material script; using the texture of that name\n");
      WriteLog(line);
    }
    Passability = 0;
    ZShaderPass* pass = AddPass();
    pass->AddTexture(Name.c_str());
    pass->BlendFunc = 0;
  }
}

ZMaterial* ZMaterial::Duplicate() const {
  ZMaterial* copy = new ZMaterial(Name.c_str());
  copy->Loaded_b = true;
  copy->Priority = Priority;
  copy->CastShadows = CastShadows;
  copy->ShadowAlphaTest = ShadowAlphaTest;
  copy->ShadowAlphaFunc = ShadowAlphaFunc;
  copy->ShadowAlphaRef = ShadowAlphaRef;
  copy->ShadowTexture = ShadowTexture;
  if (copy->ShadowTexture != nullptr) copy->ShadowTexture->AddRef();
  copy->RecieveLighting = RecieveLighting;
  for (const ZShaderPass* pass : Passes_vp) {
    ZShaderPass* passCopy = new ZShaderPass(*pass);
    passCopy->OwnerMaterial_p = copy;
    copy->Passes_vp.push_back(passCopy);
  }
  for (ZVertexDeformer* deformer : Deformers_vp) {
    deformer->AddRef();
    copy->Deformers_vp.push_back(deformer);
  }
  return copy;
}

ZShaderPass* ZMaterial::AddPass() {
  ZShaderPass* pass = new ZShaderPass(this);
  Passes_vp.push_back(pass);
  return pass;
}

void ZMaterial::AddVertexDeformerWave_Sin(float base, float amplitude, float phase, float frequency,
                                          const float* direction) {
  Deformers_vp.push_back(new ZVertexDeformerWave_Sin(base, amplitude, phase, frequency, direction));
}

void ZMaterial::DeformVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count, int batch,
                               ZVertexStreamSource* source) const {
  for (const ZVertexDeformer* deformer : Deformers_vp)
    deformer->ProcessVertices(world, vertices, normals, count, batch, source);
}

void ZMaterial::ChangeName(const char* newName) {
  ZResourceTable* table = ZResourceTable::GetActive();
  if (table == nullptr) return;
  // The table files keys in lower case (LoadResource lowers what it is asked for).
  ZString oldKey("mtl_");
  oldKey.append(Name);
  oldKey.to_lower();
  ZString newKey("mtl_");
  newKey.append(newName != nullptr ? newName : "");
  newKey.to_lower();
  table->RenameResource(oldKey.c_str(), newKey.c_str());
}

void ZMaterial::RenderPass(int pass, ZRenderable* object, int primitiveType, const ZVertex* vertices,
                           const float* normals, int vertexCount, int firstIndex, int primitiveCount) const {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (render == nullptr || front == nullptr || front->DynamicVB_p == nullptr) return;
  if (vertices == nullptr || vertexCount <= 0) return;

  if (pass == 1000) {
    RenderShadowPass(primitiveType, vertices, vertexCount, firstIndex, primitiveCount);
    return;
  }
  if (pass < 0 || pass >= static_cast<int>(Passes_vp.size())) return;
  const ZShaderPass& shaderPass = *Passes_vp[static_cast<std::size_t>(pass)];
  if (shaderPass.Glow) {
    RenderGlowPass(shaderPass, vertices, normals, vertexCount);
    return;
  }

  // The ring is locked before anything is copied: a request it refuses (more
  // vertices than it holds, which is less than the scratch array holds) draws
  // nothing and writes nothing.
  DynamicVB<ZVertex>& ring = *front->DynamicVB_p;
  render->SetVertexBuffer(0, ring.mpVB);
  std::uint32_t count = static_cast<std::uint32_t>(vertexCount);
  std::uint32_t first = 0;
  ZVertex* out = ring.Lock(count, first);
  if (out == nullptr) return;
  if (shaderPass.NeedsVertexProcessing()) {
    ZVertex* scratch = front->ScratchVertices_p;
    if (scratch == nullptr || count > ZRenderFrontEnd::ScratchVertexCount) {
      ring.Unlock();
      return;
    }
    std::copy(vertices, vertices + vertexCount, scratch);
    const ZMatrix4& world = object != nullptr ? object->GetWorldMatrix() : ZMatrix4::Identity;
    shaderPass.ProcessVertices(world, scratch, normals, vertexCount);
    std::copy(scratch, scratch + vertexCount, out);
  } else {
    std::copy(vertices, vertices + vertexCount, out);
  }
  ring.Unlock();
  render->DrawIndexedPrimitive(primitiveType, static_cast<int>(first), vertexCount, firstIndex, primitiveCount);
}

void ZMaterial::RenderShadowPass(int primitiveType, const ZVertex* vertices, int vertexCount, int firstIndex,
                                 int primitiveCount) const {
  ZRenderBackEnd* render = RenderBackEnd_p;
  DynamicVB<ZVertex>& ring = *RenderFrontEnd_p->DynamicVB_p;
  const std::uint32_t colour =
      ZRenderBackEnd::CurrentScene_p != nullptr ? ZRenderBackEnd::CurrentScene_p->GetShadowColor() : DefaultShadowColor;
  render->SetVertexBuffer(0, ring.mpVB);
  std::uint32_t count = static_cast<std::uint32_t>(vertexCount);
  std::uint32_t first = 0;
  ZVertex* out = ring.Lock(count, first);
  if (out == nullptr) return;
  for (int i = 0; i < vertexCount; ++i) {
    out[i].PosX = vertices[i].PosX;
    out[i].PosY = vertices[i].PosY;
    out[i].PosZ = vertices[i].PosZ;
    out[i].Color = colour;
    out[i].U0 = vertices[i].U0;
    out[i].V0 = vertices[i].V0;
  }
  ring.Unlock();
  render->DrawIndexedPrimitive(primitiveType, static_cast<int>(first), vertexCount, firstIndex, primitiveCount);
}

void ZMaterial::RenderGlowPass(const ZShaderPass& pass, const ZVertex* vertices, const float* normals,
                               int vertexCount) const {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  DynamicVB<ZVertex>& ring = *front->DynamicVB_p;
  render->SetIndexBuffer(front->GetQuadIndexBuffer());
  render->SetVertexBuffer(0, ring.mpVB);
  // Four ring vertices per vertex; a request the ring cannot hold is refused by it.
  const std::uint64_t needed = 4ull * static_cast<std::uint64_t>(vertexCount);
  std::uint32_t count = needed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(needed);
  std::uint32_t first = 0;
  ZVertex* out = ring.Lock(count, first);
  if (out == nullptr) return;
  ZVertex* scratch = front->ScratchVertices_p;
  if (scratch == nullptr || static_cast<std::uint32_t>(vertexCount) > ZRenderFrontEnd::ScratchVertexCount) {
    ring.Unlock();
    return;
  }

  std::copy(vertices, vertices + vertexCount, scratch);
  const ZMatrix4 world = MatrixFrom(render->GetTransform(ZTransform_World));
  const ZMatrix4 view = MatrixFrom(render->GetTransform(ZTransform_View));
  pass.ProcessVertices(world, scratch, normals, vertexCount);

  const ZMatrix4 M = world * view;
  const float s = pass.GlowSize;
  for (int i = 0; i < vertexCount; ++i) {
    const ZVector3 p = ZMatrix4::TransformPoint(ZVector3(scratch[i].PosX, scratch[i].PosY, scratch[i].PosZ), M);
    const std::uint32_t colour = scratch[i].Color;
    ZVertex* q = out + 4 * i;
    q[0] = ZVertex{p.x - s, p.y + s, p.z, colour, 0.0f, 0.0f, 0.0f, 0.0f};
    q[1] = ZVertex{p.x - s, p.y - s, p.z, colour, 0.0f, 1.0f, 0.0f, 0.0f};
    q[2] = ZVertex{p.x + s, p.y - s, p.z, colour, 1.0f, 1.0f, 0.0f, 0.0f};
    q[3] = ZVertex{p.x + s, p.y + s, p.z, colour, 1.0f, 0.0f, 0.0f, 0.0f};
  }
  ring.Unlock();
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  render->DrawIndexedPrimitive(ZPrim_TriangleList, static_cast<int>(first), 4 * vertexCount, 0, 2 * vertexCount);
}

// The material of that name as the game manager loads it: the shared material
// under "mtl_" + name in the active resource table, loaded on its first use.
ZMaterial* ZMaterial::LoadShared(const ZString& name) {
  ZResourceTable* table = ZResourceTable::GetActive();
  if (table == nullptr) return nullptr;
  const ZString key = ZString("mtl_") + name;
  ZResource* resource = table->LoadResource(key.c_str(), false, "material");
  if (resource == nullptr) return nullptr;
  if (resource->GetClassId() != ZGraphObjClassId_Material) {
    resource->Release();
    return nullptr;
  }
  ZMaterial* material = static_cast<ZMaterial*>(resource);
  if (!material->Loaded_b) material->Load(name.c_str());
  return material;
}
