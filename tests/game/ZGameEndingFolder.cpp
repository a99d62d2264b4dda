/*
 * Lays out on disk the data folder that a game process is then started in, for tests that end the
 * game while its scripts are at work. One call writes the case's game script behind a shared
 * beginning, two maps with their scripts and materials, a resource index with its mesh and, on
 * request, the scripts of a session. The embedded Python and the tests talk through files at
 * relative paths: the exit handler leaves "farewell", and the rock script leaves "loading" and
 * then waits for "sent".
 */
#include "tests/game/ZGameEndingFolder.h"

#include "tests/game/ZGameTestHost.h"

#include "scene/terrain/ZMapWriter.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <filesystem>

namespace {

// Every case's game script starts with this: its exit handler reads a module
// global, which must still hold its value when the handler runs.
const char* const ExitHandlerText = R"(import atexit, os, gamemodule

Ending = 'ended from the main loop' # ZGameEnding::Farewell

def Farewell():
    with open('farewell', 'w') as f:
        f.write(Ending)

atexit.register(Farewell)

Scene = None

def MakeScene(first):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    return gamemodule.GameManager_LoadScene(first, 1)

def Start(handler):
    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, handler, None)
    return 1
)";

// The scene object of "closemap": the first one loaded signs with the process
// id and waits until the test has sent the signal.
const char* const RockText = R"(import os, time

class Character:
    pass

def Initialize(p):
    if not os.path.exists('loading'):
        with open('loading.tmp', 'w') as f:
            f.write(str(os.getpid()))
        os.rename('loading.tmp', 'loading')
        while not os.path.exists('sent'):
            time.sleep(0.01)
    return Character()
)";

} // namespace

void ZGameEnding::WriteFolder(const WhTempFolder& folder, const std::string& gameScript, const char* characters) {
  // The shared text goes first so that the case's text can use its imports and call MakeScene and
  // Start; the case itself has to define Initialize.
  ZGameTest::WriteDataTree(folder, std::string(ExitHandlerText) + gameScript);
  ZMapWriter plain = WhSmallMap();
  folder.Write("data/maps/plain.map", ZMapWriter::Pack(plain.Build()));
  // The object name "rock" has to match rock.py below, whose Initialize is what holds this map's
  // load open.
  const ZMapWriter closing = WhSmallMapWithObjects("rock", {8.0f, 24.0f});
  folder.Write("data/maps/closemap.map", ZMapWriter::Pack(closing.Build()));
  for (const char* map : {"plain", "closemap"})
    folder.Write(std::string("data/maps/") + map + ".py", "def Initialize(argument):\n    return None\n");
  for (const char* material : {"small_mtl_0", "small_mtl_1"})
    folder.Write(std::string("data/materials/") + material + ".py",
                 "def InitMaterial(Mtl):\n    pass\ndef DestMaterial(Mtl):\n    pass\n");
  // The script writes its process id to "loading.tmp" and renames it, so a test that sees
  // "loading" reads a whole number. A later load finds "loading" already there and goes on without
  // waiting.
  folder.Write("data/scripts/rock.py", RockText);
  // Each line pairs a resource name with its file; "cube" is the name a game script passes to
  // LoadGraphObject.
  folder.Write("data/resources.idx", "white.bmp|textures\\white.tex\ncube|meshes\\cube.msh\n");
  folder.Write("data/meshes/cube.msh", WhToolMesh("cube"));
  // With null neither script is written, which suits the cases that start no session.
  if (characters != nullptr) {
    folder.Write("data/scripts/overlandcharacters.py", characters);
    folder.Write("data/scripts/network.py", "PortNumber = 0\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n");
  }
  // The tests hand this path to the game as XDG_DOCUMENTS_DIR.
  std::filesystem::create_directories(folder.File("documents"));
}
