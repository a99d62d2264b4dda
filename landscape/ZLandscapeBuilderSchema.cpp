// Reading a schema file into the builder: the section loop, every section and
// the name tables of the objects section.
#include "landscape/ZLandscapeBuilder.h"

#include "core/feParser.h"
#include "landscape/ZLandscapeLight.h"
#include "landscape/ZLandscapeTokens.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"

#include <cmath>
#include <cstdio>
#include <memory>

using namespace ZLandscapeTokens;

namespace {

constexpr double kDegreesToRadians = 0.01745327181286282;
constexpr float kDegreesToRadiansF = 0.017453272f;
constexpr float kRandScale = 3.0518509e-05f; // 1 / 32767

void ReadColor4(feParser& parser, float* color) {
  ReadFloats(parser, color, 4);
}

// A grid size or texture size kept in its bounds; anything else is an expression error.
std::int32_t ReadIntInRange(feParser& parser, int low, int high) {
  // Both bounds are inclusive.
  const std::int32_t value = ReadInt(parser);
  if (value < low || value > high) parser.RaiseExpressionError();
  return value;
}

} // namespace

// Reads the whole schema into the builder, then starts the build. A schema that cannot be opened
// is reported on the console and the call returns normally with the builder reset and nothing
// built. An error while reading resets the builder and reaches the caller as an exception.
void ZLandscapeBuilder::LoadSchema(const ZString& path, const ZString& mapName, std::vector<ZString>* resultFiles) {
  // Checked before anything is stored, because the name becomes part of every output path and of
  // the texture and material names.
  if (!IsMapNameSafe(mapName)) {
    ZString error;
    // The precision caps how much of a rejected name is echoed, since it may be of any length.
    error.printf("Build error: the map name '%.80s' may hold only letters, digits, '_' and '-' (at most %d)\n",
                 mapName.c_str(), static_cast<int>(MaxMapName));
    throw error;
  }
  MapName = mapName;
  // Only the pointer is kept, and WriteFiles appends to the list during the build, so the caller's
  // vector must live until then.
  ResultFiles_p = resultFiles;
  std::unique_ptr<feParser> parser;
  try {
    parser = std::make_unique<feParser>(path, true);
  } catch (const feParserError& e) {
    if (e.Code == feParserError_FileNotFound) std::printf("script file not found '%s'\n", path.c_str());
    else std::printf("unknown parser error\n");
    std::fflush(stdout);
    Reset();
    return;
  }
  try {
    ReadSections(*parser);
  } catch (const feParserError& e) {
    parser.reset();
    // Running out of data is the normal way out of ReadSections, so this one code falls through to
    // the build; all others undo the partial state.
    if (e.Code != feParserError_EndOfData) {
      Reset();
      throw;
    }
  } catch (...) {
    Reset();
    throw;
  }
  // A build function that has been set replaces Build entirely.
  if (BuildFunction_) BuildFunction_(*this);
  else Build();
}

// The loop has no exit of its own and leaves only by exception. Sections may repeat and come in
// any order, but some use values set by earlier ones: respawn positions are computed from the
// GridSize in force when they are read.
void ZLandscapeBuilder::ReadSections(feParser& parser) {
  for (;;) {
    parser.NextToken();
    const ZString word = parser.GetToken();
    if (word == "schema") ParseSchema(parser);
    else if (word == "mapparms") ParseMapParms(parser);
    else if (word == "domaincenter") ParseDomainCenter(parser);
    else if (word == "mountain" || word == "lake" || word == "heightmap") ParseHeightShape(parser);
    else if (word == "respawn") ParseRespawn(parser);
    else if (word == "randrespawns") ParseRandRespawns(parser);
    else if (word == "objects") ParseObjects(parser);
    else if (word == "lights") ParseLights(parser);
    else if (word == "gameparms") ParseGameParms(parser);
    else if (word == "fogparms") ParseFogParms(parser);
    else parser.RaiseExpressionError();
  }
}

void ZLandscapeBuilder::ParseSchema(feParser& parser) {
  Schema.Parse(parser);
}

// Starts from defaults each time, so a second block does not inherit from the first. The defaults
// include the domain centre, which means a domaincenter section has to follow mapparms or its
// values are overwritten. TextureSize is not among the defaults and keeps its value unless the
// block sets it.
void ZLandscapeBuilder::ParseMapParms(feParser& parser) {
  GridSize = 50;
  MinHeight = 0.0f;
  MaxHeight = 2.0f;
  SmoothPasses = 1;
  DomainCenter.x = 25.0f;
  DomainCenter.z = 25.0f;
  DomainCenter.Size = 10.0f;
  DomainCenter.Base = 0.0f;
  Water_b = 1;
  for (float& c : AmbientColor) c = 0.0f;
  for (std::int32_t& w : FilterMatrix) w = 0;
  NoFadeWater_b = 0;
  ReadBlock(parser, [&](const ZString& key) {
    // The word is consumed and dropped; the map's name is the one given to LoadSchema.
    if (key == "name") ReadWord(parser);
    else if (key == "size") GridSize = ReadIntInRange(parser, MinGridSize, MaxGridSize);
    else if (key == "minheight") MinHeight = ReadFloat(parser);
    else if (key == "maxheight") MaxHeight = ReadFloat(parser);
    else if (key == "smoothpasses") SmoothPasses = ReadInt(parser);
    else if (key == "lights") ReadInt(parser);
    else if (key == "texturesize") TextureSize = ReadIntInRange(parser, MinTextureSize, MaxTextureSize);
    else if (key == "nowater") Water_b = 0;
    else if (key == "ambientcolor") ReadFloats(parser, AmbientColor, 3);
    else if (key == "filtermtx") {
      // Needs one integer for every entry of the matrix; a shorter list would take the following
      // key as a number.
      for (std::int32_t& w : FilterMatrix) w = ReadInt(parser);
    } else if (key == "nofadewater") NoFadeWater_b = 1;
    else parser.RaiseExpressionError();
  });
}

// Keys left out keep what the builder already holds, such as the centre of (25, 25) and size 10
// set by mapparms.
void ZLandscapeBuilder::ParseDomainCenter(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "pos") {
      DomainCenter.x = ReadBoundedFloat(parser);
      DomainCenter.z = ReadBoundedFloat(parser);
    } else if (key == "size") {
      DomainCenter.Size = ReadBoundedFloat(parser);
    } else if (key == "base") {
      DomainCenter.Base = ReadFloat(parser);
    } else {
      parser.RaiseExpressionError();
    }
  });
}

// Mountain, lake and heightmap sections share this reader, and the section word is not recorded in
// the shape.
void ZLandscapeBuilder::ParseHeightShape(feParser& parser) {
  ZLandscapeHeightShape shape;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "pos") {
      parser.NextToken();
      // The token after pos is either the word rand or already the x coordinate. In the second
      // case it is pushed back so that ReadBoundedFloat reads it again.
      if (parser.GetToken() == "rand") {
        shape.Random_b = 1;
      } else {
        parser.PushBack();
        shape.x = ReadBoundedFloat(parser);
        shape.z = ReadBoundedFloat(parser);
      }
    } else if (key == "sizemin") {
      shape.MinSizeX = ReadBoundedFloat(parser);
      shape.MinSizeZ = ReadBoundedFloat(parser);
    } else if (key == "sizemax") {
      shape.MaxSizeX = ReadBoundedFloat(parser);
      shape.MaxSizeZ = ReadBoundedFloat(parser);
    } else if (key == "depthmin") {
      shape.MinDepth = ReadBoundedFloat(parser);
    } else if (key == "depthmax") {
      shape.MaxDepth = ReadBoundedFloat(parser);
    } else if (key == "shape") {
      shape.Shape = ReadWord(parser);
    } else {
      parser.RaiseExpressionError();
    }
  });
  // Added only once the block has been read to its end, so a failed block leaves no half-filled
  // shape.
  HeightShapes_v.push_back(shape);
}

void ZLandscapeBuilder::AddRespawn(feParser& parser, const ZLandscapeRespawn& respawn) {
  // Tested before the push, so the list never grows past MaxRespawns.
  if (static_cast<int>(Respawns_v.size()) >= MaxRespawns) parser.RaiseExpressionError();
  Respawns_v.push_back(respawn);
}

void ZLandscapeBuilder::ParseRespawn(feParser& parser) {
  ZLandscapeRespawn respawn;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "pos") {
      // The position is polar: an angle in degrees and a distance from the grid centre. With
      // GridSize 100, angle 90 and distance 30 give x = 50 and z = 20, since z is subtracted. The
      // halving is an integer division, so a grid of 51 has its centre at 25.
      const double angle = ReadBoundedFloat(parser);
      const double distance = ReadBoundedFloat(parser);
      const double half = GridSize / 2;
      respawn.x = static_cast<float>(half + std::cos(angle * kDegreesToRadians) * distance);
      respawn.z = static_cast<float>(half - std::sin(angle * kDegreesToRadians) * distance);
    } else if (key == "size") {
      respawn.Size = ReadBoundedFloat(parser);
    } else if (key == "base") {
      respawn.Base = ReadFloat(parser);
    } else if (key == "model") {
      respawn.Model = ReadWord(parser);
    } else {
      parser.RaiseExpressionError();
    }
  });
  AddRespawn(parser, respawn);
}

// Collects the ranges first and creates the respawns only after the block has ended, so the keys
// may come in any order. Each range is used as minimum plus a random share of the difference.
void ZLandscapeBuilder::ParseRandRespawns(feParser& parser) {
  struct Choice {
    ZString Model;
    std::int32_t Weight;
  };
  std::int32_t count = 0;
  float angleVariation = 0.0f;
  float minDist = 30.0f, maxDist = 40.0f;
  float minSize = 20.0f, maxSize = 20.0f;
  float minBase = 2.0f, maxBase = 2.0f;
  std::vector<Choice> models;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "numrespawns") {
      count = ReadInt(parser);
    } else if (key == "anglevariation") {
      angleVariation = ReadBoundedFloat(parser);
    } else if (key == "mindist") {
      minDist = ReadBoundedFloat(parser);
    } else if (key == "maxdist") {
      maxDist = ReadBoundedFloat(parser);
    } else if (key == "minsize") {
      minSize = ReadBoundedFloat(parser);
    } else if (key == "maxsize") {
      maxSize = ReadBoundedFloat(parser);
    } else if (key == "minbase") {
      minBase = ReadFloat(parser);
    } else if (key == "maxbase") {
      maxBase = ReadFloat(parser);
    } else if (key == "models") {
      // A repeated models key replaces the earlier list instead of extending it.
      models.clear();
      const std::int32_t pairs = ReadInt(parser);
      for (std::int32_t i = 0; i < pairs; ++i) {
        Choice choice;
        choice.Model = ReadWord(parser);
        choice.Weight = ReadInt(parser);
        models.push_back(choice);
      }
    } else {
      parser.RaiseExpressionError();
    }
  });
  if (count < 1) return; // no respawns asked for
  // Compares with the room that is left, counting respawns from earlier sections. That is why the
  // loop below can push directly without going through AddRespawn.
  if (count > MaxRespawns - static_cast<std::int32_t>(Respawns_v.size())) parser.RaiseExpressionError();

  // Whole degrees only: seven respawns are 51 degrees apart, the last at 306, which leaves 54
  // degrees back to the first.
  const std::int32_t step = 360 / count;
  std::int64_t sum = 0;
  // Summed in 64 bits so that large weights cannot overflow.
  for (const Choice& choice : models) sum += choice.Weight;
  const float half = static_cast<float>(GridSize / 2);
  std::int32_t angle = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Five draws are taken for every respawn, even when no models are listed, so the model list
    // does not shift the random sequence for later respawns.
    const float u1 = static_cast<float>(ZRand()) * kRandScale;
    const float u2 = static_cast<float>(ZRand()) * kRandScale;
    const float u3 = static_cast<float>(ZRand()) * kRandScale;
    const float u4 = static_cast<float>(ZRand()) * kRandScale;
    const int r5 = ZRand();
    ZLandscapeRespawn respawn;
    respawn.Base = u1 * (maxBase - minBase) + minBase;
    respawn.Size = u2 * (maxSize - minSize) + minSize;
    const float distance = u3 * (maxDist - minDist) + minDist;
    // Spreads the angle evenly to both sides of its nominal value: at 90 degrees with a variation
    // of 10, a draw of 0.25 gives 0.25 * 20 + 80 = 85.
    const float degrees = u4 * angleVariation * 2.0f + (static_cast<float>(angle) - angleVariation);
    const float radians = degrees * kDegreesToRadiansF;
    respawn.x = half + static_cast<float>(std::cos(radians)) * distance;
    respawn.z = half - static_cast<float>(std::sin(radians)) * distance;
    // The first model whose running weight total reaches r; weights summing to 0 or less give none.
    if (sum > 0) {
      const std::int64_t r = r5 % sum;
      std::int64_t total = 0;
      for (const Choice& choice : models) {
        total += choice.Weight;
        if (total >= r) {
          respawn.Model = choice.Model;
          break;
        }
      }
    }
    // List order matters later: LayEntryRoads and PlaceObjects treat consecutive respawns as
    // neighbours, and here they are added by rising nominal angle.
    Respawns_v.push_back(respawn);
    angle += step;
  }
}

void ZLandscapeBuilder::ParseObjects(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    // Must come before any nametbl key, because LoadNameTable builds its path from DataPath as
    // soon as that key is read.
    if (key == "datapath") DataPath = ReadWord(parser);
    else if (key == "nametbl") LoadNameTable(ReadWord(parser));
    else if (key == "group") ParseObjectGroup(parser);
    else parser.RaiseExpressionError();
  });
}

// The order of groups in the schema carries meaning: FillSector takes the first group that accepts
// a point and uses the very first one for its placeholders.
void ZLandscapeBuilder::ParseObjectGroup(feParser& parser) {
  ZLandscapeObjectGroup group;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "distmin") {
      group.DistMin = ReadFloat(parser);
      // Written as a negated comparison so that NaN is refused as well.
      if (!(group.DistMin >= ZLandscapeObjectGroup::SmallestDistMin)) {
        // Placement steps at least this far: a smaller distance would fill a sector with spots without end.
        ZString text;
        // GetToken still holds the number just read, so the message can quote it as it was typed.
        text.printf("distmin %.40s is below %g", parser.GetToken().c_str(),
                    static_cast<double>(ZLandscapeObjectGroup::SmallestDistMin));
        ZLandscapeSchema::ShowError(text);
        parser.RaiseExpressionError();
      }
    } else if (key == "distmax") {
      group.DistMax = ReadFloat(parser);
    } else if (key == "elevation") {
      group.ElevationLow = ReadFloat(parser);
      group.ElevationHigh = ReadFloat(parser);
    } else if (key == "slope") {
      // The two angles may come in either order; GroupAccepts sorts their cosines.
      group.SlopeFirst = ReadFloat(parser);
      group.SlopeSecond = ReadFloat(parser);
    } else if (key == "layer") {
      // ChooseLayer asks for 0 on land, -1 and 1 over water. A group with another number is never
      // chosen by its layer.
      group.Layer = ReadInt(parser);
    } else if (key == "set") {
      ZLandscapeObjectSet set;
      // The fields are positional: model, weight, two scale limits, one unused number and the tilt
      // flag. All six must be present.
      set.Model = ReadWord(parser);
      set.Weight = ReadInt(parser);
      set.ScaleA = ReadFloat(parser);
      set.ScaleB = ReadFloat(parser);
      ReadFloat(parser); // read and ignored
      set.Tilt_b = ReadInt(parser) != 0 ? 1 : 0;
      group.Sets_v.push_back(set);
    } else {
      parser.RaiseExpressionError();
    }
  });
  Groups_v.push_back(group);
}

void ZLandscapeBuilder::ParseLights(feParser& parser) {
  ReadBlock(parser, [&](const ZString& key) {
    if (!(key == "light")) parser.RaiseExpressionError();
    // The unique_ptr frees the light if Parse throws; after a successful parse, Lights_vp takes
    // over the raw pointer.
    auto light = std::make_unique<ZLandscapeLight>();
    light->Parse(parser);
    Lights_vp.push_back(light.release());
  });
}

// Every block first sets the five RGBA colours back to opaque white and clears the no-shadows
// flag. All other fields keep their earlier values when a key is left out.
void ZLandscapeBuilder::ParseGameParms(feParser& parser) {
  ZLandscapeGameParms& g = GameParms;
  for (float* color : {g.ShieldColor, g.ShieldColor2, g.MultColor, g.SolidGolemMtlColor, g.LiquidGolemMtlColor})
    for (int i = 0; i < 4; ++i) color[i] = 1.0f;
  g.NoShadows_b = 0;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "templatefile") {
      g.TemplateFile = ReadWord(parser);
    } else if (key == "kpe1") {
      g.Kpe1Name = ReadWord(parser);
      ReadFloats(parser, g.Kpe1, 3);
    } else if (key == "ope") {
      ReadFloats(parser, g.Ope, 3);
    } else if (key == "magic") {
      g.Magic[0] = ReadWord(parser);
      g.Magic[1] = ReadWord(parser);
    } else if (key == "sundirection") {
      g.SunDirection.x = ReadFloat(parser);
      g.SunDirection.y = ReadFloat(parser);
      g.SunDirection.z = ReadFloat(parser);
      // Stored at unit length, so only the direction given in the schema counts: 0 3 4 becomes 0
      // 0.6 0.8. MapScriptValues writes the normalized numbers.
      g.SunDirection.Normalize();
    } else if (key == "shadowcolor") {
      ReadFloats(parser, g.ShadowColor, 3);
    } else if (key == "ambientmusicname") {
      g.AmbientMusicName = ReadWord(parser);
    } else if (key == "ambientvolume") {
      g.AmbientVolume = ReadFloat(parser);
    } else if (key == "dynlightradius") {
      g.DynLightRadius = ReadInt(parser);
    } else if (key == "shieldcolor") {
      ReadColor4(parser, g.ShieldColor);
    } else if (key == "shieldcolor2") {
      ReadColor4(parser, g.ShieldColor2);
    } else if (key == "noshadows") {
      // A bare key without a value. MapScriptValues turns it into a '#' for the map script, and an
      // empty string otherwise.
      g.NoShadows_b = 1;
    } else if (key == "multcolor") {
      ReadColor4(parser, g.MultColor);
    } else if (key == "shieldtex1") {
      g.ShieldTex1 = ReadWord(parser);
    } else if (key == "shieldtex2") {
      g.ShieldTex2 = ReadWord(parser);
    } else if (key == "solidgolemmtltexture") {
      g.SolidGolemMtlTexture = ReadWord(parser);
    } else if (key == "solidgolemmtlcolor") {
      ReadColor4(parser, g.SolidGolemMtlColor);
    } else if (key == "liquidgolemmtltexture") {
      g.LiquidGolemMtlTexture = ReadWord(parser);
    } else if (key == "liquidgolemmtlcolor") {
      ReadColor4(parser, g.LiquidGolemMtlColor);
    } else {
      parser.RaiseExpressionError();
    }
  });
}

void ZLandscapeBuilder::ParseFogParms(feParser& parser) {
  // The mere presence of the section turns fog on; nofog turns it off again while the remaining
  // keys are still read and stored.
  Fog.Enabled = 1;
  ReadBlock(parser, [&](const ZString& key) {
    if (key == "nofog") {
      Fog.Enabled = 0;
    } else if (key == "mode") {
      const ZString mode = ReadWord(parser);
      // These numbers go unchanged into the map through FillMapWriter, so they belong to the map's
      // data and must not be renumbered.
      if (mode == "linear") Fog.Mode = 0;
      else if (mode == "exp") Fog.Mode = 1;
      else if (mode == "exp2") Fog.Mode = 2;
      else parser.RaiseExpressionError();
    } else if (key == "start") {
      Fog.Start = ReadFloat(parser);
    } else if (key == "end") {
      Fog.End = ReadFloat(parser);
    } else if (key == "density") {
      Fog.Density = ReadFloat(parser);
    } else if (key == "color") {
      ReadColor4(parser, Fog.Color);
    } else {
      parser.RaiseExpressionError();
    }
  });
}

// Reads entries of the form key | value until the data runs out. Unlike a schema that cannot be
// opened, a table that cannot be opened is rethrown after the console message, and LoadSchema then
// resets the builder and passes the error on.
void ZLandscapeBuilder::LoadNameTable(const ZString& name) {
  const ZString path = DataPath + "/" + name;
  std::unique_ptr<feParser> parser;
  try {
    parser = std::make_unique<feParser>(path, true);
  } catch (const feParserError& e) {
    if (e.Code == feParserError_FileNotFound) std::printf("nametbl (*.tt) script file not found '%s'\n", path.c_str());
    else std::printf("unknown parser error\n");
    std::fflush(stdout);
    throw;
  }
  try {
    for (;;) {
      const ZString key = ReadWord(*parser);
      // The separator must be a token of its own; anything else in its place rejects the whole
      // table, and with it the schema.
      if (!(ReadWord(*parser) == "|")) {
        ZString text;
        text.printf("invalid .tt file: %s!", path.c_str());
        MessageBoxA(nullptr, text.c_str(), "Parser error", MB_OK | MB_ICONHAND);
        // The line break is added after the message box, so it appears only in the text carried by
        // the exception.
        text.append("\n");
        throw feParserError(feParserError_Other, text);
      }
      const ZString value = ReadWord(*parser);
      // A key that occurs again, in this table or a later one, takes the newer value.
      NameTable[key] = value;
    }
  } catch (const feParserError& e) {
    if (e.Code != feParserError_EndOfData) throw; // the end of the data ends the table, an entry cut short is dropped
  }
}
