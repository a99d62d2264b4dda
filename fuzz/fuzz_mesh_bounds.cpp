// Fuzz target for the bounds-cache reader: the first input byte chooses the
// mesh the cache is read for (bit 0: a mesh with groups, bits 1 and 2: their
// count), the rest is the cache file. A cache the reader takes must fit the
// mesh: one record per group, or a box for a mesh without groups.
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz_mesh_bounds_" + std::to_string(getpid()) + ".bnd";
  static bool ready = [] {
    WhSetMessageBoxBatch(true);
    WhSetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  ZGraphObject* mesh = new ZGraphObject(nullptr);
  ZGraphObject::RenderData* render = mesh->GetRenderData();
  render->Vertices_v.resize(4);
  for (int i = 0; i < 4; ++i) render->Vertices_v[static_cast<std::size_t>(i)] = ZVertex{float(i), float(i & 1), 0.0f, 0u, 0.0f, 0.0f, 0.0f, 0.0f};
  const int groups = (data[0] >> 1) & 3;
  if (data[0] & 1) mesh->GetGroupsAnimator(true)->SetGroupCount(groups);
  if (mesh->LoadBounds(path.c_str())) {
    ZGroupsAnimator* animator = mesh->GetGroupsAnimator();
    if (animator != nullptr && static_cast<int>(animator->GetBoundsTable().size()) != groups) std::abort();
    mesh->GetCylinder();
  }
  mesh->Release();
  std::remove(path.c_str());
  return 0;
}
