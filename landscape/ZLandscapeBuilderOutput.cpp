// The builder's output: the map script from the schema's template, the material
// scripts of every tile and variant, the map (through the map writer) and its
// lighting file. Every path is a fixed folder, the checked map name and a fixed
// ending. The map is written under a temporary name and takes its own name once
// the lighting file is written, so a map that exists is always complete; a
// failed build removes every file it wrote.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeScene.h"
#include "landscape/ZLandscapeTemplate.h"
#include "landscape/ZLandscapeTilePixels.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhPath.h"
#include "scene/terrain/ZMapWriter.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

namespace {

// The whole file, or false when it cannot be opened or read or holds more than limit bytes (tooLarge set).
bool ReadWhole(const ZString& path, std::string& out, std::size_t limit, bool& tooLarge) {
  std::vector<unsigned char> bytes;
  const WhReadStatus status = WhReadFile(path.c_str(), limit, bytes);
  tooLarge = status == WhReadStatus::TooLarge;
  out.assign(bytes.begin(), bytes.end());
  return status == WhReadStatus::Ok;
}

[[noreturn]] void ThrowTemplateError(const ZString& path, bool tooLarge) {
  ZString failure;
  if (tooLarge)
    failure.printf("Build error: the template '%s' is larger than %u bytes\n", path.c_str(),
                   static_cast<unsigned>(ZLandscapeBuilder::MaxTemplateBytes));
  else
    failure.printf("Build error: cannot read the template '%s'\n", path.c_str());
  throw failure;
}

using Value = ZLandscapeTemplateValue;

Value F(double v) { return Value::MakeFloat(v); }
Value S(const ZString& s) { return Value::MakeWord(s.c_str()); } // a schema's word: data in the script

} // namespace

bool ZLandscapeBuilder::IsMapNameSafe(const ZString& name) {
  const char* p = name.c_str();
  std::size_t length = 0;
  for (; p[length] != '\0'; ++length) {
    const char c = p[length];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok || length >= MaxMapName) return false;
  }
  return length > 0;
}

void ZLandscapeBuilder::WriteOutput(const ZString& path, const std::string& bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(WhResolvePath(WhPathFolder(path.c_str())), ignored);
  // Each file replaces what stood under its name once the whole build is
  // written (a link there is replaced, never written through); until then it
  // waits, complete, beside the name.
  auto file = std::make_unique<WhFileReplacement>();
  if (!file->Open(path.c_str())) {
    ZString error;
    error.printf("Build error: cannot open '%s' for writing\n", path.c_str());
    throw error;
  }
  if (!file->Write(bytes.data(), bytes.size()) || !file->Finish()) {
    ZString error;
    error.printf("Build error: cannot write '%s'\n", path.c_str());
    throw error;
  }
  Outputs_v.push_back(std::move(file));
}

void ZLandscapeBuilder::CommitOutputs() {
  // A nodes map left from an earlier map of this name would not fit the new one.
  std::remove(WhResolvePath((ZString("data/maps/") + MapName + ".ndm").c_str()).c_str());
  for (const std::unique_ptr<WhFileReplacement>& file : Outputs_v) {
    if (file->Commit()) continue;
    ZString error;
    error.printf("Build error: cannot write '%s'\n", file->GetTargetPath().c_str());
    throw error;
  }
  Outputs_v.clear();
}

void ZLandscapeBuilder::DropOutputs() { Outputs_v.clear(); }

std::string ZLandscapeBuilder::FormatTemplate(const ZString& path, const std::vector<ZLandscapeTemplateValue>& values) const {
  std::string text, out, error;
  bool tooLarge = false;
  if (!ReadWhole(path, text, MaxTemplateBytes, tooLarge)) ThrowTemplateError(path, tooLarge);
  if (!ZLandscapeTemplate::Format(text, values, out, error)) {
    ZString failure;
    failure.printf("Build error: template '%s': %s\n", path.c_str(), error.c_str());
    throw failure;
  }
  return out;
}

std::vector<ZLandscapeTemplateValue> ZLandscapeBuilder::MapScriptValues() const {
  const ZLandscapeGameParms& g = GameParms;
  const double half = static_cast<double>(static_cast<float>(GridSize) * 0.5f);
  return {
      F(EntryPoint.x), F(EntryPoint.z),
      F(InnerPoint.x), F(0.0), F(InnerPoint.z),
      F(InnerPoint.x), F(0.0), F(InnerPoint.z),
      S(g.Kpe1Name), F(g.Kpe1[0]), F(g.Kpe1[1]), F(g.Kpe1[2]),
      F(g.Ope[0]), F(g.Ope[1]), F(g.Ope[2]),
      F(DomainCenter.x), F(0.0), F(DomainCenter.z),
      S(g.Magic[0]), S(g.Magic[1]),
      Value::MakeInt(g.DynLightRadius),
      F(half), F(half), F(half - 2.0),
      S(g.ShieldTex1), F(g.ShieldColor[0]), F(g.ShieldColor[1]), F(g.ShieldColor[2]), F(g.ShieldColor[3]),
      S(g.ShieldTex2), F(g.ShieldColor2[0]), F(g.ShieldColor2[1]), F(g.ShieldColor2[2]), F(g.ShieldColor2[3]),
      F(half - 4.0),
      Value::MakeString(g.NoShadows_b ? "#" : ""),
      F(g.SunDirection.x), F(g.SunDirection.y), F(g.SunDirection.z),
      F(g.ShadowColor[0]), F(g.ShadowColor[1]), F(g.ShadowColor[2]),
      S(g.AmbientMusicName), F(g.AmbientVolume),
      S(g.SolidGolemMtlTexture), F(g.SolidGolemMtlColor[0]), F(g.SolidGolemMtlColor[1]), F(g.SolidGolemMtlColor[2]),
      F(g.SolidGolemMtlColor[3]),
      S(g.LiquidGolemMtlTexture), F(g.LiquidGolemMtlColor[0]), F(g.LiquidGolemMtlColor[1]), F(g.LiquidGolemMtlColor[2]),
      F(g.LiquidGolemMtlColor[3]),
  };
}

void ZLandscapeBuilder::WriteMapScript() {
  const std::string text = FormatTemplate(GameParms.TemplateFile, MapScriptValues());
  WriteOutput(ZString("data/maps/") + MapName + ".py", text);
}

std::string ZLandscapeBuilder::MaterialScript(const ZString& path, int tile, bool alphaVariant) const {
  const bool water = tile >= FirstWaterTile;
  ZString texture;
  texture.printf("%s_%d.tex", MapName.c_str(), tile);
  std::string s = "import globalscript\n";
  s += std::string("## Material ") + path.c_str() + "\n";
  s += "## this script was automatically generated by terraweaver\n";
  s += "## modifications are meaningless\n\n";
  s += water ? "Passability = globalscript.WATER\n" : "Passability = globalscript.GROUND\n";
  s += "AcceptCamera = 1\n\n";
  s += "def InitMaterial( Mtl ):\n";
  s += "\tp = Mtl.GetPass( 0 )\n";
  s += std::string("\tp.AddTexture( \"") + texture.c_str() + "\" )\n";
  const bool alpha = static_cast<size_t>(tile) < TileAlpha_v.size() && TileAlpha_v[static_cast<size_t>(tile)] != 0;
  if (alpha || alphaVariant) s += "\tp.SetBlendFunc( globalscript.ZBlend_Blend )\n";
  if (water)
    s += "\tp = Mtl.GetPass( 1 )\n"
         "\tp.SetBlendFunc( globalscript.ZBlend_Add )\n"
         "\tp.AddTexture( \"envmap02.bmp\" )\n"
         "\tp.SetTCGenEnvironment()\n"
         "\tp.AddTCModScroll( 0.01, 0.01 )\n"
         "\tp.AddTCModRotate( 0.001 )\n"
         "\tp.SetColorGenCopyAlphaToRGB()\n"
         "\tMtl.AddVertexDeformerWave_Sin( 0, 0.2, 0, 0.2, 0, 0, 1 )\n";
  return s;
}

void ZLandscapeBuilder::WriteMaterialScripts() {
  const int tiles = static_cast<int>(TilePixels_v.size());
  // The water template, opened as the schema names it; one that cannot be opened gives the generated
  // water script, one that is too large ends the build.
  const ZString& waterTemplate = Schema.WaterMaterial;
  std::string waterText;
  bool tooLarge = false;
  const bool haveWaterTemplate =
      waterTemplate.c_str()[0] != '\0' && ReadWhole(waterTemplate, waterText, MaxTemplateBytes, tooLarge);
  if (tooLarge) ThrowTemplateError(waterTemplate, true);
  MaterialNames_v.clear();
  for (int a = 0; a < 2 * tiles; ++a) {
    const int tile = a < tiles ? a : a - tiles;
    const char* variant = a < tiles ? "opaque" : "alpha";
    ZString name, path;
    name.printf("%s_mtl_%d_%s", MapName.c_str(), tile, variant);
    path.printf("data/materials/%s.py", name.c_str());
    MaterialNames_v.push_back(name);
    if (tile >= FirstWaterTile && haveWaterTemplate) {
      ZString texture;
      texture.printf("%s_%d.tex", MapName.c_str(), tile);
      std::string out, error;
      if (!ZLandscapeTemplate::Format(waterText, {Value::MakeString(texture.c_str())}, out, error)) {
        ZString failure;
        failure.printf("Build error: template '%s': %s\n", waterTemplate.c_str(), error.c_str());
        throw failure;
      }
      WriteOutput(path, out);
    } else {
      WriteOutput(path, MaterialScript(path, tile, a >= tiles));
    }
  }
}

void ZLandscapeBuilder::FillMapWriter(ZMapWriter& writer) const {
  const std::uint32_t n = static_cast<std::uint32_t>(GridSize);
  writer.GridWords[0] = writer.GridWords[1] = n;
  writer.Bounds[0] = 0.0f;
  writer.Bounds[1] = static_cast<float>(n);
  writer.Bounds[2] = 0.0f;
  writer.Bounds[3] = static_cast<float>(n);
  writer.Textures.clear();
  for (size_t i = 0; i < TilePixels_v.size(); ++i) {
    ZMapWriter::Texture texture;
    texture.Name.printf("%s_%d.tex", MapName.c_str(), static_cast<int>(i));
    texture.Width = texture.Height = static_cast<std::uint32_t>(TextureSize);
    texture.Alpha = i < TileAlpha_v.size() && TileAlpha_v[i] != 0;
    const std::size_t bytes = static_cast<std::size_t>(TextureSize) * TextureSize * (texture.Alpha ? 4u : 3u);
    const ZLandscapeTilePixels* tile = TilePixels_v[i];
    if (tile == nullptr || tile->Pixels() == nullptr || tile->Size() < bytes)
      throw ZString("Build error: a tile holds fewer pixels than its texture\n");
    texture.Pixels.assign(tile->Pixels(), tile->Pixels() + bytes);
    writer.Textures.push_back(std::move(texture));
  }
  writer.Materials = MaterialNames_v;
  writer.Fog.Enabled = Fog.Enabled;
  writer.Fog.Mode = Fog.Mode;
  writer.Fog.Start = Fog.Start;
  writer.Fog.End = Fog.End;
  writer.Fog.Density = Fog.Density;
  for (int c = 0; c < 4; ++c) writer.Fog.Color[c] = Fog.Color[c];
  if (Scene_p != nullptr) Scene_p->FillMapWriter(writer);
  writer.Objects.clear();
  for (const ZLandscapePlacedObject& object : PlacedObjects_v) writer.Objects.push_back(object.ToSceneObject());
}

void ZLandscapeBuilder::WriteFiles() {
  if (Scene_p == nullptr) throw ZString("Build error: no scene to write\n");
  WriteMaterialScripts();
  ZMapWriter writer;
  FillMapWriter(writer);
  std::printf("writing map...\n");
  WriteOutput(ZString("data/maps/") + MapName + ".lt", Scene_p->LightingFile());
  // The map is committed last: a map file there means its other files are too.
  const std::string map = writer.Build();
  if (!ZMapWriter::IsLoadable(map.size(), false)) {
    ZString error;
    error.printf("Build error: the map '%s' would be larger than a map loads\n", MapName.c_str());
    throw error;
  }
  WriteOutput(ZString("data/maps/") + MapName + ".map", map);
  if (ResultFiles_p != nullptr)
    for (const ZString& name : MaterialNames_v) ResultFiles_p->push_back(ZString("data/materials/") + name + ".py");
}
