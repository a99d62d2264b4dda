// docs/scripting.md against the running game: the real program, on the demo's
// data, makes an object of every script type it can reach and writes what each
// answers; every function of "gamemodule" and every method of each type must
// be listed in the reference, and everything listed must be there.
#include "tests/game/WhGameProcess.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Reference {
  std::set<std::string> Functions;
  std::map<std::string, std::set<std::string>> Methods;             // each type's own table
  std::map<std::string, std::vector<std::string>> ContinuesWith;    // the types whose methods it answers too
  std::set<std::string> All(const std::string& type) const {        // its own methods and those it continues with
    std::set<std::string> all;
    const auto own = Methods.find(type);
    if (own != Methods.end()) all = own->second;
    const auto more = ContinuesWith.find(type);
    if (more != ContinuesWith.end())
      for (const std::string& next : more->second) all.merge(All(next));
    return all;
  }
};

// The name in a table row "| `Name` | ...", or "".
std::string RowName(const std::string& line) {
  if (line.rfind("| `", 0) != 0) return "";
  const std::size_t end = line.find('`', 3);
  return end == std::string::npos ? "" : line.substr(3, end - 3);
}

Reference ReadReference(const std::string& path) {
  Reference reference;
  std::ifstream in(path);
  std::string type; // empty in the functions' section
  bool inFunctions = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      inFunctions = line == "## Functions of gamemodule";
      type.clear();
    } else if (line.rfind("### ", 0) == 0) {
      type = line.substr(4);
      reference.Methods[type];
    } else if (!type.empty() && line.find("Continues with the methods of ") != std::string::npos) {
      for (std::size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1))
        reference.ContinuesWith[type].push_back(line.substr(at + 1, line.find(']', at) - at - 1));
    } else if (const std::string name = RowName(line); !name.empty()) {
      if (!type.empty()) reference.Methods[type].insert(name);
      else if (inFunctions) reference.Functions.insert(name);
    }
  }
  return reference;
}

// The game script: it reaches every kind of object scripts get, from the
// factories, the loaders and the objects' own getters, and writes for each
// type its own table (__methods__) and which of the names in "names" it has.
const char* const ProbeScript = R"(import gamemodule as g

Frames = 0

def Reach():
    found = []
    def add(o):
        if o is not None and not isinstance(o, (int, float, str, list, tuple, dict)):
            found.append(o)
        return o
    scene = add(g.Scene_CreateNew())
    scene.CreateInnerData()
    g.GameManager_SetScene(scene)
    g.GameManager_LoadScene("demo", 1)
    add(scene.GetCamera())
    for name in sorted(n for n in dir(g) if n.endswith("_CreateNew")):
        made = add(getattr(g, name)())
        made.CreateInnerData()
    figure = add(g.LoadGraphObject("demo_figure"))
    for bone in figure.GetBonesArray() or []:
        add(bone)
    add(g.LoadSound("data/sounds/click.wav"))
    add(g.LoadSound3D("data/sounds/click.wav"))
    add(g.LoadMusic("data/music/theme.ogg"))
    add(g.LoadFont("wh_tahoma11"))
    add(g.GetResourceTable())
    add(g.LoadTexture("checker.bmp"))
    shader = add(add(g.LoadMaterial("demo_panel")).GetPass(0))
    add(shader.AddTCModScale(1.0, 1.0))
    processor = [o for o in found if type(o).__name__ == "MentalityCommandProcessor"][0]
    add(processor.CreateNewBehaviourState("state"))
    add(processor.CreateGroupObject("group"))
    for unit in scene.GetMentalityObjects(-1):
        add(unit)
    hit = scene.PickObjectIntersection(160, 120)
    if hit:
        add(hit[0])
    add(g.CreateNetworkClient(1))
    return found

def OnFrame(*args):
    global Frames
    Frames += 1
    if Frames != 3:
        return
    names = open("names").read().split()
    seen = {}
    for o in Reach():
        seen.setdefault(type(o).__name__, o)
    with open("answers", "w") as f:
        f.write("gamemodule " + " ".join(n for n in dir(g) if not n.startswith("__")) + "\n")
        for kind, o in sorted(seen.items()):
            f.write("own %s %s\n" % (kind, " ".join(o.__methods__)))
            f.write("has %s %s\n" % (kind, " ".join(n for n in names if hasattr(o, n))))
    g.HaltGame()

def Initialize():
    g.GetResourceTable().AddFromTextFile("data/resources.idx")
    g.GetResourceTable().AddFromTextFile("data/Fonts/fonts.idx")
    g.RegisterMessageType(0, None)
    g.AddMessageHandler(0, 10, OnFrame, None)
    return 1
)";

std::set<std::string> Words(std::istringstream& in) {
  std::set<std::string> words;
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(ScriptingReference, ListsTheRunningModule) {
  const Reference reference = ReadReference(WH_SOURCE_DIR "/docs/scripting.md");
  ASSERT_GT(reference.Functions.size(), 50u);
  ASSERT_GT(reference.Methods.size(), 30u);

  WhTempFolder folder;
  std::filesystem::copy(WH_DEMO_DATA, folder.File("data"), std::filesystem::copy_options::recursive);
  folder.Write("data/scripts/gamescript.py", ProbeScript);
  std::filesystem::create_directories(folder.File("documents"));
  std::set<std::string> names;
  for (const auto& [type, methods] : reference.Methods) names.insert(methods.begin(), methods.end());
  std::string list;
  for (const std::string& name : names) list += name + "\n";
  folder.Write("names", list);
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                                  120000);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);

  std::istringstream answers(WhTempFolder::Read(folder.File("answers")));
  std::map<std::string, std::set<std::string>> answered; // each type's own table and every listed name it has
  for (std::string line; std::getline(answers, line);) {
    std::istringstream words(line);
    std::string what, type;
    words >> what;
    if (what == "gamemodule") {
      EXPECT_EQ(Words(words), reference.Functions) << "the functions of gamemodule";
      continue;
    }
    words >> type;
    answered[type].merge(Words(words));
  }
  ASSERT_FALSE(answered.empty()) << WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"));
  for (const auto& [type, methods] : answered) {
    EXPECT_EQ(reference.Methods.count(type), 1u) << "the type " << type << " is not in the reference";
    EXPECT_EQ(methods, reference.All(type)) << "the methods of " << type;
  }
  // No script reaches these two by themselves: a Resource is only ever met as the
  // common part of another type (checked there), and no function hands out the
  // lobby's server. Every other type listed was reached.
  for (const auto& [type, methods] : reference.Methods)
    if (type != "Resource" && type != "NetworkServer") EXPECT_EQ(answered.count(type), 1u) << type << " was not reached";
}

} // namespace
