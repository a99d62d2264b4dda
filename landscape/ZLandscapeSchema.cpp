/*
 * Reads a schema's texture list, terrain mappings and the looks of water and roads from a parser.
 * Parse hands each named block to its own method, and the blocks share the alias table filled by
 * the "textures" block. That block must therefore come before any block that names a texture. An
 * unknown alias only shows a message and reading goes on, while an unexpected block name is raised
 * as a parser error.
 */
#include "landscape/ZLandscapeSchema.h"

#include "core/feParser.h"
#include "landscape/ZLandscapeTokens.h"
#include "platform/WhMessageBox.h"

using namespace ZLandscapeTokens;

namespace {

const char kSchemaErrorCaption[] = "schema error";

void ShowSchemaError(const char* format, const ZString& alias) {
  ZString text;
  text.printf(format, alias.c_str());
  ZLandscapeSchema::ShowError(text);
}

} // namespace

void ZLandscapeSchema::ShowError(const ZString& text) { MessageBoxA(nullptr, text.c_str(), kSchemaErrorCaption, MB_OK); }

void ZLandscapeSchema::Parse(feParser& parser) {
  WaterTexture = NoTexture;
  RoadTexture = NoTexture;
  for (float& c : RoadColor) c = 1.0f;
  try {
    ReadBlock(parser, [&](const ZString& block) {
      if (block == "textures") ParseTextures(parser);
      else if (block == "terrainmapping") ParseTerrainMapping(parser);
      else if (block == "waterparms") ParseWaterParms(parser);
      else if (block == "roadparms") ParseRoadParms(parser);
      else parser.RaiseExpressionError();
    });
  } catch (const feParserError& e) {
    // Running out of data is reported here, then rethrown like every other parser error, so the
    // caller still learns that the schema was not read to its end.
    if (e.Code == feParserError_EndOfData) parser.ReportUnexpectedEnd();
    throw;
  }
}

// Leaves index untouched when the alias is unknown, so callers must supply their own fallback.
bool ZLandscapeSchema::FindAlias(const ZString& alias, std::int32_t& index) const {
  const auto it = TextureAliases.find(alias);
  if (it == TextureAliases.end()) return false;
  index = it->second;
  return true;
}

void ZLandscapeSchema::ParseTextures(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    if (!(key == "set" || key == "setgs")) return; // any other token of this block is skipped
    const ZString alias = ReadWord(parser);
    if (TextureAliases.count(alias) != 0) parser.RaiseExpressionError();
    // The size is taken before the file is added, so it is the new file's index: the first alias
    // gets 0, the second 1.
    TextureAliases[alias] = static_cast<std::int32_t>(TextureFiles_v.size());
    TextureFiles_v.push_back(ReadWord(parser));
  });
}

void ZLandscapeSchema::ParseTerrainMapping(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    if (!(key == "tex")) parser.RaiseExpressionError();
    ZLandscapeTerrainMapping mapping;
    const ZString alias = ReadWord(parser);
    if (!FindAlias(alias, mapping.Texture)) {
      ShowSchemaError("invalid alias: %s", alias);
      // Falls back to the first texture file, so the mapping is still added.
      mapping.Texture = 0;
    }
    float values[8];
    // The eight numbers are positional: colour and alpha, then the height range, then the slope
    // range.
    ReadFloats(parser, values, 8);
    mapping.r = values[0];
    mapping.g = values[1];
    mapping.b = values[2];
    mapping.a = values[3];
    mapping.hmin = values[4];
    mapping.hmax = values[5];
    mapping.slopemin = values[6];
    mapping.slopemax = values[7];
    TerrainMappings_v.push_back(mapping);
  });
}

// Handles the keys that water and road blocks share. True means the key and its values were
// consumed, even if the alias was unknown; false means nothing was read and the caller must deal
// with the key.
bool ZLandscapeSchema::ParseLook(feParser& parser, const ZString& key, std::uint8_t& texture, float* color,
                                  const char* invalidText) {
  if (key == "texture") {
    const ZString alias = ReadWord(parser);
    std::int32_t index = 0;
    if (FindAlias(alias, index)) texture = static_cast<std::uint8_t>(index & 0xFF);
    else ShowSchemaError(invalidText, alias); // the texture stays as it was
    return true;
  }
  if (key == "color") {
    ReadFloats(parser, color, 4);
    return true;
  }
  return false;
}

void ZLandscapeSchema::ParseWaterParms(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    // The shared keys are tried first, so only a key that ParseLook refuses is compared with "mtl"
    // or raised as an error.
    if (ParseLook(parser, key, WaterTexture, WaterColor, "invalid water texture: %s")) return;
    if (key == "mtl") WaterMaterial = ReadWord(parser);
    else parser.RaiseExpressionError();
  });
}

void ZLandscapeSchema::ParseRoadParms(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    if (!ParseLook(parser, key, RoadTexture, RoadColor, "invalid road texture: %s")) parser.RaiseExpressionError();
  });
}
