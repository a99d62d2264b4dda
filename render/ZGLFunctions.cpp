#include "render/ZGLFunctions.h"

#include <cstring>

namespace ZGL {
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) type name = nullptr;
#include "render/ZGLEntryPoints.inc"
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) type name = nullptr;
#include "render/ZGLBufferEntryPoints.inc"
} // namespace ZGL

#define WH_GL_GROUP(group) bool SUPPORTS_##group = false;
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLEntryPoints.inc"
#define WH_GL_GROUP(group) bool SUPPORTS_##group = false;
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLBufferEntryPoints.inc"

namespace {

static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers are stored through data pointers");

struct ZGLEntryDef {
  const char* Name;
  void* Variable_p;
  bool* Flag_p;
};

const ZGLEntryDef EntryDefs[] = {
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) {#name, &ZGL::name, &SUPPORTS_##group},
#include "render/ZGLEntryPoints.inc"
};
constexpr int NumEntryDefs = static_cast<int>(sizeof(EntryDefs) / sizeof(EntryDefs[0]));
static_assert(NumEntryDefs == 493, "the table holds every entry point");

const ZGLEntryDef ExtraDefs[] = {
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) {#name, &ZGL::name, &SUPPORTS_##group},
#include "render/ZGLBufferEntryPoints.inc"
};
constexpr int NumExtraEntries = static_cast<int>(sizeof(ExtraDefs) / sizeof(ExtraDefs[0]));

constexpr int NumExtraGroups = 0
#define WH_GL_GROUP(group) +1
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLBufferEntryPoints.inc"
    ;

// Fills the entries of a table listed group by group: each group's first entry
// and count, each entry tagged with its group's index (ownGroup) or -1.
template <int Groups, int Entries>
void FillEntries(ZGLGroup (&groups)[Groups], int numGroups, ZGLEntryPoint (&entries)[Entries], const ZGLEntryDef* defs,
                 bool ownGroup) {
  int next = 0;
  for (int g = 0; g < numGroups; ++g) {
    groups[g].FirstEntry = next;
    while (next < Entries && defs[next].Flag_p == groups[g].Flag_p) {
      entries[next] = ZGLEntryPoint{defs[next].Name, defs[next].Variable_p, ownGroup ? g : -1};
      ++next;
    }
    groups[g].NumEntries = next - groups[g].FirstEntry;
  }
}

struct ZGLExtraTables {
  ZGLGroup Groups[NumExtraGroups];
  ZGLEntryPoint Entries[NumExtraEntries];
};

// As the main table: entries listed group by group; their Group is -1.
const ZGLExtraTables& ExtraTables() {
  static const ZGLExtraTables tables = [] {
    ZGLExtraTables t{};
    int n = 0;
#define WH_GL_GROUP(group) t.Groups[n++] = ZGLGroup{#group, "_" #group, &SUPPORTS_##group, 0, 0};
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLBufferEntryPoints.inc"
    FillEntries(t.Groups, n, t.Entries, ExtraDefs, false);
    return t;
  }();
  return tables;
}

constexpr const char* GroupNames[] = {
#define WH_GL_GROUP(group) #group,
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLEntryPoints.inc"
};
static_assert(sizeof(GroupNames) / sizeof(GroupNames[0]) == 34, "one core group and 33 extension groups");

struct ZGLTables {
  ZGLGroup Groups[34];
  ZGLEntryPoint Entries[NumEntryDefs];
};

const ZGLTables& Tables() {
  static const ZGLTables tables = [] {
    ZGLTables t{};
    int n = 0;
#define WH_GL_GROUP(group) t.Groups[n++] = ZGLGroup{#group, "_" #group, &SUPPORTS_##group, 0, 0};
#define WH_GL_ENTRY(group, type, name)
#include "render/ZGLEntryPoints.inc"
    // Entry points are listed group by group in load order.
    FillEntries(t.Groups, n, t.Entries, EntryDefs, true);
    return t;
  }();
  return tables;
}

} // namespace

int ZGLNumGroups() { return 34; }

const ZGLGroup& ZGLGetGroup(int index) { return Tables().Groups[index]; }

int ZGLFindGroup(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < ZGLNumGroups(); ++i)
    if (std::strcmp(Tables().Groups[i].Name, name) == 0) return i;
  return -1;
}

int ZGLNumEntryPoints() { return NumEntryDefs; }

const ZGLEntryPoint& ZGLGetEntryPoint(int index) { return Tables().Entries[index]; }

void* ZGLGetEntryValue(const ZGLEntryPoint& entry) {
  void* function;
  std::memcpy(&function, entry.Variable_p, sizeof(function));
  return function;
}

void ZGLSetEntryValue(const ZGLEntryPoint& entry, void* function) {
  std::memcpy(entry.Variable_p, &function, sizeof(function));
}

void ZGLResetEntryPoints() {
  for (int i = 0; i < ZGLNumEntryPoints(); ++i)
    ZGLSetEntryValue(ZGLGetEntryPoint(i), nullptr);
  for (int i = 0; i < ZGLNumGroups(); ++i)
    *ZGLGetGroup(i).Flag_p = false;
  for (int i = 0; i < NumExtraEntries; ++i)
    ZGLSetEntryValue(ExtraTables().Entries[i], nullptr);
  for (int i = 0; i < NumExtraGroups; ++i)
    *ExtraTables().Groups[i].Flag_p = false;
}

int ZGLNumExtraGroups() { return NumExtraGroups; }

const ZGLGroup& ZGLGetExtraGroup(int index) { return ExtraTables().Groups[index]; }

const ZGLEntryPoint& ZGLGetExtraEntryPoint(int index) { return ExtraTables().Entries[index]; }
