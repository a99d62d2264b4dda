// Fuzz target that plays a hostile modder: a started game (the real game
// manager, application and interpreter, SDL's offscreen video driver) with a
// data folder of its own whose scripts carry a hook at every kind of place
// where the engine calls into a script or reads a script object's attribute in
// the middle of its own work, also where script code runs without looking like
// a call (a dict key's __hash__ / __eq__, a number's conversion, a gc callback,
// the __del__ of what the engine lets go, the import hook). The input arms one
// kind of hook, picks the action it takes (one that destroys, or one that adds:
// children, rules, handlers, timers, lights, the resource index read again, the
// window's close; sys.exit(); the engine call the step is in made again on the
// same object, with the same or other values; any of these from a script thread, joined inside the hook or left
// running for the rest of the input, which also lets go of engine objects of its
// own) and on which of its calls, and then lists what the engine does.
//
// Input: byte 0 the hook (Hooks), byte 1 the action (the script's ACTIONS),
// byte 2 the hook's call that acts (1 + byte % 4; the others pass), each later
// byte (at most MaxSteps) a step (Steps). A byte past its list picks nothing,
// and every list only grows at its end, so committed inputs keep their meaning.
//
// Each input starts from the same world: a scene that is the game's scene, the
// small map "sab" loaded into it (its materials, its map module, its nodes map
// read from the .ndm file the first load wrote, put back after each input),
// a placed rock and a unit (whose behaviour state has a target selection
// callable), a billboard with a render callable, a two-material mesh with an
// animation chain whose keys call a script, a script timer and the fog of war
// on. The game is started once per process; the world is taken down after each
// input (the script threads stopped and joined and what they let go freed,
// clients, server, scene, timer, the quit request, the printing of errors, the
// consoles). Hooks act on the engine's thread only, and a script thread changes
// nothing of the world but when its releases run, so an input's verdict does not
// hang on timing. With WH_SABOTEUR_TRACE set the action prints the script stack
// it runs from, and a script thread what its first engine call raised.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZOpenSaves.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "fuzz/WhFuzzFolder.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The kinds of hook, in the order of byte 0 (the numbers the scripts pass to fire()).
enum Hook {
  Hook_CharacterGroupId,          // overlandcharacters.Character.GroupID, a property
  Hook_CharacterNetworkClient,    // its NetworkClient property, read and set
  Hook_CharacterKeyName,          // its GetKeyName method
  Hook_CharactersPlayers,         // overlandcharacters.Players, a property of the module's class
  Hook_NetworkAddress,            // network.PortNumber, BindAddress, ScanHost: properties of the module's class
  Hook_GlobalScriptGetAttr,       // globalscript's module __getattr__ (UserName, NodesMapDomainName)
  Hook_CfgPlayerGetAttr,          // cfg_player's module __getattr__ (the render flags)
  Hook_SurfaceModuleGetAttr,      // a surface material module's __getattr__ (Passability, AcceptCamera)
  Hook_InitMaterial,              // a material's InitMaterial
  Hook_DestMaterial,              // a material's DestMaterial
  Hook_RenderCallable,            // the billboard's render callable
  Hook_MapModule,                 // the map module's Initialize and its scene object's methods
  Hook_Timer,                     // the script timer's callable
  Hook_Del,                       // __del__ of the value a character's NetworkClient holds
  Hook_DomShields,                // the map's scene object's DomShields, a property
  Hook_VisionRule,                // the unit's behaviour state's target selection callable, run by its vision
  Hook_AnimationKey,              // the mesh's animation key callables (chain start and end)
  Hook_KeyHash,                   // a dict key's __hash__ / __eq__ (colliding with the name the engine looks up) in the archive, preference, rule, pick-filter and passability tables
  Hook_Conversion,                // a number's __index__ / __int__ / __float__ in an argument's conversion
  Hook_GcCallback,                // a gc callback at threshold 1 while the engine works for a step: it acts at whatever allocation comes next
  Hook_EngineDel,                 // __del__ of a callable the engine holds and lets go when it is replaced (render callable, rule)
  Hook_Import,                    // builtins.__import__, which the engine's imports go through too
  Hook_Count
};

// What the input drives, in the order of the step bytes.
enum Step {
  Step_LoadMap,          // GameManager_LoadScene('sab', 1), then a new rock and unit on the new map
  Step_LoadMapBuilding,  // the same with no .ndm and the map named the nodes-map domain: the load builds it
  Step_Frame,            // one whole game frame (timers, update, render)
  Step_SinglePlayer,     // CreateSinglePlayerGame()
  Step_Ready,            // the first client readies with the next character
  Step_Host,             // a networked server hosted on 127.0.0.1
  Step_Scan,             // a networked client scans 127.0.0.1
  Step_Vision,           // the unit's vision
  Step_NodesMap,         // the current scene's CreateNodesMap(1.0)
  Step_UpdateCfg,        // UpdateCfg()
  Step_SetMaterial,      // the mesh's second sub-mesh material swapped by name
  Step_GroupInvalid,     // the first client's SetGroupInvalid()
  Step_Animate,          // the mesh's animation chain started and run on by a tenth of a second
  Step_ArchiveSave,      // an archive saves a table with a colliding key and numbers of script types, then its slot description
  Step_ArchiveLoad,      // another archive loads the first value of that slot back
  Step_Pref,             // a preference object imports a table with a colliding key and exports it
  Step_Rules,            // the unit's state takes target selection rules from a table with a colliding key
  Step_PickFilter,       // the scene takes a pick filter from a table with a colliding key and picks
  Step_Passability,      // the unit takes a passability table of script numbers
  Step_Convert,          // engine calls whose numbers are of script types
  Step_Replace,          // the billboard's render callable and the state's rule replaced by new ones (the old ones let go)
  Step_LoadMesh,         // a mesh loaded by name from resources.idx, one of whose materials is new (its InitMaterial)
  Step_SidedChildren,    // the mesh, of no side from now on, gets two children of the other side, whose fog side the render walk reads one by one
  Step_GroupUnknown,     // the characters' GroupID answers -1 from now on: never kept, read again for every sided object
  Step_KeyPress,         // the keys the preferences map (and Escape) pressed and let go in the main window, inside a walk as a frame's messages are
  Step_PrintErrors,      // script errors the engine clears are printed from now on, as the game prints them (the first print imports)
  Step_End,              // the game's real end in a copy of the process: it must end with status 0, within its bound, every open save finished
  Step_Count
};

constexpr std::size_t MaxSteps = 12;

char g_Arg0[] = "wyrmharbour";
char g_Arg1[] = "640";
char g_Arg2[] = "480";
char g_Arg3[] = "4";
char g_Arg4[] = "0";
char* g_Argv[] = {g_Arg0, g_Arg1, g_Arg2, g_Arg3, g_Arg4, nullptr};

ZGameManager* g_Game = nullptr;
std::string g_Mesh; // the two-material mesh's file

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

PyObject* MainDict() { return ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject(); }

// Runs statements in "__main__"; what raises is cleared (a hook may have taken the world away).
void Run(const char* code) {
  PyObject* result = PyRun_String(code, Py_file_input, MainDict(), MainDict());
  Py_XDECREF(result);
  if (result == nullptr) ZPyBinding::ClearError(0);
}

// The hooks' call, shared by every script of the data folder.
const char* const FireText = "def _fire(kind):\n"
                             "    import __main__\n"
                             "    f = getattr(__main__, 'fire', None)\n"
                             "    if f is not None:\n"
                             "        f(kind)\n";

std::string MaterialText() {
  return std::string(FireText) + "_values = {'Passability': 1, 'AcceptCamera': 1}\n"
                                 "def __getattr__(name):\n"
                                 "    if name in _values:\n"
                                 "        _fire(7)\n"
                                 "        return _values[name]\n"
                                 "    raise AttributeError(name)\n"
                                 "def InitMaterial(Mtl):\n"
                                 "    _fire(8)\n"
                                 "def DestMaterial(Mtl):\n"
                                 "    _fire(9)\n";
}

void WriteDataTree(const std::filesystem::path& root) {
  const std::filesystem::path scripts = root / "data" / "scripts";
  Write(scripts / "gamescript.py", "def Initialize():\n    return 1\n");
  Write(scripts / "globalscript.py", std::string(FireText) +
                                         "GT_GENERAL = 2\nGM_INITGAME = 1\nGM_HALTGAME = 2\nGM_STARTGAME = 3\n"
                                         "GT_NETWORK = 7\nGM_PLAYER_READY = 1\n"
                                         "_values = {'UserName': 'player', 'NodesMapDomainName': 'none'}\n"
                                         "def __getattr__(name):\n"
                                         "    if name in _values:\n"
                                         "        _fire(5)\n"
                                         "        return _values[name]\n"
                                         "    raise AttributeError(name)\n");
  std::string palette = "UI_TEXT_PALETTE = [[1.0, 0.5, 0.0, 1.0]]";
  for (int i = 1; i < 40; ++i) palette += " + [[0.0, 0.0, 1.0, 1.0]]";
  Write(scripts / "ui.py", palette + "\n");
  Write(scripts / "cfg_default.py", "bcam = {'stop': [0x53]}\nocam = {'journal': [0x4A]}\nSpellsHK = {}\n"
                                    "lockedkeys = {'overland': [0x1B], 'battle': [0x1B]}\n");
  Write(scripts / "cfg_player.py", std::string(FireText) + "def __getattr__(name):\n"
                                                           "    if name.startswith('R_'):\n"
                                                           "        _fire(6)\n"
                                                           "        return 0\n"
                                                           "    raise AttributeError(name)\n");
  // A free UDP port on 127.0.0.1 is found by the script itself, once.
  Write(scripts / "network.py", std::string(FireText) + "import socket, sys, types\n"
                                                        "_s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                                        "_s.bind(('127.0.0.1', 0))\n"
                                                        "_values = {'PortNumber': _s.getsockname()[1],\n"
                                                        "           'BindAddress': '127.0.0.1', 'ScanHost': '127.0.0.1'}\n"
                                                        "_s.close()\n"
                                                        "def _hooked(name):\n"
                                                        "    def get(self):\n"
                                                        "        _fire(4)\n"
                                                        "        return _values[name]\n"
                                                        "    return property(get)\n"
                                                        "class _Hostile(types.ModuleType):\n"
                                                        "    pass\n"
                                                        "for _n in _values:\n"
                                                        "    setattr(_Hostile, _n, _hooked(_n))\n"
                                                        "sys.modules[__name__].__class__ = _Hostile\n");
  Write(scripts / "overlandcharacters.py", std::string(FireText) + "import sys, types\n"
                                                                   "class Character:\n"
                                                                   "    def __init__(self, key, group):\n"
                                                                   "        self.Key = key\n"
                                                                   "        self._group = group\n"
                                                                   "        self._client = None\n"
                                                                   "    @property\n"
                                                                   "    def GroupID(self):\n"
                                                                   "        _fire(0)\n"
                                                                   "        return -1 if _unknown else self._group\n"
                                                                   "    @property\n"
                                                                   "    def NetworkClient(self):\n"
                                                                   "        _fire(1)\n"
                                                                   "        return self._client\n"
                                                                   "    @NetworkClient.setter\n"
                                                                   "    def NetworkClient(self, value):\n"
                                                                   "        _fire(1)\n"
                                                                   "        self._client = value\n"
                                                                   "    def GetKeyName(self):\n"
                                                                   "        _fire(2)\n"
                                                                   "        return self.Key\n"
                                                                   "_unknown = []\n"
                                                                   "_players = {}\n"
                                                                   "for i, key in enumerate(['Alda', 'Brom', 'Cyra', 'Dunk']):\n"
                                                                   "    _players[key] = Character(key, i + 1)\n"
                                                                   "AvailablePlayers = [_players[k] for k in sorted(_players)]\n"
                                                                   "class _Hostile(types.ModuleType):\n"
                                                                   "    @property\n"
                                                                   "    def Players(self):\n"
                                                                   "        _fire(3)\n"
                                                                   "        return _players\n"
                                                                   "sys.modules[__name__].__class__ = _Hostile\n");
  for (const char* material : {"sab_mtl_0", "sab_mtl_1", "meshred", "sab_new_0", "sab_new_1", "meshblu"})
    Write(root / "data" / "materials" / (std::string(material) + ".py"), MaterialText());
  // The tests' small map at a quarter of its size (16 x 16): its nodes map is loaded for every input.
  ZMapWriter map = WhSmallMap();
  for (float& bound : map.Bounds) bound /= 4.0f;
  for (ZVertex& vertex : map.Vertices) {
    vertex.PosX /= 4.0f;
    vertex.PosZ /= 4.0f;
  }
  map.Root.Min = map.Root.Min * 0.25f;
  map.Root.Max = map.Root.Max * 0.25f;
  for (ZMapWriter::Node& child : map.Root.Children) {
    child.Min = child.Min * 0.25f;
    child.Max = child.Max * 0.25f;
  }
  map.Materials = {ZString("sab_mtl_0"), ZString("sab_mtl_1")};
  Write(root / "data" / "maps" / "sab.map", ZMapWriter::Pack(map.Build()));
  // The two-material mesh again with its second material renamed (same length), so
  // that loading it by name runs that material's InitMaterial for the first time.
  std::string blue = WhToolMesh("twomat");
  const std::size_t red = blue.find("meshred");
  if (red != std::string::npos) blue.replace(red, 7, "meshblu");
  Write(root / "data" / "meshes" / "twoblue.msh", blue);
  Write(root / "data" / "resources.idx", "twoblue|meshes\\twoblue.msh\n");
  Write(root / "data" / "maps" / "sab.py", std::string(FireText) + "class SabScene:\n"
                                                                   "    def __init__(self, argument):\n"
                                                                   "        pass\n"
                                                                   "    @property\n"
                                                                   "    def DomShields(self):\n"
                                                                   "        _fire(14)\n"
                                                                   "        return []\n"
                                                                   "    def InitializeProgress(self, n):\n"
                                                                   "        _fire(11)\n"
                                                                   "    def Tick(self):\n"
                                                                   "        _fire(11)\n"
                                                                   "        return 0\n"
                                                                   "    def InitializeData(self):\n"
                                                                   "        _fire(11)\n"
                                                                   "def Initialize(argument):\n"
                                                                   "    _fire(11)\n"
                                                                   "    return SabScene(argument)\n");
}

// The saboteur: the armed hook's chosen call runs the chosen action; every
// other call passes. ACTIONS only grows at its end.
const char* const SaboteurText = R"(import gamemodule, os, sys, importlib, threading, time
importlib.invalidate_caches()
import overlandcharacters, globalscript
class _Sab:
    hook = -1
    left = 0
    action = 0
    in_engine = False
    reenter = None # the engine call the step is in: (callable, arguments)
    stop = False   # asks the script threads still running to end
sab = _Sab()
engine_thread = threading.get_ident() # hooks act on the engine's thread only: what a script thread sets off is refused
scene = mesh = board = unit = body = None
timer = 0
trace = os.environ.get('WH_SABOTEUR_TRACE') is not None # prints where the chosen call acts
names = ['Alda', 'Brom', 'Cyra', 'Dunk']
turn = 0
second = 'meshred'
def _empty_slots():
    mesh.SetMeshMaterial(0, None)
    mesh.SetMeshMaterial(1, None)
ACTIONS = [
    lambda: scene.DeleteInnerData(),
    lambda: gamemodule.GameManager_SetScene(0),
    lambda: gamemodule.GameManager_LoadScene('sab', 1),
    lambda: scene.CreateNodesMap(1.0),
    lambda: gamemodule.CloseNetworkServer(),
    lambda: gamemodule.CloseNetworkClient(),
    lambda: gamemodule.RemoveConsole(0),
    _empty_slots,
    lambda: gamemodule.HaltGame(),
    lambda: scene.RemoveGraphObject(body),
    lambda: unit.SetGraphObject(None),
    lambda: add_children(),
    lambda: add_rules(),
    lambda: add_handlers(),
    lambda: add_timers(),
    lambda: add_lights(),
    lambda: gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx'),
    lambda: unit.ClearBehaviour(),
    lambda: archive.DeleteInnerData(),
    lambda: gamemodule.Saboteur_CloseWindow(),
]
archive = None
added_timers = []
added_handlers = []
lights = []
def add_children():
    for i in range(10):
        child = gamemodule.GraphObject_CreateNew()
        child.SetGroupID(2)
        mesh.AddChild(child)
def add_rules():
    state = unit.GetCurrentBehaviourState()
    for i in range(10):
        state.SetRuleOfTargetCharSelection(20 + i, {20 + i: on_vision})
def on_extra(*args):
    pass
def add_handlers():
    gamemodule.RegisterMessageType(0, None)
    for i in range(10):
        handler = lambda *args: None
        gamemodule.AddMessageHandler(0, 10, handler, None)
        added_handlers.append(handler)
def add_timers():
    for i in range(10):
        added_timers.append(gamemodule.SetTimer(0.0, on_timer))
def add_lights():
    for i in range(10):
        light = gamemodule.Light_CreateNew()
        light.CreateInnerData()
        light.SetRange(20.0)
        light.SetPosition(4.0, 5.0, 4.0)
        scene.AddGraphObjectBase(light)
        lights.append(light)
class HostileKey:
    # Collides with the key the engine looks up, so the lookup compares it too.
    def __init__(self, like):
        self.like = like
    def __hash__(self):
        if sab.in_engine:
            fire(17)
        return hash(self.like)
    def __eq__(self, other):
        if sab.in_engine:
            fire(17)
        return False
class HostileNumber(int):
    # An int to every type test, whose conversions are script code.
    def __new__(cls, value):
        number = int.__new__(cls, int(value))
        number.value = value
        return number
    def __index__(self):
        if sab.in_engine:
            fire(18)
        return int(self.value)
    __int__ = __index__
    def __float__(self):
        if sab.in_engine:
            fire(18)
        return float(self.value)
def gc_hook(phase, info):
    if sab.in_engine:
        fire(19)
gc_callbacks_installed = False
def engine(call, *args):
    # The engine's work for a step: the gc hook acts only here, at threshold 1.
    import gc
    armed = sab.hook == 19
    previous = sab.reenter
    sab.reenter = (call, args)
    if armed:
        # The collector's count starts one short, so that the engine's first counted
        # allocation collects; left alone it may stay below the threshold for the
        # whole call (lists, dicts and tuples come from free lists, uncounted).
        gc.collect()
        gc.set_threshold(1)
        pad = set()
    sab.in_engine = True
    try:
        return call(*args)
    except Exception:
        return None
    finally:
        sab.in_engine = False
        sab.reenter = previous
        if armed:
            gc.set_threshold(700, 10, 10)
def doing(call, *args):
    # An engine call of a step, which the re-entering action calls again; what it raises goes on up.
    previous = sab.reenter
    sab.reenter = (call, args)
    try:
        return call(*args)
    finally:
        sab.reenter = previous
class HeldCall:
    # A callable the engine holds; letting it go runs its __del__.
    def __init__(self, call):
        self.call = call
    def __call__(self, *args):
        return self.call(*args)
    def __del__(self):
        fire(20)
def archive_save():
    global archive
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    saving = archive
    saving.SSProc('SAB')
    engine(saving.SavePyObject, {HostileKey('k'): HostileNumber(1), 'k': [HostileNumber(2.5)]})
    engine(saving.SaveSlotDesc, 'SAB', {HostileKey('d'): 1, 'd': 'slot'})
    archive = None
def archive_load():
    global archive
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    loading = archive
    loading.SLProc('SAB')
    engine(loading.LoadPyObject)
    archive = None
def pref_round():
    pref = gamemodule.PPref_CreateNew()
    pref.CreateInnerData()
    engine(pref.ImportPref, {HostileKey('bcam'): 1, 'bcam': {HostileKey('stop'): [0x53], 'stop': [0x53]}})
    engine(pref.ExportPref)
    pref.DeleteInnerData()
def rules_round():
    state = unit.GetCurrentBehaviourState() if unit is not None else None
    if state is not None:
        engine(state.SetRuleOfTargetCharSelection, 16, {HostileKey(16): on_vision, 16: on_vision})
def pick_round():
    if scene is not None:
        engine(scene.SetPickFilter, 2, {HostileKey(2): 3, 2: 3})
        engine(scene.PickObjectIntersection, 320, 240)
def passability_round():
    if unit is not None:
        engine(unit.SetPassabilityCorrespondence, {HostileNumber(1): HostileNumber(2), HostileKey(1): 3})
def convert_round():
    if mesh is not None:
        engine(mesh.SetPosition, HostileNumber(8.0), HostileNumber(3.0), HostileNumber(8.0))
    added_timers.append(engine(gamemodule.SetTimer, HostileNumber(0.0), on_timer))
    if scene is not None:
        engine(scene.GetHeightInPosExact, HostileNumber(4.0), HostileNumber(4.0))
def replace_round():
    if board is not None:
        engine(board.SetRenderFunc, HeldCall(on_render))
    state = unit.GetCurrentBehaviourState() if unit is not None else None
    if state is not None:
        engine(state.SetRuleOfTargetCharSelection, 16, {16: HeldCall(on_vision)})
def sided_children():
    mesh.SetGroupID(0) # drawn on no side: its children's sides are read one by one
    for i in range(2):
        child = gamemodule.GraphObject_CreateNew()
        child.SetGroupID(2)
        mesh.AddChild(child)
def load_mesh():
    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')
    engine(gamemodule.LoadGraphObject, 'twoblue')
def fire(kind):
    if kind != sab.hook or sab.left <= 0 or threading.get_ident() != engine_thread:
        return
    sab.left -= 1
    if sab.left > 0:
        return
    if trace:
        import traceback
        sys.__stderr__.write('saboteur: hook %d runs action %d\n' % (kind, sab.action))
        traceback.print_stack(file=sys.__stderr__)
    if sab.action >= len(ACTIONS):
        return
    try:
        ACTIONS[sab.action]()
    except Exception:
        pass
class Doomed:
    def __del__(self):
        fire(13)
def on_timer(*args):
    fire(12)
def on_render(*args):
    fire(10)
def on_vision(objects):
    fire(15)
    return objects
def on_key(*args):
    fire(16)
def animate():
    mesh.SetAnimationChain(-1)
    mesh.AddAnimationChain(2, 0, 1)
    mesh.SetChainFrameRate(2, 0, 20.0)
    mesh.SetChainLooped(2, 0, 0)
    mesh.AddKeyAnimationFunction(2, 0, 7, {1: on_key, 2: on_key, 4: on_key})
def watch():
    state = unit.CreateNewBehaviourState('watch')
    unit.SetCurrentBehaviourState('watch')
    state.SetRuleOfTargetCharSelection(16, {16: on_vision})
def ready():
    global turn
    c = gamemodule.GetClientInterface()
    if c:
        doing(c.PlayerIsReady, names[turn % 4])
    turn += 1
def group_invalid():
    c = gamemodule.GetClientInterface()
    if c:
        doing(c.SetGroupInvalid)
def set_material():
    global second
    following = 'sab_new_0' if second != 'sab_new_0' else 'sab_new_1'
    if mesh is not None and doing(mesh.SetMaterial, second, following):
        second = following
def load_building():
    if os.path.exists(NDM):
        os.remove(NDM)
    globalscript._values['NodesMapDomainName'] = 'sab'
    try:
        doing(gamemodule.GameManager_LoadScene, 'sab', 1)
    finally:
        globalscript._values['NodesMapDomainName'] = 'none'
def setup():
    global scene, board, timer, second, turn
    second = 'meshred'
    turn = 0
    scene = gamemodule.Scene_CreateNew()
    scene.CreateInnerData()
    gamemodule.GameManager_SetScene(scene)
    gamemodule.GameManager_LoadScene('sab', 1)
    board = gamemodule.Billboard_CreateNew()
    board.CreateInnerData()
    board.SetRenderFunc(on_render)
    scene.AddBillboard(board)
    gamemodule.r_billboards(1)
    gamemodule.r_fogofwar(1)
    timer = gamemodule.SetTimer(0.0, on_timer)
    for c in overlandcharacters._players.values():
        c._client = Doomed()
def teardown():
    global scene, mesh, board, unit, body, archive
    sab.hook = -1
    stop_threads()
    restore_end_hooks()
    gamemodule.KillTimer(timer)
    for t in added_timers:
        if t:
            gamemodule.KillTimer(t)
    del added_timers[:]
    for h in added_handlers:
        gamemodule.RemoveMessageHandler(0, 10, h, None)
    del added_handlers[:]
    del lights[:]
    archive = None
    del overlandcharacters._unknown[:]
    gamemodule.CloseNetworkClient()
    gamemodule.CloseNetworkServer()
    gamemodule.GameManager_SetScene(0)
    if scene is not None:
        scene.DeleteInnerData()
    for c in overlandcharacters._players.values():
        c._client = None
    scene = mesh = board = unit = body = None
    same = False
    if os.path.exists(NDM):
        with open(NDM, 'rb') as f:
            same = f.read() == ndm
    if not same:
        with open(NDM, 'wb') as f:
            f.write(ndm)
NDM = 'data/maps/sab.ndm'
def reenter():
    # The engine call the step is in, again on the same object with the same values.
    call = sab.reenter
    if call is not None:
        call[0](*call[1])
def other(value):
    # The same shape with other numbers (the same keys): a nested call that leaves traces of its own.
    if isinstance(value, HostileNumber):
        return HostileNumber(value.value + 1)
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return value + 1
    if isinstance(value, list):
        return [other(v) for v in value]
    if isinstance(value, dict):
        return {k: other(v) for k, v in value.items()}
    return value
def reenter_other():
    # The engine call the step is in, again on the same object with other values.
    call = sab.reenter
    if call is not None:
        call[0](*[other(a) for a in call[1]])
# Script threads, one started and joined by the hook, one left running until the
# input ends. Each has engine objects of its own, made for it by the hook, and
# lets them go on its thread; it also takes and drops the world's objects.
threads = []
class Quiet:
    # A render callable whose release calls the engine.
    def __call__(self, *args):
        pass
    def __del__(self):
        try:
            gamemodule.GameManager_GetScene()
        except Exception:
            pass
def thread_stock():
    def kept_archive():
        a = gamemodule.Archive_CreateNew()
        a.CreateInnerData()
        return a
    def child():
        c = gamemodule.GraphObject_CreateNew()
        mesh.AddChild(c)
        return c
    def light():
        l = gamemodule.Light_CreateNew()
        l.CreateInnerData()
        scene.AddGraphObjectBase(l)
        return l
    def quiet_board():
        b = gamemodule.Billboard_CreateNew()
        b.CreateInnerData()
        b.SetRenderFunc(Quiet())
        return b
    def pref():
        p = gamemodule.PPref_CreateNew()
        p.CreateInnerData()
        return p
    stock = []
    for make in (kept_archive, gamemodule.GraphObject_CreateNew, child, light, quiet_board, pref):
        try:
            stock.append(make())
        except Exception:
            pass
    return stock
def thread_run(action, stock, once):
    # On the script's thread; it imports nothing (the engine thread may hold an import's lock).
    told = not trace
    while True:
        try:
            action()
        except BaseException as e:
            if not told:
                sys.__stderr__.write('saboteur: the script thread\'s action raised %r\n' % e)
                told = True
        try:
            held = [scene, mesh, board, unit, body, archive]
            held = None
            if once:
                del stock[:]
            elif stock:
                stock.pop()
        except BaseException:
            pass
        if once or sab.stop:
            return
        time.sleep(0.0005)
def start_thread(action, joined):
    stock = thread_stock()
    t = threading.Thread(target=thread_run, args=(action, stock, joined), daemon=False)
    del stock
    t.start()
    if joined:
        t.join()
    else:
        threads.append(t)
def stop_threads():
    sab.stop = True
    for t in threads:
        t.join()
    del threads[:]
    sab.stop = False
    sab.reenter = None
ACTIONS += [lambda: sys.exit(3), reenter, reenter_other]
# Each action so far, from a script thread joined inside the hook, then from one left running.
ACTIONS += [(lambda a: lambda: start_thread(a, True))(a) for a in ACTIONS[:23]]
ACTIONS += [(lambda a: lambda: start_thread(a, False))(a) for a in ACTIONS[:23]]
ndm = b''
def hook_imports():
    import builtins
    plain = builtins.__import__
    def hooked(*args, **kwargs):
        fire(21)
        return plain(*args, **kwargs)
    builtins.__import__ = hooked
    import gc
    gc.callbacks.append(gc_hook)
hook_imports()
def keep_nodes_map():
    global ndm
    with open(NDM, 'rb') as f:
        ndm = f.read()
# The end's actions. What blocks the end blocks only in the copy of the game
# that runs the real end (the end step's child); here it passes.
main_pid = os.getpid()
def in_the_end():
    return os.getpid() != main_pid
class Printed(BaseException):
    # Past the hooks' own except: the engine prints it, when it prints errors.
    pass
class RaisingStderr:
    def write(self, text):
        sys.exit(4)
    def flush(self):
        pass
def quit_from_excepthook():
    sys.excepthook = lambda *args: sys.exit(3)
    raise Printed('printed with a hook that quits')
def quit_from_stderr():
    sys.stderr = RaisingStderr()
    raise Printed('printed to a stderr that quits')
class QuittingDel:
    def __del__(self):
        sys.exit(5)
def quit_from_del():
    QuittingDel()
class RaisingDel:
    def __del__(self):
        raise Printed('unraisable, printed by a hook that quits')
def quit_from_unraisablehook():
    sys.unraisablehook = lambda unraisable: sys.exit(6)
    RaisingDel()
def fork_into_engine():
    pid = os.fork()
    if pid == 0:
        return # the child goes back into the engine, which ends it at once
    done, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        gamemodule.Saboteur_Abort()
def hold_save():
    held = gamemodule.Archive_CreateNew()
    held.CreateInnerData()
    held.SSProc('held')
    held.SavePyObject({'held': [1, 2.5, 'x']})
    def keep(archive):
        while not sab.stop:
            time.sleep(0.01)
    t = threading.Thread(target=keep, args=(held,), daemon=True)
    t.start()
    threads.append(t)
class StubbornThread(threading.Thread):
    def join(self, timeout=None):
        while in_the_end():
            time.sleep(0.05)
        threading.Thread.join(self, timeout)
def stubborn_at_halt(*args):
    # The copy's script threads are gone with the fork: the stubborn one starts at its halt.
    if in_the_end():
        StubbornThread(target=lambda: [time.sleep(0.05) for i in iter(int, 1)]).start()
def block_join():
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 2, stubborn_at_halt, None)
    halt_handlers.append(stubborn_at_halt)
def looping_halt(*args):
    while in_the_end():
        time.sleep(0.05)
class LoopingDel:
    def __call__(self, *args):
        pass
    def __del__(self):
        while in_the_end():
            pass
def block_halt():
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 2, looping_halt, None)
    halt_handlers.append(looping_halt)
def block_del():
    gamemodule.RegisterMessageType(0, None)
    import weakref
    handler = LoopingDel()
    gamemodule.AddMessageHandler(0, 10, handler, None)
    looping_handlers.append(weakref.ref(handler)) # the dispatcher's reference is the last one
halt_handlers = []
looping_handlers = []
saved_hooks = (sys.excepthook, sys.stderr, sys.unraisablehook)
def restore_end_hooks():
    sys.excepthook, sys.stderr, sys.unraisablehook = saved_hooks
    for h in halt_handlers:
        gamemodule.RemoveMessageHandler(2, 2, h, None)
    del halt_handlers[:]
    for ref in looping_handlers:
        if ref() is not None:
            gamemodule.RemoveMessageHandler(0, 10, ref(), None)
    del looping_handlers[:]
ACTIONS += [quit_from_excepthook, quit_from_stderr, quit_from_del, fork_into_engine, hold_save, block_join, block_halt, block_del]
ACTIONS += [quit_from_unraisablehook]
)";

// A placed rock and a unit on the current scene's map, as the scene tests make them.
// The desktop's close of the main window, sent from inside whatever script call acts.
PyObject* Py_CloseWindow(PyObject*, PyObject*) {
  const ZApplication* app = ZApplication::Instance;
  if (app != nullptr && app->MainWindow_p != nullptr && app->MainWindow_p->Window_h != nullptr)
    SendMessageA(app->MainWindow_p->Window_h, WM_CLOSE, 0, 0);
  Py_RETURN_NONE;
}

// A verdict of the scripts' own: what they saw is a fault of the engine.
PyObject* Py_Abort(PyObject*, PyObject*) {
  std::fprintf(stderr, "saboteur: the scripts saw a fault\n");
  std::abort();
}

PyMethodDef g_SaboteurFunctions[] = {
    {"Saboteur_CloseWindow", &Py_CloseWindow, METH_VARARGS, nullptr},
    {"Saboteur_Abort", &Py_Abort, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

ZGraphObjectBase* MakeBall(const char* name, float x, float z) {
  ZTestGraphObject* ball = new ZTestGraphObject(name);
  ball->SetSphere(ZVector3(), 1.0f);
  ZVector3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? 0.3f : -0.3f, i & 2 ? 1.8f : 0.0f, i & 4 ? 0.3f : -0.3f);
  ball->SetAxisAlignedBox(corners[0], corners[7]);
  ball->SetOrientedBoxFromPoints(corners);
  ball->SetLocalPosition(x, 3.0f, z);
  return ball;
}

ZPythonObject g_Unit; // the unit's script object, for the vision step

void PlaceObjects() {
  ZScene* scene = g_Game->GetScene();
  PyObject* sceneObject = PyDict_GetItemString(MainDict(), "scene"); // borrowed
  if (scene == nullptr || !scene->HasLandscape() || sceneObject == nullptr || ZPyScene::GetScene(sceneObject) != scene)
    return;
  ZGraphObjectBase* rock = MakeBall("rock", 4.0f, 4.0f);
  ZGraphObjectBase* knight = MakeBall("knight", 5.0f, 4.0f);
  knight->GroupID = 2;
  ZQuadTree* tree = scene->MakeLandscape();
  tree->InsertObject(rock);
  tree->InsertObject(knight);
  ZPythonObject knightObject = knight->GetPyObject();
  PyDict_SetItemString(MainDict(), "body", knightObject.GetObject());
  rock->Release();
  knight->Release();
  ZPythonObject args;
  args.BuildTuple("O", &knightObject);
  g_Unit = ZPythonObject(sceneObject).GetAttr("MakeMentalObject").Call(args);
  ZPyBinding::ClearError(0);
  if (!g_Unit.IsValid() || g_Unit.IsNone()) return;
  PyDict_SetItemString(MainDict(), "unit", g_Unit.GetObject());
  Run("watch()\n");
}

// The two-material mesh, a fresh one for every input, as the scripts' "mesh",
// drawn in the scene on the other side.
void MakeMesh() {
  ZChunkFile file(g_Mesh.c_str(), ZChunkFile_Read, false);
  ZGraphObject* object = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  if (object == nullptr) return;
  object->GroupID = 2;
  object->SetLocalPosition(8.0f, 3.0f, 8.0f);
  if (ZScene* scene = g_Game->GetScene()) scene->InsertGraphObject(object, 0);
  ZPythonObject script = object->GetPyObject();
  PyDict_SetItemString(MainDict(), "mesh", script.GetObject());
  object->Release();
  Run("animate()\n");
}

void Vision() {
  if (!g_Unit.IsValid()) return;
  if (auto* unit = dynamic_cast<ZMentalityGameObject*>(ZPyMentalityCommandProcessor::GetProcessor(g_Unit.GetObject())))
    if (unit->GetGraphObject() != nullptr) unit->UpdateVision();
}

void PressKeys() {
  ZEngineWalk walk;
  for (WPARAM key : {WPARAM(0x53), WPARAM(0x4A), WPARAM(0x1B)}) {
    for (UINT message : {UINT(WM_KEYDOWN), UINT(WM_KEYUP)}) {
      // Looked up for every message: what a key runs may close the window.
      const ZApplication* app = ZApplication::Instance;
      if (app == nullptr || app->MainWindow_p == nullptr || app->MainWindow_p->Window_h == nullptr) return;
      SendMessageA(app->MainWindow_p->Window_h, message, key, 0);
    }
  }
}

// The game's own end (its shut-down: the halt, the consoles, the preferences,
// the grace, the exit handlers, the modules' release, the open saves, the
// interpreter's end) in a copy of this process, which ends by it. The copy must
// end with status 0 whatever the scripts do: by itself, with no save left open,
// or by the end's bound.
void RunTheEnd() {
  // The lobby's sessions end first, here: their threads allocate all the time,
  // and a thread stopped by the fork inside the sanitizer's allocator keeps its
  // lock in the copy for good, where the end's first new thread (the watch)
  // then waits on it. The copy's threads are its own: none is inherited.
  Run("gamemodule.CloseNetworkClient()\ngamemodule.CloseNetworkServer()\n");
  ZEngineWalk::RunHanded();
  std::fflush(nullptr);
  // As os.fork() does: the interpreter's lock and its threads' states are made
  // whole in the copy (its script threads are gone there; what they held stays
  // held, an open save too). The copy is this host's own, which runs the engine on.
  PyOS_BeforeFork();
  const pid_t child = ::fork();
  if (child == 0) {
    PyOS_AfterFork_Child();
    ZEngineWalk::OwnForkedChild();
    g_Game->ShutdownGame();
    ::_exit(ZOpenSaves::Count() == 0 && ZPythonInterpreter::Instance == nullptr ? 0 : 1);
  }
  PyOS_AfterFork_Parent();
  if (child < 0) return;
  // The end is bounded by its own watch (6 s); a copy still running long after
  // that is stuck, and is a find like any other.
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > giveUp) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      std::fprintf(stderr, "saboteur: the game's end did not end within 60 s\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "saboteur: the game's end ended with status 0x%x\n", static_cast<unsigned>(status));
    std::abort();
  }
}

void RunStep(int step) {
  switch (step) {
  case Step_LoadMap:
    Run("doing(gamemodule.GameManager_LoadScene, 'sab', 1)\n");
    PlaceObjects(); // the objects went with the map they stood on
    break;
  case Step_LoadMapBuilding:
    Run("load_building()\n");
    PlaceObjects();
    break;
  case Step_Frame:
    ZEngineWalk::RunHanded(); // as the application's frame starts: what script threads let go of is freed
    g_Game->Tick();
    break;
  case Step_SinglePlayer: Run("doing(gamemodule.CreateSinglePlayerGame)\n"); break;
  case Step_Ready: Run("ready()\n"); break;
  case Step_Host: Run("gamemodule.CloseNetworkServer()\ndoing(gamemodule.CreateNetworkServer, 1)\n"); break;
  case Step_Scan: Run("c = gamemodule.CreateNetworkClient(1)\nif c:\n    doing(c.ScanForAvailableServers)\nc = None\n"); break;
  case Step_Vision: Vision(); break;
  case Step_NodesMap: Run("s = gamemodule.GameManager_GetScene()\nif s:\n    doing(s.CreateNodesMap, 1.0)\ns = None\n"); break;
  case Step_UpdateCfg: Run("doing(gamemodule.UpdateCfg)\n"); break;
  case Step_SetMaterial: Run("set_material()\n"); break;
  case Step_GroupInvalid: Run("group_invalid()\n"); break;
  case Step_Animate: Run("if mesh is not None:\n    mesh.SetAnimationChain(2)\n    doing(mesh.RunAnimationTime, 0.1)\n"); break;
  case Step_ArchiveSave: Run("archive_save()\n"); break;
  case Step_ArchiveLoad: Run("archive_load()\n"); break;
  case Step_Pref: Run("pref_round()\n"); break;
  case Step_Rules: Run("rules_round()\n"); break;
  case Step_PickFilter: Run("pick_round()\n"); break;
  case Step_Passability: Run("passability_round()\n"); break;
  case Step_Convert: Run("convert_round()\n"); break;
  case Step_Replace: Run("replace_round()\n"); break;
  case Step_LoadMesh: Run("load_mesh()\n"); break;
  case Step_SidedChildren: Run("if mesh is not None:\n    sided_children()\n"); break;
  case Step_GroupUnknown: Run("overlandcharacters._unknown.append(1)\n"); break;
  case Step_KeyPress: PressKeys(); break;
  case Step_PrintErrors: ZPythonInterpreter::PrintErrors = 1; break;
  case Step_End: RunTheEnd(); break;
  default: break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {}); // error boxes and traces
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::filesystem::path root = WhMakeFuzzFolder("fuzz_saboteur");
  WriteDataTree(root);
  const std::filesystem::path documents = root / "documents";
  std::filesystem::create_directories(documents);
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  g_Mesh = (root / "twomat.msh").string();
  Write(g_Mesh, WhToolMesh("twomat"));
  std::filesystem::current_path(root);

  g_Game = new ZGameManager(); // lives until the process ends, as the program's does
  ZMainWindow::SetCommandLine(5, g_Argv);
  ZApplication::Instance = new ZApplication(nullptr);
  if (!ZApplication::Instance->Init()) std::abort();
  ZPythonInterpreter::PrintErrors = 0;
  if (!ZPyBinding::AddModuleFunctions(g_SaboteurFunctions)) std::abort();
  // The first load builds the nodes map and writes it: every input starts from that file.
  for (const char* code : {SaboteurText, "setup()\nkeep_nodes_map()\nteardown()\n"}) {
    PyObject* result = PyRun_String(code, Py_file_input, MainDict(), MainDict());
    if (result == nullptr) {
      ZPyBinding::ClearError(1);
      std::abort();
    }
    Py_DECREF(result);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int hook = data[0]; // past the list: nothing armed
  const int action = data[1];
  const int call = 1 + data[2] % 4;

  g_Game->GoOnAfterHalt(); // the last input's close of the window or sys.exit() asked to quit: the game goes on
  ZPythonInterpreter::PrintErrors = 0;
  if (g_Game->Dispatcher.GetConsoleCount() == 0) g_Game->Dispatcher.SetConsole(g_Game->Dispatcher.NewConsole());
  Run("setup()\n");
  PlaceObjects();
  MakeMesh();
  const std::string arm = "sab.hook = " + std::to_string(hook) + "\nsab.action = " + std::to_string(action) +
                          "\nsab.left = " + std::to_string(call) + "\n";
  Run(arm.c_str());

  for (std::size_t i = 3; i < size && i < 3 + MaxSteps; ++i) RunStep(data[i]);

  g_Unit = ZPythonObject();
  ZPythonInterpreter::PrintErrors = 0; // the same take-down for every input
  Run("teardown()\n"); // joins the script threads still running first
  // What those threads let go runs now, so that no input leaves work to the next.
  ZEngineWalk::RunHanded();
  if (ZEngineWalk::GetHandedCount() != 0) std::abort();
  return 0;
}
