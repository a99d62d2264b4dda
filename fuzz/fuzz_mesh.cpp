// Fuzz target for the mesh loader: the input is a mesh file (its 8-byte header
// first). It goes through the creator of chunk 128 and the post-processing
// (vertex-cache order, face table; a memory stream has no path, so no bounds
// cache), with materials found in a resource table without the interpreter;
// a loaded mesh then answers its faces, bounds, rays and a clone.
#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZGraphObject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool Count(const ZGraphObjectHit&, void* user) {
  ++*static_cast<int*>(user);
  return true;
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Table();
  if (size < 8) return 0;
  void* copy = std::malloc(size - 8 > 0 ? size - 8 : 1);
  if (size > 8) std::memcpy(copy, data + 8, size - 8);
  ZChunkFile stream;
  if (!stream.AttachMemory(copy, size - 8, false)) return 0;
  ZGraphObject* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
  if (mesh == nullptr) return 0;
  ZVector3 a, b, c, n;
  const int faces = mesh->GetNumberOfFaces();
  for (int i = 0; i < faces; ++i)
    if (mesh->GetFace(i, &a, &b, &c, &n)) mesh->FaceHasMaterialPasses(i);
  int hits = 0;
  mesh->IntersectRay(ZRay3({0.0f, 100.0f, 0.0f}, {0.0f, -1.0f, 0.0f}), &Count, &hits);
  mesh->GetAxisAlignedBox();
  mesh->GetSphere();
  ZResource* clone = mesh->Clone();
  if (clone != nullptr) clone->Release();
  mesh->Release();
  return 0;
}
