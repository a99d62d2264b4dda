// A flat square terrain for the scene benchmarks: a map file of leaves x leaves
// leaves of LeafQuads x LeafQuads quads of one unit, as a tree of four children
// a node, and its batches given one material after loading.
#pragma once

#include "scene/terrain/ZMapWriter.h"

class ZMaterial;
class ZQuadTreeNode;

constexpr int BenchLeafQuads = 16; // quads per leaf side, one unit each

ZMapWriter BenchFlatTerrain(int leaves, float texelsPerUnit); // texture coordinates: texelsPerUnit a unit
void BenchSetTerrainMaterial(ZQuadTreeNode* node, ZMaterial* material); // every batch of the subtree
