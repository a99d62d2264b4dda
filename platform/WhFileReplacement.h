// Files the engine writes beside its sources (mesh bounds caches, nodes maps,
// random maps with their lighting files and scripts) replace what stood under
// their name in one step, and never write through it: the bytes go into a new
// file made in the same folder under a fresh name (created exclusively, so no
// existing file or symbolic link is ever opened), which is renamed onto the
// target once every byte reached it. A symbolic link at the target is itself
// replaced, and its target left alone; a failed write leaves whatever stood
// there and removes the new file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

class WhFileReplacement {
public:
  WhFileReplacement() = default;
  ~WhFileReplacement();                                 // a file not committed is removed
  WhFileReplacement(const WhFileReplacement&) = delete;
  WhFileReplacement& operator=(const WhFileReplacement&) = delete;

  bool Open(std::string_view path);                     // the new file beside the target (the path helper's resolution of path), open for writing and reading; false when it cannot be made
  std::FILE* Stream() const { return File_p; }          // the new file; null while none is open
  bool Write(const void* data, std::size_t n);          // n bytes into the new file; false on a write error (the commit then fails)
  bool Finish();                                        // flushes and closes the new file, which Commit then only renames (a group of files all written before any replaces its target); false, with the new file removed, when a write failed or none is open
  bool Commit();                                        // flushes and closes the new file (unless finished) and renames it onto the target; false, with the new file removed and the target as it was, when a write or the rename failed or none is open
  void Abandon();                                       // closes and removes the new file (nothing when none is open or finished)
  const std::string& GetTargetPath() const { return Target; } // the resolved target of the last Open
  const std::string& GetTemporaryPath() const { return Temporary; } // the new file's path while it is open, else empty

private:
  std::string Target;
  std::string Temporary;
  std::FILE* File_p = nullptr;
  bool Failed_b = false;
  bool Finished_b = false; // closed, waiting for Commit
};

bool WhReplaceFile(std::string_view path, const void* data, std::size_t size); // the whole file written by replacement; false (target unchanged) on any failure
