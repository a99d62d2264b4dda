// The real program on data folders of its own, on SDL's offscreen video driver:
// how the start-up's failures and a normal end show in the exit code, and what
// the log says of a missing optional module.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"
#include "tests/game/ZGameTestHost.h"

#include "scene/terrain/ZMapWriter.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The program in the folder (its documents folder inside it) on SDL's offscreen
// driver, its standard output (and error) into the files given.
WhGameRun RunInFolder(const WhTempFolder& folder, int timeoutMs, const std::string& output, const std::string& errors = "") {
  // The documents folder is only named here, so a test that needs it writable has to make it
  // before the run. With detect_leaks=0 AddressSanitizer skips its leak check at exit, which could
  // otherwise turn a normal end into a non-zero exit code and upset the callers' checks; the
  // sanitizer's other errors are still reported.
  return WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                   {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                    "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                   timeoutMs, nullptr, output, errors);
}

// One row of the start-up table: a game script, the state of the documents folder, and the exit
// code the program must give for the two together.
struct ExitCase {
  const char* Name;
  const char* GameScript;
  // When false, a plain file takes the place of the documents folder.
  bool WritableDocuments;
  // A POSIX parent sees only the low eight bits of an exit value, so the range here is 0 to 255,
  // and an exit value of -1 would show as 255.
  int ExitCode;
};

// Each row runs the program afresh in a folder of its own, so nothing one case writes can change
// the start of the next.
TEST(GameProcess, StartUpFailuresAndANormalEnd) {
  // The fourth script accepts the start and never halts, so if the blocked user folder went
  // unnoticed the run would have nothing in its script to end it. The last script is the only one
  // expected to give 0: it registers message type 2, hangs Halt on message 2, 1 and returns 1, so
  // the halt comes from a handler and not from Initialize itself.
  const ExitCase cases[] = {
      {"Initialize raises", "def Initialize():\n    raise RuntimeError('no game')\n", true, 255},
      {"Initialize returns 0", "def Initialize():\n    return 0\n", true, 255},
      {"gamescript does not import", "import no_such_module\ndef Initialize():\n    return 1\n", true, 255},
      {"user folder cannot be made", "def Initialize():\n    return 1\n", false, 255},
      {"the game halts itself at the start",
       "import gamemodule\n"
       "def Halt(*args):\n    gamemodule.HaltGame()\n"
       "def Initialize():\n"
       "    gamemodule.RegisterMessageType(2, None)\n"
       "    gamemodule.AddMessageHandler(2, 1, Halt, None)\n"
       "    return 1\n",
       true, 0},
  };
  for (const ExitCase& c : cases) {
    WhTempFolder folder;
    ZGameTest::WriteDataTree(folder, c.GameScript);
    std::string documents = folder.File("documents");
    // A plain file under that name stops a folder from being made there even for a root user, whom
    // folder permissions would not hold back. In that case the path handed to the program is the
    // one Write returns.
    if (c.WritableDocuments) std::filesystem::create_directories(documents);
    else documents = folder.Write("documents", "a file where the folder should be");
    const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                    {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                     "XDG_DOCUMENTS_DIR=" + documents, "ASAN_OPTIONS=detect_leaks=0"},
                                    60000);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name in
    // the message tells which one failed.
    EXPECT_FALSE(run.TimedOut) << c.Name;
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Name;
  }
}

// What the scripts still hold when the game ends is let go before the resource
// registry reports: a texture in a module's list, a billboard whose render function
// (held by the engine) keeps the module's globals alive, and an object whose
// destructor still finds the standard modules. The report then names nothing.
TEST(GameProcess, ACleanExitWithTheScriptsHoldingResourcesReportsNoLeak) {
  WhTempFolder folder;
  // Hold puts three things into Kept: the texture, the billboard and a Farewell, hence "held 3".
  // Draw is a function of this module, so whoever holds it also holds the module's globals and,
  // through them, Kept. Farewell's destructor needs the math module and prints floor(2.5), which
  // is 2. Both prints flush, because output to a file is buffered and a line written this late
  // could otherwise be lost.
  ZGameTest::WriteDataTree(folder,
                           "import gamemodule, math\n"
                           "Kept = []\n"
                           "class Farewell:\n"
                           "    def __del__(self):\n"
                           "        print('farewell %d' % math.floor(2.5), flush=True)\n"
                           "def Draw(*args):\n"
                           "    pass\n"
                           "def Hold(*args):\n"
                           "    Kept.append(gamemodule.LoadTexture('white.bmp'))\n"
                           "    board = gamemodule.Billboard_CreateNew()\n"
                           "    board.CreateInnerData()\n"
                           "    board.SetRenderFunc(Draw)\n"
                           "    Kept.append(board)\n"
                           "    Kept.append(Farewell())\n"
                           "    print('held %d' % len(Kept), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    gamemodule.RegisterMessageType(2, None)\n"
                           "    gamemodule.AddMessageHandler(2, 1, Hold, None)\n"
                           "    return 1\n");
  const std::string documents = folder.File("documents");
  std::filesystem::create_directories(documents);
  // The two streams go to separate files: the scripts' prints are looked for in the first, the
  // resource report in the second.
  const std::string output = folder.File("output.txt"), errors = folder.File("errors.txt");
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + documents, "ASAN_OPTIONS=detect_leaks=0"},
                                  60000, nullptr, output, errors);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string printed = WhTempFolder::Read(output);
  // This line shows that Hold got through all its steps. Without it, the missing leak report below
  // would also be met by a game that had loaded nothing.
  EXPECT_NE(printed.find("held 3"), std::string::npos) << printed;
  // The destructor ran, and the module it uses still worked at that moment.
  EXPECT_NE(printed.find("farewell 2"), std::string::npos) << printed;
  const std::string report = WhTempFolder::Read(errors);
  EXPECT_EQ(report.find("memory leak"), std::string::npos) << report;
}

// The renderer's block on standard output carries the whole extension string
// on one line, then an empty line. A missing module is noted once in the log,
// however often it is asked for: "mentality_init" for three units, a map's
// module for three loads.
TEST(GameProcess, TheExtensionStringIsWholeAndAMissingOptionalModuleIsNotedOnce) {
  WhTempFolder folder;
  // MakeScene, Start and Scene are not defined in this text; they come from the script part that
  // WriteFolder puts with it. The sum adds up the results of three loads of a map that does not
  // exist, so "missing maps 0" means each of them returned 0, given that a load answers 0 or 1.
  ZGameEnding::WriteFolder(folder,
                           "def OnInitGame(*args):\n"
                           "    print('loaded %d, units %d' % (MakeScene('three'), len(Scene.GetMentalityObjects(-1))), flush=True)\n"
                           "    print('missing maps %d' % sum(gamemodule.GameManager_LoadScene('nomap', 1) for i in range(3)), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    return Start(OnInitGame)\n",
                           nullptr);
  folder.Write("data/scripts/guard.py", "class Character:\n    pass\n\ndef Initialize(p):\n    return Character()\n");
  // Three positions give three units with the script "guard", which is the "units 3" expected
  // below.
  const ZMapWriter map = WhSmallMapWithObjects("guard", {8.0f, 24.0f, 40.0f});
  folder.Write("data/maps/three.map", ZMapWriter::Pack(map.Build()));
  // The map has a module of its own, so loading "three" adds no missing-module note to those
  // counted below.
  folder.Write("data/maps/three.py", "def Initialize(argument):\n    return None\n");
  const std::string output = folder.File("output.txt");
  const WhGameRun run = RunInFolder(folder, 60000, output);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string printed = WhTempFolder::Read(output);
  // The pattern begins with a line break and spans both lines, so the first must start a line and
  // nothing may be printed between them.
  EXPECT_NE(printed.find("\nloaded 1, units 3\nmissing maps 0\n"), std::string::npos) << printed;
  // The match starts at two line breaks, so block is the position of the first of them and the
  // text "GL_EXTENSIONS" begins at block + 2.
  const std::size_t block = printed.find("\n\nGL_EXTENSIONS: GL_");
  ASSERT_NE(block, std::string::npos) << printed.substr(0, 2000);
  // The search has to start behind the two line breaks of the match; from block itself it would
  // find the first of them and give an empty range.
  const std::size_t end = printed.find('\n', block + 2);
  ASSERT_NE(end, std::string::npos);
  // The first of the two characters ends the extension line and the second is the empty line. If
  // the output stopped at end, the comparison would simply fail.
  EXPECT_EQ(printed.compare(end, 2, "\n\n"), 0) << "an empty line after the string";
  // One space follows the colon and the rest stand between names, so more than ten spaces means at
  // least ten names, even if the string ends in a space. A string cut or broken early would fall
  // short.
  EXPECT_GT(std::count(printed.begin() + static_cast<std::ptrdiff_t>(block), printed.begin() + static_cast<std::ptrdiff_t>(end), ' '), 10)
      << "the names on one line";
  const std::string log = WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"));
  // The renderer's block belongs on standard output alone.
  EXPECT_EQ(log.find("GL_EXTENSIONS"), std::string::npos) << log.substr(0, 2000);
  for (const std::string missing : {"No module named 'mentality_init'", "No module named 'nomap'"}) {
    int notes = 0;
    // Each search resumes one character behind the last hit, so every occurrence is counted. A
    // note for each request would give 3, and no note at all would give 0; both fail the check for
    // exactly 1.
    for (std::size_t at = log.find(missing); at != std::string::npos; at = log.find(missing, at + 1)) ++notes;
    EXPECT_EQ(notes, 1) << missing << "\n" << log;
  }
}

// The owner chunks of the object maps of a nodes-map file (each object map's
// own and its surfaces'), one list per object map in file order.
std::vector<std::vector<std::size_t>> ObjectMapOwnerSlots(const std::string& b) {
  // Reads four bytes, lowest first: 65 00 00 00 in the file gives 0x65. The cast to unsigned char
  // matters where char is signed, since a byte of 0x80 or more would otherwise spread ones into
  // the higher bits. The index is not checked, so at + 4 must not pass the end of the bytes.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
  };
  // Every owner slot inside the map chunk whose payload spans [at, end).
  std::function<void(std::size_t, std::size_t, std::vector<std::size_t>&)> owners = [&](std::size_t at, std::size_t end,
                                                                                      std::vector<std::size_t>& out) {
    // A chunk is a four-byte id, a four-byte payload size and the payload, so the next one lies 8
    // + size further on: a chunk at 100 with a payload of 4 is followed by one at 112. The loop
    // stops when no complete header fits before end.
    for (; at + 8 <= end; at += 8 + u32(at + 4)) {
      const std::uint32_t id = u32(at);
      // What is kept is the position of the payload in the file and not its value, so that a
      // caller can both read the slot and overwrite it.
      if (id == 0x65) out.push_back(at + 8);
      // These two chunks hold further maps. Their payload opens with four bytes that are skipped,
      // which is why the walk starts at at + 12, and each chunk after that is a map whose payload
      // is searched in the same way. The nested finds go into the same list, so an object map's
      // surfaces are counted with it. The recursion is why owners is a std::function: a plain
      // lambda cannot call itself by name.
      if (id == 0x67 || id == 0x68)
        for (std::size_t m = at + 12; m + 8 <= at + 8 + u32(at + 4); m += 8 + u32(m + 4)) owners(m + 8, m + 8 + u32(m + 4), out);
    }
  };
  std::vector<std::vector<std::size_t>> maps;
  // The first 8 bytes of the file are passed over. The root chunk's header follows, with its id at
  // 8 and its size at 12, so its payload starts at 16.
  const std::size_t root = 8 + 8, rootEnd = root + u32(12);
  for (std::size_t at = root; at + 8 <= rootEnd; at += 8 + u32(at + 4)) {
    // At this level only 0x68 chunks hold object maps; a 0x67 chunk here is left out, though the
    // same id is followed inside an object map.
    if (u32(at) != 0x68) continue;
    for (std::size_t m = at + 12; m + 8 <= at + 8 + u32(at + 4); m += 8 + u32(m + 4)) {
      // The list is added before the search, so an object map without any owner still keeps its
      // place and the indexes stay in file order.
      maps.emplace_back();
      owners(m + 8, m + 8 + u32(m + 4), maps.back());
    }
  }
  return maps;
}

// Content dropped into data/: a nodes-map file in which the second rock's
// object map (and its surfaces) name the first rock's slot. The game loads it
// with the owner error, without that owner; then the first rock's mesh leaves
// the scene and is freed, and height queries over both rocks and a save of
// the nodes map run on.
TEST(GameProcess, TwoObjectMapsNamingOneOwnerLoadAndTheOwnerCanGo) {
  WhTempFolder folder;
  // The script reads the file "step" to choose its part. With "remove" it drops the scene's and
  // the unit's hold on the mesh, then its own two variables, and collects; a reference left in any
  // of these places could keep the mesh alive and the test would no longer cover a freed owner.
  // Later queries 80 by 40 points half a unit apart, 0 to 39.5 in x and 0 to 19.5 in z, which
  // makes "heights 3200".
  ZGameTest::WriteDataTree(folder,
                           "import gamemodule, gc\n"
                           "Scene = None\n"
                           "def OnInitGame(*args):\n"
                           "    global Scene\n"
                           "    Scene = gamemodule.Scene_CreateNew()\n"
                           "    Scene.CreateInnerData()\n"
                           "    gamemodule.GameManager_SetScene(Scene)\n"
                           "    print('loaded %d' % gamemodule.GameManager_LoadScene('owners', 1), flush=True)\n"
                           "    if open('step').read() == 'remove':\n"
                           "        unit = Scene.GetMentalityObjects(-1)[0]\n"
                           "        mesh = unit.GetGraphObject()\n"
                           "        Scene.RemoveGraphObject(mesh)\n"
                           "        unit.SetGraphObject(None)\n"
                           "        Scene.RemoveMentalObject(unit)\n"
                           "        del unit, mesh\n"
                           "        gc.collect()\n"
                           "        gamemodule.SetTimer(0.01, Later)\n"
                           "    else:\n"
                           "        gamemodule.HaltGame()\n"
                           "# A later frame: the mesh is freed once the call that let go of it has ended.\n"
                           "def Later(timer):\n"
                           "    gamemodule.KillTimer(timer)\n"
                           "    heights = [Scene.GetHeightInPos(x * 0.5, z * 0.5) for x in range(80) for z in range(40)]\n"
                           "    print('heights %d' % len(heights), flush=True)\n"
                           "    print('saved %d' % Scene.SaveNodesMap('data/maps/after.ndm'), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')\n"
                           "    gamemodule.RegisterMessageType(2, None)\n"
                           "    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)\n"
                           "    return 1\n");
  // Each line pairs the name a script asks for with a file. The script's Initialize loads this
  // table, and LoadGraphObject('cube') in rock.py depends on it.
  folder.Write("data/resources.idx", "white.bmp|textures\\white.tex\ncube|meshes\\cube.msh\n");
  folder.Write("data/meshes/cube.msh", WhToolMesh("cube"));
  // Each unit gets its mesh here, so the "remove" step finds one on the first unit.
  folder.Write("data/scripts/rock.py",
               "import gamemodule\n"
               "class Character:\n    pass\n"
               "def Initialize(unit):\n"
               "    unit.SetGraphObject(gamemodule.LoadGraphObject('cube'))\n"
               "    return Character()\n");
  folder.Write("data/maps/owners.map", ZMapWriter::Pack(WhSmallMapWithObjects("rock", {24.0f, 40.0f}).Build()));
  folder.Write("data/maps/owners.py", "def Initialize(argument):\n    return None\n");
  for (const char* material : {"small_mtl_0", "small_mtl_1"})
    folder.Write(std::string("data/materials/") + material + ".py",
                 "Passability = 1\n\ndef InitMaterial(Mtl):\n    Mtl.GetPass(0).AddTexture('white.bmp')\n");
  std::filesystem::create_directories(folder.File("documents"));
  // Both runs use the same folder, so the second one finds the nodes map that the first wrote and
  // the test then edited. The two streams are returned as one text, so the checks need not know
  // which of them a message went to.
  auto run = [&](const char* step) {
    folder.Write("step", step);
    const std::string output = folder.File("output.txt"), errors = folder.File("errors.txt");
    const WhGameRun game = RunInFolder(folder, 120000, output, errors);
    EXPECT_FALSE(game.TimedOut) << step;
    EXPECT_EQ(game.ExitCode, 0) << step << "\n" << WhTempFolder::Read(errors).substr(0, 4000);
    return WhTempFolder::Read(output) + WhTempFolder::Read(errors);
  };

  // The first run builds the nodes map and writes it: an object map for each rock.
  EXPECT_NE(run("build").find("loaded 1"), std::string::npos);
  std::string file = WhTempFolder::Read(folder.File("data/maps/owners.ndm"));
  const std::vector<std::vector<std::size_t>> maps = ObjectMapOwnerSlots(file);
  // The positions below index both lists, so the test has to stop here if the count is wrong.
  ASSERT_EQ(maps.size(), 2u);
  ASSERT_FALSE(maps[0].empty());
  const std::string firstSlot = file.substr(maps[0][0], 4);
  // If both maps already named the same slot, the edit below would change nothing and the second
  // run would prove nothing.
  ASSERT_NE(file.substr(maps[1][0], 4), firstSlot);
  // Four bytes replace four bytes, so chunk sizes stay right and the positions collected earlier
  // remain valid throughout the loop.
  for (std::size_t at : maps[1]) file.replace(at, 4, firstSlot);
  folder.Write("data/maps/owners.ndm", file);

  const std::string printed = run("remove");
  EXPECT_NE(printed.find("loaded 1"), std::string::npos) << printed;
  // The message proves that the game noticed the doubled owner; a clean load would mean that the
  // edited file was never used.
  EXPECT_NE(printed.find("Error in nodes map.GetLatest version!"), std::string::npos) << printed;
  EXPECT_NE(printed.find("heights 3200"), std::string::npos) << printed;
  EXPECT_NE(printed.find("saved 1"), std::string::npos) << printed;
  // The saved map names the rock that went nowhere.
  const std::string after = WhTempFolder::Read(folder.File("data/maps/after.ndm"));
  // The slot is compared with the bytes taken from the first file. The object map that the edit
  // had pointed at the first rock must not carry them either.
  for (const std::vector<std::size_t>& map : ObjectMapOwnerSlots(after))
    for (std::size_t at : map) EXPECT_NE(after.substr(at, 4), firstSlot);
}

// Random maps in the real program: a schema whose largest map would not load
// is refused at once and writes nothing; a map built again under its name
// while the earlier build's scene is alive draws with its own build, and every
// material the map lists, asked for by name after the load, has a tile of the
// new build (none of the earlier build's textures, none missing).
TEST(GameProcess, RandomMapsBuiltAgainAndTooLarge) {
  WhTempFolder folder;
  // Build removes the map file first, and a missing file is no error, so each call starts without
  // one. Textures cuts the folder and ".py" from a listed path:
  // "data/materials/isle_2_mtl_0_opaque.py" becomes "isle_2_mtl_0_opaque". The variables earlier
  // and old stay in use until the function ends, which keeps the first scene and its textures
  // alive. The comparison by identity needs that, because a freed object's address could be taken
  // by a new one.
  ZGameTest::WriteDataTree(folder,
                           "import gamemodule, os\n"
                           "def Build(schema, number):\n"
                           "    try:\n"
                           "        os.remove('data/maps/isle_%d.map' % number)\n"
                           "    except OSError:\n"
                           "        pass\n"
                           "    return gamemodule.GetRandomMap('isle', schema, number)\n"
                           "def NewScene():\n"
                           "    scene = gamemodule.Scene_CreateNew()\n"
                           "    scene.CreateInnerData()\n"
                           "    gamemodule.GameManager_SetScene(scene)\n"
                           "    return scene\n"
                           "def Textures(files):\n"
                           "    textures = []\n"
                           "    for f in files:\n"
                           "        if f.startswith('data/materials/'):\n"
                           "            material = gamemodule.LoadMaterial(f[len('data/materials/'):-3])\n"
                           "            for i in range(material.GetNumberOfPasses()):\n"
                           "                textures.append(material.GetPass(i).GetTexture(0))\n"
                           "    return textures\n"
                           "def OnInitGame(*args):\n"
                           "    print('huge %d' % len(Build('huge.pls', 3)), flush=True)\n"
                           "    earlier = NewScene()\n"
                           "    files = Build('two.pls', 2)\n"
                           "    print('first %d' % gamemodule.GameManager_LoadScene('isle_2', 1), flush=True)\n"
                           "    old = Textures(files)\n"
                           "    later = NewScene()\n"
                           "    files = Build('two.pls', 2)\n"
                           "    print('second %d' % gamemodule.GameManager_LoadScene('isle_2', 1), flush=True)\n"
                           "    new = Textures(files)\n"
                           "    same = sum(1 for t in new if any(t is o for o in old))\n"
                           "    none = sum(1 for t in new if not t)\n"
                           "    print('passes %d same %d none %d' % (len(new), same, none), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    gamemodule.RegisterMessageType(2, None)\n"
                           "    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)\n"
                           "    return 1\n");
  // The four constants are added behind the shared text and so win over any earlier setting of the
  // same names there.
  folder.Write("data/scripts/globalscript.py",
               ZGameTest::GlobalScriptText() + "GROUND = 1\nWATER = 3\nZBlend_Blend = 6\nZBlend_Add = 2\n");
  folder.Write("data/plscripts/tpl.py", "def Initialize(argument):\n    return None\n");
  // The cast keeps only the low eight bits, so the values wrap: x + y = 4 gives 240, while 5 gives
  // 300, stored as 44.
  folder.Write("data/plscripts/ground.bmp", WhMakeShapeBmp(4, 4, [](int x, int y) { return std::uint8_t(60 * (x + y)); }));
  folder.Write("data/plscripts/rock.bmp", WhMakeShapeBmp(4, 4, [](int x, int) { return std::uint8_t(200 - 40 * x); }));
  // Both schemas end in this text. It starts inside the mapparms block that each of them opens and
  // closes that block with its first brace. The filter matrix has 25 numbers, all 0 but the middle
  // one, so as a 5 by 5 filter it leaves each value as it was.
  const std::string tail = " filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\n"
                           "schema { textures { set ground data/plscripts/ground.bmp set rock data/plscripts/rock.bmp }\r\n"
                           "  terrainmapping { tex ground 1 1 1 1 -10 0 0 90 tex rock 1 1 1 1 0 10 0 90 } }\r\n"
                           "gameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1 }\r\n";
  folder.Write("data/plscripts/huge.pls", "mapparms { size 1024 texturesize 1024" + tail);
  folder.Write("data/plscripts/two.pls", "mapparms { size 32 texturesize 8 minheight -2 maxheight 2 smoothpasses 0 nowater" + tail);
  std::filesystem::create_directories(folder.File("documents"));
  const std::string output = folder.File("output.txt");
  const WhGameRun run = RunInFolder(folder, 120000, output);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string printed = WhTempFolder::Read(output);
  EXPECT_NE(printed.find("could be larger than a map loads"), std::string::npos) << printed;
  // Even a refused build returns a list of six entries, so the length of the result does not tell
  // success from refusal; the files checked next do.
  EXPECT_NE(printed.find("huge 6\n"), std::string::npos) << printed;
  for (const char* file : {"data/maps/isle_3.map", "data/maps/isle_3.py", "data/maps/isle_3.lt", "data/materials/isle_3_mtl_0_opaque.py"})
    EXPECT_FALSE(std::filesystem::exists(folder.File(file))) << file;
  EXPECT_NE(printed.find("first 1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("second 1\n"), std::string::npos) << printed;
  const std::size_t at = printed.find("passes ");
  ASSERT_NE(at, std::string::npos) << printed;
  // The counts that must come out as 0 start at -1, so a value that was never read cannot pass for
  // a good one.
  int passes = 0, same = -1, none = -1;
  ASSERT_EQ(std::sscanf(printed.c_str() + at, "passes %d same %d none %d", &passes, &same, &none), 3);
  // Without a few passes to look at, the two zeros below would hold for an empty list as well.
  EXPECT_GT(passes, 2);
  EXPECT_EQ(same, 0) << printed.substr(at, 60);
  EXPECT_EQ(none, 0) << printed.substr(at, 60);
}

} // namespace
