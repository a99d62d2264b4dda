// The one way the engine writes files. A file the engine writes replaces what
// stood under its name in one step, and never writes through it: the bytes go
// into a new file made in the same folder under a fresh, unpredictable name
// (created exclusively, so no existing file or symbolic link is ever opened),
// which is flushed to the disk and renamed onto the target once every byte
// reached it, and the folder is then flushed so that the rename lasts. A
// symbolic link at the target is itself replaced, and its target left alone;
// only a regular file or a link is replaced (never a folder, a device or a
// pipe); a failed write leaves whatever stood there and removes the new file.
//
// New files are named ".<target name>.<writer>-<8 letters or digits>.whnew~",
// the writer being the id of the process that makes it. That shape is the
// engine's own: the names scripts give (save slots, game files) may not have it,
// and nothing else is ever taken for a left-behind file. One that a killed process
// left behind is removed once it is older than StaleAge and its writer is gone
// (a file of a live writer is never taken, however long it takes): all of a
// folder's at once, when the process first writes into that folder, and those
// of whole folder trees when the game starts (WhSweepLeftBehind). That first
// write is also the only one to list the folder: the names found are kept (as
// hashes) to tell whether a new name matches an entry in another case, so that
// writing a file costs the same however many files its folder holds.
//
// Files the engine keeps writing while it runs (the console history, the log)
// cannot wait for an end to be replaced: they are written in place, and only
// when the name stands for a regular file that is not a link (checked on the
// descriptor, from an open that cannot block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class WhFileReplacement {
public:
  static constexpr int StaleAge = 30 * 60; // seconds after which a left-behind new file of a target is removed

  WhFileReplacement() = default;
  ~WhFileReplacement();                                 // a file not committed is removed
  WhFileReplacement(const WhFileReplacement&) = delete;
  WhFileReplacement& operator=(const WhFileReplacement&) = delete;

  bool Open(std::string_view path);                     // the new file beside the target (path resolved as the path helper does), open for writing and reading; the first Open into a folder this session removes the new files left behind there; false when it cannot be made
  std::FILE* Stream() const { return File_p; }          // the new file; null while none is open
  bool Write(const void* data, std::size_t n);          // n bytes into the new file; false on a write error (the commit then fails)
  static constexpr std::uint64_t MaxCopyBytes = 1ull << 30; // largest file copied (a game file into or out of a save slot, CopyFileA)

  bool WriteFrom(std::string_view source, std::uint64_t maxBytes = MaxCopyBytes); // the bytes of a regular file of at most maxBytes (resolved by the path helper; a pipe or a device is refused without blocking), with its permission bits; false (errno set: EFBIG past the cap, also for a file that grows past it while copied) when it cannot be read or written
  bool WriteFromFd(int in, std::uint64_t maxBytes = MaxCopyBytes); // the same from a regular file open as in, read from where it stands (in stays open)
  bool Finish();                                        // flushes the new file to the disk and closes it, renaming nothing yet; false (errno set) on a write error, with the new file removed; true again once finished
  bool Commit();                                        // Finish, then renames the new file onto the target and flushes the folder; false (errno set), with the new file removed and the target as it was, when a write or the rename failed, the folder cannot be opened to be flushed, or none is open; false too when the folder's flush after the rename failed
  static bool CommitAll(WhFileReplacement* const* files, std::size_t count); // Commit of several files: each finished, every folder opened before the first rename and flushed once after the last, so that a failure before the renames leaves every target as it was and a failing flush finds every one new; false (errno set) as Commit, the files not renamed removed
  void Abandon();                                       // closes and removes the new file (nothing when none is open or finished)
  const std::string& GetTargetPath() const { return Target; } // the resolved target of the last Open
  const std::string& GetTemporaryPath() const { return Temporary; } // the new file's path until it is committed or removed, else empty

private:
  void ForgetTemporary(); // the new file no longer stands under its name: no longer this process's live one

  std::string Target;
  std::string Temporary;
  std::FILE* File_p = nullptr;
  bool Failed_b = false;
  int Error = 0; // errno of the first failed write
};

bool WhIsReplacementTemporary(std::string_view name); // true when a folder entry's name has the shape of a new file being written (whose writer may still be at work): a name no script may give
std::string WhNewTemporaryName(std::string_view name); // a fresh name of that shape for something made to replace the entry called name (this process as its writer); unique within the process, unlikely to clash with another's
void WhNoteLiveTemporary(const std::string& path, bool live); // a new entry of that shape this process made (live) or no longer has: not taken while live
bool WhIsLeftBehind(const std::string& folder, std::string_view entry); // the folder's entry has that shape, is no link, is older than StaleAge and its writer is gone (or not at work on it, when that is this process)
void WhForgetFolderNames(const std::string& folder);   // another folder now stands at that path (a rename or a removal): its names are listed again at the next write into it
bool WhSyncFolder(const std::string& folder);          // flushes a folder's entries (a rename made in it) to the disk; false (errno set) when it cannot be opened or flushed
void WhSweepLeftBehind(const std::string& folder, int depth); // removes every new file left behind in the folder and, down to depth levels, its subfolders (links are not entered)
bool WhReplaceFile(std::string_view path, const void* data, std::size_t size); // the whole file written by replacement; false (target unchanged) on any failure

std::FILE* WhOpenAppendFile(std::string_view path);    // "a+" of a file written in place: made when missing; null (errno set) when the name is a link, a folder, a pipe or anything but a regular file
int WhOpenLogFile(std::string_view path);              // a descriptor for writing a file in place, emptied after the checks of WhOpenAppendFile; -1 (errno set) as there
