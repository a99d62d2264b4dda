// One search node of the path finder: a nodes-map node reached by the search,
// with its predecessor, its pass state, the costs of the best-first order, the
// bounds the surface test found and the neighbouring search nodes by direction
// (index 3 x (di + 1) + (dj + 1); 4 is the node itself). The same record is
// the template the surface tests take and fill.
#pragma once

#include <cstdint>

class ZMapNode;

struct ZPathNode {
  static constexpr float NoFloor = -9999999.0f;
  static constexpr float NoCeiling = 9999999.0f;

  enum : std::int32_t { State_Reset = 0, State_Open1 = 1, State_Open2 = 2, State_Closed = 3 };

  ZMapNode* node = nullptr;
  ZPathNode* Parent_p = nullptr;
  std::int32_t State = State_Reset;
  float XOffset = 0.0f;
  float Height = 0.0f;
  float ZOffset = 0.0f;
  std::uint32_t G = 0;
  std::uint32_t H = 0;
  std::uint32_t Collision = 0;
  std::uint32_t F = 0;
  float Floor = NoFloor;
  float Ceiling = NoCeiling;
  std::int32_t Reserved = 0;
  ZPathNode* Links_p[9] = {};
  std::uint32_t Version = 0; // bumped whenever the node enters an open set, so older entries are known stale
};
