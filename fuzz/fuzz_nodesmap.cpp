// Fuzz target for the nodes-map reader: the input is a nodes-map file, read
// into the root map of a stub scene whose object table holds a mesh and an
// emptied slot before its terrain, then a terrain node and three meshes (owner
// slots count from the terrain's, so slots below it are reachable only by a bad
// file), without an interpreter. The plain form is read from memory, the
// packed form through a file. A map that loads is queried over its grid and
// written again, and again after each of the meshes left the scene with its
// map and was freed.
#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "mentality/ZMap.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

class StubObject : public ZGraphObjectBase {
public:
  explicit StubObject(int classId) : ClassId(classId) {}
  int GetClassId() const override { return ClassId; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
  int ClassId;
};

// A scene whose table holds a mesh, an emptied slot, the terrain (slot 2, the
// files' slot 0), then a terrain node and three meshes, which are returned
// (one reference each, the table holding another).
std::vector<ZGraphObjectBase*> FillScene(ZScene& scene) {
  StubObject* early = new StubObject(ZGraphObjClassId_GraphObject);
  early->SetScene(&scene);
  early->Release(); // the table keeps it
  StubObject* gone = new StubObject(ZGraphObjClassId_GraphObject);
  gone->SetScene(&scene);
  gone->SetScene(nullptr);
  gone->Release();
  scene.MakeLandscape();
  std::vector<ZGraphObjectBase*> objects;
  for (int classId : {int(ZGraphObjClassId_Terrain), int(ZGraphObjClassId_GraphObject), int(ZGraphObjClassId_GraphObject),
                      int(ZGraphObjClassId_GraphObject)}) {
    StubObject* object = new StubObject(classId);
    object->SetScene(&scene);
    objects.push_back(object);
  }
  return objects;
}

bool LoadPacked(ZMap& map, const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/fuzz_nodesmap_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  const bool loaded = written && map.LoadFromFile(path);
  unlink(path);
  return loaded;
}

bool LoadPlain(ZMap& map, const std::uint8_t* data, std::size_t size) {
  if (size < 8) return false;
  void* copy = std::malloc(size - 8 > 0 ? size - 8 : 1);
  if (copy == nullptr) return false;
  if (size > 8) std::memcpy(copy, data + 8, size - 8);
  ZChunkFile file;
  if (!file.AttachMemory(copy, size - 8, false) || file.GetChunkId() != ZMap::Chunk_Map) return false;
  ZChunkFile payload;
  return file.CopyChunkTo(payload, true) && map.LoadFromBF(payload);
}

// Heights over the grid and a save: every owner the tree names must be alive.
void QueryAndSave(ZMap& map) {
  volatile float sum = 0.0f;
  const int cells = map.CellsX * map.CellsZ;
  for (int k = 0; k < cells && k < 4096; ++k) {
    const int i = k / (map.CellsZ > 0 ? map.CellsZ : 1), j = k % (map.CellsZ > 0 ? map.CellsZ : 1);
    sum = sum + map.GetHeightInCell(i, j) + map.GetCameraHeightInCell(i, j);
    float x = 0.0f, z = 0.0f;
    if (ZMapNode* node = map.GetNodeInCell(i, j)) {
      node->GetXZPos(x, z);
      sum = sum + map.GetInterpolatedHeightInPos(x, z) + map.GetHeightInPosExact(x + 0.1f, z + 0.2f);
      sum = sum + map.GetNodeTop(map.FindNodeInCell(node, x, z));
    }
  }
  char path[] = "/tmp/fuzz_nodesmap_out_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    close(fd);
    map.SaveToFile(path);
    unlink(path);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WhSetMessageBoxBatch(true);
  ZScene scene;
  const std::vector<ZGraphObjectBase*> objects = FillScene(scene);
  ZMap map;
  map.SetScene(&scene);
  map.SetOwnerObject(scene.LandscapeQuadTree_p);
  const bool packed = size >= 8 && std::memcmp(data, "WHPACKER", 8) == 0;
  const bool loaded = packed ? LoadPacked(map, data, size) : LoadPlain(map, data, size);
  if (loaded) QueryAndSave(map);
  // The meshes leave the scene one by one, each with its map, and are freed:
  // what the tree still holds must name none of them. The terrain node lives
  // as long as the landscape's map, as in a scene.
  std::vector<ZGraphObjectBase*> kept;
  for (ZGraphObjectBase* object : objects) {
    if (object->GetClassId() != ZGraphObjClassId_GraphObject) {
      kept.push_back(object);
      continue;
    }
    scene.RemoveObjectMap(object);
    object->SetScene(nullptr);
    object->Release();
    if (loaded) QueryAndSave(map);
  }
  map.Clear();
  for (ZGraphObjectBase* object : kept) object->Release();
  return 0;
}
