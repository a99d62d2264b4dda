// Writes the demo landscape into a data folder: maps/demo.map (rolling hills
// over 64 x 64 units cut into 16 leaves, grass and rock in layer 0, blended sand
// in the valleys in layer 1, three generated textures embedded), maps/demo.lt
// (sunlight per vertex and a light grid), maps/demo.ndm (its nodes map, built
// by the engine's own builder), the three material scripts and the map script
// maps/demo.py. The map's scene-object records place the demo's
// units: two guards north of the basin and two intruders, one near them and
// one far off in the hills (data/scripts holds their unit modules).
//   wh_mapgen <data folder>
#include "core/ZChunkFile.h"
#include "mentality/ZMap.h"
#include "platform/WhDebugOutput.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhLightingFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int Size = 64;       // units in x and z, one quad per unit
constexpr int Leaves = 4;      // leaves per side
constexpr int LeafQuads = Size / Leaves;
constexpr int TextureSide = 64;
const float Sun[3] = {-0.45f, 0.8f, -0.4f}; // towards the sun

float Height(float x, float z) {
  // Hills everywhere but a flat basin around (15, 15), where the demo's meshes stand.
  const float hills = 3.0f * std::sin(x * 0.19f) * std::cos(z * 0.16f) + 2.0f * std::sin((x + z) * 0.09f) + 1.5f;
  const float d = std::sqrt((x - 15.0f) * (x - 15.0f) + (z - 15.0f) * (z - 15.0f));
  const float t = std::clamp((d - 6.0f) / 8.0f, 0.0f, 1.0f);
  return -0.5f + t * t * (3.0f - 2.0f * t) * hills;
}

ZVector3 Normal(float x, float z) {
  const float dx = Height(x + 0.5f, z) - Height(x - 0.5f, z), dz = Height(x, z + 0.5f) - Height(x, z - 0.5f);
  return ZVector3(-dx, 1.0f, -dz).GetNormalized();
}

std::uint32_t Noise(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

ZMapWriter::Texture MakeTexture(const char* name, int r, int g, int b, int spread, bool alpha, int seed) {
  ZMapWriter::Texture t;
  t.Name = name;
  t.Width = t.Height = TextureSide;
  t.Alpha = alpha;
  for (int y = 0; y < TextureSide; ++y)
    for (int x = 0; x < TextureSide; ++x) {
      const int n = static_cast<int>(Noise(x, y, seed) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
      const int coarse = static_cast<int>(Noise(x / 8, y / 8, seed + 7) % 21u) - 10;
      for (int c : {r, g, b}) t.Pixels.push_back(static_cast<std::uint8_t>(std::clamp(c + n + coarse, 0, 255)));
      if (alpha) t.Pixels.push_back(static_cast<std::uint8_t>(std::clamp(200 + n, 0, 255)));
    }
  return t;
}

std::uint32_t Grey(float v) {
  const std::uint32_t c = static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f));
  return c | c << 8 | c << 16;
}

float SunLight(const ZVector3& n) {
  const ZVector3 sun = ZVector3(Sun[0], Sun[1], Sun[2]).GetNormalized();
  return 70.0f + 185.0f * std::max(0.0f, n.Dot(sun));
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// The map's nodes map, made as the game makes one for a map that comes without
// it (the map loaded into a new scene, the grid built at the loaders' cell size
// and written beside the map), so that the game's first start reads it instead.
// The map's scene objects are units that the game places while it loads; they
// walk about and are no surfaces of the map, so the build leaves them out.
// The tool has no renderer, and the nodes map needs none of the map's
// textures: the loader's refusals of them for that reason are expected here and
// not shown; whatever else the load says is passed on.
bool WriteNodesMap(const std::filesystem::path& mapFile, const std::filesystem::path& nodesFile) {
  ZMap::Install();
  ZScene scene;
  scene.SetName("demo");
  bool written = false;
  std::string said;
  {
    WhDebugCapture capture;
    ZChunkFile file(mapFile.string().c_str(), ZChunkFile_Read, true);
    written = scene.LoadLandscape(file) && scene.BuildNodesMap(0.5f) && scene.GetNodesMap() != nullptr &&
              scene.GetNodesMap()->SaveToFile(nodesFile.string().c_str());
    said = capture.Text();
  }
  std::size_t start = 0;
  while (start < said.size()) {
    std::size_t end = said.find('\n', start);
    end = end == std::string::npos ? said.size() : end + 1;
    const std::string line = said.substr(start, end - start);
    const bool expected = line.rfind("texture not loaded: ", 0) == 0 && line.find(": no render back end") != std::string::npos;
    if (!expected) std::fputs(line.c_str(), stderr);
    start = end;
  }
  return written;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wh_mapgen <data folder>\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  ZMapWriter map;
  map.GridWords[0] = map.GridWords[1] = Size;
  map.Bounds[1] = map.Bounds[3] = static_cast<float>(Size);
  map.Textures = {MakeTexture("demo_0.tex", 70, 130, 50, 24, false, 1), MakeTexture("demo_1.tex", 125, 118, 110, 30, false, 2),
                  MakeTexture("demo_2.tex", 200, 180, 120, 16, true, 3)};
  map.Materials = {ZString("demo_mtl_grass"), ZString("demo_mtl_rock"), ZString("demo_mtl_sand")};
  map.Fog.Enabled = 1;
  map.Fog.Start = 60.0f;
  map.Fog.End = 160.0f;
  map.Fog.Color[0] = 0.55f;
  map.Fog.Color[1] = 0.62f;
  map.Fog.Color[2] = 0.72f;
  map.Fog.Color[3] = 1.0f;
  map.Root.Min = ZVector3(0, 0, 0);
  map.Root.Max = ZVector3(Size, 0, Size);
  map.Root.Flag = 0;
  std::vector<std::uint32_t> light;
  // Inner nodes of 2 x 2 leaves each under the root: a tree of three levels.
  map.Root.Children.resize(4);
  for (int q = 0; q < 4; ++q) {
    ZMapWriter::Node& inner = map.Root.Children[q];
    const int ix = (q & 1) * 2, iz = (q >> 1) * 2;
    inner.Min = ZVector3(ix * LeafQuads, 0, iz * LeafQuads);
    inner.Max = ZVector3((ix + 2) * LeafQuads, 0, (iz + 2) * LeafQuads);
    inner.Flag = 0;
    for (int l = 0; l < 4; ++l) {
      const int lx = ix + (l & 1), lz = iz + (l >> 1);
      ZMapWriter::Node leaf;
      leaf.Min = ZVector3(lx * LeafQuads, 0, lz * LeafQuads);
      leaf.Max = ZVector3((lx + 1) * LeafQuads, 0, (lz + 1) * LeafQuads);
      const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
      float top = -1e9f;
      for (int j = 0; j <= LeafQuads; ++j)
        for (int i = 0; i <= LeafQuads; ++i) {
          const float x = static_cast<float>(lx * LeafQuads + i), z = static_cast<float>(lz * LeafQuads + j);
          const float y = Height(x, z);
          top = std::max(top, y);
          map.Vertices.push_back(ZVertex{x, y, z, 0xFFFFFFFFu, x / 8.0f, z / 8.0f, 0, 0});
          const ZVector3 n = Normal(x, z);
          map.Normals.push_back(n);
          light.push_back(Grey(SunLight(n)));
        }
      const auto corner = [&](int i, int j) { return static_cast<std::uint16_t>(j * (LeafQuads + 1) + i); };
      const std::uint32_t ground = static_cast<std::uint32_t>(map.Indices.size());
      std::vector<std::uint16_t> sand;
      for (int j = 0; j < LeafQuads; ++j)
        for (int i = 0; i < LeafQuads; ++i) {
          const std::uint16_t quad[6] = {corner(i, j), corner(i, j + 1), corner(i + 1, j),
                                         corner(i + 1, j), corner(i, j + 1), corner(i + 1, j + 1)};
          map.Indices.insert(map.Indices.end(), quad, quad + 6);
          const float y = map.Vertices[first + corner(i, j)].PosY;
          if (y < 0.2f) sand.insert(sand.end(), quad, quad + 6);
        }
      const std::uint32_t vertices = static_cast<std::uint32_t>((LeafQuads + 1) * (LeafQuads + 1));
      leaf.Layers[0].push_back(ZMapWriter::Batch{first, vertices, ground, LeafQuads * LeafQuads * 6u, top > 3.5f ? 1u : 0u});
      if (!sand.empty()) {
        const std::uint32_t at = static_cast<std::uint32_t>(map.Indices.size());
        map.Indices.insert(map.Indices.end(), sand.begin(), sand.end());
        leaf.Layers[1].push_back(ZMapWriter::Batch{first, vertices, at, static_cast<std::uint32_t>(sand.size()), 2u});
      }
      inner.Children.push_back(leaf);
    }
  }
  struct Unit {
    const char* Name;
    float X, Z;
  } units[] = {{"guard_1", 12.0f, 20.0f}, {"guard_2", 18.0f, 20.0f}, {"intruder_1", 16.0f, 26.0f}, {"intruder_2", 44.0f, 44.0f}};
  for (const Unit& u : units) {
    ZMapWriter::SceneObject object;
    object.Name = ZString(u.Name);
    object.Rows[3] = u.X;
    object.Rows[7] = Height(u.X, u.Z) + 1.0f; // the meshes are centred on their origin
    object.Rows[11] = u.Z;
    map.Objects.push_back(object);
  }
  std::filesystem::create_directories(data / "maps");
  if (!map.WriteFile((data / "maps" / "demo.map").string().c_str(), true)) {
    std::fprintf(stderr, "wh_mapgen: cannot write the map\n");
    return 1;
  }
  if (!WriteNodesMap(data / "maps" / "demo.map", data / "maps" / "demo.ndm")) {
    std::fprintf(stderr, "wh_mapgen: cannot build or write the nodes map\n");
    return 1;
  }
  // The lighting file: the sunlight per vertex, and a grid one cell past the map on every side.
  const float minimum[3] = {-8.0f, -4.0f, -8.0f}, maximum[3] = {Size + 8.0f, 12.0f, Size + 8.0f};
  WhLightingFileSpec spec = WhLightGridSpec(12, 4, 12, minimum, maximum, [](int, int, int, int entry) {
    const int dx = entry % 3 - 1, dy = (entry / 3) % 3 - 1, dz = entry / 9 - 1;
    ZVector3 d(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz));
    if (d.Length() > 0.0f) d = d.GetNormalized();
    return Grey(SunLight(d));
  });
  spec.Magic = "LT3";
  spec.VertexCount = static_cast<std::uint32_t>(light.size());
  spec.LightColors = light;
  if (!WriteText(data / "maps" / "demo.lt", WhWriteLightingFile(spec))) return 1;
  struct Material {
    const char* name;
    const char* texture;
    bool blend;
  } materials[] = {{"demo_mtl_grass", "demo_0.tex", false}, {"demo_mtl_rock", "demo_1.tex", false},
                   {"demo_mtl_sand", "demo_2.tex", true}};
  for (const Material& m : materials) {
    std::string text = std::string("# ") + m.name + ": written by wh_mapgen for the demo map.\n"
                       "import globalscript\n\nPassability = globalscript.GROUND\nAcceptCamera = 1\n\n\n"
                       "def InitMaterial(Mtl):\n    p = Mtl.GetPass(0)\n    p.AddTexture(\"" + m.texture + "\")\n";
    if (m.blend) text += "    p.SetBlendFunc(globalscript.ZBlend_Blend)\n";
    if (!WriteText(data / "materials" / (std::string(m.name) + ".py"), text)) return 1;
  }
  const std::string script =
      "# The demo map's scene script: written by wh_mapgen. It reports the loading\n"
      "# steps on standard output.\n"
      "import sys\n\n\n"
      "class DemoScene:\n"
      "    def InitializeProgress(self, count):\n"
      "        print('demo map: loading %d objects' % count)\n"
      "        sys.stdout.flush()\n\n"
      "    def Tick(self):\n"
      "        return 0\n\n"
      "    def EndProgress(self):\n"
      "        print('demo map: loaded')\n"
      "        sys.stdout.flush()\n\n"
      "    def InitializeData(self):\n"
      "        pass\n\n\n"
      "def Initialize(argument):\n"
      "    return DemoScene()\n";
  return WriteText(data / "maps" / "demo.py", script) ? 0 : 1;
}
