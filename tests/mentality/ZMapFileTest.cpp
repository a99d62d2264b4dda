// The nodes-map file: a tree written and read back gives the same file byte for
// byte, owners come back through the scene's object table (a mismatch shows
// its box once per run), and every damaged variant leaves the map empty so the
// scene builds it anew. The files written here seed the fuzz target.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "mentality/ZMap.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZMapTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Bytes = std::string;

void PutU32At(Bytes& b, std::size_t at, std::uint32_t v) {
  char le[4];
  for (int k = 0; k < 4; ++k) le[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  b.replace(at, 4, le, 4);
}
std::uint32_t GetU32At(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= std::uint32_t(static_cast<unsigned char>(b[at + k])) << (8 * k);
  return v;
}

// The packed form of a whole chunk file.
Bytes Pack(const Bytes& plain) {
  uLongf len = compressBound(plain.size());
  std::string z(len, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(plain.data()), plain.size()), Z_OK);
  z.resize(len);
  Bytes out = "WHPACKER";
  out.resize(16);
  PutU32At(out, 8, static_cast<std::uint32_t>(plain.size()));
  PutU32At(out, 12, static_cast<std::uint32_t>(z.size()));
  return out + z;
}

// Offsets in the file of a root map (empty name): header, map chunk, owner
// chunk (16 bytes), grid chunk (28), then the node block.
constexpr std::size_t GridChunkAt = 32;
constexpr std::size_t NodeCountAt = 72;
constexpr std::size_t RecordsAt = 76;

class ZMapFileTest : public testing::Test {
protected:
  void SetUp() override {
    ZMap::OwnerErrorShown_b = false;
    Landscape = Scene.MakeLandscape();
    Terrain->SetScene(&Scene);
    Mesh->SetScene(&Scene);
    Build(Tree());
  }
  void TearDown() override {
    delete Root;
    Terrain->SetScene(nullptr);
    Mesh->SetScene(nullptr);
    Terrain->Release();
    Mesh->Release();
  }
  // A new root as the scene makes it: owned by the landscape, in the scene.
  ZMap* Tree() {
    ZMap* map = new ZMap();
    map->SetOwnerObject(Landscape);
    map->SetScene(&Scene);
    return map;
  }
  void Build(ZMap* map) {
    Root = map;
    Fill(*Root, Terrain, Mesh);
  }
  // Two terrain surfaces, a terrain surface without nodes, an object map with two surfaces.
  static void Fill(ZMap& map, ZGraphObjectBase* terrain, ZGraphObjectBase* mesh) {
    map.CreateGrid(-2.0f, 3.0f, 3, 2, 0.5f); // 4 x 3 cells
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) map.AddObjectSurface(i, j, terrain, 1.0f + i, (i + j) % 2 ? "grass" : "rock");
    map.AddObjectSurface(9, 9, terrain, 1.0f, "canopy"); // outside: a surface with no nodes
    map.AddObjectSurface(1, 1, mesh, 4.0f, "bridge");
    map.AddObjectSurface(1, 1, mesh, 0.5f, "wall");
    map.AddObjectSurface(2, 1, mesh, 4.5f, "bridge");
  }
  Bytes Save(ZMap& map, const char* name = "map.ndm") {
    const std::string path = Folder.File(name);
    EXPECT_TRUE(map.SaveToFile(path.c_str()));
    return WhTempFolder::Read(path);
  }
  // Loads bytes into a fresh root; the root stays in Loaded.
  bool Load(const Bytes& bytes) {
    delete Loaded;
    Loaded = Tree();
    return Loaded->LoadFromFile(Folder.Write("in.ndm", bytes).c_str());
  }
  static void ExpectEmpty(ZMap& map) {
    EXPECT_EQ(map.CellsX, 0);
    EXPECT_EQ(map.Allocator, 0);
    EXPECT_TRUE(map.NamedMaps.empty());
    EXPECT_TRUE(map.ChildMaps_vp.empty());
    EXPECT_EQ(map.GetOwnerObject() != nullptr, true); // the scene's owner stays
  }

  ZTestSceneEnvironment Environment;
  ZScene Scene;
  WhTempFolder Folder;
  ZQuadTree* Landscape = nullptr;
  ZTestMapOwner* Terrain = MakeTerrainNode();
  ZTestMapOwner* Mesh = MakeMesh();
  ZMap* Root = nullptr;
  ZMap* Loaded = nullptr;

public:
  ~ZMapFileTest() override { delete Loaded; }
};

TEST_F(ZMapFileTest, ATreeReadBackWritesTheSameFile) {
  const Bytes written = Save(*Root);
  WhWriteFuzzSeed("nodesmap", "tree", written);
  WhWriteFuzzSeed("nodesmap", "tree-packed", Pack(written));
  const int nodes = Root->Allocator;
  const std::vector<std::int32_t> cells = Root->Cells_p;
  delete Root; // the mesh gets its map from the file
  Root = nullptr;
  ASSERT_EQ(Mesh->GetMapNode(), nullptr);

  for (const Bytes& form : {written, Pack(written)}) {
    ASSERT_TRUE(Load(form));
    EXPECT_EQ(Loaded->Allocator, nodes);
    EXPECT_EQ(Loaded->Cells_p, cells);
    EXPECT_EQ(Loaded->NamedMaps.size(), 3u);
    ASSERT_EQ(Loaded->ChildMaps_vp.size(), 1u);
    ZMap* object = Loaded->ChildMaps_vp[0];
    EXPECT_EQ(object->GetOwnerObject(), Mesh);
    EXPECT_EQ(Mesh->GetMapNode(), object);
    EXPECT_EQ(object->NamedMaps.size(), 2u);
    EXPECT_TRUE(Loaded->NamedMaps["canopy"]->NodeIds_v.empty());
    EXPECT_EQ(Loaded->NamedMaps["rock"]->GetOwnerObject(), Terrain);
    // Surface values come from the modules again; a loaded object map takes its name's.
    EXPECT_EQ(object->NamedMaps["wall"]->GetPassability(), 3);
    EXPECT_EQ(object->GetName(), ZString("bridge"));
    EXPECT_EQ(object->GetPassability(), 1);
    // Stacks and owners work as built: the bridge over the terrain in (1, 1), the wall under it.
    EXPECT_FLOAT_EQ(Loaded->GetHeightInCell(1, 1), 4.0f);
    EXPECT_EQ(Loaded->GetNodeInCell(1, 1)->GetOwnerObject(), Mesh);
    EXPECT_EQ(Save(*Loaded, "again.ndm"), written);
    delete Loaded; // the mesh forgets the map again
    Loaded = nullptr;
    EXPECT_EQ(Mesh->GetMapNode(), nullptr);
  }
}

TEST_F(ZMapFileTest, AnEmptyRootHasItsFixedChunks) {
  ZMap map;
  map.SetScene(&Scene);
  map.CreateGrid(1.0f, 2.0f, 0, 0, 0.5f);
  const Bytes written = Save(map, "empty.ndm");
  WhWriteFuzzSeed("nodesmap", "empty", written);
  Bytes expected(8, '\0');
  auto chunk = [](std::uint32_t id, const Bytes& payload) {
    Bytes out(8, '\0');
    PutU32At(out, 0, id);
    PutU32At(out, 4, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
  };
  auto ints = [](std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) {
      Bytes w(4, '\0');
      PutU32At(w, 0, v);
      out += w;
    }
    return out;
  };
  const std::uint32_t one = 0x3F800000u, two = 0x40000000u, half = 0x3F000000u;
  expected += chunk(0x66, chunk(0x65, ints({0xFFFFFFFFu, 0})) + chunk(0x69, ints({0, 0, one, two, half})) +
                              chunk(0x66, ints({1, 0, 1, 0xFFFFFFFFu})) + chunk(0x67, ints({0})) +
                              chunk(0x68, ints({0})));
  EXPECT_EQ(written, expected);
}

TEST_F(ZMapFileTest, OwnersThatNoLongerMatchShowTheBoxOnce) {
  const Bytes written = Save(*Root);
  ZTestSceneEnvironment environment;
  ZScene other; // no objects in its table but the landscape
  ZQuadTree* landscape = other.MakeLandscape();
  ZMap map;
  map.SetOwnerObject(landscape);
  map.SetScene(&other);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(map.LoadFromFile(Folder.Write("in.ndm", written).c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string text = "Error in nodes map.GetLatest version!";
  ASSERT_NE(err.find(text), std::string::npos);
  EXPECT_EQ(err.find(text), err.rfind(text)); // many maps, one box
  EXPECT_EQ(map.NamedMaps["rock"]->GetOwnerObject(), nullptr);
  EXPECT_EQ(map.ChildMaps_vp[0]->GetOwnerObject(), nullptr);
  EXPECT_FLOAT_EQ(map.GetHeightInCell(1, 1), 4.0f); // the bridge still walks (passability 1)
}

// Owner slots count from the landscape's own: a tree built in a scene whose table
// held other objects before its landscape (one of them gone) is the file the
// fixture's scene writes, with the landscape at slot 0, and each scene reads the
// other's file with its own owners. An owner the scene registered before its
// landscape is brought by no map: it is stored as none.
TEST_F(ZMapFileTest, OwnerSlotsCountFromTheLandscape) {
  ASSERT_EQ(Landscape->SceneIndex, 0u);
  const Bytes fresh = Save(*Root);
  ZScene other;
  ZTestMapOwner* early = MakeMesh("early");
  early->SetScene(&other);
  ZTestMapOwner* gone = MakeMesh("gone");
  gone->SetScene(&other);
  gone->SetScene(nullptr);
  gone->Release();
  ZQuadTree* landscape = other.MakeLandscape();
  ZTestMapOwner* terrain = MakeTerrainNode();
  ZTestMapOwner* mesh = MakeMesh();
  terrain->SetScene(&other);
  mesh->SetScene(&other);
  ASSERT_EQ(landscape->SceneIndex, 2u);
  {
    ZMap tree;
    tree.SetOwnerObject(landscape);
    tree.SetScene(&other);
    Fill(tree, terrain, mesh);
    EXPECT_TRUE(Save(tree, "other.ndm") == fresh) << "the slots depend on what the scene held before its map";
  }
  {
    // The fixture's file read in the other scene: every owner is that scene's own.
    ZMap read;
    read.SetOwnerObject(landscape);
    read.SetScene(&other);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(read.LoadFromFile(Folder.Write("in.ndm", fresh).c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Error in nodes map"), std::string::npos);
    EXPECT_EQ(read.GetOwnerObject(), landscape);
    EXPECT_EQ(read.NamedMaps["rock"]->GetOwnerObject(), terrain);
    ASSERT_EQ(read.ChildMaps_vp.size(), 1u);
    EXPECT_EQ(read.ChildMaps_vp[0]->GetOwnerObject(), mesh);
    EXPECT_EQ(mesh->GetMapNode(), read.ChildMaps_vp[0]);
    EXPECT_FLOAT_EQ(read.GetHeightInCell(3, 2), 4.0f); // the terrain counts again
  }
  {
    // An object registered before the landscape is stored as no owner; its map reads back without one.
    ZMap tree;
    tree.SetOwnerObject(landscape);
    tree.SetScene(&other);
    Fill(tree, terrain, mesh);
    tree.AddObjectSurface(0, 0, early, 9.0f, "crate");
    const Bytes written = Save(tree, "early.ndm");
    WhWriteFuzzSeed("nodesmap", "owners-counted-from-the-landscape", written);
    delete Root; // the fixture's mesh gets its map from the file
    Root = nullptr;
    ASSERT_TRUE(Load(written));
    ASSERT_EQ(Loaded->ChildMaps_vp.size(), 2u);
    EXPECT_EQ(Loaded->ChildMaps_vp[0]->GetOwnerObject(), Mesh);
    EXPECT_EQ(Loaded->ChildMaps_vp[1]->GetOwnerObject(), nullptr);
    EXPECT_EQ(Loaded->NamedMaps["grass"]->GetOwnerObject(), Terrain);
    // A slot below -1 names nothing either (it would reach slots before the landscape).
    Bytes below = fresh;
    ASSERT_EQ(GetU32At(below, 24), 0u); // the root's owner slot
    PutU32At(below, 24, 0xFFFFFFFEu);
    WhWriteFuzzSeed("nodesmap", "owner-slot-below-the-landscape", below);
    ZMap::OwnerErrorShown_b = false;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(below));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in nodes map"), std::string::npos);
    EXPECT_EQ(Loaded->GetOwnerObject(), nullptr);
  }
  delete Loaded; // the test's mesh forgets its loaded map
  Loaded = nullptr;
  for (ZTestMapOwner* owner : {early, terrain, mesh}) {
    owner->SetScene(nullptr);
    owner->Release();
  }
}

// The owner chunks of a file in the order they are written, each with the name
// of its map: where to change which object a map names.
struct OwnerChunk {
  std::size_t SlotAt;
  std::string Name;
};
void FindOwners(const Bytes& b, std::size_t at, std::size_t end, bool inMap, std::vector<OwnerChunk>& out) {
  while (at + 8 <= end) {
    const std::uint32_t id = GetU32At(b, at), size = GetU32At(b, at + 4);
    const std::size_t payload = at + 8;
    if (id == 0x65) {
      const std::uint32_t length = GetU32At(b, payload + 4);
      out.push_back({payload, b.substr(payload + 8, length)});
    } else if (id == 0x66 && !inMap) {
      FindOwners(b, payload, payload + size, true, out);
    } else if (id == 0x67 || id == 0x68) {
      FindOwners(b, payload + 4, payload + size, false, out);
    }
    at = payload + size;
  }
}
std::vector<OwnerChunk> FindOwners(const Bytes& file) {
  std::vector<OwnerChunk> owners;
  FindOwners(file, 8, file.size(), false, owners);
  return owners;
}

// A mesh owns one branch of the tree: its object map and that map's surfaces.
// A file in which another map names it (a second object map of the same slot,
// a terrain surface, a surface of another object's map) loads that map without
// the owner, after the one box. Once the mesh leaves the scene and is freed,
// the tree names it nowhere: heights, walks and a save go on.
TEST_F(ZMapFileTest, AMeshOwnsOnlyItsOwnBranchOfTheTree) {
  delete Root;
  Root = nullptr;
  ZTestMapOwner* crate = MakeMesh("crate");
  crate->SetScene(&Scene);
  // Which map names which object: the object maps are named after their last
  // surface, "bridge" (the mesh) and "lid" (the crate).
  struct Case {
    const char* Name;
    const char* Map; // the map made to name the mesh
    int Nth;         // of the maps of that name
    std::function<ZMap*(ZMap&)> Refused; // where it loads without an owner
  };
  const Case cases[] = {
      {"second-object-map-of-one-slot", "lid", 0, [](ZMap& m) { return m.ChildMaps_vp[1]; }},
      {"terrain-surface-naming-a-mesh", "grass", 0, [](ZMap& m) { return m.NamedMaps["grass"]; }},
      {"surface-of-another-object-map", "lid", 1, [](ZMap& m) { return m.ChildMaps_vp[1]->NamedMaps["lid"]; }},
      {"root-naming-a-mesh", "", 0, [](ZMap& m) { return &m; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file;
    {
      ZMap* tree = Tree();
      Fill(*tree, Terrain, Mesh);
      tree->AddObjectSurface(3, 2, crate, 6.0f, "lid");
      file = Save(*tree);
      delete tree;
    }
    std::vector<OwnerChunk> owners = FindOwners(file);
    std::size_t meshAt = 0, changedAt = 0;
    int nth = c.Nth;
    for (const OwnerChunk& owner : owners) {
      if (owner.Name == "bridge" && meshAt == 0) meshAt = owner.SlotAt;
      if (owner.Name == c.Map && nth-- == 0) changedAt = owner.SlotAt;
    }
    ASSERT_TRUE(meshAt != 0 && changedAt != 0);
    const std::uint32_t meshSlot = GetU32At(file, meshAt);
    PutU32At(file, changedAt, meshSlot);
    WhWriteFuzzSeed("nodesmap", c.Name, file);
    ZMap::OwnerErrorShown_b = false;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(file));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in nodes map"), std::string::npos);
    EXPECT_EQ(c.Refused(*Loaded)->GetOwnerObject(), nullptr);
    ASSERT_EQ(Loaded->ChildMaps_vp.size(), 2u);
    EXPECT_EQ(Loaded->ChildMaps_vp[0]->GetOwnerObject(), Mesh);
    EXPECT_EQ(Mesh->GetMapNode(), Loaded->ChildMaps_vp[0]);

    // The mesh leaves the scene with its map and is freed: no map of the tree names it any more.
    const ZGraphObjectBase* gone = Mesh;
    Scene.RemoveObjectMap(Mesh);
    EXPECT_EQ(Loaded->ChildMaps_vp.size(), 1u);
    Mesh->SetScene(nullptr);
    Mesh->Release();
    Mesh = MakeMesh(); // the next case's, in a slot of its own
    Mesh->SetScene(&Scene);
    float sum = 0.0f;
    for (int i = 0; i < Loaded->CellsX; ++i)
      for (int j = 0; j < Loaded->CellsZ; ++j) {
        sum += Loaded->GetHeightInCell(i, j) + Loaded->GetCameraHeightInCell(i, j);
        for (ZMapNode* p = Loaded->GetNodeInCell(i, j); p != nullptr; p = p->Up_p) EXPECT_NE(p->GetOwnerObject(), gone);
      }
    EXPECT_TRUE(std::isfinite(sum));
    const Bytes saved = Save(*Loaded, "after.ndm");
    for (const OwnerChunk& owner : FindOwners(saved)) EXPECT_NE(GetU32At(saved, owner.SlotAt), meshSlot) << owner.Name;
    delete Loaded;
    Loaded = nullptr;
  }
  crate->SetScene(nullptr);
  crate->Release();
}

TEST_F(ZMapFileTest, DamagedFilesLeaveTheMapEmpty) {
  const Bytes good = Save(*Root);
  const std::uint32_t n = GetU32At(good, NodeCountAt);
  const std::size_t countAt = RecordsAt + 28 * n;
  ASSERT_EQ(GetU32At(good, countAt), 12u);
  struct Case {
    const char* Name;
    std::function<Bytes(Bytes)> Damage;
  };
  const Case cases[] = {
      {"truncated", [](Bytes b) { return b.substr(0, b.size() / 2); }},
      {"tail-cut", [](Bytes b) { return b.substr(0, b.size() - 3); }},
      {"n-too-large", [](Bytes b) { PutU32At(b, NodeCountAt, GetU32At(b, NodeCountAt) + 1000); return b; }},
      {"c-wrong", [countAt](Bytes b) { PutU32At(b, countAt, 11); return b; }},
      {"grid-missing", [](Bytes b) { PutU32At(b, GridChunkAt, 0x70); return b; }}, // nodes before any grid
      {"not-a-map", [](Bytes b) { PutU32At(b, 8, 0x65); return b; }},
      {"up-out-of-range", [](Bytes b) { PutU32At(b, RecordsAt + 4, 999); return b; }},
      {"up-to-itself", [](Bytes b) { PutU32At(b, RecordsAt + 4, 0); return b; }},
      {"id-misplaced", [](Bytes b) { PutU32At(b, RecordsAt, 1); return b; }},
      {"cell-outside", [](Bytes b) { PutU32At(b, RecordsAt + 12, 4); return b; }},
      {"cell-entry", [countAt](Bytes b) { PutU32At(b, countAt + 4, 500); return b; }},
      {"huge-grid", [](Bytes b) { PutU32At(b, GridChunkAt + 8, 0x7FFFFFFF); return b; }},
  };
  for (const Case& c : cases) {
    const Bytes damaged = c.Damage(good);
    WhWriteFuzzSeed("nodesmap", c.Name, damaged);
    EXPECT_FALSE(Load(damaged)) << c.Name;
    ExpectEmpty(*Loaded);
    EXPECT_EQ(Mesh->GetMapNode(), Root->ChildMaps_vp[0]) << c.Name; // the mesh keeps its own map
  }
  EXPECT_FALSE(Loaded->LoadFromFile(Folder.File("missing.ndm").c_str()));
  EXPECT_TRUE(Load(good)); // the intact file loads into the same kind of map
}

TEST_F(ZMapFileTest, NamesAndNestingHaveLimits) {
  // A name of 255 bytes loads, one of 256 is refused.
  const std::string name255(255, 'a'), name256(256, 'a');
  Root->AddObjectSurface(0, 0, Terrain, 9.0f, name255.c_str());
  EXPECT_TRUE(Load(Save(*Root, "long255.ndm")));
  Root->AddObjectSurface(0, 0, Terrain, 9.5f, name256.c_str());
  const Bytes long256 = Save(*Root, "long256.ndm");
  WhWriteFuzzSeed("nodesmap", "long-name", long256);
  EXPECT_FALSE(Load(long256));
  ExpectEmpty(*Loaded);
  for (const std::string& name : {name255, name256}) {
    delete Root->NamedMaps[name.c_str()];
    Root->NamedMaps.erase(name.c_str());
  }

  // Nested sub-maps below the object map: eight map chunks deep still load, nine do not.
  ZMap& object = *Root->ChildMaps_vp[0];
  auto nest = [](ZMap* top, int levels) {
    ZMap* at = top;
    for (int k = 0; k < levels; ++k) {
      ZMap* sub = new ZMap();
      sub->Parent_p = at;
      sub->Name = "plain";
      at->NamedMaps[sub->Name] = sub;
      at = sub;
    }
    return at;
  };
  ZMap* deepest = nest(object.NamedMaps["wall"], 6); // root 0, object 1, wall 2, six more: depth 8
  EXPECT_TRUE(Load(Save(*Root, "eight.ndm")));
  nest(deepest, 1);
  const Bytes nine = Save(*Root, "nine.ndm");
  WhWriteFuzzSeed("nodesmap", "deep", nine);
  EXPECT_FALSE(Load(nine));
  ExpectEmpty(*Loaded);
}

TEST_F(ZMapFileTest, AFailedWriteKeepsTheOldFileAndTheMap) {
  const std::string path = Folder.File("kept.ndm");
  ASSERT_TRUE(Root->SaveToFile(path.c_str()));
  const Bytes before = WhTempFolder::Read(path);
  Root->AddObjectSurface(3, 2, Mesh, 8.0f, "bridge");
  const int nodes = Root->Allocator;
  {
    // The disk takes no more than a few bytes: the write fails part way.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = Root->SaveToFile(path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
  }
  EXPECT_EQ(WhTempFolder::Read(path), before);
  EXPECT_EQ(Root->Allocator, nodes);
  // Names a writer might once have used beside the file are links to elsewhere, and so is the file itself:
  // the new file replaces the link at its own name and touches nothing else.
  const std::string outside = Folder.Write("outside/victim.bin", "precious");
  for (const char* planted : {".tmp", ".part", "~"}) std::filesystem::create_symlink(outside, path + planted);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(outside, path);
  EXPECT_TRUE(Root->SaveToFile(path.c_str()));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_NE(WhTempFolder::Read(path), before);
  EXPECT_EQ(WhTempFolder::Read(outside), "precious");
  for (const char* planted : {".tmp", ".part", "~"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(path + planted)) << planted;
    std::filesystem::remove(path + planted);
  }
  // A folder standing at the path is not replaced, and nothing is left beside it.
  std::filesystem::create_directory(Folder.File("folder.ndm"));
  EXPECT_FALSE(Root->SaveToFile(Folder.File("folder.ndm").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(Folder.File("folder.ndm")));
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".whnew~"), std::string::npos) << entry.path();
  // Paths in the engine's form go through the path helper both ways.
  const std::string back = Folder.Path() + "\\back.ndm";
  ASSERT_TRUE(Root->SaveToFile(back.c_str()));
  EXPECT_TRUE(std::filesystem::exists(Folder.File("back.ndm")));
  ZMap read;
  read.SetScene(&Scene);
  EXPECT_TRUE(read.LoadFromFile(back.c_str()));
  // No folder to write into: nothing is written.
  EXPECT_FALSE(Root->SaveToFile(Folder.File("no/such/folder/map.ndm").c_str()));
}

} // namespace
