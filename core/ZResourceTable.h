// The table of named resources: keys map to entries naming a file (relative to
// the data folder) and pointing at the loaded resource. Index files fill it;
// resources are made on demand by creators registered by the id of a file's
// first chunk (textures, meshes) or by a type name (materials, fonts, sounds,
// 3D sounds, unit objects). A further user of a loaded key gets its Clone.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ZChunkFile;
class ZResource;

class ZResourceTable {
public:
  using FileCreatorFunction = ZResource* (*)(ZChunkFile& file, std::uint32_t extra); // file positioned on its first chunk; a new resource with one reference, or null
  using NamedCreatorFunction = ZResource* (*)(std::uint32_t extra);                  // a new, empty resource with one reference, or null

  struct Creator {
    std::int32_t Id;               // chunk id (file creators), 0 (named creators)
    ZString TypeName;
    FileCreatorFunction FileFunction;   // set for file creators
    NamedCreatorFunction NamedFunction; // set for named creators
    std::uint32_t Extra;           // handed to the function
  };

  struct Entry {
    ZResource* Resource_p;         // the loaded resource, not owned; cleared when it is destroyed
    ZString Key;
    ZString FileName;              // relative to the data folder
  };

  static const ZString& DataFolderPrefix(); // "Data\", the folder resource files are found under

  ZResourceTable();                         // empty creator lists and entries
  virtual ZPythonObject GetPyObject();      // the ResourceTable script object, made on first use (owned by the table)
  virtual ~ZResourceTable();                // frees entries (without releasing resources) and creators; unbinds the script object
  ZResourceTable(const ZResourceTable&) = delete;
  ZResourceTable& operator=(const ZResourceTable&) = delete;

  // The table resources clear their entries in when they are destroyed (the game
  // manager's table; null when there is none).
  static ZResourceTable* GetActive();
  static void SetActive(ZResourceTable* table);

  bool RegisterFileCreator(std::int32_t chunkId, const char* typeName, FileCreatorFunction function, std::uint32_t extra); // appends a file creator; true
  bool RegisterNamedCreator(std::int32_t id, const char* typeName, NamedCreatorFunction function, std::uint32_t extra); // appends a named creator; true
  bool UnregisterFileCreator(std::int32_t chunkId, const char* typeName, FileCreatorFunction function);   // removes the first match; false when none
  bool UnregisterNamedCreator(std::int32_t id, const char* typeName, NamedCreatorFunction function);      // removes the first match; false when none
  bool FindFileCreator(std::int32_t chunkId, FileCreatorFunction* function, std::uint32_t* extra) const; // the first file creator of that id
  bool FindNamedCreator(const char* typeName, NamedCreatorFunction* function, std::uint32_t* extra) const; // the first named creator of that type name

  static constexpr std::size_t MaxTextFileBytes = 16u << 20; // the largest index file read
  static constexpr std::uint64_t MaxResourceFileBytes = 512ull << 20; // the largest resource file (a mesh, a texture) read
  bool AddFromTextFile(const char* path);   // reads an index file ("key | file" per line); false (assertion "File_p") when it cannot be read (not a regular file, larger than MaxTextFileBytes)
  ZResource* LoadResource(const char* key, bool fromFile, const char* typeName); // the resource of the key (the caller owns one reference), made or read on demand; null on failure
  void AddResource(const char* key, ZResource* data); // stores the resource (one reference added) under the key as given
  void RenameResource(const char* oldKey, const char* newKey); // moves a loaded resource to the new key, its count unchanged
  void ForgetResource(ZResource* resource); // clears the entry under the resource's key name when it points at that resource

  const Entry* FindEntry(const char* key) const; // the entry of the key as given, or null
  int GetEntryCount() const { return static_cast<int>(Entries.size()); } // number of entries

private:
  void AddEntry(const ZString& key, const ZString& fileName); // inserts or replaces the entry of the key
  Entry* Lookup(const ZString& key);        // the entry of the key, or null

  ZPythonObject ScriptObject;
  std::vector<std::unique_ptr<Creator>> FileCreators_vp;
  std::vector<std::unique_ptr<Creator>> NamedCreators_vp;
  std::map<ZString, std::unique_ptr<Entry>> Entries;
};
