// Meshes from the mesh tool's files: the loader and its checks, the bounds
// cache, vertex-cache order, the face table, copy on write and clones, ray
// picking, and what a mesh queues and draws on the recording GL table.
#include "tests/scene/ZTestMaterialTable.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZShadowMapState.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Opens a chunk file for reading and hands it to the mesh's own loader. Null comes back when the
// file is not ready or the loader refuses it, so callers assert before use. A loaded mesh comes
// with one reference, which the caller must drop with Release.
ZGraphObject* LoadMesh(const std::string& path) {
  ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
  if (!file.IsReady()) return nullptr;
  return static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
}

// The tool's mesh copied into the folder under the given name.
std::string CopyMesh(const WhTempFolder& folder, const char* mesh, const std::string& as) {
  // The name matters as much as the bytes, because the bounds cache path is derived from it. It
  // may carry folders, as in "data/meshes/demo_cube.msh".
  return folder.Write(as, WhToolMesh(mesh));
}

// Triangles as sorted corner triples (position and texture coordinates), for comparing orders.
using Corner = std::array<float, 5>;
using Triangle = std::array<Corner, 3>;

// Rotating, rather than sorting, keeps the winding. Corners (B, C, A) become (A, B, C), while the
// flipped triangle (A, C, B) stays as it is and so compares as a different one.
Triangle Normalised(Triangle t) {
  // The same triangle may start at any corner: rotate its smallest corner first.
  const auto smallest = std::min_element(t.begin(), t.end()) - t.begin();
  std::rotate(t.begin(), t.begin() + smallest, t.end());
  return t;
}

// Gathers one sub-mesh's triangles by value, so two index orders compare equal when they describe
// the same surface. A multiset keeps repeated triangles, so a lost or doubled duplicate still
// shows. Normals and colours take no part in the comparison.
std::multiset<Triangle> TrianglesOf(const std::vector<ZVertex>& vertices, const std::vector<std::uint16_t>& indices,
                                    const ZGraphObject::SubMesh& s) {
  std::multiset<Triangle> out;
  for (int i = 0; i < s.IndexCount; i += 3) {
    Triangle t;
    for (int k = 0; k < 3; ++k) {
      // Indices count from the sub-mesh's first vertex, not from the start of the vertex array, so
      // FirstVertex has to be added to each one.
      const ZVertex& v = vertices[static_cast<std::size_t>(s.FirstVertex + indices[static_cast<std::size_t>(s.FirstIndex + i + k)])];
      t[static_cast<std::size_t>(k)] = {v.PosX, v.PosY, v.PosZ, v.U0, v.V0};
    }
    out.insert(Normalised(t));
  }
  return out;
}

// The vertices and indices of the tool's file as stored (before any reordering).
void StoredGeometry(const std::string& file, std::vector<ZVertex>& vertices, std::vector<std::uint16_t>& indices) {
  // Walks the geometry chunk by hand, independently of the loader under test. After the chunk
  // header come a vertex count and the vertices, a count of 12-byte entries, then an index count
  // and 16-bit indices. Nothing is checked against the chunk size, so this is for well-formed tool
  // files only.
  for (const WhChunkSpan& c : WhTopLevelChunks(file)) {
    if (c.Id != 122) continue;
    // The span's offset is that of the chunk header; its 8 bytes of id and size are stepped over
    // to reach the content.
    const char* p = file.data() + c.Offset + 8;
    std::int32_t nv = 0;
    // Counts are copied out with memcpy because nothing guarantees that they lie aligned inside
    // the string.
    std::memcpy(&nv, p, 4);
    vertices.resize(static_cast<std::size_t>(nv));
    std::memcpy(vertices.data(), p + 4, vertices.size() * sizeof(ZVertex));
    p += 4 + vertices.size() * sizeof(ZVertex);
    std::int32_t nn = 0;
    std::memcpy(&nn, p, 4);
    // The 12-byte entries are not needed here, but their length must be stepped over to find the
    // index count. With 2 entries that is 4 + 24 = 28 bytes.
    p += 4 + 12 * static_cast<std::size_t>(nn);
    std::int32_t ni = 0;
    std::memcpy(&ni, p, 4);
    indices.resize(static_cast<std::size_t>(ni));
    std::memcpy(indices.data(), p + 4, indices.size() * 2);
  }
}

// Fixture for tests that load meshes from disk. Each test gets its own temporary folder, so a
// bounds cache written by one test is not found by another.
class ZGraphObjectFileTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
  MaterialTable Materials;
  WhTempFolder Folder;
};

TEST_F(ZGraphObjectFileTest, BoxCacheIsWrittenThenReadWithoutFittingAgain) {
  const std::string path = CopyMesh(Folder, "cube", "cube.msh");
  // The counter is static and keeps running across loads and tests, so checks compare it with a
  // value taken just before the load.
  const int before = ZGraphObject::MinimumBoxCalls;
  ZGraphObject* first = LoadMesh(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ZGraphObject::MinimumBoxCalls, before + 1);
  // The cache lies beside the mesh and takes its name up to the '.', so "cube.msh" gives
  // "cube_bnds.bnd".
  const std::string cache = WhTempFolder::Read(Folder.File("cube_bnds.bnd"));
  const std::vector<WhChunkSpan> chunks = WhTopLevelChunks(cache);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Id, 145u);
  // The size counts the content without the 8-byte chunk header. With the 8 bytes at the start of
  // the file, the whole cache is 8 + 8 + 60 = 76 bytes.
  EXPECT_EQ(chunks[0].Size, 60u);
  // The explicit length is needed because the text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(cache.substr(0, 8), std::string("\1\0\0\0\1\0\0\0", 8));
  WhWriteFuzzSeed("mesh_bounds", "box", std::string(1, '\0') + cache); // for a mesh without groups

  ZGraphObject* second = LoadMesh(path);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ZGraphObject::MinimumBoxCalls, before + 1); // read, not fitted
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(second->RefOrientedBox.Extent[i], first->RefOrientedBox.Extent[i]);
  // The reference set is the same after the first load as after a read.
  EXPECT_EQ(first->RefAxisAlignedBox.Min, ZVector3(-1, -1, -1));
  EXPECT_EQ(second->RefAxisAlignedBox.Max, ZVector3(1, 1, 1));
  // The cube runs from -1 to 1 on each axis, so its corners lie sqrt(1 + 1 + 1) from the centre.
  EXPECT_FLOAT_EQ(second->RefSphere.Radius, std::sqrt(3.0f));
  first->Release();
  second->Release();
}

// Covers three unusable caches: a truncated one, a well-formed one of the wrong kind and an empty
// one. Each must cost exactly one new fit and leave a good cache behind, without failing the load.
TEST_F(ZGraphObjectFileTest, ACacheThatDoesNotFitIsFittedAgainAndRewritten) {
  const std::string path = CopyMesh(Folder, "cube", "cube.msh");
  ZGraphObject* mesh = LoadMesh(path);
  ASSERT_NE(mesh, nullptr);
  mesh->Release();
  // The first load's cache serves as the reference. Comparing later rewrites with it byte for byte
  // also requires the fit to give the same result each time.
  const std::string good = WhTempFolder::Read(Folder.File("cube_bnds.bnd"));
  std::string groups = std::string("\1\0\0\0\1\0\0\0", 8) + std::string("\x90\0\0\0\4\0\0\0\0\0\0\0", 12); // a 144 of no records
  const struct {
    const char* name;
    // Cutting at 40 bytes keeps the 8-byte file header, the 8-byte chunk header and 24 of the 60
    // content bytes, so the chunk claims more than the file holds.
    std::string cache;
  } cases[] = {{"cut short", good.substr(0, 40)}, {"group bounds for a mesh without groups", groups}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the cache left by the previous case, so each load starts from exactly the bytes
    // named in its row.
    Folder.Write("cube_bnds.bnd", c.cache);
    const int before = ZGraphObject::MinimumBoxCalls;
    mesh = LoadMesh(path);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ZGraphObject::MinimumBoxCalls, before + 1);
    EXPECT_EQ(WhTempFolder::Read(Folder.File("cube_bnds.bnd")), good);
    mesh->Release();
  }
}

// The cache is written where the mesh lies, but a link standing under its name (to a file of the player's
// anywhere, or to nothing yet) is replaced by the cache, never written through.
TEST_F(ZGraphObjectFileTest, ACacheNameThatIsALinkIsReplacedNotWrittenThrough) {
  struct Case {
    const char* Name;
    bool OutsideExists;
  } cases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh folder for each case, so a cache written in the first cannot satisfy the load in the
    // second.
    WhTempFolder folder;
    const std::string path = CopyMesh(folder, "cube", "data/meshes/demo_cube.msh");
    const std::string outside = folder.File("elsewhere/notes.txt");
    // The target's folder must exist even for the dangling link. Otherwise a write through the
    // link would fail for want of a folder, and the check that no file appeared would prove
    // nothing.
    std::filesystem::create_directories(folder.File("elsewhere"));
    if (c.OutsideExists) folder.Write("elsewhere/notes.txt", "the player's own file");
    const std::string cache = folder.File("data/meshes/demo_cube_bnds.bnd");
    // The link has to stand before the first load, since that load is the one that writes the
    // cache.
    std::filesystem::create_symlink(outside, cache);
    ZGraphObject* mesh = LoadMesh(path);
    ASSERT_NE(mesh, nullptr);
    mesh->Release();
    if (c.OutsideExists)
      EXPECT_EQ(WhTempFolder::Read(outside), "the player's own file");
    else
      EXPECT_FALSE(std::filesystem::exists(outside));
    // This must come before the cache is read back: reading follows links, so the content alone
    // could not tell a replaced link from one written through.
    ASSERT_FALSE(std::filesystem::is_symlink(cache));
    const std::vector<WhChunkSpan> chunks = WhTopLevelChunks(WhTempFolder::Read(cache));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].Id, 145u);
    std::size_t entries = 0;
    // Counts the entries in the mesh's folder, so a temporary file left over from replacing the
    // link would raise the total above two.
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("data/meshes"))) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2u); // the mesh and its cache, nothing left beside them
    // The next load reads the cache it wrote.
    const int before = ZGraphObject::MinimumBoxCalls;
    mesh = LoadMesh(path);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ZGraphObject::MinimumBoxCalls, before);
    mesh->Release();
  }
}

// The container mirrors child 0's sub-meshes and owns the materials, while the children keep the
// geometry that is drawn. Its cache holds one record per group instead of a single box.
TEST_F(ZGraphObjectFileTest, SubObjectMeshTakesChildZerosSubMeshesAndCachesThreeGroups) {
  const std::string path = CopyMesh(Folder, "subobject", "subobject.msh");
  ZGraphObject* mesh = LoadMesh(path);
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->IsSubObjectMode());
  ASSERT_EQ(mesh->GetNumberOfChildren(), 3);
  ZGraphObject* child0 = static_cast<ZGraphObject*>(mesh->GetChild(0));
  ASSERT_EQ(mesh->GetSubMeshes().size(), child0->GetSubMeshes().size());
  EXPECT_EQ(mesh->GetSubMeshes()[0].IndexCount, child0->GetSubMeshes()[0].IndexCount);
  EXPECT_NE(mesh->GetMeshMaterial(0), nullptr);
  // The children report no material of their own. They reach one through GetDrawMaterial, which
  // gives the container's, so the two getters are not interchangeable.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<ZGraphObject*>(mesh->GetChild(i))->GetMeshMaterial(0), nullptr);
  EXPECT_EQ(child0->GetDrawMaterial(0), mesh->GetMeshMaterial(0)); // children draw with the container's materials
  ASSERT_NE(mesh->GetGroupsAnimator(), nullptr);
  EXPECT_EQ(mesh->GetGroupsAnimator()->GetGroupCount(), 3);
  EXPECT_EQ(mesh->GetAxisAlignedBox().Max, ZVector3(1, 1, 1)); // child 0, the cube
  EXPECT_EQ(mesh->PeekRenderData(), nullptr);                  // a container draws its children
  // Child 0's faces are what is counted: a cube of six sides with two triangles each.
  EXPECT_EQ(mesh->GetNumberOfFaces(), 12);
  EXPECT_EQ(mesh->GetActiveSubObject(), child0);

  const std::string cache = WhTempFolder::Read(Folder.File("subobject_bnds.bnd"));
  WhWriteFuzzSeed("mesh_bounds", "three groups", std::string(1, '\7') + cache); // for a mesh of three groups
  const std::vector<WhChunkSpan> chunks = WhTopLevelChunks(cache);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Id, 144u);
  // A 4-byte count followed by three 160-byte records makes 484 bytes.
  EXPECT_EQ(chunks[0].Size, 4u + 3u * 160u);
  // The pyramid's record (group 1) reaches 1.5 up.
  EXPECT_FLOAT_EQ(mesh->GetGroupsAnimator()->GetBoundsTable().at(1).Box.Max.y, 1.5f);
  mesh->Release();

  // A second load reads the three records back.
  const int before = ZGraphObject::MinimumBoxCalls;
  mesh = LoadMesh(path);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetGroupsAnimator()->GetBoundsTable().size(), 3u);
  EXPECT_LE(ZGraphObject::MinimumBoxCalls - before, 3); // the children's own boxes, none for the container
  mesh->Release();
}

// Only a '.' in the last part of the path counts. "tree.v2.msh" is cut at its first '.' to give
// "tree", while the '.' in the folder "models.v2" is ignored, so a file without one gets no cache.
TEST_F(ZGraphObjectFileTest, TheCachePathCutsTheFileNameNotTheFolder) {
  const struct {
    const char* mesh;
    bool has;
    const char* cache;
  } cases[] = {{"data/meshes/cube.msh", true, "data/meshes/cube_bnds.bnd"},
               {"Data\\Meshes\\tree.v2.msh", true, "Data\\Meshes\\tree_bnds.bnd"},
               {"data/models.v2/cube", false, ""},
               {"cube", false, ""}};
  for (const auto& c : cases) {
    ZString cache;
    EXPECT_EQ(ZGraphObject::GetBoundsCachePath(c.mesh, cache), c.has) << c.mesh;
    if (c.has) {
      EXPECT_STREQ(cache.c_str(), c.cache);
    }
  }
  // A mesh whose file name has no '.' touches no cache.
  const std::string path = CopyMesh(Folder, "cube", "models.v2/cube");
  ZGraphObject* mesh = LoadMesh(path);
  ASSERT_NE(mesh, nullptr);
  mesh->Release();
  // Listing every regular file below the folder catches a cache written to a wrong place, such as
  // "models_bnds.bnd" beside the folder, and not just one beside the mesh.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder.Path()))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"cube"});
}

// Reordering may change the order of triangles and the numbering of vertices, but not the surface.
// The loaded mesh is therefore compared with the geometry read straight from the file's bytes.
TEST_F(ZGraphObjectFileTest, VertexCacheOrderKeepsEveryTriangleAndNumbersVerticesByFirstUse) {
  for (const char* name : {"sphere", "twomat", "cube"}) {
    SCOPED_TRACE(name);
    const std::string bytes = WhToolMesh(name);
    std::vector<ZVertex> storedVertices;
    std::vector<std::uint16_t> storedIndices;
    StoredGeometry(bytes, storedVertices, storedIndices);
    // The names have no '.', so these loads leave no bounds cache in the folder.
    ZGraphObject* mesh = LoadMesh(Folder.Write(name, bytes));
    ASSERT_NE(mesh, nullptr);
    const ZGraphObject::RenderData* data = mesh->PeekRenderData();
    ASSERT_EQ(data->Indices_v.size(), storedIndices.size());
    for (const ZGraphObject::SubMesh& s : mesh->GetSubMeshes()) {
      EXPECT_EQ(TrianglesOf(data->Vertices_v, data->Indices_v, s), TrianglesOf(storedVertices, storedIndices, s));
      // Numbering starts again at 0 for each sub-mesh because its indices are relative to its own
      // first vertex.
      int next = 0;
      for (int k = 0; k < s.IndexCount; ++k) {
        const int v = data->Indices_v[static_cast<std::size_t>(s.FirstIndex + k)];
        // For indices 0, 1, 2, 2, 1, 3 the next free number goes 1, 2, 3, 3, 3, 4 and every step
        // passes. Indices 0, 1, 3 would fail at the 3, where only 2 is free.
        ASSERT_LE(v, next); // a vertex seen first gets the next number
        next = std::max(next, v + 1);
      }
    }
    // Base colours follow the vertices they belong to.
    for (std::size_t i = 0; i < data->Vertices_v.size(); ++i) ASSERT_EQ(mesh->GetVertexColor(static_cast<int>(i)), data->Vertices_v[i].Color);
    mesh->Release();
  }
}

// The mesh has 8 triangles: 6 indices make the first sub-mesh's two, and the other six belong to
// the second.
TEST_F(ZGraphObjectFileTest, FaceTableNumbersTheSubMeshOfEachTriangle) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("twomat", WhToolMesh("twomat")));
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetSubMeshes().size(), 2u);
  EXPECT_EQ(mesh->GetSubMeshes()[0].IndexCount, 6);
  EXPECT_EQ(mesh->PeekRenderData()->FaceTable_v, (std::vector<std::int8_t>{0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(mesh->FaceHasMaterialPasses(2));
  // Faces are numbered 0 to 7, so 8 is the first one past the end and must be answered with false
  // rather than read from the table.
  EXPECT_FALSE(mesh->FaceHasMaterialPasses(8));
  mesh->Release();
}

// Damages good meshes in many ways and requires that each refused one returns null and reports
// itself exactly once, by path and reason.
TEST_F(ZGraphObjectFileTest, MalformedFilesFailWithOneLineNamingThem) {
  for (const char* name : {"cube", "twomat", "row", "subobject"}) {
    const std::string good = WhToolMesh(name);
    ASSERT_FALSE(good.empty()) << name;
    for (const WhMalformedMesh& bad : WhMalformedMeshes(good)) {
      SCOPED_TRACE(std::string(name) + ": " + bad.Name);
      // Every variant of a mesh is written under the same name, replacing the one before. The name
      // has no '.', so no bounds cache comes into play.
      const std::string path = Folder.Write(std::string(name) + "_bad", bad.Bytes);
      // Created anew for each file, so the captured text holds the messages of this load and not
      // those of earlier ones.
      WhDebugCapture capture;
      ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
      // A file cut inside its first chunk is not handed to the mesh loader at all.
      if (!file.IsReady()) continue;
      ZGraphObject* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
      // A variant that does load still hands over a reference, which is dropped here whether or
      // not loading was allowed.
      if (mesh != nullptr) mesh->Release();
      if (bad.MayLoad) continue;
      EXPECT_EQ(mesh, nullptr);
      const std::string text = capture.Text();
      const std::size_t at = text.find("mesh not loaded: " + path + ": ");
      EXPECT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find("mesh not loaded", at + 1), std::string::npos) << text; // one line
      // The line break that ends the message must be the last character captured, so nothing may
      // be reported after it.
      EXPECT_EQ(text.find('\n', at), text.size() - 1) << text;
      WhWriteFuzzSeed("mesh", std::string(name) + " " + bad.Name, bad.Bytes);
    }
    WhWriteFuzzSeed("mesh", name, good);
  }
}

// Cloning makes new mesh objects, children included, but shares their vertex data. The first
// change to a vertex gives the changed mesh its own copy and leaves the source untouched.
TEST_F(ZGraphObjectFileTest, ClonesShareRenderDataUntilOneChangesAVertex) {
  ZGraphObject* source = LoadMesh(Folder.Write("row.msh", WhToolMesh("row")));
  ASSERT_NE(source, nullptr);
  ZGraphObject* clone = static_cast<ZGraphObject*>(source->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->PeekRenderData(), source->PeekRenderData());
  EXPECT_FALSE(clone->IsRenderDataUnique());
  EXPECT_EQ(source->GetRefCount(), 2); // the clone holds its source
  EXPECT_EQ(clone->GetSubMeshes()[0].Material_p, source->GetSubMeshes()[0].Material_p);
  EXPECT_EQ(clone->RefAxisAlignedBox.Max, source->RefAxisAlignedBox.Max);
  EXPECT_EQ(clone->GetAxisAlignedBox().Max, source->GetAxisAlignedBox().Max);
  ASSERT_EQ(clone->GetNumberOfChildren(), 3);
  for (int i = 0; i < 3; ++i) {
    ZGraphObject* c = static_cast<ZGraphObject*>(clone->GetChild(i));
    EXPECT_EQ(c->GetParent(), clone);
    // A new child object over the same data: the object pointers differ, the render data pointers
    // in the next check are equal.
    EXPECT_NE(c, source->GetChild(i));
    EXPECT_EQ(c->PeekRenderData(), static_cast<ZGraphObject*>(source->GetChild(i))->PeekRenderData());
  }

  const ZVector3 before = source->GetVertexPosition(0);
  // This write triggers the copy. Before it, both meshes point to one RenderData.
  clone->SetVertexPosition(0, ZVector3(5, 6, 7));
  EXPECT_TRUE(clone->IsRenderDataUnique());
  EXPECT_NE(clone->PeekRenderData(), source->PeekRenderData());
  EXPECT_EQ(source->GetVertexPosition(0), before);
  EXPECT_EQ(clone->GetVertexPosition(0), ZVector3(5, 6, 7));
  EXPECT_EQ(clone->GetAxisAlignedBox().Max.z, 7.0f); // bounds follow the vertex

  // Colours: set as floats, stored truncated; an index outside the vertices changes nothing.
  clone->SetVertexColor(1, 1.0f, 0.5f, 0.0f, 1.0f);
  // 0.5 * 255 is 127.5, cut to 127 or 0x7F. Red sits in the lowest byte and alpha in the highest,
  // which gives FF 00 7F FF.
  EXPECT_EQ(clone->GetVertexColor(1), 0xFF007FFFu);
  clone->SetVertexColorPacked(1000, 0x12345678u);
  clone->SetVertexPosition(-1, ZVector3(9, 9, 9));
  // Reading outside the vertices gives a zero vector, so callers cannot tell a bad index from a
  // vertex at the origin.
  EXPECT_EQ(clone->GetVertexPosition(1000), ZVector3());
  clone->Release();
  // Releasing the clone also gives back the reference it held on its source, leaving only the
  // loader's.
  EXPECT_EQ(source->GetRefCount(), 1);
  source->Release();

  ZGraphObject empty;
  // A mesh without any vertices answers with opaque white instead of reading the empty array.
  EXPECT_EQ(empty.GetVertexColor(0), 0xFFFFFFFFu);
}

// Collects what the ray callback is given. StopAfter is how many hits to accept before asking the
// search to end.
struct HitLog {
  std::vector<ZGraphObjectHit> Hits;
  int StopAfter = 1000;
};

bool Record(const ZGraphObjectHit& hit, void* user) {
  HitLog* log = static_cast<HitLog*>(user);
  log->Hits.push_back(hit);
  // False ends the search. With StopAfter at 1, the first hit makes the size 1, and 1 < 1 is
  // false, so just that hit is recorded.
  return static_cast<int>(log->Hits.size()) < log->StopAfter;
}

TEST_F(ZGraphObjectFileTest, RayHitsCountTrianglesOverSubMeshesAndDropNearOnes) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("twomat", WhToolMesh("twomat")));
  ASSERT_NE(mesh, nullptr);
  HitLog log;
  mesh->IntersectRay(ZRay3({0.3f, 10.0f, 0.2f}, {0.0f, -1.0f, 0.0f}), &Record, &log);
  ASSERT_GE(log.Hits.size(), 2u);
  // Sets hold the triangle numbers, so the checks ask which triangles were hit and not how often
  // each was reported.
  std::set<int> plate, pyramid;
  for (const ZGraphObjectHit& hit : log.Hits) {
    EXPECT_EQ(hit.Object_p, mesh);
    (hit.Triangle < 2 ? plate : pyramid).insert(hit.Triangle);
    EXPECT_EQ(hit.Material_p, mesh->GetSubMeshes()[hit.Triangle < 2 ? 0 : 1].Material_p);
  }
  EXPECT_EQ(plate.size(), 1u);
  ASSERT_FALSE(pyramid.empty()); // numbered after the plate's two triangles
  EXPECT_GE(*pyramid.begin(), 2);
  for (const ZGraphObjectHit& hit : log.Hits)
    if (hit.Triangle < 2) {
      EXPECT_NEAR(hit.Point.y, 0.0f, 1e-4f);
      // The distance is reported squared: from y = 10 down to the plate at y = 0 is 10 units,
      // hence 100.
      EXPECT_NEAR(hit.DistanceSqr, 100.0f, 1e-2f);
    }

  HitLog first;
  first.StopAfter = 1;
  mesh->IntersectRay(ZRay3({0.3f, 10.0f, 0.2f}, {0.0f, -1.0f, 0.0f}), &Record, &first);
  EXPECT_EQ(first.Hits.size(), 1u);

  // Half a unit above the plate, under the pyramid's faces: the plate is too near, the faces above count.
  HitLog near;
  // The plate lies 0.5 below the start, a squared distance of 0.25. That is under the limit of 1,
  // so it must not be reported.
  mesh->IntersectRay(ZRay3({0.3f, 0.5f, 0.2f}, {0.0f, -1.0f, 0.0f}), &Record, &near);
  for (const ZGraphObjectHit& hit : near.Hits) EXPECT_GE(hit.DistanceSqr, 1.0f);
  EXPECT_TRUE(std::none_of(near.Hits.begin(), near.Hits.end(), [](const ZGraphObjectHit& h) { return h.Triangle < 2; }));
  mesh->Release();
}

TEST(ZGroupsAnimatorTest, EmptyTableGivesEmptyVolumesAndFrameZeroReadsRecordZero) {
  ZGroupsAnimator animator(nullptr);
  EXPECT_TRUE(animator.GetCurrentBox().IsEmpty());
  EXPECT_EQ(animator.GetCurrentCylinder().Radius, 0.0f);
  EXPECT_EQ(animator.GetCurrentOrientedBox().Extent[0], 0.0f);
  ZGroupBounds a, b;
  a.Box.AddPoint({1, 2, 3});
  b.Box.AddPoint({4, 5, 6});
  a.Cylinder.Radius = 2.0f;
  // The two records differ, so reading the wrong one for frame zero would show in the box and in
  // the radius.
  animator.SetBoundsTable({a, b});
  EXPECT_EQ(animator.GetCurrentBox().Min, ZVector3(1, 2, 3));
  EXPECT_EQ(animator.GetCurrentCylinder().Radius, 2.0f);

  // The 160-byte record round-trips.
  std::uint8_t record[ZGroupBounds::RecordSize];
  a.Sphere = ZSphere3();
  a.Sphere.Radius = 4.5f;
  a.WriteRecord(record);
  ZGroupBounds back;
  ASSERT_TRUE(back.ReadRecord(record, sizeof record));
  EXPECT_EQ(back.Box.Min, ZVector3(1, 2, 3));
  EXPECT_EQ(back.Sphere.Radius, 4.5f);
  EXPECT_EQ(back.Cylinder.Radius, 2.0f);
  // One byte short of a full record must be refused, not read in part.
  EXPECT_FALSE(back.ReadRecord(record, sizeof record - 1));
}

// ---------------------------------------------------------------------------
// Queueing and drawing on the recording table

class ZGraphObjectRenderTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    // A fatal failure in the base's SetUp only leaves that function. The macro makes this one stop
    // as well, before it uses what the base failed to set up.
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    White = Material(0, 1, "white");
    WhiteMaterial_p = White;
    // A static pointer to a member of this fixture. TearDown must clear it, or it would outlive
    // the scene it points to.
    ZRenderBackEnd::CurrentScene_p = &Scene;
    Scene.Bounds_b = Scene.Paths_b = Scene.Normals_b = 0;
  }
  void TearDown() override {
    WhiteMaterial_p = nullptr;
    ZRenderBackEnd::CurrentScene_p = nullptr;
    ZRenderQueueTest::TearDown();
  }
  // The cookies queued under an order key, in submission order.
  std::vector<int> Cookies(int key) const {
    std::vector<int> out;
    if (const ZRenderGroup* g = FrontEnd->FindGroup(key))
      for (const auto& bucket : g->Buckets_v)
        for (const ZRenderQueueItem& item : bucket->Items_v) out.push_back(item.Cookie);
    std::sort(out.begin(), out.end());
    return out;
  }
  MaterialTable Materials;
  WhTempFolder Folder;
  ZTestSceneEnvironment Environment;
  ZScene Scene;
  ZMaterial* White = nullptr;
};

// A sub-mesh is queued under the mesh's priority with its own number as cookie. The debug entries
// go one priority later, here 21 after 20, with 10000 for bounds, 10001 for paths and 10003 for
// normals.
TEST_F(ZGraphObjectRenderTest, SubMeshesAndDebugEntriesBySwitch) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("twomat", WhToolMesh("twomat")));
  ASSERT_NE(mesh, nullptr);
  mesh->SetPriority(20);
  const struct {
    BYTE bounds, paths, normals;
    std::vector<int> debug;
  } cases[] = {{0, 0, 0, {}}, {1, 0, 0, {10000}}, {0, 1, 1, {10001, 10003}}, {1, 1, 1, {10000, 10001, 10003}}};
  for (const auto& c : cases) {
    Scene.Bounds_b = c.bounds;
    Scene.Paths_b = c.paths;
    Scene.Normals_b = c.normals;
    // The queue accumulates, so without this the entries of the previous row would be counted
    // again.
    FrontEnd->Clear();
    mesh->SetInFrustum(true);
    mesh->AddToRenderQueue();
    EXPECT_EQ(Cookies(20), (std::vector<int>{0, 1}));
    EXPECT_EQ(Cookies(21), c.debug);
  }
  // Out of the frustum or hidden: nothing.
  FrontEnd->Clear();
  mesh->SetInFrustum(false);
  mesh->AddToRenderQueue();
  // Back in the frustum, so that being hidden is the sole reason left for nothing to be queued.
  mesh->SetInFrustum(true);
  mesh->SetVisible(false);
  mesh->AddToRenderQueue();
  EXPECT_TRUE(Cookies(20).empty());
  // Queued items refer to their object by pointer, so the queue is emptied before the mesh is
  // released.
  FrontEnd->Clear();
  mesh->Release();
}

// The lines of each draw call, with the line width and the vertices given to GL.
struct ZLineDraw {
  float Width;
  std::vector<ZVertex> Vertices;
};
std::vector<ZLineDraw>& LineDraws() {
  static std::vector<ZLineDraw> draws;
  return draws;
}

TEST_F(ZGraphObjectRenderTest, AUnitsPathIsDrawnAsPostsAndItsTargetAsARedSphere) {
  static const ZVertex* s_Base = nullptr;
  static float s_Width = 0.0f;
  LineDraws().clear();
  ZGL::glVertexPointer = [](GLint, GLenum, GLsizei, const void* p) { s_Base = static_cast<const ZVertex*>(p); };
  ZGL::glLineWidth = [](GLfloat w) { s_Width = w; };
  ZGL::glDrawArrays = [](GLenum, GLint first, GLsizei count) {
    // The vertices are copied at the moment of the draw, so the record does not depend on the
    // caller's array staying unchanged afterwards. The width is whatever was last set before the
    // draw.
    LineDraws().push_back({s_Width, std::vector<ZVertex>(s_Base + first, s_Base + first + count)});
  };
  ZGraphObject* mesh = LoadMesh(Folder.Write("twomat", WhToolMesh("twomat")));
  ASSERT_NE(mesh, nullptr);
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  // The mesh must take its reference before the test drops its own on the next line; the unit is
  // still used after that.
  mesh->SetMentalityPart(unit);
  unit->Release(); // the mesh holds it
  ZPath& path = unit->PathFinder.GetPathRecord();
  for (int k = 0; k < 3; ++k) {
    ZPathPoint point; // no node: the offsets are the place
    point.XOffset = static_cast<float>(k);
    point.Height = 2.0f;
    point.ZOffset = 5.0f;
    path.Points_v.push_back(point);
  }
  unit->Target.Flag = POINT_TARGET;
  unit->Target.Point = ZVector3(7.0f, 1.0f, 9.0f);
  // Draws the path entry directly by its cookie, without going through the queue.
  mesh->Render(10001, 0);
  mesh->SetMentalityPart(nullptr);
  mesh->Release();

  // Three green posts one unit high, then the three rings of a red sphere of radius 0.5 in 10 lines each.
  ASSERT_EQ(LineDraws().size(), 6u);
  for (int k = 0; k < 3; ++k) {
    const ZLineDraw& post = LineDraws()[static_cast<std::size_t>(k)];
    EXPECT_EQ(post.Width, 1.0f);
    ASSERT_EQ(post.Vertices.size(), 2u);
    for (int end = 0; end < 2; ++end) {
      const ZVertex& v = post.Vertices[static_cast<std::size_t>(end)];
      EXPECT_EQ(v.Color, 0xff00ff00u);
      EXPECT_FLOAT_EQ(v.PosX, static_cast<float>(k));
      // End 0 is the point's own height of 2 and end 1 lies one unit above it, at 3.
      EXPECT_FLOAT_EQ(v.PosY, 2.0f + static_cast<float>(end));
      EXPECT_FLOAT_EQ(v.PosZ, 5.0f);
    }
  }
  for (std::size_t r = 3; r < 6; ++r) {
    const ZLineDraw& ring = LineDraws()[r];
    // Ten connected lines need eleven vertices.
    ASSERT_EQ(ring.Vertices.size(), 11u);
    for (const ZVertex& v : ring.Vertices) {
      EXPECT_EQ(v.Color, 0xff0000ffu);
      const ZVector3 offset = ZVector3(v.PosX, v.PosY, v.PosZ) - ZVector3(7.0f, 1.0f, 9.0f);
      EXPECT_NEAR(offset.Length(), 0.5f, 1e-4f);
    }
  }
}

// A container passes its own priority to the active child and ignores its own frustum flag. A
// plain parent, tested at the end, queues itself and its children, each under its own priority.
TEST_F(ZGraphObjectRenderTest, AContainerQueuesItsActiveChildInOrOutOfTheFrustumAndNoDebugEntries) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("subobject", WhToolMesh("subobject")));
  ASSERT_NE(mesh, nullptr);
  mesh->SetPriority(30);
  Scene.Bounds_b = Scene.Normals_b = 1;
  mesh->SetInFrustum(false);
  mesh->AddToRenderQueue();
  EXPECT_EQ(Cookies(30), (std::vector<int>{0}));     // child 0's one sub-mesh
  EXPECT_EQ(Cookies(31), (std::vector<int>{10000, 10003})); // child 0's own debug entries
  const ZRenderGroup* g = FrontEnd->FindGroup(30);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Buckets_v[0]->Items_v[0].Object_p, static_cast<ZRenderable*>(mesh->GetChild(0)));
  EXPECT_EQ(g->Buckets_v[0]->Material_p, mesh->GetMeshMaterial(0));
  FrontEnd->Clear();

  // A chain picks the child that is queued: frames 0 to 3 over the three children.
  Scene.Bounds_b = Scene.Normals_b = 0;
  ZGroupsAnimator* animator = mesh->GetGroupsAnimator(true);
  ASSERT_NE(animator, nullptr);
  animator->AddAnimationChain(1, 0, 3);
  animator->PlayChain(1, 0);
  for (int frame : {1, 2}) {
    animator->RunTime(0.1f); // one frame at the chain's 10 frames a second
    ASSERT_EQ(animator->GetCurrentFrame(), frame);
    mesh->AddToRenderQueue();
    g = FrontEnd->FindGroup(30);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Buckets_v.size(), 1u);
    ASSERT_EQ(g->Buckets_v[0]->Items_v.size(), 1u);
    // The frame number is the child's index, so frame 1 must queue child 1 and frame 2 child 2,
    // alone each time.
    EXPECT_EQ(g->Buckets_v[0]->Items_v[0].Object_p, static_cast<ZRenderable*>(mesh->GetChild(frame)));
    FrontEnd->Clear();
  }

  // A plate with children in a row queues itself and each child.
  ZGraphObject* row = LoadMesh(Folder.Write("row", WhToolMesh("row")));
  ASSERT_NE(row, nullptr);
  Scene.Bounds_b = Scene.Normals_b = 0;
  row->SetPriority(40);
  row->SetInFrustum(true);
  // Each child carries its own frustum flag, so setting the parent's is not relied on to reach
  // them.
  for (int i = 0; i < 3; ++i) row->GetChild(i)->SetInFrustum(true);
  row->AddToRenderQueue();
  EXPECT_EQ(Cookies(40), (std::vector<int>{0}));
  EXPECT_EQ(Cookies(0), (std::vector<int>{0, 0, 0})); // the children keep priority 0
  FrontEnd->Clear();
  row->Release();
  mesh->Release();
}

// The buffers are made by the first draw and kept for later ones. Moving a vertex drops the vertex
// buffer at once, and the next draw makes a new one.
TEST_F(ZGraphObjectRenderTest, StaticBuffersAreBuiltOnceAndTheVertexBufferAgainAfterAVertexMoves) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("cube", WhToolMesh("cube")));
  ASSERT_NE(mesh, nullptr);
  mesh->RenderSubMesh(0, 0);
  const ZGraphObject::RenderData* data = mesh->PeekRenderData();
  ASSERT_NE(data->StaticIB_p, nullptr);
  ASSERT_NE(data->StaticVB_p, nullptr);
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 1);
  const void* ib = data->StaticIB_p;
  const void* vb = data->StaticVB_p;
  mesh->RenderSubMesh(0, 0);
  EXPECT_EQ(data->StaticIB_p, ib);
  EXPECT_EQ(data->StaticVB_p, vb);
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 2);

  mesh->SetVertexPosition(0, ZVector3(0, 3, 0));
  // The render data is fetched again instead of using the earlier pointer, because changing a
  // vertex may replace it.
  EXPECT_EQ(mesh->PeekRenderData()->StaticVB_p, nullptr);
  mesh->RenderSubMesh(0, 0);
  EXPECT_NE(mesh->PeekRenderData()->StaticVB_p, nullptr);
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 3);

  // A sub-mesh without material draws nothing; neither does a sub-mesh that does not exist.
  mesh->SetMeshMaterial(0, nullptr);
  mesh->RenderSubMesh(0, 0);
  // The cube's one sub-mesh is number 0, so 5 names none and the draw count must stay at 3.
  mesh->Render(5, 0);
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 3);
  mesh->Release();
}

TEST_F(ZGraphObjectRenderTest, NormalsDrawOneLinePerVertex) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("sphere", WhToolMesh("sphere")));
  ASSERT_NE(mesh, nullptr);
  // Forgets the calls recorded so far, so the count below covers this one Render.
  ZGLRecorder::Clear();
  mesh->Render(10003, 0);
  ASSERT_EQ(ZGLRecorder::Count("glDrawArrays"), 1);
  // Argument 2 of glDrawArrays is the vertex count, and a line takes two vertices for each vertex
  // of the mesh.
  EXPECT_EQ(ZGLRecorder::Named("glDrawArrays").back().Args.at(2), 2.0 * mesh->GetNumbefOfVerts());
  mesh->Release();
}

// When no material of a mesh casts shadows, the first update settles that for the life of the
// mesh. One casting material among several is enough to get a caster.
TEST_F(ZGraphObjectRenderTest, MaterialsThatCastNoShadowsGiveNoCasterForGood) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("cube", WhToolMesh("cube")));
  ASSERT_NE(mesh, nullptr);
  Scene.Shadows_b = 1;
  Scene.FastShadows_b = 0;
  mesh->GetMeshMaterial(0)->CastShadows = false;
  // Static so that the maker, a lambda without captures, can count its calls.
  static int made = 0;
  ZGraphObject::SetShadowCasterMaker([](ZScene*, ZGraphObject*) -> ZGraphObjectBase* {
    ++made;
    return new ZTestGraphObject("caster");
  });
  mesh->UpdateShadowCaster();
  EXPECT_FALSE(mesh->MayCastShadows());
  mesh->GetMeshMaterial(0)->CastShadows = true;
  mesh->UpdateShadowCaster();
  EXPECT_FALSE(mesh->MayCastShadows()); // cleared for good
  EXPECT_EQ(made, 0);

  ZGraphObject* other = LoadMesh(Folder.Write("twomat", WhToolMesh("twomat")));
  ASSERT_NE(other, nullptr);
  other->GetMeshMaterial(0)->CastShadows = false;
  other->GetMeshMaterial(1)->CastShadows = true;
  other->UpdateShadowCaster();
  ASSERT_NE(other->GetShadowCaster(), nullptr);
  EXPECT_EQ(made, 1);
  // The update that makes the caster also updates it once. The second call below finds the caster
  // in place and makes no other.
  EXPECT_EQ(static_cast<ZTestGraphObject*>(other->GetShadowCaster())->Updates, 1);
  other->UpdateShadowCaster();
  EXPECT_EQ(made, 1);
  // The maker is set for the whole class, so it is taken out again before later tests can meet it.
  ZGraphObject::SetShadowCasterMaker(nullptr);
  other->GetMeshMaterial(1)->CastShadows = false;
  other->Release();
  mesh->Release();
}

TEST_F(ZGraphObjectRenderTest, ShadowMapsOnTheObjectQueueTheReceiverUntilFlushed) {
  ZGraphObject* mesh = LoadMesh(Folder.Write("cube", WhToolMesh("cube")));
  ASSERT_NE(mesh, nullptr);
  struct Map : ZShadowMapState {};
  Map map;
  map.ShadowMaterial_p = Material(0, 1, "shadow");
  // The mesh is given a pointer to a map on this test's stack, so the map has to outlive its use
  // by the mesh.
  mesh->AddShadowMap(&map);
  mesh->SetPriority(20);
  mesh->SetInFrustum(true);
  mesh->AddToRenderQueue();
  // The receiver is one entry with cookie 10002, queued one priority after the mesh's 20 and drawn
  // with the map's own material.
  EXPECT_EQ(Cookies(21), (std::vector<int>{10002}));
  EXPECT_EQ(FrontEnd->FindGroup(21)->Buckets_v[0]->Material_p, map.ShadowMaterial_p);
  FrontEnd->Clear();
  // Flushing empties the mesh's list of maps, so the next queueing has no receiver to add.
  mesh->FlushShadows();
  EXPECT_TRUE(mesh->GetShadowMaps().empty());
  mesh->AddToRenderQueue();
  EXPECT_TRUE(Cookies(21).empty());
  FrontEnd->Clear();
  mesh->Release();
}

} // namespace
