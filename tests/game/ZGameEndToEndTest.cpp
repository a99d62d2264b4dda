// The real program in a real X window (Xvfb): a key press and a click made with
// the X test extension reach the scripts' handlers, which then end the game; the
// program exits with code 0. A key and a click made during a map load reach them
// after it. The lobby drawn over the frame; the demo's
// landscape drawn in the window, read back from the screen; a map the test
// writes, picked at fixed points of the screen by the script, which prints what
// it hit.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"
#include "tests/game/ZGameTestHost.h"

#include "core/ZGraphObjClassId.h"

#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/network/ZLobbyTestNetwork.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

// Xlib's macros (None, True, Bool...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The environment of a game run in the folder: batch message boxes, no sound
// card, the folder's documents for the user files, no leak report (the GL
// driver's own allocations), and any further settings.
std::vector<std::string> GameEnvironment(const WhTempFolder& folder, std::initializer_list<std::string> more = {}) {
  std::vector<std::string> env{"WH_BATCH=1", "SDL_AUDIODRIVER=dummy", "XDG_DOCUMENTS_DIR=" + folder.File("documents"),
                               "ASAN_OPTIONS=detect_leaks=0"};
  env.insert(env.end(), more);
  return env;
}


// Each run's time limit: only a safety net for a game that never ends. Every
// step waits for the game's or the screen's sign, however long it takes; a
// quiet machine runs the slowest of these runs in seconds.
constexpr int SafetyNetMs = 600000;

// The game in the folder, in a window of width x height without sound, driven
// by poll until it returns false, with the environment's further settings and
// its standard output and error going to the files given: it must end by
// itself within the safety net, with exit code 0.
void RunGameWindowed(WhTempFolder& folder, int width, int height, const std::function<bool()>& poll = nullptr,
                     std::initializer_list<std::string> more = {}, const std::string& output = "",
                     const std::string& errors = "") {
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {std::to_string(width), std::to_string(height), "4", "0"},
                                  GameEnvironment(folder, more), SafetyNetMs, poll, output, errors);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
}

// The X test extension's three calls, looked up at run time.
struct XTest {
  using KeyFn = int (*)(Display*, unsigned int, Bool, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned int, Bool, unsigned long);
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  void* Library = nullptr;
  KeyFn Key = nullptr;
  ButtonFn Button = nullptr;
  MotionFn Motion = nullptr;

  bool Load() {
    Library = dlopen("libXtst.so.6", RTLD_NOW);
    if (Library == nullptr) return false;
    Key = reinterpret_cast<KeyFn>(dlsym(Library, "XTestFakeKeyEvent"));
    Button = reinterpret_cast<ButtonFn>(dlsym(Library, "XTestFakeButtonEvent"));
    Motion = reinterpret_cast<MotionFn>(dlsym(Library, "XTestFakeMotionEvent"));
    return Key != nullptr && Button != nullptr && Motion != nullptr;
  }
};

// Input the X test extension makes goes where the server sends it at once:
// keys to the window with the input focus, clicks to the window under the
// pointer. Before the game's window is mapped and focused, and has grown from
// the size it was made with to the game's, such input is lost, so the tests
// send each input once this holds for the points it clicks (no window manager
// runs under Xvfb: the game's window, the only one, takes the focus itself
// when shown). A click SDL takes within 10 ms of the focus coming (by its own
// clock, when it reads both) is the click that focused the window and is
// dropped; the runs that click let it through (SDL_MOUSE_FOCUS_CLICKTHROUGH),
// since their clicks never focus anything.
int IgnoreXError(Display*, XErrorEvent*) { return 0; } // a window gone between the calls below

bool GameWindowTakesInput(Display* display, std::initializer_list<std::pair<int, int>> clicks = {}) {
  XSetErrorHandler(IgnoreXError);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  if (focus == None || focus == PointerRoot || focus == root) return false;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, focus, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  int left = 0, top = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, focus, root, 0, 0, &left, &top, &child)) return false;
  for (const auto& [x, y] : clicks)
    if (x < left || y < top || x >= left + attributes.width || y >= top + attributes.height) return false;
  return true;
}

const char* const GameScript = R"(import gamemodule

Seen = set()

def Mark(name):
    Seen.add(name)
    with open(name, "w") as f:
        f.write(name)
    if "key" in Seen and "click" in Seen:
        gamemodule.HaltGame()

def OnKey(*args):
    if gamemodule.IsKeyPressed(0x4B):
        Mark("key")

def OnClick(x, y, flags):
    Mark("click")

def OnInitGame(*args):
    Mark("ready")

def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(1, None)
    gamemodule.AddMessageHandler(1, 1, OnKey, None)
    gamemodule.RegisterMessageType(5, None)
    gamemodule.AddMessageHandler(5, 1, OnClick, None)
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)
    return 1
)";

TEST(GameEndToEnd, KeyAndClickReachTheScriptsAndTheGameEnds) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, GameScript);
  std::filesystem::create_directories(folder.File("documents"));
  bool sent = false;
  // The key and the click go once, when the script has started and the window has the focus.
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("ready")) || !GameWindowTakesInput(display, {{100, 100}})) return true;
    xtest.Motion(display, -1, 100, 100, 0);
    xtest.Button(display, 1, True, 0);
    xtest.Button(display, 1, False, 0);
    const unsigned int k = XKeysymToKeycode(display, XK_k);
    xtest.Key(display, k, True, 0);
    xtest.Key(display, k, False, 0);
    XFlush(display);
    sent = true;
    return false;
  };
  RunGameWindowed(folder, 320, 240, poll, {"SDL_MOUSE_FOCUS_CLICKTHROUGH=1"});
  XCloseDisplay(display);
  EXPECT_TRUE(sent);
  EXPECT_TRUE(std::filesystem::exists(folder.File("key")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("click")));
}

// A key and a click that arrive while the first map loads (its first scene
// object waits until the test has sent them) reach the scripts only after the
// load: the key's handler does what the demo's R does (a new scene made
// current, the loading one deleted, another map loaded), which inside the load
// would leave an empty scene and two refused loads.
const char* const KeysDuringALoadScript = R"(
Loading = []

def Note(text):
    with open('events', 'a') as f:
        f.write(text + '\n')

def During():
    return ' during the load' if Loading else ''

def OnKey(*args):
    global Scene
    Note('key' + During())
    old = Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    old.DeleteInnerData()
    loaded = gamemodule.GameManager_LoadScene('plain', 1)
    Note('reload %d, %s' % (loaded, 'a map' if gamemodule.GetMapBounds() else 'no map'))

def OnClick(x, y, flags):
    Note('click' + During())
    gamemodule.HaltGame()

def OnInitGame(*args):
    Loading.append(1)
    loaded = MakeScene('closemap')
    Loading.pop()
    Note('load %d' % loaded)

def Initialize():
    gamemodule.RegisterMessageType(1, None)
    gamemodule.AddMessageHandler(1, 1, OnKey, None)
    gamemodule.RegisterMessageType(5, None)
    gamemodule.AddMessageHandler(5, 1, OnClick, None)
    return Start(OnInitGame)
)";

TEST(GameEndToEnd, AKeyAndAClickDuringAMapLoadReachTheScriptsAfterIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  WhTempFolder folder;
  ZGameEnding::WriteFolder(folder, KeysDuringALoadScript, nullptr);
  bool sent = false;
  // Once the load waits in its first object and the window takes input: the
  // key and the click, then (the server has handed them to the game) the sign
  // that lets the load go on to its next message pump.
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("loading")) || !GameWindowTakesInput(display, {{100, 100}})) return true;
    xtest.Motion(display, -1, 100, 100, 0);
    const unsigned int k = XKeysymToKeycode(display, XK_r);
    xtest.Key(display, k, True, 0);
    xtest.Key(display, k, False, 0);
    xtest.Button(display, 1, True, 0);
    xtest.Button(display, 1, False, 0);
    XSync(display, False);
    folder.Write("sent", "1");
    sent = true;
    return false;
  };
  RunGameWindowed(folder, 320, 240, poll, {"SDL_MOUSE_FOCUS_CLICKTHROUGH=1"});
  XCloseDisplay(display);
  EXPECT_TRUE(sent);
  EXPECT_EQ(WhTempFolder::Read(folder.File("events")), "load 1\nkey\nreload 1, a map\nclick\n");
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
}

// The lobby in the real window: ShowNetworkDialog draws it centred over the
// frame, a click on Cancel closes it, and the next click reaches the scripts
// again (console 0), which end the game.
const char* const LobbyScript = R"(import gamemodule

def OnClick(x, y, flags):
    with open("click", "w") as f:
        f.write("click")
    gamemodule.HaltGame()

Scene = None

def OnInitGame(*args):
    global Scene
    # The scene draws the overlays: the lobby, then the console.
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    with open("ready", "w") as f:
        f.write(str(gamemodule.ShowNetworkDialog()))

def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(5, None)
    gamemodule.AddMessageHandler(5, 1, OnClick, None)
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)
    return 1
)";

unsigned long RootPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel & 0xFFFFFF;
}

TEST(GameEndToEnd, TheLobbyIsDrawnOverTheFrameAndTakesTheClicksOverIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));

  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, LobbyScript);
  folder.Write("data/scripts/overlandcharacters.py", "Players = {}\nAvailablePlayers = []\n");
  std::filesystem::create_directories(folder.File("documents"));
  // The lobby: 591 x 445 pixels centred in the game's window, which fills the screen; Cancel near its bottom right.
  const int left = (width - 591) / 2, top = (height - 445) / 2;
  unsigned long shown = 0, closed = 0;
  int step = 0;
  // Each click goes once the screen shows what it is for: Cancel once the lobby's
  // panel is drawn, the click on the frame once the panel has gone.
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("ready"))) return true;
    if (step == 0) {
      shown = RootPixel(display, left + 4, top + 430);
      if (shown != 0xD4D0C8ul) return true;
      xtest.Motion(display, -1, left + 544, top + 430, 0);
      xtest.Button(display, 1, True, 0);
      xtest.Button(display, 1, False, 0);
      XFlush(display);
      step = 1;
      return true;
    }
    closed = RootPixel(display, left + 4, top + 430);
    if (closed == 0xD4D0C8ul) return true;
    xtest.Motion(display, -1, 10, 10, 0);
    xtest.Button(display, 1, True, 0);
    xtest.Button(display, 1, False, 0);
    XFlush(display);
    return false;
  };
  RunGameWindowed(folder, width, height, poll, {"SDL_MOUSE_FOCUS_CLICKTHROUGH=1"});
  XCloseDisplay(display);
  EXPECT_EQ(WhTempFolder::Read(folder.File("ready")), "1");
  EXPECT_EQ(shown, 0xD4D0C8ul); // the lobby's panel
  EXPECT_NE(closed, 0xD4D0C8ul);
  EXPECT_TRUE(std::filesystem::exists(folder.File("click"))); // only the click after the lobby closed
}

// The game script's start for scripts that act in OnInitGame and OnFrame.
const char* const InitAndFrameHandlers = R"(
def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, OnFrame, None)
    return 1
)";

// The demo's map, lighting file and material scripts as the build wrote them,
// under a script that loads the map, looks over it and ends when told to.
const char* const DemoMapScript = R"(import os

import gamemodule

Frames = 0

def Write(name, text):
    with open(name, "w") as f:
        f.write(text)

def Heights(scene):
    return " ".join("%.3f" % scene.GetHeightInPosExact(x, z) for x in range(12, 53, 8) for z in range(12, 53, 8))

def OnInitGame(*args):
    scene = gamemodule.Scene_CreateNew()
    scene.CreateInnerData()
    gamemodule.GameManager_SetScene(scene)
    # Loaded twice: the second time the scene's table holds the first map's
    # objects before the map's own, and the shipped nodes map is read again.
    first = gamemodule.GameManager_LoadScene("demo", 1)
    Write("heights_first", Heights(scene))
    loaded = gamemodule.GameManager_LoadScene("demo", 1)
    Write("heights", Heights(scene))
    scene.GetCamera().LookAt(32.0, 24.0, 76.0, 32.0, 0.0, 30.0, 0.0, 1.0, 0.0)
    Write("loaded", str(first) + str(loaded))

def OnFrame(*args):
    global Frames
    Frames = Frames + 1
    if Frames == 3:
        Write("ready", "1")
    if os.path.exists("stop"):
        gamemodule.HaltGame()

)";

// Samples over the lower half of the screen, where the camera sees the map.
struct TerrainSamples {
  int Covered = 0; // neither the clear colour nor black
  int Total = 0;
  int Darkest = 255 * 3, Brightest = 0;
  std::set<unsigned long> Colours;
};

TerrainSamples SampleTerrain(Display* display, int width, int height) {
  TerrainSamples s;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, height / 2, width, height / 2, AllPlanes, ZPixmap);
  if (image == nullptr) return s;
  for (int y = 8; y < height / 2 - 8; y += 16)
    for (int x = 8; x < width - 8; x += 16) {
      const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
      ++s.Total;
      if (pixel == 0x4C4C4Cul || pixel == 0) continue;
      ++s.Covered;
      s.Colours.insert(pixel);
      const int sum = static_cast<int>((pixel >> 16) & 0xFF) + static_cast<int>((pixel >> 8) & 0xFF) + static_cast<int>(pixel & 0xFF);
      s.Darkest = std::min(s.Darkest, sum);
      s.Brightest = std::max(s.Brightest, sum);
    }
  XDestroyImage(image);
  return s;
}

TEST(GameEndToEnd, TheDemoLandscapeIsDrawnShadedInTheWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));

  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, std::string(DemoMapScript) + InitAndFrameHandlers);
  const std::filesystem::path demo(WH_DEMO_DATA);
  for (const char* sub : {"maps", "materials"})
    std::filesystem::copy(demo / sub, folder.File(std::string("data/") + sub), std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(demo / "scripts/globalscript.py", folder.File("data/scripts/globalscript.py"),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(folder.File("documents"));
  // The demo ships its nodes map: the game reads it and builds none.
  const std::string nodesMap = folder.File("data/maps/demo.ndm");
  ASSERT_TRUE(std::filesystem::exists(nodesMap));
  const auto shipped = std::filesystem::last_write_time(nodesMap);
  TerrainSamples seen;
  // The screen is read until it shows the shaded map (a loaded machine draws
  // its first frames late); a map never drawn so ends at the time limit.
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("ready"))) return true;
    seen = SampleTerrain(display, width, height);
    const bool shaded = seen.Covered * 10 >= seen.Total * 9 && seen.Brightest - seen.Darkest > 60 && seen.Colours.size() > 20;
    if (!shaded) return true;
    folder.Write("stop", "1");
    return false;
  };
  RunGameWindowed(folder, width, height, poll);
  XCloseDisplay(display);
  EXPECT_EQ(WhTempFolder::Read(folder.File("loaded")), "11");
  EXPECT_EQ(std::filesystem::last_write_time(nodesMap), shipped) << "the nodes map was built and written again";
  // The shipped nodes map's owners hold after another map was loaded: its ground has the heights of the first load.
  const std::string heights = WhTempFolder::Read(folder.File("heights"));
  EXPECT_EQ(heights, WhTempFolder::Read(folder.File("heights_first")));
  EXPECT_EQ(heights.find("-10000"), std::string::npos) << heights;
  EXPECT_EQ(std::count(heights.begin(), heights.end(), ' '), 35) << heights;
  ASSERT_GT(seen.Total, 0);
  // The map covers the lower half, in many colours, lit unevenly by the sun over the hills.
  EXPECT_GE(seen.Covered * 10, seen.Total * 9) << seen.Covered << " of " << seen.Total;
  EXPECT_GT(seen.Colours.size(), 20u);
  EXPECT_GT(seen.Brightest - seen.Darkest, 60) << seen.Darkest << " .. " << seen.Brightest;
}

// The demo's data and texturizer in the folder, with the demo's game script
// kept as `demo_gamescript` and `script` as the game script that wraps it,
// and an empty documents folder for the user files.
void LayOutDemoUnder(WhTempFolder& folder, const char* script) {
  const std::filesystem::path demo(WH_DEMO_DATA);
  std::filesystem::copy(demo, folder.File("data"), std::filesystem::copy_options::recursive);
  std::filesystem::copy(demo.parent_path() / "libZTexturer.so", folder.File("libZTexturer.so"));
  std::filesystem::rename(folder.File("data/scripts/gamescript.py"), folder.File("data/scripts/demo_gamescript.py"));
  folder.Write("data/scripts/gamescript.py", script);
  std::filesystem::create_directories(folder.File("documents"));
}

// The demo's own scripts, wrapped by a probe that notes the scene current
// before and after each R. R twice, then a few frames: the demo map's scene
// and the first coast's were deleted, the second coast's is current and holds
// none of the demo map's units: its one unit of type 2 is the figure made for
// it (the coast's own units are of type 0).
const char* const DemoProbeScript = R"(import gamemodule
import demo_gamescript as demo

Scenes = []
Frames = 0
Show = demo.ShowRandomMap

def ShowRandomMap():
    print("wyrmharbour: probe: R arrived", flush=True)
    if not Scenes:
        Scenes.append(demo.Scene)
    Show()
    Scenes.append(demo.Scene)

def Probe(*args):
    global Frames
    if len(Scenes) < 3:
        return
    Frames = Frames + 1
    if Frames < 5:
        return
    current = gamemodule.GameManager_GetScene()
    units = current.GetMentalityObjects(-1)
    with open("probe", "w") as f:
        f.write("scenes %d alive %s units %d coast's figure %d camera %d" % (
            len(set(id(s) for s in Scenes)), "".join("1" if s.GetCamera() != 0 else "0" for s in Scenes),
            len(units), sum(1 for u in units if u.GetGraphObject() is demo.Figure), current.GetCamera() != 0))
    gamemodule.HaltGame()

demo.ShowRandomMap = ShowRandomMap

def Initialize():
    done = demo.Initialize()
    gamemodule.AddMessageHandler(0, 10, Probe, None)
    return done
)";

TEST(GameEndToEnd, EachDemoCoastHasASceneOfItsOwn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  WhTempFolder folder;
  LayOutDemoUnder(folder, DemoProbeScript);
  const std::string output = folder.File("output.txt");
  const auto count = [&](const std::string& what) {
    const std::string text = WhTempFolder::Read(output);
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // R once the game has started and its window has the focus, and again only
  // once the script has taken the last R and its coast has loaded.
  int asked = 0;
  auto poll = [&]() {
    if (count("wyrmharbour: the game started") == 0 || !GameWindowTakesInput(display)) return true;
    const int loaded = count("random map loaded: ");
    if (count("wyrmharbour: probe: R arrived") < asked || loaded < asked) return true;
    if (loaded >= 2) return false;
    ++asked;
    const unsigned int k = XKeysymToKeycode(display, XK_r);
    xtest.Key(display, k, True, 0);
    xtest.Key(display, k, False, 0);
    XFlush(display);
    return true;
  };
  RunGameWindowed(folder, 640, 480, poll, {}, output);
  XCloseDisplay(display);
  EXPECT_EQ(count("random map loaded: 1"), 2) << WhTempFolder::Read(output).substr(0, 4000);
  EXPECT_EQ(WhTempFolder::Read(folder.File("probe")), "scenes 3 alive 001 units 1 coast's figure 1 camera 1");
}

// The demo's dome shield and glowing sprite are blended and leave the depth
// alone: drawn before the terrain, it would paint over them. The probe keeps
// the fountain out and the meshes still; the test reads the screen over the
// dome's far half (the figure walks on its near side) with the shield in the
// scene, then with the shield taken out, then with the sprite taken out too.
const char* const DemoEffectsScript = R"(import os

import gamemodule
import demo_gamescript as demo

Frames = 0
Step = 0

def Probe(*args):
    global Frames, Step
    Frames = Frames + 1
    if not demo.EffectsJoined:
        return
    if Step == 0 and Frames > 10:
        Step = 1
        open("with", "w").close()
    elif Step == 1 and os.path.exists("sampled_with"):
        Step = 2
        demo.Scene.RemoveGraphObjectBase(demo.Effects[1])
        Frames = 0
    elif Step == 2 and Frames > 5:
        Step = 3
        open("without_shield", "w").close()
    elif Step == 3 and os.path.exists("sampled_without_shield"):
        Step = 4
        demo.Scene.RemoveGraphObjectBase(demo.Effects[0])
        Frames = 0
    elif Step == 4 and Frames > 5:
        Step = 5
        open("without_sprite", "w").close()
    elif Step == 5 and os.path.exists("stop"):
        gamemodule.HaltGame()

def Initialize():
    done = demo.Initialize()
    demo.FountainJoined = 1
    demo.MESH_TURN_SPEED = 0.0
    gamemodule.AddMessageHandler(0, 10, Probe, None)
    return done
)";

// Sums of the blue and the red channel over a screen rectangle, and its brightness.
struct ChannelSums {
  long Blue = 0, Red = 0, Bright = 0;
};

ChannelSums SumChannels(Display* display, int left, int top, int width, int height) {
  ChannelSums sums;
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return sums;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const long r = static_cast<long>((pixel >> 16) & 0xFF), g = static_cast<long>((pixel >> 8) & 0xFF),
                 b = static_cast<long>(pixel & 0xFF);
      sums.Red += r;
      sums.Blue += b;
      sums.Bright += r + g + b;
    }
  XDestroyImage(image);
  return sums;
}

TEST(GameEndToEnd, TheDemosShieldAndSpriteShowOverTheTerrain) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_GE(DisplayWidth(display, DefaultScreen(display)), 1024);
  ASSERT_GE(DisplayHeight(display, DefaultScreen(display)), 768);
  WhTempFolder folder;
  LayOutDemoUnder(folder, DemoEffectsScript);
  // The demo's first camera, in a 1024 x 768 window at the screen's corner: the
  // dome over (15, 0, 15) spans about x 462 to 560, y 335 to 432; the sprite
  // hovers over its top.
  constexpr int Left = 470, Top = 338, Width = 84, Height = 40;
  ChannelSums with, withoutShield, withoutSprite;
  auto poll = [&]() {
    if (std::filesystem::exists(folder.File("with")) && !std::filesystem::exists(folder.File("sampled_with"))) {
      with = SumChannels(display, Left, Top, Width, Height);
      folder.Write("sampled_with", "1");
    } else if (std::filesystem::exists(folder.File("without_shield")) &&
               !std::filesystem::exists(folder.File("sampled_without_shield"))) {
      withoutShield = SumChannels(display, Left, Top, Width, Height);
      folder.Write("sampled_without_shield", "1");
    } else if (std::filesystem::exists(folder.File("without_sprite")) && !std::filesystem::exists(folder.File("stop"))) {
      withoutSprite = SumChannels(display, Left, Top, Width, Height);
      folder.Write("stop", "1");
    }
    return true;
  };
  const std::string output = folder.File("output.txt");
  RunGameWindowed(folder, 1024, 768, poll, {}, output);
  XCloseDisplay(display);
  ASSERT_TRUE(std::filesystem::exists(folder.File("stop"))) << WhTempFolder::Read(output).substr(0, 4000);
  const long pixels = static_cast<long>(Width) * Height;
  std::printf("blue-red per pixel: with %.1f, without the shield %.1f; brightness without the sprite %.1f, with %.1f\n",
              static_cast<double>(with.Blue - with.Red) / pixels,
              static_cast<double>(withoutShield.Blue - withoutShield.Red) / pixels,
              static_cast<double>(withoutSprite.Bright) / pixels, static_cast<double>(withoutShield.Bright) / pixels);
  // The shield tints what lies under it blue; the sprite adds its glow.
  EXPECT_GT(with.Blue - with.Red, withoutShield.Blue - withoutShield.Red + 20 * pixels);
  EXPECT_GT(withoutShield.Bright, withoutSprite.Bright + 10 * pixels);
}

// The demo's figure sent across its meshes and the map's guards: its path
// goes around them. The probe sends the figure's unit from where it stands
// (15, 12) to the far side of the two-material mesh (15, 15, edge 2), then on
// through guard_2's cube (18, 20, edge 2), and writes down each frame where the
// figure is. Straight lines would cross both.
const char* const DemoWalkScript = R"(import gamemodule
import demo_gamescript as demo

Frames = 0
Legs = [(15.0, 18.5), (21.0, 21.5)]
Leg = -1
LegFrames = 0
Track = []
Planned = []

def Probe(*args):
    global Frames, Leg, LegFrames
    Frames = Frames + 1
    if not demo.Walker or not demo.Figure or Frames < 5:
        return
    if Leg >= 0:
        p = demo.Figure.GetPosition()
        Track.append((p[0], p[2]))
        LegFrames = LegFrames + 1
        if demo.Walker.GetCurrentPathLength() > 0 and LegFrames < 3000:
            return
    Leg = Leg + 1
    LegFrames = 0
    if Leg < len(Legs):
        x, z = Legs[Leg]
        demo.Walker.DirectTo(x, 0.0, z)
        Planned.append(demo.Walker.GetCurrentPathLength())
        return
    with open("walk", "w") as f:
        f.write("planned %s\n" % " ".join(str(n) for n in Planned))
        for x, z in Track:
            f.write("%.3f %.3f\n" % (x, z))
    gamemodule.HaltGame()

def Initialize():
    done = demo.Initialize()
    gamemodule.AddMessageHandler(0, 10, Probe, None)
    return done
)";

TEST(GameEndToEnd, TheDemoFiguresPathGoesAroundTheMeshAndTheGuardOnItsWay) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  WhTempFolder folder;
  LayOutDemoUnder(folder, DemoWalkScript);
  const std::string output = folder.File("output.txt");
  RunGameWindowed(folder, 320, 240, nullptr, {}, output);
  const std::string walked = WhTempFolder::Read(folder.File("walk"));
  std::istringstream walk(walked);
  std::string word;
  float first = 0.0f, second = 0.0f; // the planned paths' lengths
  walk >> word >> first >> second;
  ASSERT_EQ(word, "planned") << WhTempFolder::Read(output).substr(0, 4000);
  EXPECT_GT(first, 0) << walked.substr(0, 2000);
  EXPECT_GT(second, 0) << walked.substr(0, 2000);
  // Squares the figure's centre never enters: the mesh and the guard's cube.
  struct Square {
    float X, Z, Half;
  } const blocked[] = {{15.0f, 15.0f, 1.0f}, {18.0f, 20.0f, 1.0f}};
  int samples = 0, inside = 0;
  std::string firstInside;
  float x = 0.0f, z = 0.0f, lastX = 0.0f, lastZ = 0.0f;
  while (walk >> x >> z) {
    ++samples;
    for (const Square& s : blocked)
      if (std::fabs(x - s.X) < s.Half && std::fabs(z - s.Z) < s.Half && inside++ == 0)
        firstInside = std::to_string(x) + ", " + std::to_string(z) + " in the square around " + std::to_string(s.X) +
                      ", " + std::to_string(s.Z);
    lastX = x;
    lastZ = z;
  }
  EXPECT_GT(samples, 20);
  EXPECT_EQ(inside, 0) << "first at " << firstInside;
  // It got there all the same.
  EXPECT_LT(std::hypot(lastX - 21.0f, lastZ - 21.5f), 1.5f) << lastX << ", " << lastZ;
}

// The demo says what its keys and clicks did: a ground click on a point no
// path reaches says so and prints no walk, T says when it shows and when it
// hides the minimap (and, on a scene without a map, that there is none), and R says in one short line which coast it built, how
// many files and where, with their names in the log. The probe drives the
// demo's own handlers once the figure is a unit; the point of the click is
// where the scene's land query puts it (a point off the map, where the nodes
// map has no node).
const char* const DemoLinesScript = R"(import gamemodule
import demo_gamescript as demo

Frames = 0

class OffTheMap:
    def __init__(self, scene):
        self.Scene = scene
    def __getattr__(self, name):
        return getattr(self.Scene, name)
    def GetLandIntersection(self, x, y):
        return (None, (-40.0, 0.0, -30.0))

def Probe(*args):
    global Frames
    Frames = Frames + 1
    if Frames != 20 or not demo.Walker:
        return
    real = demo.Scene
    demo.Selected = [demo.Walker]
    demo.Scene = OffTheMap(real)
    demo.OnClick(600, 300, 0)
    demo.OnRelease(600, 300, 0)
    demo.Scene = real
    demo.ShowMiniMap()
    demo.ShowMiniMap()
    demo.ShowMiniMap()
    demo.ShowRandomMap()
    # A scene without a map: T says so instead of asking the engine for a minimap.
    old = demo.Scene
    demo.Scene = gamemodule.Scene_CreateNew()
    demo.Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(demo.Scene)
    old.DeleteInnerData()
    demo.ShowMiniMap()
    gamemodule.HaltGame()

def Initialize():
    done = demo.Initialize()
    gamemodule.AddMessageHandler(0, 10, Probe, None)
    return done
)";

TEST(GameEndToEnd, TheDemoSaysWhatAClickWithNoPathTheMinimapAndACoastDid) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  WhTempFolder folder;
  LayOutDemoUnder(folder, DemoLinesScript);
  const std::string output = folder.File("output.txt");
  RunGameWindowed(folder, 640, 480, nullptr, {}, output, folder.File("errors.txt"));
  const std::string text = WhTempFolder::Read(output);
  EXPECT_NE(text.find("wyrmharbour: no path to -40.0, -30.0\n"), std::string::npos) << text.substr(0, 4000);
  EXPECT_EQ(text.find("walks to -40.0"), std::string::npos) << text.substr(0, 4000);
  const std::size_t shown = text.find("wyrmharbour: minimap shown\n");
  const std::size_t hidden = text.find("wyrmharbour: minimap hidden\n");
  ASSERT_NE(shown, std::string::npos) << text.substr(0, 4000);
  ASSERT_NE(hidden, std::string::npos) << text.substr(0, 4000);
  EXPECT_LT(shown, hidden);
  EXPECT_NE(text.find("wyrmharbour: minimap shown\n", hidden), std::string::npos) << "the third T shows it again";
  EXPECT_NE(text.find("wyrmharbour: no minimap: this scene has no map\n", hidden), std::string::npos) << text.substr(0, 4000);
  const std::string errors = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_EQ(errors.find("GetMiniMapTexture"), std::string::npos) << errors.substr(0, 4000);

  std::istringstream lines(text);
  int reports = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("wyrmharbour: random map coast_1: ", 0) != 0) continue;
    ++reports;
    EXPECT_LT(line.size(), 100u) << line.substr(0, 300);
    EXPECT_NE(line.find(" files in data/maps, data/materials"), std::string::npos) << line.substr(0, 300);
  }
  EXPECT_EQ(reports, 1) << text.substr(0, 4000);
  const std::string log = WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"));
  EXPECT_NE(log.find("wyrmharbour: random map coast_1: data/maps/coast_1.map, data/maps/coast_1.lt"), std::string::npos)
      << log.substr(0, 2000);
  EXPECT_NE(log.find("data/materials/coast_1_mtl_"), std::string::npos) << log.substr(0, 2000);
}

// The small map (four quadrants at heights 2, 4, 6 and 8; the last of material 1)
// with a cube "rock" standing over its middle (off the line through the middle,
// which runs along an edge of its top face), seen from straight above. Once the
// window has drawn, the script picks the middle of the virtual screen and the
// middles of its top-left and bottom-right quarters, prints each hit and ends.
const char* const PickScript = R"(import sys

import gamemodule

Scene = None
Frames = 0

def OnInitGame(*args):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    print("wyrmharbour: loaded %d" % gamemodule.GameManager_LoadScene("pickmap", 1))
    rock = gamemodule.LoadGraphObject("cube")
    rock.SetName("rock")
    rock.SetPosition(32.3, 10.0, 31.8)
    Scene.InsertGraphObject(rock, 0)
    Scene.GetCamera().LookAt(32.0, 60.0, 32.0, 32.0, 0.0, 32.0, 0.0, 0.0, -1.0)

def OnFrame(*args):
    global Frames
    Frames = Frames + 1
    if Frames != 3:
        return
    for x, y in ((512, 384), (256, 192), (768, 576)):
        hit = Scene.PickObjectIntersection(x, y)
        if hit is None:
            print("wyrmharbour: pick %d %d nothing" % (x, y))
        else:
            print("wyrmharbour: pick %d %d at %.2f %.2f %.2f passability %d class %d %s" %
                  ((x, y) + tuple(hit[1]) + (hit[2], hit[0].GetClassId(), hit[0].GetName())))
    sys.stdout.flush()
    gamemodule.HaltGame()

)";

struct PrintedPick {
  std::string Name;
  float X = 0, Y = 0, Z = 0;
  int Passability = -1;
  int ClassId = -1;
};

TEST(GameEndToEnd, AScriptPicksTheLoadedMapAtFixedScreenPoints) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, std::string(PickScript) + InitAndFrameHandlers);
  folder.Write("data/resources.idx", "white.bmp|textures\\white.tex\ncube|meshes\\cube.msh\n");
  folder.Write("data/meshes/cube.msh", WhToolMesh("cube"));
  ZMapWriter map = WhSmallMap();
  map.Fog.Enabled = 0;
  std::filesystem::create_directories(folder.File("data/maps"));
  ASSERT_TRUE(map.WriteFile(folder.File("data/maps/pickmap.map").c_str(), true));
  // Two walking surfaces told apart by their passability.
  for (const auto& [material, passability] : {std::pair<const char*, int>{"small_mtl_0", 1}, {"small_mtl_1", 3}})
    folder.Write(std::string("data/materials/") + material + ".py",
                 "Passability = " + std::to_string(passability) +
                     "\n\ndef InitMaterial(Mtl):\n    Mtl.GetPass(0).AddTexture('white.bmp')\n");
  std::filesystem::create_directories(folder.File("documents"));
  const std::string output = folder.File("output.txt");
  RunGameWindowed(folder, 320, 240, nullptr, {}, output);
  const std::string printed = WhTempFolder::Read(output);
  EXPECT_NE(printed.find("wyrmharbour: loaded 1\n"), std::string::npos) << printed;
  std::map<std::pair<int, int>, PrintedPick> picks;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    int x = 0, y = 0;
    char name[64] = {};
    PrintedPick p;
    const int read = std::sscanf(line.c_str(), "wyrmharbour: pick %d %d at %f %f %f passability %d class %d %63s", &x, &y, &p.X,
                                 &p.Y, &p.Z, &p.Passability, &p.ClassId, name);
    if (read < 7) continue;
    p.Name = name; // terrain nodes have no name
    picks[{x, y}] = p;
  }
  ASSERT_EQ(picks.size(), 3u) << printed;
  // The middle: the top of the rock (its edge is 2), a surface without material script.
  const PrintedPick& middle = picks[{512, 384}];
  EXPECT_EQ(middle.Name, "rock");
  EXPECT_EQ(middle.ClassId, ZGraphObjClassId_GraphObject);
  EXPECT_NEAR(middle.X, 32.0f, 0.1f);
  EXPECT_NEAR(middle.Y, 11.0f, 0.01f);
  EXPECT_NEAR(middle.Z, 32.0f, 0.1f);
  EXPECT_EQ(middle.Passability, 0);
  // With the camera's up along -z, the top-left quarter looks at the quadrant by the origin,
  // the bottom-right one at the far quadrant, each with its material's passability.
  // A terrain hit on the quadrant whose corner nearest the origin is (x0, z0), at its height.
  auto onQuadrant = [](const PrintedPick& p, float x0, float z0, float height) {
    EXPECT_EQ(p.ClassId, ZGraphObjClassId_Terrain);
    EXPECT_NEAR(p.Y, height, 0.01f);
    EXPECT_TRUE(p.X > x0 && p.X < x0 + 32.0f && p.Z > z0 && p.Z < z0 + 32.0f) << p.X << ", " << p.Z;
  };
  const PrintedPick& near = picks[{256, 192}];
  onQuadrant(near, 0.0f, 0.0f, 2.0f);
  EXPECT_EQ(near.Passability, 1);
  const PrintedPick& far = picks[{768, 576}];
  onQuadrant(far, 32.0f, 32.0f, 8.0f);
  EXPECT_EQ(far.Passability, 3);
  // Both quarters are half way to the screen's edges: mirrored through the middle, their
  // offsets grow with the depth below the camera (58 and 52), in the screen's 4:3.
  EXPECT_NEAR((32.0f - near.X) / 58.0f, (far.X - 32.0f) / 52.0f, 0.005f);
  EXPECT_NEAR((32.0f - near.Z) / 58.0f, (far.Z - 32.0f) / 52.0f, 0.005f);
  EXPECT_NEAR((32.0f - near.X) / (32.0f - near.Z), 4.0f / 3.0f, 0.02f);
}

} // namespace

namespace {

// The demo's own scripts under a probe that records what reaches the terminal
// and the render switches each scene was given. Once the game has started it
// right-clicks a grid over the whole window (the demo's handler, as a click
// calls it) and writes what each click said; after a coast has loaded it writes
// the switches the coast's scene was given; after a load from the slot, where
// the figure stands.
const char* const DemoPlayScript = R"(import gamemodule
import demo_gamescript as demo

Said = []
Switches = {}
Real = gamemodule
Picked = False
Written = False

def Write(name, text):
    with open(name, "w") as f:
        f.write(text)

class Recorder:
    def __getattr__(self, name):
        value = getattr(Real, name)
        if not name.startswith("r_"):
            return value
        def switch(on):
            Switches.setdefault(id(Real.GameManager_GetScene()), {})[name] = on
            return value(on)
        return switch

demo.gamemodule = Recorder()
ShowNote = demo.Note

def Note(text):
    Said.append(text)
    ShowNote(text)
    if text.startswith("loaded slot "):
        Write("figure", "%.1f %.1f" % (demo.Figure.GetPos()[0], demo.Figure.GetPos()[2]))

demo.Note = Note

def Probe(*args):
    global Picked, Written
    if not Picked and demo.EffectsJoined and demo.FountainJoined:
        Picked = True
        clicks = []
        for y in range(24, 768, 96):
            for x in range(32, 1024, 128):
                del Said[:]
                demo.OnRightClick(x, y, 0)
                clicks.append("%d %d: %s" % (x, y, " / ".join(Said)))
        Write("clicks", "\n".join(clicks) + "\n")
        bounds = Real.GetMapBounds()
        Write("bounds", " ".join("%.1f" % b for b in bounds))
    if not Written and demo.MapName == "coast_1" and demo.Figure:
        Written = True
        given = Switches.get(id(Real.GameManager_GetScene()), {})
        Write("switches", " ".join("%s %d" % (k, given[k]) for k in sorted(given)))

def Initialize():
    done = demo.Initialize()
    Real.AddMessageHandler(0, 10, Probe, None)
    return done
)";

// Counts of a text in a file.
int CountIn(const std::string& file, const std::string& what) {
  const std::string text = WhTempFolder::Read(file);
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Presses the keys in turn, each once the output holds the sign of the one
// before (and the game has started and has the focus); false once all were
// taken and the last sign showed.
struct KeySteps {
  struct Step {
    KeySym Key;
    const char* Sign; // the line that shows the key was taken
  };
  std::vector<Step> Steps;
  std::size_t Next = 0;
  bool Pressed = false;

  bool Poll(XTest& xtest, Display* display, const std::string& output) {
    if (CountIn(output, "wyrmharbour: the game started") == 0 || !GameWindowTakesInput(display)) return true;
    if (Pressed) {
      if (CountIn(output, Steps[Next].Sign) == 0) return true;
      Pressed = false;
      ++Next;
    }
    if (Next == Steps.size()) return false;
    const unsigned int k = XKeysymToKeycode(display, Steps[Next].Key);
    xtest.Key(display, k, True, 0);
    xtest.Key(display, k, False, 0);
    XFlush(display);
    Pressed = true;
    return true;
  }
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

} // namespace

// The demo as a player plays it: a right click names what it hit (the
// fountain, the terrain with its passability, nothing off the map); D before R
// follows the player to the coast; F5 saves, and a new game's F9 loads the
// save back with its description and game file.
TEST(GameEndToEnd, TheDemoNamesWhatAClickHitKeepsItsSwitchesOnACoastAndSavesAndLoads) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  WhTempFolder folder;
  LayOutDemoUnder(folder, DemoPlayScript);
  const std::string output = folder.File("output.txt");
  KeySteps first{{{XK_d, "wyrmharbour: statistics on\n"},
                  {XK_F5, "wyrmharbour: saved slot demo1: demo, figure at "},
                  {XK_r, "wyrmharbour: the figure and the sub-object mesh stand on the coast\n"},
                  {XK_d, "wyrmharbour: statistics off\n"},
                  {XK_Escape, "wyrmharbour: the game ends\n"}}};
  RunGameWindowed(folder, 1024, 768, [&] { return first.Poll(xtest, display, output); }, {}, output);
  EXPECT_EQ(first.Next, first.Steps.size()) << WhTempFolder::Read(output).substr(0, 4000);

  // The clicks: each said one thing, and every hit of the terrain lies on the map.
  std::istringstream bounds(WhTempFolder::Read(folder.File("bounds")));
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  ASSERT_TRUE(bounds >> minX >> maxX >> minZ >> maxZ);
  int fountain = 0, terrain = 0, nothing = 0;
  for (const std::string& line : LinesOf(WhTempFolder::Read(folder.File("clicks")))) {
    const std::string said = line.substr(line.find(": ") + 2);
    EXPECT_EQ(said.find(" / "), std::string::npos) << line;
    float x = 0, y = 0, z = 0;
    int passability = -1;
    if (said == "nothing under the mouse") {
      ++nothing;
    } else if (std::sscanf(said.c_str(), "hit the terrain at %f, %f, %f, passability %d", &x, &y, &z, &passability) == 4) {
      ++terrain;
      EXPECT_TRUE(x >= minX && x <= maxX && z >= minZ && z <= maxZ) << line;
    } else if (said.rfind("hit the fountain at ", 0) == 0) {
      ++fountain;
    } else {
      EXPECT_EQ(said.rfind("hit demo_", 0), 0u) << "a nameless hit: " << line;
    }
  }
  EXPECT_GT(fountain, 0);
  EXPECT_GT(terrain, 0);
  EXPECT_GT(nothing, 0);

  // The coast's scene was given the switches as they stood: D on, the rest as at the start.
  EXPECT_EQ(WhTempFolder::Read(folder.File("switches")),
            "r_cells 0 r_debug 1 r_lights 0 r_nodesmap 0 r_paths 0 r_shadows 1");

  const std::string slot = folder.File("documents/Zimbrel Games/Wyrm Harbour/Saves/demo1/");
  EXPECT_TRUE(std::filesystem::exists(slot + "demo1.whs"));
  EXPECT_TRUE(std::filesystem::exists(slot + "slot.dsc"));
  const std::string notes = WhTempFolder::Read(slot + "demo_notes.txt");
  const std::string firstText = WhTempFolder::Read(output);
  const std::size_t saved = firstText.find("wyrmharbour: saved slot demo1: ");
  ASSERT_NE(saved, std::string::npos);
  const std::string description = firstText.substr(saved + 31, firstText.find('\n', saved) - saved - 31);
  EXPECT_EQ(notes, description + "\n");
  // One note for each missing module, however often the maps asked for it.
  for (const char* missing : {"No module named 'checker'", "No module named 'demo_figure'"})
    EXPECT_EQ(CountIn(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"), missing), 1) << missing;

  // A new game loads the save: the demo map again, the figure where it stood.
  std::filesystem::remove(folder.File("documents/Zimbrel Games/Wyrm Harbour/demo_notes.txt"));
  const std::string again = folder.File("again.txt");
  KeySteps second{{{XK_F9, "wyrmharbour: loaded slot demo1: "}, {XK_Escape, "wyrmharbour: the game ends\n"}}};
  RunGameWindowed(folder, 1024, 768, [&] { return second.Poll(xtest, display, again); }, {}, again);
  XCloseDisplay(display);
  const std::string againText = WhTempFolder::Read(again);
  EXPECT_NE(againText.find("wyrmharbour: loaded slot demo1: " + description + "\n"), std::string::npos) << againText.substr(0, 4000);
  float savedX = 0, savedZ = 0, loadedX = 0, loadedZ = 0;
  ASSERT_EQ(std::sscanf(description.c_str(), "demo, figure at %f, %f", &savedX, &savedZ), 2) << description;
  std::istringstream figure(WhTempFolder::Read(folder.File("figure")));
  ASSERT_TRUE(figure >> loadedX >> loadedZ);
  EXPECT_NEAR(loadedX, savedX, 0.11f);
  EXPECT_NEAR(loadedZ, savedZ, 0.11f);
  EXPECT_EQ(WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/demo_notes.txt")), notes)
      << "the game file came back out of the slot";
}

namespace {

// What the demo's scene shows once a game started from the lobby: the map's
// name, its bounds and its heights on a grid, written by either side's probe.
const char* const DemoMapSeenText = R"(
def MapSeen():
    bounds = Real.GetMapBounds()
    scene = Real.GameManager_GetScene()
    heights = " ".join("%.2f" % scene.GetInterpolatedHeightInPos(bounds[0] + (bounds[1] - bounds[0]) * i / 7.0,
                                                                  bounds[2] + (bounds[3] - bounds[2]) * j / 7.0)
                       for i in range(8) for j in range(8))
    return "%s | %s | %s" % (demo.MapName, " ".join("%.1f" % b for b in bounds), heights)

Started = False

def OnStart(*args):
    global Started
    Started = True

def AfterStart(*args):
    if Started:
        with open("map", "w") as f:
            f.write(MapSeen())
        Real.HaltGame()
)";

// The host: the demo on its first coast, then the lobby, which the test drives.
std::string DemoLanHostScript() {
  return std::string(R"(import gamemodule as Real
import demo_gamescript as demo
)") + DemoMapSeenText + R"(
Shown = False

def Probe(*args):
    global Shown
    if not Shown and demo.EffectsJoined:
        Shown = True
        demo.ShowRandomMap()
        demo.OpenLobby()
    AfterStart()

def Initialize():
    done = demo.Initialize()
    Real.AddMessageHandler(2, 3, OnStart, None)
    Real.AddMessageHandler(0, 10, Probe, None)
    return done
)";
}

// The joiner: the demo map, with its lobby shown; in the lobby's console it
// scans, connects (again after each connect the engine said failed: its box's
// batch line on standard error) and takes Brom, then waits for the start.
std::string DemoLanJoinerScript() {
  return std::string(R"(import os, sys
import gamemodule as Real
import demo_gamescript as demo
)") + DemoMapSeenText + R"(
Shown = False
Client = None
Connected = False
Readied = False

def Say(text):
    sys.stdout.write("joiner: " + text + "\n")
    sys.stdout.flush()

)" + ZLobbyTest::ScriptConnectText() + R"(
def OnLobbyFrame(*args):
    global Client, Connected, Readied
    import overlandcharacters
    if Client is None:
        Client = Real.CreateNetworkClient(1)
        Client.ScanForAvailableServers()
        return
    if not Connected:
        Connected = Connect()
        return
    if not Readied:
        Readied = True
        Client.PlayerIsReady("Brom")
        return
    if overlandcharacters.Players["Brom"].NetworkClient is Client:
        Say("ready")

def Probe(*args):
    global Shown
    if not Shown and demo.EffectsJoined:
        Shown = True
        demo.OpenLobby()
        Real.RegisterMessageType(0, None)
        Real.AddMessageHandler(0, 10, OnLobbyFrame, None)
    AfterStart()

def Initialize():
    done = demo.Initialize()
    Real.AddMessageHandler(2, 3, OnStart, None)
    Real.AddMessageHandler(0, 10, Probe, None)
    return done
)";
}

void LeftClick(XTest& xtest, Display* display, int x, int y) {
  xtest.Motion(display, -1, x, y, 0);
  xtest.Button(display, 1, True, 0);
  xtest.Button(display, 1, False, 0);
  XFlush(display);
}

} // namespace

// A LAN game of the demo over 127.0.0.1 with two real programs: the host on a
// coast of its own, the joiner on the demo map. The host's lobby is driven by
// clicks (the server tab, Create, then Start game once the joiner holds Brom);
// at the start both sides play one map: the same name, bounds and heights.
TEST(GameEndToEnd, BothSidesOfADemoLanGamePlayOneMap) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  ASSERT_EQ(width, 1024); // the clicks below are laid out for the lobby centred on 1024 x 768
  ASSERT_EQ(height, 768);
  const int port = ZLobbyTest::FreePort();
  ASSERT_NE(port, 0);
  const std::string network = ZLobbyTest::LoopbackNetwork(port);
  WhTempFolder host, joiner;
  LayOutDemoUnder(host, DemoLanHostScript().c_str());
  LayOutDemoUnder(joiner, DemoLanJoinerScript().c_str());
  host.Write("data/scripts/network.py", network);
  joiner.Write("data/scripts/network.py", network);

  // The joiner draws offscreen; it ends by itself once it has seen the start.
  const std::string joinerOutput = joiner.File("output.txt");
  WhGameRun joined;
  std::thread joinerRun([&] {
    joined = WhRunGame(WH_GAME_PROGRAM, joiner.Path(), {"320", "240", "4", "0"},
                       GameEnvironment(joiner, {"SDL_VIDEODRIVER=offscreen"}), SafetyNetMs, nullptr, joinerOutput,
                       joiner.File("errors.txt"));
  });

  // The lobby: 591 x 445 pixels centred on the screen; its pages 15, 40 pixels
  // into it; the server tab the second header.
  const int left = (width - 591) / 2, top = (height - 445) / 2;
  const std::string hostOutput = host.File("output.txt");
  int step = 0;
  auto poll = [&]() {
    if (CountIn(hostOutput, "wyrmharbour: lobby: 1") == 0 || RootPixel(display, left + 4, top + 430) != 0xD4D0C8ul)
      return true;
    if (step == 0) {
      LeftClick(xtest, display, left + 2 + 130 + 65, top + 10); // "Network server"
      LeftClick(xtest, display, left + 15 + 50, top + 40 + 19); // Create
      step = 1;
    } else if (step == 1 && CountIn(joinerOutput, "joiner: ready") > 0) {
      LeftClick(xtest, display, left + 15 + 97, top + 40 + 173); // Start game
      step = 2;
    }
    return true;
  };
  RunGameWindowed(host, width, height, poll, {"SDL_MOUSE_FOCUS_CLICKTHROUGH=1"}, hostOutput, host.File("errors.txt"));
  joinerRun.join();
  XCloseDisplay(display);
  EXPECT_FALSE(joined.TimedOut);
  EXPECT_EQ(joined.ExitCode, 0);
  EXPECT_EQ(step, 2) << WhTempFolder::Read(hostOutput).substr(0, 4000);
  EXPECT_NE(CountIn(hostOutput, "wyrmharbour: random map loaded: 1"), 0) << "the host was on a coast before the start";
  EXPECT_NE(CountIn(hostOutput, "wyrmharbour: the game plays map demo\n"), 0);
  EXPECT_NE(CountIn(joinerOutput, "wyrmharbour: the game plays map demo\n"), 0) << WhTempFolder::Read(joinerOutput).substr(0, 4000);
  const std::string hostMap = WhTempFolder::Read(host.File("map"));
  EXPECT_EQ(hostMap.rfind("demo | ", 0), 0u) << hostMap;
  EXPECT_EQ(hostMap, WhTempFolder::Read(joiner.File("map")));
}
