// The unit path finder against its peers on generated terrains of 64, 128 and
// 256 cells a side (open ground, and hills with cliffs and walls with gaps):
// - a textbook A* (binary heap, unit steps, Chebyshev heuristic) on the same
//   nodes map and the same one-cell standability test: time per expanded node
//   and steps per path, as ratios ours / A*;
// - Detour's findPath and findStraightPath on a navmesh Recast builds from the
//   same triangles with the unit's radius, climb and height: queries per second;
// - 500 units walking their paths (Advance fed as root motion feeds it, with
//   the crowding test) against dtCrowd::update of 500 agents: time per frame;
// - what one walking unit adds to the frame at 200, 800 and 1,600 units on
//   squares of one density (per_unit_us, flat when the neighbour search is).
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "core/ZChunkFile.h"
#include "render/ZRenderBackEnd.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include <unistd.h>

namespace {

// The time this thread ran: other work on a shared machine does not count.
struct Clock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  }
};

// How often a timed run goes through a query set: reading the thread's time is
// a system call of a microsecond or more, which timing query by query would add
// to every query of both sides, so a side's queries run between two readings,
// at least 500 of them.
int Repeats(std::size_t queries) { return static_cast<int>(std::max<std::size_t>(1, 500 / std::max<std::size_t>(queries, 1))); }

constexpr float UnitRadius = 0.3f;
constexpr float UnitHeight = 1.8f;
constexpr float WallHeight = 3.0f;

class Body : public ZGraphObjectBase {
public:
  Body() {
    RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(-UnitRadius, 0.0f, -UnitRadius), ZVector3(UnitRadius, UnitHeight, UnitRadius));
    SetCollidingVolumeType(3);
  }
  void UpdateSphere() override { SetSphere(RefAxisAlignedBox.GetCenter(), 0.5f * RefAxisAlignedBox.GetSize().Length()); }
  int GetClassId() const override { return ZGraphObjClassId_GraphObject; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
};

// A generated terrain: ground heights at the cells and wall cells, as a nodes
// map and as the triangles Recast rasterises.
struct Terrain {
  int N = 0;
  bool Rough = false;
  std::vector<float> Height;  // N x N
  std::vector<std::uint8_t> WallCell;
  std::unique_ptr<ZMap> Map;
  ZMap* Ground = nullptr;
  ZMap* Wall = nullptr;
  std::vector<float> Verts;
  std::vector<int> Tris;

  float H(int i, int j) const { return Height[static_cast<std::size_t>(i) * N + j]; }
  bool IsWall(int i, int j) const { return WallCell[static_cast<std::size_t>(i) * N + j] != 0; }

  Terrain(int n, bool rough) : N(n), Rough(rough), Height(static_cast<std::size_t>(n) * n), WallCell(static_cast<std::size_t>(n) * n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        float h = 0.0f;
        if (rough) {
          h = 1.5f * std::sin(i * 0.11f) * std::cos(j * 0.07f);
          if ((i / 23) % 2 == 1 && j % 37 > 18) h += 3.0f; // cliffs
          if (i % 29 == 14 && j % 17 != 3) WallCell[static_cast<std::size_t>(i) * n + j] = 1; // walls with gaps
        }
        Height[static_cast<std::size_t>(i) * n + j] = h;
      }
    Map = std::make_unique<ZMap>();
    Map->CreateGrid(0.0f, 0.0f, n - 1, n - 1, 1.0f);
    Ground = Surface("ground", 1);
    Wall = Surface("wall", 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        Map->AddNode(i, j, H(i, j), ZString("ground"), Ground);
        if (IsWall(i, j)) {
          Map->AddNode(i, j, H(i, j), ZString("wall"), Wall);
          Map->AddNode(i, j, H(i, j) + WallHeight, ZString("wall"), Wall);
        }
      }
    // Triangles: one quad per cell at its corner's height, walls as boxes.
    auto vertex = [&](float x, float y, float z) {
      Verts.push_back(x), Verts.push_back(y), Verts.push_back(z);
      return static_cast<int>(Verts.size() / 3 - 1);
    };
    auto quad = [&](int a, int b, int c, int d) {
      Tris.insert(Tris.end(), {a, c, b, a, d, c});
    };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const float h = H(i, j), x = static_cast<float>(i), z = static_cast<float>(j);
        const int a = vertex(x, h, z), b = vertex(x + 1, h, z), c = vertex(x + 1, h, z + 1), d = vertex(x, h, z + 1);
        quad(a, b, c, d);
        if (IsWall(i, j)) {
          const float t = h + WallHeight;
          const int e = vertex(x, t, z), f = vertex(x + 1, t, z), g = vertex(x + 1, t, z + 1), k = vertex(x, t, z + 1);
          quad(e, f, g, k);
          quad(a, e, f, b), quad(b, f, g, c), quad(c, g, k, d), quad(d, k, e, a);
        }
      }
  }
  ZMap* Surface(const char* name, int passability) {
    ZMap* map = new ZMap();
    map->Name = ZString(name);
    map->Passability = passability;
    map->Parent_p = Map.get();
    Map->NamedMaps[ZString(name)] = map;
    return map;
  }
};

// The terrain's ground as a map file (a quadtree down to leaves of 8 x 8
// cells, one batch each), loaded by the scene's map loader: the scene's units
// are filed in its nodes, which the crowding queries walk.
bool LoadLandscape(ZScene& scene, const Terrain& t) {
  ZMapWriter map;
  map.GridWords[0] = map.GridWords[1] = static_cast<std::uint32_t>(t.N);
  map.Bounds[0] = map.Bounds[2] = 0.0f;
  map.Bounds[1] = map.Bounds[3] = static_cast<float>(t.N);
  map.Materials = {ZString("bench_ground")};
  const auto height = [&](int i, int j) { return t.H(std::min(i, t.N - 1), std::min(j, t.N - 1)); };
  const auto build = [&](auto&& self, ZMapWriter::Node& node, int i0, int j0, int size) -> void {
    node.Min = ZVector3(static_cast<float>(i0), 0.0f, static_cast<float>(j0));
    node.Max = ZVector3(static_cast<float>(i0 + size), 0.0f, static_cast<float>(j0 + size));
    if (size > 8) {
      node.Flag = 0;
      for (int q = 0; q < 4; ++q) {
        node.Children.emplace_back();
        self(self, node.Children.back(), i0 + (q & 1) * size / 2, j0 + (q >> 1) * size / 2, size / 2);
      }
      return;
    }
    node.Flag = 1;
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    const std::uint32_t firstIndex = static_cast<std::uint32_t>(map.Indices.size());
    for (int j = 0; j <= size; ++j)
      for (int i = 0; i <= size; ++i)
        map.Vertices.push_back(ZVertex{static_cast<float>(i0 + i), height(i0 + i, j0 + j), static_cast<float>(j0 + j),
                                       0xFF808080u, 0, 0, 0, 0}),
            map.Normals.push_back(ZVector3(0.0f, 1.0f, 0.0f));
    const auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (size + 1) + i); };
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i)
        for (std::uint16_t v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
          map.Indices.push_back(v);
    node.Layers[0].push_back(ZMapWriter::Batch{first, static_cast<std::uint32_t>((size + 1) * (size + 1)), firstIndex,
                                               static_cast<std::uint32_t>(size * size * 6), 0});
  };
  build(build, map.Root, 0, 0, t.N);
  char path[] = "/tmp/bench_path_finder_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  bool loaded = map.WriteFile(path, false);
  if (loaded) {
    ZChunkFile file(path, ZChunkFile_Read, true);
    loaded = scene.LoadLandscape(file);
  }
  std::remove(path);
  return loaded;
}

Terrain& GetTerrain(int n, bool rough) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Terrain>> cache;
  std::unique_ptr<Terrain>& t = cache[{n, rough}];
  if (!t) t = std::make_unique<Terrain>(n, rough);
  return *t;
}

struct Query {
  int Si, Sj, Gi, Gj;
};

std::vector<Query> MakeQueries(const Terrain& t, int count) {
  ZSRand(12345);
  std::vector<Query> queries;
  while (static_cast<int>(queries.size()) < count) {
    Query q{ZRand() % t.N, ZRand() % t.N, ZRand() % t.N, ZRand() % t.N};
    if (t.IsWall(q.Si, q.Sj) || t.IsWall(q.Gi, q.Gj)) continue;
    queries.push_back(q);
  }
  return queries;
}

// ---------------------------------------------------------------------------
// The textbook A*: binary heap, unit steps, Chebyshev heuristic, and the
// finder's own rule for a standable cell (the highest walkable node not
// covered by a blocking one, with room for the unit).

class AStar {
public:
  explicit AStar(Terrain& t, ZMentalityGameObject* unit) : T(t), Unit(unit), G(static_cast<std::size_t>(t.N) * t.N), Parent(G.size()), Stamp(G.size()), Closed(G.size()) {}

  bool Standable(int i, int j) {
    ZMapNode* candidate = nullptr;
    float ceiling = 1e30f;
    for (ZMapNode* p = T.Map->GetNodeInCell(i, j); p != nullptr; p = p->Up_p) {
      const int cls = Unit->GetPassability(p->Surface_p != nullptr ? p->Surface_p->Passability : 0);
      if (cls == 1) {
        candidate = p;
        ceiling = 1e30f;
      } else if (cls == 0) {
        if (candidate != nullptr && candidate->Top < p->Bottom)
          ceiling = p->Bottom;
        else
          candidate = nullptr;
      }
    }
    return candidate != nullptr && !(candidate->Top < ceiling && ceiling < candidate->Top + UnitHeight);
  }

  int Find(const Query& q, std::size_t& expanded) { // steps of the path, -1 when none
    ++Round;
    const int n = T.N;
    auto index = [n](int i, int j) { return static_cast<std::size_t>(i) * n + j; };
    auto h = [&](int i, int j) { return std::max(std::abs(i - q.Gi), std::abs(j - q.Gj)); };
    using Entry = std::pair<int, std::uint32_t>; // f, cell
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const std::size_t s = index(q.Si, q.Sj);
    Stamp[s] = Round;
    G[s] = 0;
    Closed[s] = 0;
    open.push({h(q.Si, q.Sj), static_cast<std::uint32_t>(s)});
    while (!open.empty()) {
      const std::uint32_t c = open.top().second;
      open.pop();
      if (Closed[c] == Round) continue;
      Closed[c] = Round;
      const int ci = static_cast<int>(c / n), cj = static_cast<int>(c % n);
      if (ci == q.Gi && cj == q.Gj) {
        int steps = 0;
        for (std::size_t k = c; k != s; k = Parent[k]) ++steps;
        return steps;
      }
      ++expanded; // taken from the open set and its neighbours examined, as the finder counts it

      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) {
          const int ni = ci + di, nj = cj + dj;
          if ((di == 0 && dj == 0) || ni < 0 || nj < 0 || ni >= n || nj >= n) continue;
          const std::size_t m = index(ni, nj);
          if (Closed[m] == Round) continue;
          const int g = G[c] + 1;
          if (Stamp[m] == Round && G[m] <= g) continue;
          if (Stamp[m] != Round && !Standable(ni, nj)) {
            Stamp[m] = Round; // known unstandable this round
            G[m] = -1;
            Closed[m] = Round;
            continue;
          }
          if (Stamp[m] != Round) ++Generated;
          Stamp[m] = Round;
          G[m] = g;
          Parent[m] = c;
          open.push({g + h(ni, nj), static_cast<std::uint32_t>(m)});
        }
    }
    return -1;
  }

private:
  Terrain& T;
  ZMentalityGameObject* Unit;
  std::vector<int> G;
  std::vector<std::size_t> Parent;
  std::vector<std::uint32_t> Stamp;
  std::vector<std::uint32_t> Closed;
  std::uint32_t Round = 0;

public:
  std::size_t Generated = 0; // cells entered with a cost (standable), over every search
};

ZMentalityGameObject* NewUnit(Terrain& t, int i, int j) {
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  Body* body = new Body();
  unit->SetGraphObject(body);
  body->Release();
  unit->ObjectType = 2;
  unit->CurrentNode_p = t.Map->GetNodeInCell(i, j);
  body->SetLocalPosition(i + 0.5f, unit->CurrentNode_p != nullptr ? unit->CurrentNode_p->Top : 0.0f, j + 0.5f);
  return unit;
}

void Drop(ZMentalityGameObject* unit) {
  unit->Shutdown();
  unit->Release();
}

std::int32_t OurFind(ZMentalityGameObject* unit, Terrain& t, const Query& q) {
  ZPathTarget target;
  target.Point = ZVector3(q.Gi + 0.5f, 0.0f, q.Gj + 0.5f);
  ZPathFinderParam param;
  param.Flags = 0xE3;
  param.Object = unit;
  param.Map = t.Map.get();
  param.Point_To = &target;
  param.Budget = 100.0f;
  return unit->PathFinder.FindPath(&param);
}

// Ours and the textbook A* on the same queries, one unit per query.
void BM_Ratio_FinderVsAStar(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  Terrain& t = GetTerrain(static_cast<int>(state.range(0)), state.range(2) != 0);
  const std::vector<Query> queries = MakeQueries(t, static_cast<int>(state.range(1)));
  std::vector<ZMentalityGameObject*> units;
  for (const Query& q : queries) units.push_back(NewUnit(t, q.Si, q.Sj));
  AStar astar(t, units.front());
  // One untimed round: each unit's finder has its memory, as the A* has its
  // arrays from its construction, and as a unit has after its first plans.
  for (std::size_t k = 0; k < queries.size(); ++k) {
    std::size_t expanded = 0;
    OurFind(units[k], t, queries[k]);
    astar.Find(queries[k], expanded);
  }
  astar.Generated = 0;
  double oursNs = 0, astarNs = 0;
  double oursNodes = 0, astarNodes = 0, oursSteps = 0, astarSteps = 0, oursGenerated = 0;
  std::vector<int> steps(queries.size());
  const int repeat = Repeats(queries.size());
  for (auto _ : state) {
    // Each side runs the query set, repeat times, between two readings of the
    // clock. What a query leaves in its unit's finder (its path,
    // its node count) is read after the run; repeated queries search alike.
    std::size_t before = 0;
    for (ZMentalityGameObject* unit : units) before += unit->PathFinder.GetExpandedCount();
    const double a = Clock::now();
    for (int r = 0; r < repeat; ++r)
      for (std::size_t k = 0; k < queries.size(); ++k) steps[k] = OurFind(units[k], t, queries[k]) == PF_FOUND ? 0 : -1;
    const double b = Clock::now();
    std::size_t expanded = 0;
    for (int r = 0; r < repeat; ++r)
      for (std::size_t k = 0; k < queries.size(); ++k) {
        const int found = astar.Find(queries[k], expanded);
        steps[k] = steps[k] >= 0 ? found : -1;
      }
    const double c = Clock::now();
    oursNs += b - a;
    astarNs += c - b;
    astarNodes += static_cast<double>(expanded);
    for (std::size_t k = 0; k < queries.size(); ++k) {
      ZPathFinder& finder = units[k]->PathFinder;
      oursNodes += static_cast<double>(finder.GetExpandedCount());
      oursGenerated += repeat * static_cast<double>(finder.GetSearchNodeCount()); // each request searches anew
      if (steps[k] >= 0) {
        oursSteps += repeat * (finder.GetPathRecord().GetPointCount() - 1);
        astarSteps += repeat * steps[k];
      }
    }
    oursNodes -= static_cast<double>(before);
  }
  state.counters["ours_ns_per_node"] = oursNs / std::max(oursNodes, 1.0);
  state.counters["astar_ns_per_node"] = astarNs / std::max(astarNodes, 1.0);
  state.counters["ratio_ns_per_node"] = (oursNs / std::max(oursNodes, 1.0)) / (astarNs / std::max(astarNodes, 1.0));
  state.counters["ratio_steps"] = astarSteps > 0 ? oursSteps / astarSteps : 0.0;
  state.counters["ratio_nodes"] = oursNodes / std::max(astarNodes, 1.0);
  state.counters["ratio_time"] = oursNs / std::max(astarNs, 1.0); // per query set: the greedy search expands fewer nodes
  // Search nodes made per node expanded: the greedy search's narrow front
  // meets new cells at most of its eight neighbours, the A* mostly known ones.
  state.counters["ours_made_per_node"] = oursGenerated / std::max(oursNodes, 1.0);
  state.counters["astar_made_per_node"] = static_cast<double>(astar.Generated) / std::max(astarNodes, 1.0);
  for (ZMentalityGameObject* unit : units) Drop(unit);
}

// ---------------------------------------------------------------------------
// Detour

struct NavMesh {
  dtNavMesh* Mesh = nullptr;
  dtNavMeshQuery* Query = nullptr;
};

NavMesh& GetNavMesh(Terrain& t) {
  static std::map<const Terrain*, NavMesh> cache;
  NavMesh& nav = cache[&t];
  if (nav.Mesh != nullptr) return nav;
  rcContext ctx(false);
  rcConfig cfg{};
  cfg.cs = 0.5f;
  cfg.ch = 0.2f;
  cfg.walkableSlopeAngle = 45.0f;
  cfg.walkableHeight = static_cast<int>(std::ceil(UnitHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(std::tan(0.785397f) * 1.0f / cfg.ch)); // the unit's step over one cell
  cfg.walkableRadius = static_cast<int>(std::ceil(UnitRadius / cfg.cs));
  cfg.maxEdgeLen = 24;
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8;
  cfg.mergeRegionArea = 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 3.0f;
  cfg.detailSampleMaxError = 0.2f;
  const int nverts = static_cast<int>(t.Verts.size() / 3), ntris = static_cast<int>(t.Tris.size() / 3);
  rcCalcBounds(t.Verts.data(), nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  rcHeightfield* solid = rcAllocHeightfield();
  rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
  std::vector<unsigned char> areas(static_cast<std::size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, t.Verts.data(), nverts, t.Tris.data(), ntris, areas.data());
  rcRasterizeTriangles(&ctx, t.Verts.data(), nverts, t.Tris.data(), areas.data(), ntris, *solid, cfg.walkableClimb);
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf);
  rcFreeHeightField(solid);
  rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
  rcBuildDistanceField(&ctx, *chf);
  rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
  rcContourSet* cset = rcAllocContourSet();
  rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
  rcPolyMesh* pmesh = rcAllocPolyMesh();
  rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
  rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
  rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
  rcFreeCompactHeightfield(chf);
  rcFreeContourSet(cset);
  for (int i = 0; i < pmesh->npolys; ++i) {
    if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
    pmesh->flags[i] = 1;
  }
  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = UnitHeight;
  params.walkableRadius = UnitRadius;
  params.walkableClimb = cfg.walkableClimb * cfg.ch;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  dtCreateNavMeshData(&params, &data, &size);
  rcFreePolyMesh(pmesh);
  rcFreePolyMeshDetail(dmesh);
  nav.Mesh = dtAllocNavMesh();
  nav.Mesh->init(data, size, DT_TILE_FREE_DATA);
  nav.Query = dtAllocNavMeshQuery();
  nav.Query->init(nav.Mesh, 4096);
  return nav;
}

constexpr int MaxPolys = 4096;

int DetourFind(NavMesh& nav, const Terrain& t, const Query& q, std::vector<dtPolyRef>& polys, std::vector<float>& straight) {
  dtQueryFilter filter;
  const float extents[3] = {2.0f, 4.0f, 2.0f};
  const float start[3] = {q.Si + 0.5f, t.H(q.Si, q.Sj), q.Sj + 0.5f};
  const float end[3] = {q.Gi + 0.5f, t.H(q.Gi, q.Gj), q.Gj + 0.5f};
  dtPolyRef a = 0, b = 0;
  float na[3], nb[3];
  nav.Query->findNearestPoly(start, extents, &filter, &a, na);
  nav.Query->findNearestPoly(end, extents, &filter, &b, nb);
  if (a == 0 || b == 0) return 0;
  int count = 0;
  nav.Query->findPath(a, b, na, nb, &filter, polys.data(), &count, MaxPolys);
  int corners = 0;
  if (count > 0) nav.Query->findStraightPath(na, nb, polys.data(), count, straight.data(), nullptr, nullptr, &corners, MaxPolys);
  return corners;
}

void BM_Ratio_FinderVsDetour(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  Terrain& t = GetTerrain(static_cast<int>(state.range(0)), state.range(2) != 0);
  NavMesh& nav = GetNavMesh(t);
  const std::vector<Query> queries = MakeQueries(t, static_cast<int>(state.range(1)));
  std::vector<ZMentalityGameObject*> units;
  for (const Query& q : queries) units.push_back(NewUnit(t, q.Si, q.Sj));
  std::vector<dtPolyRef> polys(MaxPolys);
  std::vector<float> straight(MaxPolys * 3);
  for (std::size_t k = 0; k < queries.size(); ++k) { // untimed: every finder and the query's pool have their memory
    OurFind(units[k], t, queries[k]);
    DetourFind(nav, t, queries[k], polys, straight);
  }
  double oursNs = 0, detourNs = 0, queriesDone = 0;
  const int repeat = Repeats(queries.size());
  for (auto _ : state) {
    // Each side's query set, repeat times, between two readings of the clock.
    const double a = Clock::now();
    for (int r = 0; r < repeat; ++r)
      for (std::size_t k = 0; k < queries.size(); ++k) benchmark::DoNotOptimize(OurFind(units[k], t, queries[k]));
    const double b = Clock::now();
    for (int r = 0; r < repeat; ++r)
      for (std::size_t k = 0; k < queries.size(); ++k)
        benchmark::DoNotOptimize(DetourFind(nav, t, queries[k], polys, straight));
    const double c = Clock::now();
    oursNs += b - a;
    detourNs += c - b;
    queriesDone += static_cast<double>(repeat) * static_cast<double>(queries.size());
  }
  state.counters["ours_queries_per_s"] = queriesDone / (oursNs * 1e-9);
  state.counters["detour_queries_per_s"] = queriesDone / (detourNs * 1e-9);
  state.counters["ratio_time"] = oursNs / detourNs;
  for (ZMentalityGameObject* unit : units) Drop(unit);
}

// The scene of walking units, its list and the units let go.
void EndWalk(ZScene* scene, std::vector<ZMentalityGameObject*>& units) {
  for (ZUnitPart*& listed : scene->MentalObjects_vp) {
    listed->Release();
    listed = nullptr;
  }
  for (ZMentalityGameObject* unit : units) Drop(unit);
  ZRenderBackEnd::CurrentScene_p = nullptr;
  delete scene;
}

// ---------------------------------------------------------------------------
// 500 walking units against a Detour crowd.

void BM_Ratio_WalkVsCrowd(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  const int count = 500;
  Terrain& t = GetTerrain(static_cast<int>(state.range(0)), false);
  NavMesh& nav = GetNavMesh(t);
  ZScene* scene = new ZScene();
  ZRenderBackEnd::CurrentScene_p = scene;
  if (!LoadLandscape(*scene, t)) {
    state.SkipWithError("the terrain did not load");
    delete scene;
    return;
  }
  // Units on a grid of their own cells, each walking to a cell far across.
  std::vector<Query> queries;
  for (int k = 0; static_cast<int>(queries.size()) < count; ++k) {
    const int i = 2 + (k % 25) * 2, j = 2 + (k / 25) * 2;
    queries.push_back({i % t.N, j % t.N, (t.N - 1 - i % t.N), (t.N - 1 - j % t.N)});
  }
  std::vector<ZMentalityGameObject*> units;
  for (const Query& q : queries) {
    ZMentalityGameObject* unit = NewUnit(t, q.Si, q.Sj);
    scene->InsertGraphObject(unit->GetGraphObject(), 0);
    OurFind(unit, t, q);
    units.push_back(unit);
    unit->AddRef();
    scene->MentalObjects_vp.push_back(unit);
  }
  dtCrowd* crowd = dtAllocCrowd();
  crowd->init(count, UnitRadius, nav.Mesh);
  dtCrowdAgentParams ap{};
  ap.radius = UnitRadius;
  ap.height = UnitHeight;
  ap.maxAcceleration = 8.0f;
  ap.maxSpeed = 3.0f;
  ap.collisionQueryRange = ap.radius * 12.0f;
  ap.pathOptimizationRange = ap.radius * 30.0f;
  ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_SEPARATION | DT_CROWD_OBSTACLE_AVOIDANCE;
  ap.separationWeight = 2.0f;
  dtQueryFilter filter;
  const float extents[3] = {2.0f, 4.0f, 2.0f};
  for (const Query& q : queries) {
    const float start[3] = {q.Si + 0.5f, 0.0f, q.Sj + 0.5f};
    const float end[3] = {q.Gi + 0.5f, 0.0f, q.Gj + 0.5f};
    const int id = crowd->addAgent(start, &ap);
    dtPolyRef ref = 0;
    float nearest[3];
    nav.Query->findNearestPoly(end, extents, &filter, &ref, nearest);
    if (id >= 0 && ref != 0) crowd->requestMoveTarget(id, ref, nearest);
  }
  const float dt = 0.05f;
  const ZVector3 step(0.0f, 0.0f, 3.0f * dt); // the walk chain's forward root motion per frame
  double oursNs = 0, crowdNs = 0, frames = 0, walking = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (ZMentalityGameObject* unit : units) {
      if (unit->WaitTime > 0.0f) {
        unit->WaitTime = std::max(0.0f, unit->WaitTime - dt);
        continue;
      }
      ZPath* path = unit->PathFinder.GetPath();
      if (path == nullptr) continue;
      walking += 1;
      ZMapNode* node = path->Advance(unit->GetGraphObject(), step, unit->CurrentNode_p);
      if (node != nullptr)
        unit->SetCurrentNode(node);
      else
        unit->CheckTarget(nullptr);
      unit->RefreshTargetDistance_b = 1;
    }
    const auto b = Clock::now();
    crowd->update(dt, nullptr);
    const auto c = Clock::now();
    oursNs += (b - a);
    crowdNs += (c - b);
    frames += 1;
  }
  state.counters["ours_us_per_frame"] = oursNs / frames * 1e-3;
  state.counters["crowd_us_per_frame"] = crowdNs / frames * 1e-3;
  state.counters["ratio_time"] = oursNs / crowdNs;
  state.counters["ours_walking"] = walking / frames; // units that stepped in a frame
  dtFreeCrowd(crowd);
  EndWalk(scene, units);
}

// What one walking unit adds to a frame, at one density: N units (200, 800,
// 1,600) and their goals in a square whose area grows with N (0.69 units a
// square metre, as 400 in a 24 m square), on the 64-cell terrain; and 800 and
// 1,600 on one 48 m square, where the density doubles with the units (the
// frame's time, frame_us). A unit that a neighbour blocks waits as the walk
// says before it tries again; one that arrives (or finds no path) gets a new
// goal, and those plans are not timed.
void BM_WalkPerUnit(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  const int count = static_cast<int>(state.range(0));
  const int side = state.range(1) > 0 ? static_cast<int>(state.range(1)) : static_cast<int>(std::ceil(std::sqrt(count / 0.69)));
  Terrain& t = GetTerrain(64, false);
  ZScene* scene = new ZScene();
  ZRenderBackEnd::CurrentScene_p = scene;
  if (!LoadLandscape(*scene, t) || side + 4 > t.N) {
    state.SkipWithError("the terrain did not load");
    delete scene;
    return;
  }
  const int origin = (t.N - side) / 2;
  ZSRand(777);
  const auto cell = [&] { return origin + ZRand() % side; };
  std::vector<ZMentalityGameObject*> units;
  std::vector<std::uint8_t> taken(static_cast<std::size_t>(t.N) * t.N, 0);
  while (static_cast<int>(units.size()) < count) {
    const int i = cell(), j = cell();
    if (taken[static_cast<std::size_t>(i) * t.N + j] != 0) continue;
    taken[static_cast<std::size_t>(i) * t.N + j] = 1;
    ZMentalityGameObject* unit = NewUnit(t, i, j);
    scene->InsertGraphObject(unit->GetGraphObject(), 0);
    unit->AddRef();
    scene->MentalObjects_vp.push_back(unit);
    units.push_back(unit);
  }
  const auto plan = [&](ZMentalityGameObject* unit) {
    const ZVector3 p = unit->GetGraphObject()->GetPosition();
    OurFind(unit, t, Query{static_cast<int>(p.x), static_cast<int>(p.z), cell(), cell()});
  };
  for (ZMentalityGameObject* unit : units) plan(unit);
  const float dt = 0.05f;
  const ZVector3 step(0.0f, 0.0f, 3.0f * dt);
  double ns = 0, frames = 0, walking = 0;
  for (auto _ : state) {
    const double a = Clock::now();
    for (ZMentalityGameObject* unit : units) {
      if (unit->WaitTime > 0.0f) { // blocked by a neighbour: it waits before it tries again
        unit->WaitTime = std::max(0.0f, unit->WaitTime - dt);
        continue;
      }
      ZPath* path = unit->PathFinder.GetPath();
      if (path == nullptr) continue;
      walking += 1;
      ZMapNode* node = path->Advance(unit->GetGraphObject(), step, unit->CurrentNode_p);
      if (node != nullptr) unit->SetCurrentNode(node);
      unit->RefreshTargetDistance_b = 1;
    }
    ns += Clock::now() - a;
    frames += 1;
    for (ZMentalityGameObject* unit : units)
      if (unit->PathFinder.GetPath() == nullptr) plan(unit);
  }
  state.counters["per_unit_us"] = ns / frames / count * 1e-3;
  state.counters["frame_us"] = ns / frames * 1e-3;
  state.counters["walking"] = walking / frames; // units that stepped in a frame
  EndWalk(scene, units);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int rough : {0, 1})
    for (int n : {64, 128, 256})
      for (int units : {1, 50, 500}) b->Args({n, units, rough});
}

// A few rounds: every unit plans again with its finder's memory already there, as in a game.
BENCHMARK(BM_Ratio_FinderVsAStar)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Ratio_FinderVsDetour)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_WalkPerUnit)->Args({200, 0})->Args({800, 0})->Args({1600, 0})->Args({800, 48})->Args({1600, 48})
    ->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_Ratio_WalkVsCrowd)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
