// Resources, the registry with its leak report, and the resource table with
// fake creators (no interpreter needed).
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZResource.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include "tests/fixtures/WhTempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A texture-like resource: every further user shares the one object.
class FakeTexture : public ZResource {
public:
  explicit FakeTexture(const char* name) { SetName(ZString(name)); }
  // The added count belongs to the new user, who gives it back with Release. Without it the first
  // user's Release would destroy the object under the second.
  ZResource* Clone() override {
    AddRef();
    return this;
  }
  int GetClassId() const override { return ZGraphObjClassId_Texture; }
};

// A mesh-like resource: a clone is a new object holding one reference of its template.
class FakeMesh : public ZResource {
public:
  // The count taken here keeps the template alive as long as any clone of it exists.
  explicit FakeMesh(FakeMesh* templ = nullptr) : Template_p(templ) {
    if (Template_p != nullptr) Template_p->AddRef();
    ++Alive;
  }
  ~FakeMesh() override {
    // When the last clone goes, this may drop the template's last count and run this destructor
    // again for the template, so one Release can lower Alive by two.
    if (Template_p != nullptr) Template_p->Release();
    --Alive;
  }
  ZResource* Clone() override { return new FakeMesh(this); }
  int GetClassId() const override { return ZGraphObjClassId_GraphObject; }
  FakeMesh* Template_p;
  // Counts templates and clones alike, so a test sees both a leaked clone and a leaked template.
  static int Alive;
};
int FakeMesh::Alive = 0;

class FakeClassResource : public ZResource {
public:
  // The fixed name "own" shows whether a leak line prints the resource's name or a constant text.
  explicit FakeClassResource(int id) : Id(id) { SetName(ZString("own")); }
  int GetClassId() const override { return Id; }
  int Id;
};

// The creation counters tell a fresh load from a reused resource. SetUp sets these three back to
// zero, but not g_LastExtra.
int g_TextureCreations = 0;
int g_MeshCreations = 0;
int g_MaterialCreations = 0;
std::uint32_t g_LastExtra = 0;

// Expects the file to stand in its first chunk already, since it reads the id and payload without
// opening one. A payload of 7 gives the name "tex7"; a wrong id or a failed read gives null.
ZResource* CreateTexture(ZChunkFile& file, std::uint32_t extra) {
  ++g_TextureCreations;
  g_LastExtra = extra;
  std::int32_t tag = 0;
  if (file.GetChunkId() != 116 || !file.ReadInt(&tag)) return nullptr;
  ZString name;
  name.printf("tex%d", tag);
  return new FakeTexture(name.c_str());
}

// Makes an object without a template of its own; the table then clones it for the users.
ZResource* CreateMesh(ZChunkFile&, std::uint32_t) {
  ++g_MeshCreations;
  return new FakeMesh();
}

ZResource* CreateNothing(ZChunkFile&, std::uint32_t) { return nullptr; }

ZResource* CreateMaterial(std::uint32_t) {
  ++g_MaterialCreations;
  return new FakeTexture("");
}

// Writes a chunk file: header (0, 0) and one chunk with an int payload.
void WriteChunkFile(const std::string& path, std::uint32_t id, std::int32_t value) {
  // The subfolders do not exist yet in a fresh temp folder, and the file is to be created inside
  // them.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ZChunkFile f;
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Write, false));
  f.WriteInt(0);
  f.WriteInt(0);
  f.BeginChunk(id, 4);
  f.WriteInt(value);
  f.EndChunk(id);
  ASSERT_TRUE(f.Close());
}

// A data folder in a temp folder, the working directory for the test; the table is active.
class ResourceTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    OldCwd = cwd;
    // The working directory changes before anything is loaded, because "index.txt" and the data
    // folder are found relative to it.
    ASSERT_EQ(::chdir(Tmp.Path().c_str()), 0);
    g_TextureCreations = g_MeshCreations = g_MaterialCreations = 0;
    ZResourceTable::SetActive(&Table);
    // The last argument comes back to the creator as its extra value: 1 for textures, which a test
    // reads from g_LastExtra.
    Table.RegisterFileCreator(116, "texture", CreateTexture, 1);
    Table.RegisterFileCreator(128, "graphobject", CreateMesh, 0);
    Table.RegisterNamedCreator(0, "material", CreateMaterial, 0);
    WriteChunkFile(Tmp.File("data/textures/stone.tex"), 116, 7);
    WriteChunkFile(Tmp.File("data/meshes/tower.msh"), 128, 0);
    // Index names are relative to data/ and may use backslashes: textures\stone.tex stands for the
    // file written above as data/textures/stone.tex.
    Tmp.Write("index.txt", "stone | textures\\stone.tex\ntower | meshes\\tower.msh\n");
    ASSERT_TRUE(Table.AddFromTextFile("index.txt"));
  }
  void TearDown() override {
    // The fixture's table is a member and dies after this method, so it must stop being the active
    // one first.
    ZResourceTable::SetActive(nullptr);
    // Leaves the temp folder before the Tmp member is destroyed.
    ASSERT_EQ(::chdir(OldCwd.c_str()), 0);
  }

  // Declared first and therefore destroyed last, after the table.
  WhTempFolder Tmp;
  std::string OldCwd;
  ZResourceTable Table;
};

} // namespace

TEST(ZResource, CountsNamesAndRegistry) {
  // Counts are compared with this starting value, so resources that live outside the test do not
  // disturb it.
  const int before = ZResource::GetLiveCount();
  ZResource* a = new ZResource();
  ZResource* b = new ZResource();
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetSerial(), a->GetSerial() + 1);
  EXPECT_TRUE(a->GetName().empty());
  EXPECT_TRUE(a->GetKeyName().empty());
  EXPECT_EQ(a->GetClassId(), 0);
  EXPECT_EQ(a->Clone(), nullptr);
  EXPECT_EQ(ZResource::GetLiveCount(), before + 2);
  // The count goes from 1 to 2 and back to 1, which must not destroy the object; only the Release
  // below takes it to zero.
  a->AddRef();
  a->Release();
  EXPECT_EQ(ZResource::GetLiveCount(), before + 2);
  a->Release();
  b->Release();
  EXPECT_EQ(ZResource::GetLiveCount(), before);
}

TEST(ZResource, LeakLineNamesEachClass) {
  struct Case {
    int ClassId;
    const char* Line;
  };
  const Case cases[] = {
      {0, "memory leak: type = 'unknown', name = 'unknown', refc = 1\n"},
      {1, "memory leak: type = 'unknown', name = 'unknown', refc = 1\n"},
      {2, "memory leak: type = 'graphobj', name = 'own', refc = 1\n"},
      {3, "memory leak: type = 'terrain', name = '<none>', refc = 1\n"},
      {4, "memory leak: type = 'spray', name = '<none>', refc = 1\n"},
      {5, "memory leak: type = 'mentality_object', name = 'own', refc = 1\n"},
      {6, "memory leak: type = 'mentality', name = 'own', refc = 1\n"},
      {7, "memory leak: type = 'mtl', name = 'own', refc = 1\n"},
      {8, "memory leak: type = 'shaderpass', name = '<none>', refc = 1\n"},
      {9, "memory leak: type = 'billboard', name = '<none>', refc = 1\n"},
      {10, "memory leak: type = 'billboard3d', name = '<none>', refc = 1\n"},
      {11, "memory leak: type = 'texture', name = 'own', refc = 1\n"},
      {12, "memory leak: type = 'bone', name = 'own', refc = 1\n"},
      {13, "memory leak: type = 'sound', name = 'own', refc = 1\n"},
      {14, "memory leak: type = 'font', name = 'own', refc = 1\n"},
      {15, "memory leak: type = 'sound3d', name = 'own', refc = 1\n"},
      {16, "memory leak: type = 'spray_mod', name = '<none>', refc = 1\n"},
      {17, "memory leak: type = 'unknown', name = 'unknown', refc = 1\n"},
  };
  for (const Case& c : cases) {
    // Lives on the stack, so it must never be released down to zero; its count stays at the
    // initial 1 that the expected lines show.
    FakeClassResource r(c.ClassId);
    EXPECT_STREQ(ZResource::FormatLeakLine(r).c_str(), c.Line) << "class " << c.ClassId;
  }
  // A shader pass names its first texture slot through the function its code installs.
  ZResource::SetLeakNameFunction(ZGraphObjClassId_ShaderPass, [](const ZResource&) { return ZString("water.bmp"); });
  FakeClassResource pass(ZGraphObjClassId_ShaderPass);
  // Raises the count to 2 so that the line proves refc is read from the resource.
  pass.AddRef();
  EXPECT_STREQ(ZResource::FormatLeakLine(pass).c_str(), "memory leak: type = 'shaderpass', name = 'water.bmp', refc = 2\n");
  // The name function is static state shared by the whole program, so it is removed before other
  // tests run.
  ZResource::SetLeakNameFunction(ZGraphObjClassId_ShaderPass, nullptr);
}

// A program that leaks a texture on purpose: the report at exit shows exactly this line.
TEST(ZResourceDeathTest, LeakReportAtExit) {
  // In this style the child process runs the test program afresh up to the statement below,
  // instead of continuing from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit, unlike an abort, runs the exit handlers and static destructors, which is when the
  // report is written. The expected line is matched against the child's stderr, and refc = 2 comes
  // from new plus one AddRef.
  EXPECT_EXIT(
      {
        static FakeTexture* leaked = new FakeTexture("grass"); // still reachable: not a leak for the sanitizer
        leaked->AddRef();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "memory leak: type = 'texture', name = 'grass', refc = 2\n");
}

TEST_F(ResourceTableTest, IndexFileLines) {
  const std::string longKey(200, 'a');
  Tmp.Write("more.txt", "  Stone_Wall | textures\\stone.tex  \n"
                        "# a comment without a bar\n"
                        "\n"
                        "   \n"
                        "no bar here\n"
                        "Grass|textures/Grass.tex\r\n"
                        "grass | textures/grass2.tex\n"
                        "empty_file|\n" +
                            longKey + "|long.tex\n");
  const int before = Table.GetEntryCount();
  ASSERT_TRUE(Table.AddFromTextFile("more.txt"));
  const ZResourceTable::Entry* wall = Table.FindEntry("stone_wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_STREQ(wall->FileName.c_str(), "textures\\stone.tex");
  // Reading an index only records file names; nothing is loaded until someone asks for the key.
  EXPECT_EQ(wall->Resource_p, nullptr);
  const ZResourceTable::Entry* grass = Table.FindEntry("grass");
  ASSERT_NE(grass, nullptr);
  EXPECT_STREQ(grass->FileName.c_str(), "textures/grass2.tex"); // the later line wins
  ASSERT_NE(Table.FindEntry("empty_file"), nullptr);
  // A bar with nothing after it still makes an entry, with an empty file name.
  EXPECT_TRUE(Table.FindEntry("empty_file")->FileName.empty());
  // The long line is read in pieces of 198 characters: the first piece has no bar,
  // the rest ("aa|long.tex") makes an entry of its own.
  ASSERT_NE(Table.FindEntry("aa"), nullptr);
  EXPECT_STREQ(Table.FindEntry("aa")->FileName.c_str(), "long.tex");
  // The four new entries are stone_wall, grass, empty_file and aa. "Grass" and "grass" fall
  // together, and the lines without a bar add none.
  EXPECT_EQ(Table.GetEntryCount(), before + 4);
  EXPECT_EQ(Table.FindEntry("Grass"), nullptr); // keys are lower-cased
}

TEST_F(ResourceTableTest, MissingIndexFileAsserts) {
  const int asserts = ZAssertionCount();
  const int before = Table.GetEntryCount();
  EXPECT_FALSE(Table.AddFromTextFile("no-such-index.txt"));
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  const std::string text = WhLastMessageBox().Text;
  // The check stops before the line number, so edits to the table's source do not break it.
  EXPECT_NE(text.find("File: ZResourceTable\nLine: "), std::string::npos) << text;
  EXPECT_NE(text.find("Function: ZResourceTable::AddFromTextFile\n\nExpression: File_p\n"), std::string::npos) << text;
  EXPECT_EQ(Table.GetEntryCount(), before);
}

TEST_F(ResourceTableTest, TextureIsSharedByEveryUser) {
  // The key is lower-cased before the lookup, so "STONE" finds the entry "stone".
  ZResource* first = Table.LoadResource("STONE", true, "texture");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(g_LastExtra, 1u);
  EXPECT_STREQ(first->GetName().c_str(), "tex7");
  EXPECT_STREQ(first->GetKeyName().c_str(), "stone");
  // The one count is the caller's: the entry's pointer adds none, and the creator's initial count
  // has not been left over beside the clone's.
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(Table.FindEntry("stone")->Resource_p, first);

  // The second load goes through Clone, which returns the same object with one more count, so the
  // creator does not run again.
  ZResource* second = Table.LoadResource("stone", true, "texture");
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2);
  EXPECT_EQ(g_TextureCreations, 1);

  // After these two releases both pointers dangle; the test looks only at the entry from here on.
  second->Release();
  first->Release(); // the last user: the entry forgets it
  EXPECT_EQ(Table.FindEntry("stone")->Resource_p, nullptr);
  ZResource* again = Table.LoadResource("stone", true, "texture");
  ASSERT_NE(again, nullptr);
  // The entry kept its file name when it forgot the resource, so the same key loads the file a
  // second time.
  EXPECT_EQ(g_TextureCreations, 2);
  again->Release();
}

TEST_F(ResourceTableTest, MeshUsersGetClonesOfOneTemplate) {
  // The first load creates a template and hands out a clone of it; the second finds the template
  // in the entry and only clones.
  ZResource* a = Table.LoadResource("tower", true, "graphobject");
  ZResource* b = Table.LoadResource("tower", true, "graphobject");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(g_MeshCreations, 1);
  FakeMesh* templ = static_cast<FakeMesh*>(a)->Template_p;
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(static_cast<FakeMesh*>(b)->Template_p, templ);
  // The creator's own count must have been given up after the first clone, or this would be 3. The
  // clones alone keep the template alive.
  EXPECT_EQ(templ->GetRefCount(), 2); // one per clone
  EXPECT_EQ(Table.FindEntry("tower")->Resource_p, templ);
  EXPECT_STREQ(a->GetKeyName().c_str(), "tower");
  // One template and two clones.
  EXPECT_EQ(FakeMesh::Alive, 3);

  // The template's count falls from 2 to 1, so the entry keeps pointing to it. Releasing b takes
  // it to 0, which destroys the template and clears the entry.
  a->Release();
  EXPECT_EQ(Table.FindEntry("tower")->Resource_p, templ);
  b->Release();
  EXPECT_EQ(FakeMesh::Alive, 0);
  EXPECT_EQ(Table.FindEntry("tower")->Resource_p, nullptr);
  ZResource* c = Table.LoadResource("tower", true, "graphobject");
  EXPECT_EQ(g_MeshCreations, 2);
  c->Release();
  EXPECT_EQ(FakeMesh::Alive, 0);
}

TEST_F(ResourceTableTest, NamedCreatorMakesEntryOnDemand) {
  // With false the kind "material" selects a named creator, so neither an index line nor a file is
  // needed.
  ZResource* m = Table.LoadResource("MTL_Stone", false, "material");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetRefCount(), 1); // the entry holds no count
  EXPECT_STREQ(m->GetKeyName().c_str(), "mtl_stone");
  ASSERT_NE(Table.FindEntry("mtl_stone"), nullptr);
  EXPECT_EQ(Table.FindEntry("mtl_stone")->Resource_p, m);
  // The entry made by the first call answers this one, so the creator count stays at 1.
  ZResource* again = Table.LoadResource("mtl_stone", false, "material");
  EXPECT_EQ(again, m);
  EXPECT_EQ(g_MaterialCreations, 1);
  again->Release();
  m->Release();
  EXPECT_EQ(Table.FindEntry("mtl_stone")->Resource_p, nullptr);
}

TEST_F(ResourceTableTest, FailuresSayWhatIsMissing) {
  WhDebugCapture capture;
  EXPECT_EQ(Table.LoadResource("Unknown", true, "texture"), nullptr);
  EXPECT_EQ(capture.Text(), "Resource not found unknown\n");
  capture.Clear();
  // A failed lookup of the creator must not leave an empty entry behind, which the FindEntry check
  // below confirms.
  EXPECT_EQ(Table.LoadResource("mtl_x", false, "nosuchkind"), nullptr);
  EXPECT_EQ(capture.Text(), "Creator not found mtl_x\n");
  EXPECT_EQ(Table.FindEntry("mtl_x"), nullptr);

  // An entry whose file is missing or is no chunk file.
  Tmp.Write("data/textures/bad.tex", "abc");
  // A further index adds to the entries from SetUp, so "stone" is still there for the last part of
  // this test.
  Tmp.Write("index2.txt", "gone|textures\\gone.tex\nbad|textures\\bad.tex\n");
  ASSERT_TRUE(Table.AddFromTextFile("index2.txt"));
  capture.Clear();
  EXPECT_EQ(Table.LoadResource("gone", true, "texture"), nullptr);
  EXPECT_EQ(Table.LoadResource("bad", true, "texture"), nullptr);
  EXPECT_EQ(capture.Text(), "Resource file is invalid gone\nResource file is invalid bad\n");

  // A first chunk no creator knows: null without a word.
  WriteChunkFile(Tmp.File("data/other.bin"), 99, 0);
  Tmp.Write("index3.txt", "other|other.bin\n");
  ASSERT_TRUE(Table.AddFromTextFile("index3.txt"));
  capture.Clear();
  // The chunk file itself is valid; only id 99 has no creator, and that case returns null
  // silently, unlike the failures above.
  EXPECT_EQ(Table.LoadResource("other", true, "texture"), nullptr);
  EXPECT_EQ(capture.Text(), "");

  // A creator that cannot make the resource from its file leaves the entry empty.
  ASSERT_TRUE(Table.UnregisterFileCreator(116, "texture", CreateTexture));
  // The working creator had to be removed first, so that the lookup of id 116 can only find this
  // one.
  Table.RegisterFileCreator(116, "texture", CreateNothing, 0);
  capture.Clear();
  // The file of "stone" is valid, yet a creator returning null gives the same message as a broken
  // file.
  EXPECT_EQ(Table.LoadResource("stone", true, "texture"), nullptr);
  EXPECT_EQ(capture.Text(), "Resource file is invalid stone\n");
  EXPECT_EQ(Table.FindEntry("stone")->Resource_p, nullptr);
}

// An index names files inside the data folder only: a name that climbs out,
// is absolute or names a drive is refused before anything is opened (nothing
// read from there, no cache written beside it).
TEST_F(ResourceTableTest, PathsLeavingTheDataFolderAreRefused) {
  // This is a valid texture file lying beside data/, so a refusal can come only from its path and
  // not from its contents.
  WriteChunkFile(Tmp.File("outside.tex"), 116, 9);
  const std::string absolute = Tmp.File("outside.tex");
  // "deep" enters one folder but climbs two, so it ends outside data/. "back" is the absolute path
  // with its leading slash turned into a backslash.
  Tmp.Write("index4.txt", "up|..\\outside.tex\n"
                          "deep|textures/../../outside.tex\n"
                          "abs|" + absolute + "\n"
                          "back|\\" + absolute.substr(1) + "\n"
                          "drive|C:outside.tex\n");
  ASSERT_TRUE(Table.AddFromTextFile("index4.txt"));
  WhDebugCapture capture;
  for (const char* key : {"up", "deep", "abs", "back", "drive"}) {
    SCOPED_TRACE(key);
    capture.Clear();
    EXPECT_EQ(Table.LoadResource(key, true, "texture"), nullptr);
    EXPECT_EQ(capture.Text(), std::string("Resource path leaves the data folder ") + key + "\n");
  }
  // No creator ran for any of the five names; the load of "stone" after it shows that ordinary
  // paths still pass.
  EXPECT_EQ(g_TextureCreations, 0);
  ZResource* stone = Table.LoadResource("stone", true, "texture");
  ASSERT_NE(stone, nullptr);
  stone->Release();
}

// A link inside the data folder is followed before anything is read: a name whose real path leaves the
// folder is refused, and nothing there is read or written; links that stay inside load.
TEST_F(ResourceTableTest, ALinkInsideTheDataFolderThatLeadsOutIsRefused) {
  WriteChunkFile(Tmp.File("outside/far.tex"), 116, 9);
  std::filesystem::create_directory_symlink(Tmp.File("outside"), Tmp.File("data/linked"));
  std::filesystem::create_symlink(Tmp.File("outside/far.tex"), Tmp.File("data/textures/alias.tex"));
  // This link leads from data/near to data/textures, so its real path stays inside and must load.
  std::filesystem::create_directory_symlink(Tmp.File("data/textures"), Tmp.File("data/near"));
  // The names differ in case from the files on disk (Linked for linked, STONE.tex for stone.tex),
  // so "near" loads only if the path is matched without regard to case.
  Tmp.Write("index5.txt", "linked|Linked\\far.tex\n"
                          "alias|textures/alias.tex\n"
                          "near|near\\STONE.tex\n");
  ASSERT_TRUE(Table.AddFromTextFile("index5.txt"));
  // Records names together with contents, so both a new file and a changed one in the outside
  // folder would show.
  auto listing = [&] {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : std::filesystem::directory_iterator(Tmp.File("outside")))
      entries.emplace_back(e.path().filename().string(), WhTempFolder::Read(e.path().string()));
    // A directory iterator gives no fixed order, so two listings compare equal only after sorting.
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const auto before = listing();
  WhDebugCapture capture;
  for (const char* key : {"linked", "alias"}) {
    SCOPED_TRACE(key);
    capture.Clear();
    EXPECT_EQ(Table.LoadResource(key, true, "texture"), nullptr);
    EXPECT_EQ(capture.Text(), std::string("Resource path leaves the data folder ") + key + "\n");
  }
  EXPECT_EQ(g_TextureCreations, 0);
  EXPECT_EQ(listing(), before);
  ZResource* near = Table.LoadResource("near", true, "texture");
  ASSERT_NE(near, nullptr);
  near->Release();
}

TEST_F(ResourceTableTest, CreatorRegistrations) {
  ZResourceTable::FileCreatorFunction f = nullptr;
  std::uint32_t extra = 99;
  // A successful lookup fills in both the function and the extra value given at registration.
  ASSERT_TRUE(Table.FindFileCreator(116, &f, &extra));
  EXPECT_EQ(f, &CreateTexture);
  EXPECT_EQ(extra, 1u);
  EXPECT_FALSE(Table.FindFileCreator(117, &f, &extra));
  ZResourceTable::NamedCreatorFunction n = nullptr;
  EXPECT_TRUE(Table.FindNamedCreator("material", &n, &extra));
  EXPECT_EQ(n, &CreateMaterial);
  EXPECT_FALSE(Table.FindNamedCreator("font", &n, &extra));
  // Removal needs id, name and function to match.
  EXPECT_FALSE(Table.UnregisterFileCreator(116, "graphobject", CreateTexture));
  EXPECT_FALSE(Table.UnregisterFileCreator(116, "texture", CreateMesh));
  EXPECT_TRUE(Table.UnregisterFileCreator(116, "texture", CreateTexture));
  EXPECT_FALSE(Table.FindFileCreator(116, &f, &extra));
  EXPECT_FALSE(Table.UnregisterNamedCreator(1, "material", CreateMaterial));
  EXPECT_TRUE(Table.UnregisterNamedCreator(0, "material", CreateMaterial));
  EXPECT_FALSE(Table.FindNamedCreator("material", &n, &extra));
}

TEST_F(ResourceTableTest, AddRenameAndForget) {
  FakeTexture* t = new FakeTexture("rnd_minimaptex");
  // AddResource takes a count of its own, unlike an entry filled by LoadResource. That makes 2,
  // and the resource outlives the creator's Release.
  Table.AddResource("Rnd_MinimapTex", t); // the key is used as given
  EXPECT_EQ(t->GetRefCount(), 2);
  EXPECT_STREQ(t->GetKeyName().c_str(), "Rnd_MinimapTex");
  ASSERT_NE(Table.FindEntry("Rnd_MinimapTex"), nullptr);
  t->Release();
  EXPECT_EQ(t->GetRefCount(), 1);

  // Renaming keeps the count and moves the entry; the old entry keeps its file name.
  ZResource* stone = Table.LoadResource("stone", true, "texture");
  ASSERT_NE(stone, nullptr);
  // The resource's key name moves along with the entry, so its final Release clears "mtl_newname"
  // and not "stone".
  Table.RenameResource("stone", "mtl_newname");
  EXPECT_EQ(stone->GetRefCount(), 1);
  EXPECT_EQ(Table.FindEntry("stone")->Resource_p, nullptr);
  EXPECT_STREQ(Table.FindEntry("stone")->FileName.c_str(), "textures\\stone.tex");
  EXPECT_EQ(Table.FindEntry("mtl_newname")->Resource_p, stone);
  EXPECT_STREQ(stone->GetKeyName().c_str(), "mtl_newname");
  stone->Release();
  EXPECT_EQ(Table.FindEntry("mtl_newname")->Resource_p, nullptr);

  // A null resource is refused with the assertion.
  const int asserts = ZAssertionCount();
  const int entries = Table.GetEntryCount();
  // The refusal comes before an entry is made, so the entry count below is unchanged.
  Table.AddResource("nothing", nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  const std::string text = WhLastMessageBox().Text;
  EXPECT_NE(text.find("File: ZResourceTable\nLine: "), std::string::npos) << text;
  EXPECT_NE(text.find("Function: ZResourceTable::AddResource\n\nExpression: data != NULL\n"), std::string::npos) << text;
  EXPECT_EQ(Table.GetEntryCount(), entries);

  // The table goes first: its resources live on and are destroyed without it.
  ZResourceTable::SetActive(nullptr);
  // This drops the count AddResource took and destroys the resource while no table is active.
  t->Release();
}
