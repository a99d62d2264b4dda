// The looks of a generated map read from a schema's "schema" section: texture
// aliases and files, the mapping of terrain to textures, and the water and road
// textures, colours and the water material.
#pragma once

#include "core/ZString.h"

#include <cstdint>
#include <map>
#include <vector>

class feParser;

// Which texture covers the terrain of a colour, height band and slope band.
struct ZLandscapeTerrainMapping {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  float hmin = 0.0f, hmax = 0.0f;
  float slopemin = 0.0f, slopemax = 0.0f;
  std::int32_t Texture = 0;
};

class ZLandscapeSchema {
public:
  static constexpr std::uint8_t NoTexture = 255;

  // Reads the section's block of sub-blocks ("textures", "terrainmapping", "waterparms", "roadparms");
  // the tokenizer stands on the word "schema" and is left on the closing "}". On entry the water and road
  // textures become none and the road colour white. An unknown alias shows a "schema error" box and
  // reading goes on; an unknown sub-block or keyword and a duplicate alias are expression errors; the end
  // of the data inside is reported as an unexpected end and thrown on.
  void Parse(feParser& parser);
  static void ShowError(const ZString& text); // the "schema error" box with the text (OK button)

  std::map<ZString, std::int32_t> TextureAliases;     // alias -> texture index
  std::vector<ZString> TextureFiles_v;                // in index order
  std::vector<ZLandscapeTerrainMapping> TerrainMappings_v;
  std::uint8_t WaterTexture = 0;                      // the alias's index cut to 8 bits; 255 none
  float WaterColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ZString WaterMaterial;                              // template of the water material script
  std::uint8_t RoadTexture = 0;
  float RoadColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
  void ParseTextures(feParser& parser);
  void ParseTerrainMapping(feParser& parser);
  void ParseWaterParms(feParser& parser);
  void ParseRoadParms(feParser& parser);
  bool ParseLook(feParser& parser, const ZString& key, std::uint8_t& texture, float* color,
                 const char* invalidText);                 // "texture" alias or "color" r g b a; false for another keyword
  bool FindAlias(const ZString& alias, std::int32_t& index) const; // the alias's texture index; false when unknown
};
