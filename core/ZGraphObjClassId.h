// Class identifiers of resources and scene objects, answered by
// ZResource::GetClassId and named in the resource leak report.
#pragma once

enum ZGraphObjClassId {
  ZGraphObjClassId_Resource = 0,         // plain resources
  ZGraphObjClassId_Base = 1,             // graph objects that keep the base answer
  ZGraphObjClassId_GraphObject = 2,      // meshes
  ZGraphObjClassId_Terrain = 3,          // terrain quadtree and its nodes
  ZGraphObjClassId_Spray = 4,            // sprays
  ZGraphObjClassId_MentalityObject = 5,  // unit bodies
  ZGraphObjClassId_Mentality = 6,        // command processors, unit groups
  ZGraphObjClassId_Material = 7,         // materials
  ZGraphObjClassId_ShaderPass = 8,       // shader passes
  ZGraphObjClassId_Billboard = 9,        // 2D billboards
  ZGraphObjClassId_Billboard3D = 10,     // 3D billboards
  ZGraphObjClassId_Texture = 11,         // textures
  ZGraphObjClassId_Bone = 12,            // bones
  ZGraphObjClassId_Sound = 13,           // sounds
  ZGraphObjClassId_Font = 14,            // fonts
  ZGraphObjClassId_Sound3D = 15,         // 3D sounds
  ZGraphObjClassId_SprayMod = 16,        // spray modifiers
};
