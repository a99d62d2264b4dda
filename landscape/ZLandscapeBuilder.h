// The random-map generator. One builder serves one GetRandomMap call: it reads
// a schema file (and the name tables and shape bitmaps it names) into its
// members and, when the schema text ends, builds the map synchronously.
//
// Grid conventions: the terrain is n x n vertices, n = GridSize; vertex (x, z)
// has the number x + z n and lies at (x, height, z). A cell has its vertex's
// number. Quad (x, z) has the corners (x, z), (x, z + 1), (x + 1, z), (x + 1, z + 1)
// and the triangles (x, z), (x, z + 1), (x + 1, z) and (x + 1, z), (x, z + 1), (x + 1, z + 1).
// Layer 0 is the ground, layer 1 the water (only while Water_b is set).
//
// Draws come from the engine's shared generator, which the build seeds from the
// clock (GetTickCount, then timeGetTime for the heights); with the clock fixed
// the same schema gives the same builder state.
#pragma once

#include "core/ZString.h"
#include "landscape/ZLandscapeBmp.h"
#include "landscape/ZLandscapePlacedObject.h"
#include "landscape/ZLandscapeRecords.h"
#include "landscape/ZLandscapeSchema.h"
#include "platform/WhFileReplacement.h"
#include "scene/terrain/ZMapWriter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class feParser;
class ZCellPainter;
class ZGraphObject;
class ZLandscapeLight;
class ZLandscapeObjectLoader;
class ZLandscapePlacementNode;
class ZLandscapeScene;
class ZLandscapeSector;
struct ZLandscapeTemplateValue;
class ZLandscapeTilePixels;

// Cell marks.
enum ZLandscapeCellMark {
  ZLandscapeMark_Free = 0,
  ZLandscapeMark_Respawn = 2,
  ZLandscapeMark_Road = 3,
  ZLandscapeMark_Shape = 4,
};

// A 2D point or direction in world units (x, z).
struct ZLandscapePoint2 {
  float x = 0.0f;
  float z = 0.0f;
};

// The process-wide gradient-noise tables: permutation, 1D, 2D and 3D gradients
// (the 2D noise reads only the permutation and the 2D gradients).
struct ZLandscapeNoiseTables {
  static constexpr int Base = 256;
  static constexpr int Count = Base + Base + 2;
  std::int32_t P[Count] = {};
  float G1[Count] = {};
  float G2[Count][2] = {};
  float G3[Count][3] = {};
  std::uint8_t Unbuilt_b = 1; // set: the tables still have to be built
};

void CatmullRomPoint(ZLandscapePoint2& out, const ZLandscapePoint2& p0, const ZLandscapePoint2& p1,
                     const ZLandscapePoint2& p2, const ZLandscapePoint2& p3, float t); // the uniform Catmull-Rom spline at t
void Normalize2(ZLandscapePoint2& out, const ZLandscapePoint2& in); // unit vector; (0, 0) for the zero vector

class ZLandscapeBuilder {
public:
  static constexpr int MinGridSize = 2;
  static constexpr int MaxGridSize = 1024;
  static constexpr int MinTextureSize = 1;
  static constexpr int MaxTextureSize = 1024;
  static constexpr int MaxRoadPoints = 198;
  static constexpr int MaxRespawns = 256;       // respawns a schema may make in all
  static constexpr int ShapeAttempts = 11;
  static constexpr int NoWaterTile = 1000;
  static constexpr int MaxTiles = 256;          // ground and water tiles together (tile numbers are bytes)
  static constexpr std::size_t MaxTemplateBytes = 1u << 20; // the largest map script or water template read
  static constexpr int MaxBmpSize = ZLandscapeBmp::MaxSize;
  static constexpr std::size_t MaxMapName = 80;

  using BuildFunction = std::function<void(ZLandscapeBuilder&)>;

  ZLandscapeBuilder();  // GridSize 100, heights 0 to 3.0, 3 smoothing passes; everything else zero, off or empty
  ~ZLandscapeBuilder(); // Reset
  ZLandscapeBuilder(const ZLandscapeBuilder&) = delete;
  ZLandscapeBuilder& operator=(const ZLandscapeBuilder&) = delete;

  // Pipeline
  void LoadSchema(const ZString& path, const ZString& mapName, std::vector<ZString>* resultFiles); // reads the schema, builds at its end; throws reader and build failures
  void Reset();            // frees the grids and lists, the lights and the models; keeps the scalar settings and the schema looks
  void Build();            // the generation steps in order
  void CheckBuildStart() const; // throws a ZString when the settings cannot be built (a texture size never set, a map that could be larger than a map loads)
  std::uint64_t LargestMapBytes() const; // the largest map file the grid and texture size can make (its geometry and tiles)
  ZLandscapeModelEntry* GetObject(const ZString& name); // the model's entry, loaded once; throws a ZString for a name the name table lacks
  void SetObjectLoader(ZLandscapeObjectLoader* loader) { ObjectLoader_p = loader; } // how models are loaded (null: none load)
  void SetBuildFunction(BuildFunction build) { BuildFunction_ = std::move(build); } // what the end of the schema runs instead of Build (empty: Build)

  // Schema sections: each is called on its section word and returns when its closing "}" has been read.
  void ParseSchema(feParser& parser);
  void ParseMapParms(feParser& parser);
  void ParseDomainCenter(feParser& parser);
  void ParseHeightShape(feParser& parser);
  void ParseRespawn(feParser& parser);
  void ParseRandRespawns(feParser& parser);
  void ParseObjects(feParser& parser);
  void ParseObjectGroup(feParser& parser);
  void ParseLights(feParser& parser);
  void ParseGameParms(feParser& parser);
  void ParseFogParms(feParser& parser);
  void LoadNameTable(const ZString& name); // DataPath + "/" + name into NameTable; throws on failure

  // Terrain heights and grids
  static void InitGradientNoise();                 // builds the noise tables from the shared generator
  static float GradientNoise2(float x, float y);   // 2D gradient noise, about -1 to 1; builds the tables first while they are unbuilt
  static ZLandscapeNoiseTables& NoiseTables();     // the process-wide tables
  void GenerateHeights();
  void FlattenDomainCenter();
  void GenerateWater();
  void ApplyHeightShapes();
  bool ApplyHeightShape(const ZLandscapeHeightShape& shape); // one attempt; true when stamped
  // One attempt with the shape's bitmap kept in bitmap: read into it on the first attempt that needs it
  // (while its Width is 0), and used as it is by the next attempts of the same shape.
  bool ApplyHeightShape(const ZLandscapeHeightShape& shape, ZLandscapeBmp& bitmap);
  void SmoothHeights();
  void FadeWaterEdge();
  void ComputeNormals();
  void BuildAdjacency(int layer);
  // A 24-bit uncompressed bottom-up BMP: its size, 3 bytes per pixel and its rows top row first; 0, or -1 when refused.
  // A file longer than the largest bitmap ends the build (a ZString).
  static int LoadBmp(const ZString& path, int& width, int& height, int& bytesPerPixel, std::vector<std::uint8_t>& pixels,
                     std::string* problem = nullptr); // -1 with the reader's message in problem when it cannot be read
  static bool ReadShapeBmp(const ZString& path, ZLandscapeBmp& bitmap, std::string* problem); // LoadBmp into a bitmap; false as its -1

  // Roads and respawn marks
  void FlattenDisc(const ZLandscapeRespawn& respawn);
  void LayRespawnRoads();
  std::vector<ZLandscapePoint2> MakeRoadPoints(const ZLandscapeRespawn& respawn, int number); // jittered points from the plateau centre to the respawn; empty for a respawn at the centre; throws past MaxRoadPoints
  void StrokeSpline(const ZLandscapePoint2& p0, const ZLandscapePoint2& p1, const ZLandscapePoint2& p2,
                    const ZLandscapePoint2& p3); // the curve from p1 to p2 and a ninth beyond, as road cells
  void PaintLine(const ZLandscapePoint2& from, const ZLandscapePoint2& to, ZCellPainter& painter, void* user); // every cell of the line, both ends included
  void MarkRoadCell(int cell);
  void LayEntryRoads();

  // Texturing
  void Texturize();      // cell layers and tints, the layer filter, then the texturizer library for the ground and the water
  void ClassifyCells();  // the layer and tint of every ground cell from its height, slope and road mark
  void FilterLayers();   // a cell whose layer neither its left nor its upper neighbour has takes a neighbour's layer and colour
  void SetTexturizerLibrary(const ZString& name) { TexturizerLibrary = name; } // the library Texturize loads (empty: ZTexturer.dll)

  // Vertex colours and final quads
  void BlurColors(int layer);
  void FadeMapRim(int layer);
  void ScaleColors(int layer);
  void SplitGroundVertices();
  void SplitWaterVertices();
  void CollectGroundQuads();
  void CollectWaterQuads();

  // Object placement and snapping
  void PlaceObjects();   // the respawns' models, then the decoration of every sector between neighbouring respawns
  int ChooseLayer(const ZVector3& point); // 0 ground, 1 water surface, -1 ground under water, -2 a placeholder
  bool GroupAccepts(const ZLandscapeObjectGroup& group, const ZVector3& point) const; // the group may place at the point (layer 1: anywhere)
  ZLandscapePlacementNode* AddPlacementNode(const ZLandscapeObjectGroup* group, ZLandscapePlacementNode* current,
                                            const ZVector3& position); // the root without a current node, else the current node's last child
  bool FindNextSpot(const ZLandscapeObjectGroup& group, const ZLandscapeSector& sector, ZLandscapePlacementNode* root,
                    ZVector3& position, ZLandscapePlacementNode*& node); // a spot at a drawn distance of the group's range
  // One snapping pass over the object's layer grid: raise, measure, lower and maybe tilt M; true when another pass is asked for.
  bool FitObjectToGround(ZGraphObject& model, std::vector<std::int32_t>& contacts, ZMatrix4& M, bool tiltAllowed, int layer);
  const ZLandscapeVertex& GroundVertexAt(const ZVector3& point) const; // the ground vertex at column int(x), row int(z), clamped to the grid

  // Scene and output
  static bool IsMapNameSafe(const ZString& name); // letters, digits, "_" and "-", 1 to MaxMapName of them
  void CreateScene();    // the terrain quadtree with its lighting, from the final quads
  void WriteMapScript(); // data/maps/<map>.py from the schema's template
  void WriteFiles();     // the material scripts, the lighting file and the map; the material scripts join the result list
  void CommitOutputs();  // every file written replaces what stands under its name, the map last
  void DropOutputs();    // removes every file this build wrote and did not commit; what stood under their names stays
  std::vector<ZLandscapeTemplateValue> MapScriptValues() const; // the values the map-script template is filled with, in order
  std::string MaterialScript(const ZString& path, int tile, bool alphaVariant) const; // the generated script of one material
  void FillMapWriter(ZMapWriter& writer) const; // everything the map file holds

  int CellCount() const { return GridSize * GridSize; }

  // Settings read from the schema
  std::int32_t GridSize = 100;
  float MinHeight = 0.0f;
  float MaxHeight = 3.0f;
  std::int32_t SmoothPasses = 3;
  struct {
    float x = 0.0f, z = 0.0f, Size = 0.0f, Base = 0.0f;
  } DomainCenter;
  std::int32_t TextureSize = 0;
  std::uint8_t Water_b = 0;
  float AmbientColor[3] = {0.0f, 0.0f, 0.0f};
  std::int32_t FilterMatrix[25] = {};
  std::uint8_t NoFadeWater_b = 0;
  ZLandscapeGameParms GameParms;
  ZLandscapeFog Fog;
  std::vector<ZString>* ResultFiles_p = nullptr;
  ZLandscapeSchema Schema;
  std::vector<ZLandscapeHeightShape> HeightShapes_v;
  std::vector<ZLandscapeRespawn> Respawns_v;

  // Generated
  std::vector<std::int32_t> MarkedCells_v; // cells of discs, roads and shapes in the order touched
  std::vector<ZLandscapeVertex> GroundVertices_v, WaterVertices_v;
  std::vector<ZLandscapeTriangle> GroundTriangles_v, WaterTriangles_v;
  std::unique_ptr<std::uint8_t[]> CellLayers_p;  // n x n texture layers of the ground cells
  std::unique_ptr<std::int32_t[]> CellMarks_p;   // n x n cell marks
  std::vector<std::uint8_t> GroundTriangleTiles_v, WaterTriangleTiles_v;
  std::vector<ZLandscapeTilePixels*> TilePixels_v; // one holder count each
  std::vector<ZString> MaterialNames_v;
  std::int32_t FirstWaterTile = NoWaterTile;
  std::vector<std::uint8_t> TileAlpha_v;
  std::vector<float> GroundTexCoords_v, WaterTexCoords_v; // 8 per vertex
  std::vector<ZLandscapeVertex> GroundQuadVertices_v, WaterQuadVertices_v;
  std::vector<ZLandscapeQuadTriangle> GroundQuadTriangles_v, WaterQuadTriangles_v;
  ZString DataPath;
  std::map<ZString, ZString> NameTable;
  std::vector<ZLandscapeObjectGroup> Groups_v;
  std::vector<ZLandscapeModelEntry> ObjectTable_v;
  std::map<ZString, std::int32_t> ObjectIndex;
  std::vector<std::vector<std::int32_t>> GroundAdjacency_v, WaterAdjacency_v;
  std::vector<std::int32_t> GroundQuadIndex_v, WaterQuadIndex_v;
  std::vector<ZLandscapeLight*> Lights_vp; // owned
  ZLandscapePoint2 EntryPoint, InnerPoint;
  ZLandscapePoint2 GapStart, GapEnd;
  ZString MapName;
  ZLandscapeScene* Scene_p = nullptr;              // one reference, or null
  std::vector<ZLandscapePlacedObject> PlacedObjects_v;
  std::vector<std::unique_ptr<WhFileReplacement>> Outputs_v; // the files this build wrote, in order, each whole beside its name until CommitOutputs

private:
  void ReadSections(feParser& parser);        // the section loop, until the tokenizer throws
  void SizeGrid(std::vector<ZLandscapeVertex>& vertices, std::vector<ZLandscapeTriangle>& triangles) const; // n x n vertices, 2 (n - 1)^2 triangles
  void FillTriangles(std::vector<ZLandscapeTriangle>& triangles) const; // the grid triangles in slot order x (n - 1) + z
  void AddRespawn(feParser& parser, const ZLandscapeRespawn& respawn); // appends, an expression error past MaxRespawns
  float Height(int cell) const { return GroundVertices_v[static_cast<size_t>(cell)].y; }
  bool InGrid(long long x, long long z) const { return x >= 0 && z >= 0 && x < GridSize && z < GridSize; }
  void RunTexturizer(const std::uint8_t* layers, const std::vector<const char*>& names, int layer); // one library call, its result copied
  std::vector<ZLandscapeVertex>& LayerVertices(int layer) { return layer == 0 ? GroundVertices_v : WaterVertices_v; }
  void SplitVertices(int layer);   // one vertex copy per quad corner, with the texturizer's coordinates
  void CollectQuads(int layer);    // the quads that stay visible, with their own four vertices
  void WriteOutput(const ZString& path, const std::string& bytes); // the whole file beside its name, listed as written; throws when it cannot be written
  std::string FormatTemplate(const ZString& path, const std::vector<ZLandscapeTemplateValue>& values) const;
  void WriteMaterialScripts();
  void FillSector(int first, int second);     // grows the sector's tree of placements until no spot is left

  std::vector<std::unique_ptr<ZLandscapePlacementNode>> SectorNodes_v; // the nodes of the sector being filled

  ZLandscapeObjectLoader* ObjectLoader_p = nullptr;
  BuildFunction BuildFunction_;
  ZString TexturizerLibrary;
};
