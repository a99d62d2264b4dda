// One search node of the path finder: a nodes-map node reached by the search,
// with its predecessor, its pass state and the costs of the best-first order.
// Search nodes live in their finder's pool and name each other by their place
// there; Linked has bit 3 x (di + 1) + (dj + 1) set once the node has met its
// neighbour in that direction (bit 4 is the node itself). The same record is
// the template the surface tests take and fill.
#pragma once

#include <cstdint>

class ZMapNode;

struct ZPathNode {
  static constexpr float NoFloor = -9999999.0f;
  static constexpr float NoCeiling = 9999999.0f;
  static constexpr std::uint32_t None = 0xFFFFFFFFu; // no search node

  enum : std::int32_t { State_Reset = 0, State_Open1 = 1, State_Open2 = 2, State_Closed = 3 };

  ZMapNode* node = nullptr;
  std::uint32_t Index = None;  // place in the pool
  std::uint32_t Parent = None; // place of the predecessor in the pool
  std::uint32_t G = 0;
  std::uint32_t H = 0;
  std::uint32_t Collision = 0;
  std::uint32_t F = 0;
  float XOffset = 0.0f;
  float Height = 0.0f;
  float ZOffset = 0.0f;
  std::uint32_t Version = 0; // bumped whenever the node enters an open set, so older entries are known stale
  std::int8_t State = State_Reset;
  std::uint16_t Linked = 0;
};
