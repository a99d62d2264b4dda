// Fuzz target for skeletons and skins: the input is the chunk list of a mesh
// record (skin 121, vertices 122, entry numbers 123, skeleton 124 / 143 / 146,
// sub-meshes 125, ...), loaded after a fixed material-name chunk. A mesh that
// loads is posed at every frame of its skeleton with its skin applied, walked
// by root motion over a looping chain, and cloned.
#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

ZResourceTable* Table() {
  static ZResourceTable* table = [] {
    WhSetMessageBoxBatch(true);
    WhSetDebugOutputSink([](std::string_view) {});
    ZResourceTable* t = new ZResourceTable();
    t->RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
    ZResourceTable::SetActive(t);
    return t;
  }();
  return table;
}

std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Table();
  const std::string name = "checker.bmp";
  const std::string names = U32(1) + U32(static_cast<std::uint32_t>(name.size())) + name;
  const std::string file = U32(128) + U32(static_cast<std::uint32_t>(names.size())) + names +
                           std::string(reinterpret_cast<const char*>(data), size);
  void* copy = std::malloc(file.size());
  std::memcpy(copy, file.data(), file.size());
  ZChunkFile stream;
  if (!stream.AttachMemory(copy, file.size(), false)) return 0;
  ZGraphObject* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
  if (mesh == nullptr) return 0;
  if (ZBone* root = mesh->GetRootBone()) {
    const int frames = root->GetNumberOfKeyframes();
    for (int f = 0; f < frames; ++f) {
      root->SetFrame(f);
      root->UpdateModifiers();
    }
    if (frames > 0) {
      ZGroupsAnimator* animator = mesh->GetGroupsAnimator(true);
      animator->PlayChain(1, animator->AddAnimationChain(1, 0, frames + 2));
      for (int step = 0; step < 8; ++step) {
        animator->RunTime(0.35f);
        mesh->AddToRenderQueue();
      }
    }
    root->FindByName(ZString("bone"));
    mesh->GetAxisAlignedBox();
  }
  ZResource* clone = mesh->Clone();
  if (clone != nullptr) clone->Release();
  mesh->Release();
  return 0;
}
