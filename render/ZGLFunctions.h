// The renderer's GL, WGL and GDI entry points: one function-pointer variable
// per entry point in namespace ZGL, named after its function, and one on/off
// flag per group (SUPPORTS_ plus the group's name). Every GL call of the
// renderer goes through these variables, so a test can point them at
// recording functions. The loader that fills them is part of ZRenderBackEnd.
#pragma once

#include "platform/WhGLContext.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace ZGL {
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) extern type name;
#include "render/ZGLEntryPoints.inc"
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) extern type name;
#include "render/ZGLBufferEntryPoints.inc"
} // namespace ZGL

#define WH_GL_GROUP(group) extern bool SUPPORTS_##group;
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLEntryPoints.inc"
#define WH_GL_GROUP(group) extern bool SUPPORTS_##group;
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLBufferEntryPoints.inc"

// One entry point of the table.
struct ZGLEntryPoint {
  const char* Name; // the function's name
  void* Variable_p; // address of its ZGL variable
  int Group;        // index of its group
};

// One group of the table, in load order.
struct ZGLGroup {
  const char* Name;  // the extension name that switches it on ("GL" for the core group)
  const char* Label; // the name with a leading underscore, printed by the loader
  bool* Flag_p;      // its SUPPORTS_ flag
  int FirstEntry;    // index of its first entry point
  int NumEntries;    // number of its entry points (0: a flag only)
};

int ZGLNumGroups();                                                // 34
const ZGLGroup& ZGLGetGroup(int index);                            // group by load order
int ZGLFindGroup(const char* name);                                // index of the group of that name, -1 when none
int ZGLNumEntryPoints();                                           // 493
const ZGLEntryPoint& ZGLGetEntryPoint(int index);                  // entry point by table order
void* ZGLGetEntryValue(const ZGLEntryPoint& entry);                // the function its variable holds, null when none
void ZGLSetEntryValue(const ZGLEntryPoint& entry, void* function); // stores a function in its variable
void ZGLResetEntryPoints(); // every variable null and every group off, as at program start (both tables)

// The optional groups of render/ZGLBufferEntryPoints.inc, outside the table above.
int ZGLNumExtraGroups();                               // 6: buffer objects, copy image, framebuffer objects, blits, fences, occlusion queries
const ZGLGroup& ZGLGetExtraGroup(int index);           // by load order; FirstEntry indexes the entries below
const ZGLEntryPoint& ZGLGetExtraEntryPoint(int index); // their entry points, group by group (Group -1)
