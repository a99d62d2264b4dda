/*
 * Turns a key into a live resource: an index file fills the map with keys and file names, and
 * LoadResource clones what an entry points at or makes it through the first matching creator and
 * records it. Entries hold bare pointers and no reference, so the table relies on
 * ZResource::Destroy calling ForgetResource, which finds the entry by the resource's key name.
 * Every path that records a resource therefore also sets that name. Creators must be registered
 * before the loads that need them, and SetActive decides which table a dying resource reports to.
 */
#include "core/ZResourceTable.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZPyBinding.h"
#include "core/ZPyResourceTable.h"
#include "core/ZResource.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

ZResourceTable* g_ActiveTable_p = nullptr;

void DebugLine(const char* text, const ZString& key) {
  ZString line(text);
  line.append(key);
  line.append("\n");
  OutputDebugStringA(line.c_str());
}

} // namespace

const ZString& ZResourceTable::DataFolderPrefix() {
  static const ZString prefix("Data\\");
  return prefix;
}

ZResourceTable::ZResourceTable() = default;

ZResourceTable::~ZResourceTable() {
  // A resource destroyed after this point asks GetActive for the table, so the pointer must not
  // outlive the object.
  if (g_ActiveTable_p == this) g_ActiveTable_p = nullptr;
  // Unbind first, so that the script object's deallocation finds no table (after
  // the interpreter has been finalised its objects are gone: nothing to unbind).
  if (PyObject* o = Py_IsInitialized() ? ScriptObject.GetObject() : nullptr) {
    reinterpret_cast<ZPyScriptObject*>(o)->Inner_p = nullptr;
    // Clear rather than Forget, because the table owns a reference to its script object, whereas a
    // resource only borrows its own.
    ScriptObject.Clear();
  }
}

ZPythonObject ZResourceTable::GetPyObject() {
  if (ScriptObject.GetObject() == nullptr) {
    ScriptObject = ZPythonObject::Steal(ZPyResourceTable::NewBound(this)); // the holder owns the script object
  }
  return ScriptObject;
}

ZResourceTable* ZResourceTable::GetActive() { return g_ActiveTable_p; }

void ZResourceTable::SetActive(ZResourceTable* table) { g_ActiveTable_p = table; }

// Duplicates are accepted: FindFileCreator returns the earliest registration of an id, and a later
// one takes effect only once the earlier is unregistered.
bool ZResourceTable::RegisterFileCreator(std::int32_t chunkId, const char* typeName, FileCreatorFunction function, std::uint32_t extra) {
  FileCreators_vp.push_back(std::make_unique<Creator>(Creator{chunkId, ZString(typeName), function, nullptr, extra}));
  return true;
}

bool ZResourceTable::RegisterNamedCreator(std::int32_t id, const char* typeName, NamedCreatorFunction function, std::uint32_t extra) {
  NamedCreators_vp.push_back(std::make_unique<Creator>(Creator{id, ZString(typeName), nullptr, function, extra}));
  return true;
}

bool ZResourceTable::UnregisterFileCreator(std::int32_t chunkId, const char* typeName, FileCreatorFunction function) {
  for (auto it = FileCreators_vp.begin(); it != FileCreators_vp.end(); ++it) {
    const Creator& c = **it;
    if (c.Id == chunkId && c.TypeName == typeName && c.FileFunction == function) {
      FileCreators_vp.erase(it);
      return true;
    }
  }
  return false;
}

bool ZResourceTable::UnregisterNamedCreator(std::int32_t id, const char* typeName, NamedCreatorFunction function) {
  for (auto it = NamedCreators_vp.begin(); it != NamedCreators_vp.end(); ++it) {
    const Creator& c = **it;
    if (c.Id == id && c.TypeName == typeName && c.NamedFunction == function) {
      NamedCreators_vp.erase(it);
      return true;
    }
  }
  return false;
}

// Either out pointer may be null; when nothing matches, neither target is written, so callers set
// their defaults first.
bool ZResourceTable::FindFileCreator(std::int32_t chunkId, FileCreatorFunction* function, std::uint32_t* extra) const {
  for (const auto& c : FileCreators_vp) {
    if (c->Id != chunkId) continue;
    if (function != nullptr) *function = c->FileFunction;
    if (extra != nullptr) *extra = c->Extra;
    return true;
  }
  return false;
}

// Matches the type name alone; the id given at registration counts only when unregistering.
bool ZResourceTable::FindNamedCreator(const char* typeName, NamedCreatorFunction* function, std::uint32_t* extra) const {
  for (const auto& c : NamedCreators_vp) {
    if (!(c->TypeName == typeName)) continue;
    if (function != nullptr) *function = c->NamedFunction;
    if (extra != nullptr) *extra = c->Extra;
    return true;
  }
  return false;
}

bool ZResourceTable::AddFromTextFile(const char* path) {
  std::vector<unsigned char> bytes;
  if (path == nullptr || WhReadFile(path, MaxTextFileBytes, bytes) != WhReadStatus::Ok) {
    AssertFailed("File_p", "ZResourceTable", __LINE__, "ZResourceTable::AddFromTextFile");
    return false;
  }
  // Lines are read in pieces of at most 198 characters; a longer line counts as
  // several lines.
  WhForEachTextPiece(bytes, 199, [this](std::string_view piece) {
    ZString line(std::string(piece).c_str());
    line.trim_left();
    line.trim_right();
    // The first bar divides the line, so later bars stay in the file name. "Wall | tex\wall.dds"
    // has its bar at 5: the key is "Wall ", trimmed and lowered to "wall", and the file name keeps
    // its case. A line without a bar is skipped.
    const unsigned bar = line.find('|');
    if (bar == ZString::npos) return;
    ZString key = line.substr(0, bar);
    key.trim_left();
    key.trim_right();
    key.to_lower();
    ZString fileName = line.substr(bar + 1);
    fileName.trim_left();
    fileName.trim_right();
    AddEntry(key, fileName);
  });
  return true;
}

void ZResourceTable::AddEntry(const ZString& key, const ZString& fileName) {
  // A later line replaces the earlier entry's contents in place: a load of that
  // key may be running further up (a material's InitMaterial reading the index
  // again), and it still holds the entry.
  std::unique_ptr<Entry>& entry = Entries[key];
  if (!entry) {
    entry = std::make_unique<Entry>(Entry{nullptr, key, fileName});
    return;
  }
  // No Release here, since the entry held no reference. Holders keep the old resource, and the
  // next load reads the new file; when the old one dies, ForgetResource sees a different pointer
  // and leaves the entry alone.
  entry->Resource_p = nullptr;
  entry->FileName = fileName;
}

ZResourceTable::Entry* ZResourceTable::Lookup(const ZString& key) {
  auto it = Entries.find(key);
  return it != Entries.end() ? it->second.get() : nullptr;
}

const ZResourceTable::Entry* ZResourceTable::FindEntry(const char* key) const {
  auto it = Entries.find(ZString(key));
  return it != Entries.end() ? it->second.get() : nullptr;
}

// Keys are lowered here as in AddFromTextFile, while AddResource, RenameResource and FindEntry
// take them as given; an entry stored there with capitals is not found by this lookup.
ZResource* ZResourceTable::LoadResource(const char* keyText, bool fromFile, const char* typeName) {
  ZString key(keyText);
  key.to_lower();
  Entry* entry = Lookup(key);

  // A loaded key is answered before fromFile and typeName are looked at. If its class has no Clone
  // of its own, the base returns null and so does the load.
  if (entry != nullptr && entry->Resource_p != nullptr) {
    ZResource* clone = entry->Resource_p->Clone();
    if (clone != nullptr) clone->SetKeyName(key);
    return clone;
  }

  if (!fromFile) {
    NamedCreatorFunction function = nullptr;
    std::uint32_t extra = 0;
    if (!FindNamedCreator(typeName, &function, &extra) || function == nullptr) {
      DebugLine("Creator not found ", key);
      return nullptr;
    }
    ZResource* resource = function(extra);
    if (resource == nullptr) return nullptr;
    if (entry == nullptr) {
      // AddResource raises the creator's count from 1 to 2 and the Release below brings it back to
      // 1, the reference the caller receives.
      AddResource(key.c_str(), resource);
      resource->Release(); // the entry does not own a count
    } else {
      // An indexed key without a loaded resource takes the pointer directly, and its file name
      // stays for later loads.
      entry->Resource_p = resource;
    }
    resource->SetKeyName(key);
    return resource;
  }

  if (entry == nullptr) {
    DebugLine("Resource not found ", key);
    return nullptr;
  }
  // A name from the index (or a map, mesh or material naming a key) is read
  // only inside the data folder: anything read from it, or written beside it
  // (a mesh's bounds cache), stays there, by its name and by where its links lead.
  if (!WhIsPathInsideFolder(entry->FileName.c_str(), DataFolderPrefix().c_str())) {
    DebugLine("Resource path leaves the data folder ", key);
    return nullptr;
  }
  const ZString path = DataFolderPrefix() + entry->FileName;
  ZChunkFile file(path.c_str(), ZChunkFile_Read, false, MaxResourceFileBytes);
  if (!file.IsReady()) {
    DebugLine("Resource file is invalid ", key);
    return nullptr;
  }
  FileCreatorFunction function = nullptr;
  std::uint32_t extra = 0;
  if (!FindFileCreator(static_cast<std::int32_t>(file.GetChunkId()), &function, &extra) || function == nullptr) return nullptr;
  ZResource* result = function(file, extra);
  if (result == nullptr) {
    // A damaged texture or mesh file: the entry stays as it was.
    DebugLine("Resource file is invalid ", key);
    return nullptr;
  }
  // Recorded only after the creator succeeded, so a failed load can be tried again.
  entry->Resource_p = result;
  result->SetKeyName(key);
  if (result->GetClassId() == ZGraphObjClassId_GraphObject) {
    // The loaded mesh lives on as the template of its clones.
    ZResource* clone = result->Clone();
    // Without a clone the caller gets the loaded object itself, together with the creator's
    // reference.
    if (clone == nullptr) return result;
    clone->SetKeyName(key);
    // Must follow Clone: giving back the creator's reference first could destroy the template. If
    // this is the last reference, Destroy clears the entry through the active table.
    result->Release();
    return clone;
  }
  return result;
}

void ZResourceTable::AddResource(const char* key, ZResource* data) {
  if (data == nullptr) AssertFailed("data != NULL", "ZResourceTable", __LINE__, "ZResourceTable::AddResource");
  if (data == nullptr) return;
  // The entry does not count as a holder, so this reference is the caller's to give back, as
  // LoadResource and RenameResource do.
  data->AddRef();
  const ZString name(key);
  Entry* entry = Lookup(name);
  if (entry == nullptr) {
    auto made = std::make_unique<Entry>(Entry{nullptr, name, ZString()});
    entry = made.get();
    Entries[name] = std::move(made);
  }
  // A resource already recorded here is displaced without a Release.
  entry->Resource_p = data;
  data->SetKeyName(name);
}

void ZResourceTable::RenameResource(const char* oldKey, const char* newKey) {
  Entry* entry = Lookup(ZString(oldKey));
  if (entry == nullptr || entry->Resource_p == nullptr) return;
  ZResource* resource = entry->Resource_p;
  // Cleared before AddResource so that renaming a key to itself ends with the entry filled, not
  // emptied. The old entry remains with its file name and can be loaded afresh.
  entry->Resource_p = nullptr;
  AddResource(newKey, resource);
  resource->Release();
}

void ZResourceTable::ForgetResource(ZResource* resource) {
  if (resource == nullptr) return;
  Entry* entry = Lookup(resource->GetKeyName());
  // The pointer test matters because clones carry the same key name: a dying clone must not clear
  // the entry of its template.
  if (entry != nullptr && entry->Resource_p == resource) entry->Resource_p = nullptr;
}
