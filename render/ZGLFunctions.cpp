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

// One line of a list as written: a group that opens (Variable_p null) or an
// entry point of the group opened last.
struct ZGLListLine {
  const char* Name;
  const char* Label; // a group's name with a leading underscore
  void* Variable_p;
  bool* Flag_p;
};

#define WH_GL_GROUP(group) {#group, "_" #group, nullptr, &SUPPORTS_##group},
#define WH_GL_ENTRY(group, type, name) {#name, nullptr, &ZGL::name, &SUPPORTS_##group},
constexpr ZGLListLine MainList[] = {
#include "render/ZGLEntryPoints.inc"
};
#define WH_GL_GROUP(group) {#group, "_" #group, nullptr, &SUPPORTS_##group},
#define WH_GL_ENTRY(group, type, name) {#name, nullptr, &ZGL::name, &SUPPORTS_##group},
constexpr ZGLListLine ExtraList[] = {
#include "render/ZGLBufferEntryPoints.inc"
};

template <int Lines> constexpr int CountGroups(const ZGLListLine (&list)[Lines]) {
  int n = 0;
  for (const ZGLListLine& line : list)
    n += line.Variable_p == nullptr ? 1 : 0;
  return n;
}

// True when the list opens with a group and each entry point belongs to the group opened last.
template <int Lines> constexpr bool ListedGroupByGroup(const ZGLListLine (&list)[Lines]) {
  const bool* open = nullptr;
  for (const ZGLListLine& line : list) {
    if (line.Variable_p == nullptr)
      open = line.Flag_p;
    else if (line.Flag_p != open)
      return false;
  }
  return true;
}

static_assert(ListedGroupByGroup(MainList) && ListedGroupByGroup(ExtraList), "entry points are listed group by group");

// A list's groups in load order, each with its first entry point and count, and
// its entry points in list order, each tagged with its group's index (ownGroup)
// or -1.
template <int GroupCount, int EntryCount> struct ZGLTable {
  ZGLGroup Groups[GroupCount];
  ZGLEntryPoint Entries[EntryCount];
};

template <int GroupCount, int EntryCount, int Lines>
ZGLTable<GroupCount, EntryCount> BuildTable(const ZGLListLine (&list)[Lines], bool ownGroup) {
  ZGLTable<GroupCount, EntryCount> t{};
  int g = -1, e = 0;
  for (const ZGLListLine& line : list) {
    if (line.Variable_p == nullptr) {
      t.Groups[++g] = ZGLGroup{line.Name, line.Label, line.Flag_p, e, 0};
      continue;
    }
    t.Entries[e++] = ZGLEntryPoint{line.Name, line.Variable_p, ownGroup ? g : -1};
    ++t.Groups[g].NumEntries;
  }
  return t;
}

constexpr int NumGroups = CountGroups(MainList);
constexpr int NumEntryDefs = static_cast<int>(sizeof(MainList) / sizeof(MainList[0])) - NumGroups;
constexpr int NumExtraGroups = CountGroups(ExtraList);
constexpr int NumExtraEntries = static_cast<int>(sizeof(ExtraList) / sizeof(ExtraList[0])) - NumExtraGroups;
static_assert(NumGroups == 34, "one core group and 33 extension groups");
static_assert(NumEntryDefs == 493, "the table holds every entry point");

const ZGLTable<NumGroups, NumEntryDefs>& Tables() {
  static const auto tables = BuildTable<NumGroups, NumEntryDefs>(MainList, true);
  return tables;
}

// The extra list's table: as the main one, but its entry points' Group is -1.
const ZGLTable<NumExtraGroups, NumExtraEntries>& ExtraTables() {
  static const auto tables = BuildTable<NumExtraGroups, NumExtraEntries>(ExtraList, false);
  return tables;
}

} // namespace

int ZGLNumGroups() { return NumGroups; }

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
