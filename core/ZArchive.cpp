#include "core/ZArchive.h"

#include "core/ZArchiveCodec.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZEngineWalk.h"
#include "core/ZOpenSaves.h"
#include "core/ZPyArchive.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhFileSystem.h"
#include "platform/WhPath.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// A save in progress is made in a folder of its own beside the slot's (its
// staging folder, named as a new file of the slot folder is): the slot file,
// the description and the game files saved with it. FinishSave swaps the two
// folders in one step, so that the slot's name stands for the old save or the
// new one, each whole, whenever the process is killed; the old save's folder
// is then deleted under the staging folder's name. A staging folder a killed
// game left behind is deleted by the next save into that saves folder, once it
// is stale and its writer gone.
struct PendingSave {
  std::string Staging;   // the staging folder (no final slash)
  std::string SlotName;  // the slot as StartSave was given it
  DWORD CopyError = 0;   // why a game file could not be copied for it (the save then fails)
  DWORD DescError = 0;   // why its description could not be written, until one is (the save then fails: no save without its description)
  std::map<std::string, std::string> Entries; // the slot entries of the game files copied for it (lower case), and the game file of each
};

// Keyed by the saves folder and the slot name in lower case: one slot whatever
// the case in which it is named, even before its folder exists.
std::map<std::string, PendingSave>& PendingSaves() {
  static std::map<std::string, PendingSave> pending;
  return pending;
}

std::string PendingKey(const std::string& savesFolder, const char* slot) {
  std::string key = savesFolder;
  for (const char* p = slot; *p != '\0'; ++p) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return key;
}

ZArchive::FinishStepHook& StepHook() {
  static ZArchive::FinishStepHook hook = nullptr;
  return hook;
}

void Step(ZArchive::FinishStep step) {
  if (StepHook() != nullptr) StepHook()(step);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The Win32 code for the C library error of a failed open or write.
DWORD CodeFromErrno(int err, DWORD fallback) {
  if (err == 0) return fallback;
  return WhWin32ErrorFromErrno(err);
}

// ---- moving a save into its slot ----
//
// A save goes live by one rename of its own folder onto the slot's: an exchange
// of the two where the file system offers one. Where it does not (some network
// and older file systems answer the flag EINVAL), the old save is first moved
// aside under the slot's marked name (MovedAsideName), then the new one onto the
// slot's name. A game killed between the two leaves the slot's name free and
// the old save aside: SettleMovedSave, at the next save or load of the slot and
// at the start, moves it back; a game killed after them leaves both, and the old
// one goes. Moves and their settling are made under the saves folder's lock,
// which a killed game lets go of, so that a marked folder found under the lock
// is one whose mover is gone.

constexpr const char MovedAsideEnd[] = ".whold~";

std::string MovedAsideName(const std::string& slot) { return "." + slot + MovedAsideEnd; }

bool IsMovedAsideName(std::string_view name) {
  const std::size_t end = sizeof MovedAsideEnd - 1;
  return name.size() > end + 1 && name[0] == '.' && name.substr(name.size() - end) == MovedAsideEnd;
}

bool IsFlagRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// An exclusive lock on a saves folder while it lives (none when the folder cannot be opened).
class SavesFolderLock {
public:
  explicit SavesFolderLock(const std::string& folder) : Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Fd < 0) return;
    while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SavesFolderLock() { Release(); }
  SavesFolderLock(const SavesFolderLock&) = delete;
  SavesFolderLock& operator=(const SavesFolderLock&) = delete;
  void Release() {
    if (Fd >= 0) ::close(Fd); // the lock goes with it
    Fd = -1;
  }

private:
  int Fd;
};

// Finishes or rolls back a move of the slot's saves that a killed game cut short
// (the saves folder's lock held).
void SettleMovedSave(const std::string& savesFolder, const std::string& slot) {
  const std::string aside = WhResolvePath(savesFolder + MovedAsideName(slot));
  struct stat st {};
  if (::lstat(aside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return; // none, or not the engine's
  const std::string marked = WhPathFileName(aside);
  const std::string realName = marked.substr(1, marked.size() - 1 - (sizeof MovedAsideEnd - 1));
  const std::string live = WhResolvePath(savesFolder + slot);
  struct stat named {};
  const int saved = errno;
  if (::lstat(live.c_str(), &named) != 0 && errno == ENOENT) {
    // Cut before the new save took the slot's name: the old one takes it back.
    if (::rename(aside.c_str(), (savesFolder + realName).c_str()) == 0) WhSyncFolder(savesFolder);
  } else {
    ZArchive::DeleteFolder((aside + "/").c_str(), true); // the new save stands: the old one goes
  }
  WhForgetFolderNames(aside);
  WhForgetFolderNames(live);
  errno = saved;
}

enum class SlotMove {
  Failed,     // nothing moved (errno set)
  New,        // the slot had no folder; the new save took its name
  Exchanged,  // the new save and the old one exchanged names
  MovedAside, // the old save stands aside under the slot's marked name, the new one under the slot's
};

// Puts the complete save in staging onto the slot's folder live (the saves folder's lock held, its moves settled).
SlotMove MoveSaveIn(const std::string& savesFolder, const std::string& staging, const std::string& live) {
  struct stat st {};
  if (::lstat(live.c_str(), &st) != 0) {
    if (errno != ENOENT) return SlotMove::Failed;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_NOREPLACE) == 0) return SlotMove::New;
    if (!IsFlagRefused(errno)) return SlotMove::Failed;
    return ::rename(staging.c_str(), live.c_str()) == 0 ? SlotMove::New : SlotMove::Failed; // nobody makes it meanwhile: the lock is held
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = EEXIST; // a file or a link is no slot to replace
    return SlotMove::Failed;
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) return SlotMove::Exchanged;
  if (!IsFlagRefused(errno)) return SlotMove::Failed;
  const std::string aside = savesFolder + MovedAsideName(WhPathFileName(live));
  if (::rename(live.c_str(), aside.c_str()) != 0) return SlotMove::Failed;
  Step(ZArchive::FinishStep::MovedAside);
  if (::rename(staging.c_str(), live.c_str()) == 0) return SlotMove::MovedAside;
  const int err = errno;
  ::rename(aside.c_str(), live.c_str());
  errno = err;
  return SlotMove::Failed;
}

// Undoes MoveSaveIn: the new save goes back to staging, the old one (if any) to the slot's name.
bool MoveSaveOut(const std::string& savesFolder, const std::string& staging, const std::string& live, SlotMove move) {
  switch (move) {
  case SlotMove::Exchanged: return ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0;
  case SlotMove::New: return ::rename(live.c_str(), staging.c_str()) == 0;
  case SlotMove::MovedAside:
    return ::rename(live.c_str(), staging.c_str()) == 0 &&
           ::rename((savesFolder + MovedAsideName(WhPathFileName(live))).c_str(), live.c_str()) == 0;
  case SlotMove::Failed: break;
  }
  return false;
}

// ---- one save's files, read together ----
//
// A save replaces the slot's whole folder in one step, and the old folder is then
// emptied under another name. A load reads the slot file and the description
// from the folder it opened: each file is opened by name, through the one reader,
// and taken only when it is that folder's own entry. A file missing from that
// folder counts only while the folder is still the slot's; otherwise a save
// replaced it during the read, and the read starts again from the slot's name.

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder open as folderFd is the one the name stands for now.
bool IsFolderNamed(int folderFd, const std::string& name) {
  struct stat opened {}, named {};
  return ::fstat(folderFd, &opened) == 0 && ::stat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

enum class MemberRead {
  Read,   // the file, as the folder holds it
  Absent, // the folder holds no such file, or one that cannot be read (errno kept)
  Moved,  // the slot's name stands for another folder now: read it again
};

// Opens the file called name in the slot folder live, open as folderFd; file is the
// open file when Read, else null (err: why it could not be opened).
MemberRead OpenMember(int folderFd, const std::string& live, const std::string& name, std::FILE*& file, int& err,
                      std::uint64_t maxBytes = ZArchive::MaxSaveFileBytes) {
  const std::string path = WhResolvePath(live + "/" + name);
  errno = 0;
  file = WhOpenRegularFile(path, maxBytes);
  err = errno;
  // A failure is the folder's own while the slot's name still stands for it.
  if (file == nullptr) return IsFolderNamed(folderFd, live) ? MemberRead::Absent : MemberRead::Moved;
  struct stat inFolder {}, opened {};
  if (::fstatat(folderFd, WhPathFileName(path).c_str(), &inFolder, 0) == 0 && ::fstat(::fileno(file), &opened) == 0 &&
      SameFile(opened, inFolder))
    return MemberRead::Read;
  std::fclose(file);
  file = nullptr;
  return MemberRead::Moved;
}

// Reads one save: read(folderFd, live) on the folder the slot's name stands for
// now, and again on the new one while it answers Moved, at most MaxLoadAttempts
// times. read answers Read, Absent (a failure of that folder's own, err set) or
// Moved; ReadOneSave answers what the last read did, Absent (err set) when the
// slot has no folder, and Moved when a save replaced the folder at every read.
template <class ReadFolder> MemberRead ReadOneSave(const std::string& folder, int& err, const ReadFolder& read) {
  for (int attempt = 0; attempt < ZArchive::MaxLoadAttempts; ++attempt) {
    const std::string live = WhResolvePath(folder);
    errno = 0;
    const int dir = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (dir < 0) {
      err = errno;
      // No folder under the slot's name while its old save stands aside: a save
      // is being moved in, or was cut while it was. Once that is settled, again.
      const std::string savesFolder = WhPathFolder(folder), slot = WhPathFileName(folder);
      struct stat aside {};
      if (err != ENOENT || ::lstat(WhResolvePath(savesFolder + MovedAsideName(slot)).c_str(), &aside) != 0) return MemberRead::Absent;
      SavesFolderLock lock(savesFolder);
      SettleMovedSave(savesFolder, slot);
      continue;
    }
    const MemberRead got = read(dir, live);
    ::close(dir);
    if (got != MemberRead::Moved) return got;
  }
  return MemberRead::Moved;
}

// The chunk data of a slot or description file open as file (behind its two header
// words), in memory that a chunk file takes over; null (errno set) when it cannot be read.
unsigned char* ReadChunkData(std::FILE* file, std::size_t& size) {
  std::uint64_t end = 0;
  if (!WhRegularFileSize(file, end) || end < 8 || end > ZArchive::MaxSaveFileBytes || ::fseeko(file, 8, SEEK_SET) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  const std::size_t want = static_cast<std::size_t>(end - 8);
  unsigned char* data = static_cast<unsigned char*>(std::malloc(want > 0 ? want : 1));
  if (data == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  size = want > 0 ? std::fread(data, 1, want, file) : 0; // a file cut meanwhile fails where it ends
  return data;
}

} // namespace

// ---- archive ----

// One value of an archive at a time. Writing or reading a value runs script code
// (a dict key's __hash__ or __eq__, a collection's callback, a release's __del__);
// a value call such code makes on the same archive would land inside the value in
// progress (its bytes amid the outer value's, or its reads taking the outer's
// chunks), so it fails and touches nothing. Every value call goes through here.
class ZArchive::ValueCall {
public:
  explicit ValueCall(ZArchive& archive) : Archive(archive), Entered_b(!archive.InValue_b) {
    if (Entered_b)
      Archive.InValue_b = true;
    else
      Archive.SetError(ERROR_CANT_ACCESS_FILE);
  }
  ~ValueCall() {
    if (Entered_b) Archive.InValue_b = false;
  }
  ValueCall(const ValueCall&) = delete;
  ValueCall& operator=(const ValueCall&) = delete;
  bool IsRefused() const { return !Entered_b; }

private:
  ZEngineWalk Walk; // ends last: an archive deleted inside the call stays allocated until the flag is down
  ZArchive& Archive;
  bool Entered_b;
};

ZArchive::ZArchive()
    : ScriptObject_p(nullptr), OwnedByScript_b(false), LastError_ui(0), LastErrorText{}, SlotFile_p(), Saving_b(false),
      SaveError_ui(0), InValue_b(false), WritingSlotValue_b(false), LoadDescError_ui(0) {
  SetError(ERROR_SUCCESS);
  std::string folder;
  if (!ZPythonInterpreter::GetUserFolder(folder) || folder.empty()) return;
  if (!IsSeparator(folder.back())) folder += '/';
  UserFolder = folder;
  SavesFolder = folder + "Saves/";
  if (!CreateDirectoryA(SavesFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) SetError(GetLastError());
}

ZArchive::~ZArchive() {
  if (Saving_b) FinishSave();
  ZOpenSaves::Remove(this);
  SlotFile_p.reset();
  // The script object lives on unbound (after the interpreter has been finalised
  // its objects are gone: nothing to unbind).
  if (ScriptObject_p != nullptr && Py_IsInitialized()) reinterpret_cast<ZPyScriptObject*>(ScriptObject_p)->Inner_p = nullptr;
  ScriptObject_p = nullptr;
}

ZPythonObject ZArchive::GetPyObject() {
  if (ScriptObject_p != nullptr) return ZPythonObject(ScriptObject_p);
  PyObject* fresh = ZPyArchive::NewBound(this); // refers back to this archive until one of them goes
  ScriptObject_p = fresh;
  return ZPythonObject::Steal(fresh);
}

bool ZArchive::IsValidSlotName(const char* slot) {
  if (slot == nullptr || slot[0] == '\0') return false;
  if (std::strcmp(slot, ".") == 0 || std::strcmp(slot, "..") == 0) return false;
  for (const char* p = slot; *p != '\0'; ++p) {
    if (IsSeparator(*p)) return false;
  }
  // The shape of the engine's own new files and save folders, which are swept
  // once left behind: a slot of that name would be taken for one.
  return std::strlen(slot) <= 200 && !WhIsReplacementTemporary(slot) && !IsMovedAsideName(slot);
}

bool ZArchive::IsValidGameFileName(const char* name) {
  if (name == nullptr || !WhIsPathInsideFolder(name)) return false;
  if (IsSeparator(name[std::strlen(name) - 1])) return false; // names a folder
  const std::string last = WhPathFileName(name);
  return last != "." && last != ".." && !WhIsReplacementTemporary(last); // as for slot names: never one the sweep would take
}

std::string ZArchive::SlotFolder(const char* slot) const { return SavesFolder + slot; }

bool ZArchive::IsLinkedSlot(const char* slot) {
  const DWORD attributes = GetFileAttributesA(SlotFolder(slot).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  SetError(ERROR_CANT_ACCESS_FILE);
  return true;
}

void ZArchive::EnumSlots(std::string& nextSlot, std::vector<SlotInfo>& slots) {
  slots.clear();
  int highest = 0;
  std::vector<WhFindData> entries;
  if (!SavesFolder.empty() && WhFindFiles(SavesFolder.c_str(), entries)) {
    for (const WhFindData& e : entries) {
      if ((e.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      if (e.Name.size() < 4 || e.Name.compare(0, 4, "SLOT") != 0) continue;
      // The number as the C library reads it; one whose successor does not fit in
      // an int cannot take part in the next slot's name.
      errno = 0;
      const long long number = std::strtoll(e.Name.c_str() + 4, nullptr, 10);
      if (number == 0 || errno == ERANGE || number >= INT_MAX || number < INT_MIN) continue;
      highest = std::max(highest, static_cast<int>(number));
      const std::string slotFile = SavesFolder + e.Name + "/" + e.Name + ".whs";
      std::int64_t seconds = 0;
      if (!WhFileExists(slotFile.c_str()) || !WhGetLastWriteTime(slotFile.c_str(), seconds)) continue;
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::tm local{};
      localtime_r(&t, &local);
      char text[64];
      std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                    local.tm_hour, local.tm_min, local.tm_sec);
      slots.push_back({e.Name, text});
    }
  }
  SetError(ERROR_SUCCESS);
  char next[32];
  std::snprintf(next, sizeof next, "%s%d", "SLOT", highest + 1);
  nextSlot = next;
}

bool ZArchive::StartSave(const char* slot) {
  if (!IsValidSlotName(slot) || SavesFolder.empty()) {
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (SlotFile_p) {
    // One slot file per archive: refuse before anything of the slot is touched.
    SetError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  const std::string folder = SlotFolder(slot);
  if (IsLinkedSlot(slot)) return false; // a save writes and deletes only inside the saves folder
  const std::string key = PendingKey(SavesFolder, slot);
  if (PendingSaves().count(key) != 0) {
    SetError(ERROR_CANT_ACCESS_FILE); // another archive is saving this slot
    return false;
  }
  // The slot's folder, made now so that a game saving it in another case meets
  // it; a file standing there is no slot to replace. Other games of the user may
  // start the same new slot at once, in another case: the folder is looked up and
  // made under a lock on the saves folder, so that the later one finds it (a
  // saves folder that cannot be opened is done without the lock).
  SavesFolderLock lock(SavesFolder);
  SettleMovedSave(SavesFolder, slot);
  const std::string named = WhResolvePath(folder);
  Step(FinishStep::SlotFolderNamed);
  // Made under the name looked up (in the case another game gave it, when one did).
  const bool made = ::mkdir(named.c_str(), 0777) == 0 || errno == EEXIST;
  const int madeError = errno;
  lock.Release();
  if (!made) {
    SetError(CodeFromErrno(madeError, ERROR_PATH_NOT_FOUND));
    return false;
  }
  const std::string live = WhResolvePath(folder);
  const DWORD attributes = GetFileAttributesA(live.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetError(ERROR_ALREADY_EXISTS);
    return false;
  }
  RemoveLeftBehindSaves();
  PendingSave pending;
  pending.SlotName = slot;
  errno = 0;
  for (int attempt = 0; attempt < 16 && pending.Staging.empty(); ++attempt) {
    const std::string staging = SavesFolder + WhNewTemporaryName(WhPathFileName(live));
    if (::mkdir(staging.c_str(), 0777) == 0) pending.Staging = staging;
    else if (errno != EEXIST) break;
  }
  if (pending.Staging.empty()) {
    SetError(CodeFromErrno(errno, ERROR_CANT_ACCESS_FILE));
    return false;
  }
  WhNoteLiveTemporary(pending.Staging, true);
  // The slot file keeps the real name it has in the slot, if any.
  SlotPath = pending.Staging + "/" + WhPathFileName(WhResolvePath(live + "/" + slot + ".whs"));
  auto file = std::make_unique<ZChunkFile>();
  errno = 0;
  if (!file->Open(SlotPath.c_str(), ZChunkFile_ReadWrite, false, MaxSaveFileBytes)) {
    SetError(CodeFromErrno(errno, ERROR_CANT_ACCESS_FILE));
    RemoveStaging(pending.Staging);
    return false;
  }
  file->WriteInt(1);
  file->WriteInt(0);
  SlotFile_p = std::move(file);
  Saving_b = true;
  SaveError_ui = 0;
  SaveKey = key;
  PendingSaves()[key] = std::move(pending);
  ZOpenSaves::Add(this); // finished at the end whoever holds this archive
  SetError(ERROR_SUCCESS);
  return true;
}

void ZArchive::RemoveStaging(const std::string& staging) {
  DeleteFolder((staging + "/").c_str(), true);
  WhForgetFolderNames(staging);
  WhNoteLiveTemporary(staging, false);
}

void ZArchive::RemoveLeftBehindSaves() {
  std::vector<WhFindData> entries;
  if (!WhFindFiles(SavesFolder.c_str(), entries)) return;
  for (const WhFindData& e : entries) {
    if ((e.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (e.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if (WhIsLeftBehind(SavesFolder, e.Name)) DeleteFolder((SavesFolder + e.Name + "/").c_str(), true);
  }
}

void ZArchive::SetFinishStepHook(FinishStepHook hook) { StepHook() = hook; }

void ZArchive::SettleMovedSaves(const std::string& userFolder) {
  std::string savesFolder = userFolder;
  if (savesFolder.empty()) return;
  if (!IsSeparator(savesFolder.back())) savesFolder += '/';
  savesFolder += "Saves/";
  std::vector<WhFindData> entries;
  if (!WhFindFiles(savesFolder.c_str(), entries)) return;
  const std::size_t end = sizeof MovedAsideEnd - 1;
  for (const WhFindData& e : entries) {
    if (!IsMovedAsideName(e.Name)) continue;
    SavesFolderLock lock(savesFolder);
    SettleMovedSave(savesFolder, e.Name.substr(1, e.Name.size() - 1 - end));
  }
}

bool ZArchive::StartLoad(const char* slot) {
  if (!IsValidSlotName(slot) || SavesFolder.empty()) {
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (SlotFile_p) {
    SetError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  // The slot file and the description of one save: both from the folder opened
  // (see OpenMember), read again while other games' saves replace it.
  std::FILE* slotFile = nullptr;
  std::vector<unsigned char> desc;
  int err = 0, descErr = 0;
  MemberRead descRead = MemberRead::Moved;
  std::uint64_t loadedDevice = 0, loadedInode = 0;
  const MemberRead read = ReadOneSave(SlotFolder(slot), err, [&](int folder, const std::string& live) {
    const MemberRead slotRead = OpenMember(folder, live, std::string(slot) + ".whs", slotFile, err);
    if (slotRead != MemberRead::Read) return slotRead;
    Step(FinishStep::LoadSlotFileRead);
    std::FILE* descFile = nullptr;
    descRead = OpenMember(folder, live, "slot.dsc", descFile, descErr);
    if (descRead == MemberRead::Read) {
      errno = 0;
      const WhReadStatus status = WhReadRegularFile(descFile, MaxSaveFileBytes, desc);
      if (status != WhReadStatus::Ok) {
        descRead = MemberRead::Absent;
        descErr = status == WhReadStatus::TooLarge ? EFBIG : (errno != 0 ? errno : EIO);
      }
      std::fclose(descFile);
    }
    if (descRead != MemberRead::Moved) {
      struct stat opened {};
      ::fstat(folder, &opened); // the save's folder, for the game files copied back from it
      loadedDevice = static_cast<std::uint64_t>(opened.st_dev);
      loadedInode = static_cast<std::uint64_t>(opened.st_ino);
      return MemberRead::Read;
    }
    std::fclose(slotFile);
    slotFile = nullptr;
    return MemberRead::Moved;
  });
  if (read == MemberRead::Absent) {
    SetError(CodeFromErrno(err, ERROR_FILE_NOT_FOUND));
    return false;
  }
  if (read == MemberRead::Moved) {
    SetError(ERROR_SHARING_VIOLATION); // replaced at every read
    return false;
  }
  std::size_t size = 0;
  unsigned char* data = ReadChunkData(slotFile, size);
  std::fclose(slotFile);
  auto file = std::make_unique<ZChunkFile>();
  if (data == nullptr || !file->AttachMemory(data, size, false)) {
    SetError(ERROR_READ_FAULT); // it opens but holds no value
    return false;
  }
  SlotFile_p = std::move(file);
  LoadKey = PendingKey(SavesFolder, slot);
  LoadedSave = {LoadKey, loadedDevice, loadedInode};
  LoadDesc = std::move(desc);
  LoadDescError_ui = descRead == MemberRead::Read ? 0 : CodeFromErrno(descErr, ERROR_FILE_NOT_FOUND);
  SetError(ERROR_SUCCESS);
  return true;
}

bool ZArchive::SaveValue(const ZPythonObject& value) {
  const ValueCall call(*this);
  if (call.IsRefused()) return false;
  if (!SlotFile_p || !Saving_b) {
    SetError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  errno = 0;
  std::vector<ZPythonObject> leftOut;
  WritingSlotValue_b = true;
  const bool written = ZArchiveCodec::SavePythonObject(*SlotFile_p, value, &leftOut);
  WritingSlotValue_b = false;
  if (!written) {
    SetError(CodeFromErrno(errno, ERROR_WRITE_FAULT));
    if (SaveError_ui == 0) SaveError_ui = LastError_ui;
    return false;
  }
  // A value that went without some of its parts is not the value given: the
  // save it belongs to fails whole, and the old one stays.
  if (!RefuseLeftOutKeys(leftOut)) {
    if (SaveError_ui == 0) SaveError_ui = LastError_ui;
    return false;
  }
  SetError(ERROR_SUCCESS);
  return true;
}

bool ZArchive::RefuseLeftOutKeys(const std::vector<ZPythonObject>& leftOutKeys) {
  if (leftOutKeys.empty()) return true;
  AssertFailed("FALSE", "ZArchive", __LINE__, "ZArchive::SavePythonObject");
  SetError(ERROR_INVALID_PARAMETER);
  return false;
}

bool ZArchive::LoadValue(ZPythonObject& value) {
  const ValueCall call(*this);
  if (call.IsRefused()) {
    value = ZPythonObject::PyNone;
    return false;
  }
  if (!SlotFile_p || Saving_b || !SlotFile_p->IsReady()) {
    value = ZPythonObject::PyNone;
    SetError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  // A value with holes (elements that the data ends before, or that fail to
  // read) is no value of the save: a slot file cut short fails where it was cut.
  ZArchiveCodec::ReadReport report;
  if (!ZArchiveCodec::LoadPythonObject(*SlotFile_p, value, nullptr, &report) || report.Damaged) {
    value = ZPythonObject::PyNone;
    SetError(ERROR_READ_FAULT);
    return false;
  }
  SetError(ERROR_SUCCESS);
  return true;
}

bool ZArchive::FinishSave() {
  if (!Saving_b || !SlotFile_p) return true;
  Saving_b = false;
  ZOpenSaves::Remove(this);
  PendingSave pending;
  auto found = PendingSaves().find(SaveKey);
  if (found != PendingSaves().end()) {
    pending = std::move(found->second);
    PendingSaves().erase(found);
  }
  SaveKey.clear();
  const auto fail = [&](DWORD code) {
    SlotFile_p->Abandon();
    if (!pending.Staging.empty()) RemoveStaging(pending.Staging);
    if (code != 0) SetError(code);
    return false;
  };
  // The slot folder may have been swapped for a link while the save was open.
  if (pending.Staging.empty() || IsLinkedSlot(pending.SlotName.c_str())) return fail(0);
  // Finished from inside one of its own values (the archive deleted by a key's
  // __hash__ or a collection while SavePyObject writes): that value is cut off in
  // the slot file, so this is no save at all and the old one stays whole.
  if (WritingSlotValue_b) return fail(ERROR_WRITE_FAULT);
  // A value of the slot file that could not be written whole, or a game file of
  // the new save missing: the old save stays whole.
  if (SaveError_ui != 0) return fail(SaveError_ui);
  if (pending.CopyError != 0) return fail(pending.CopyError);
  // Nor does one whose description failed: the old save keeps its own.
  if (pending.DescError != 0) return fail(pending.DescError);
  Step(FinishStep::FilesWritten);
  errno = 0;
  const bool hadError = SlotFile_p->HasWriteError();
  const bool written = SlotFile_p->Close() && !hadError;
  const int err = errno;
  if (!written) return fail(SaveError_ui != 0 ? SaveError_ui : CodeFromErrno(err, ERROR_WRITE_FAULT));
  Step(FinishStep::SlotFileWritten);
  // The new save takes the slot's name; the old one then stands under the
  // staging folder's name. The slot's real folder is looked up again, under the
  // saves folder's lock: a game that saved meanwhile may have made it, in another case.
  SavesFolderLock lock(SavesFolder);
  SettleMovedSave(SavesFolder, pending.SlotName);
  const std::string live = WhResolvePath(SlotFolder(pending.SlotName.c_str()));
  const SlotMove move = MoveSaveIn(SavesFolder, pending.Staging, live);
  if (move == SlotMove::Failed) return fail(CodeFromErrno(errno, ERROR_WRITE_FAULT));
  Step(FinishStep::MovedIn);
  errno = 0;
  if (!WhSyncFolder(SavesFolder)) {
    // The move is not known to last: the old save takes the slot's name back,
    // and the save fails as one whose file could not be flushed does.
    const DWORD code = CodeFromErrno(errno, ERROR_WRITE_FAULT);
    const bool back = MoveSaveOut(SavesFolder, pending.Staging, live, move);
    WhForgetFolderNames(live);
    WhForgetFolderNames(pending.Staging);
    if (back) return fail(code);
    // It cannot be undone: the new save stands, whole, but is not known to last.
    WhNoteLiveTemporary(pending.Staging, false);
    SetError(code);
    return false;
  }
  // An old save moved aside goes under the staging folder's name, as an
  // exchanged one does; the slot's marked name is free again.
  if (move == SlotMove::MovedAside)
    ::rename((SavesFolder + MovedAsideName(WhPathFileName(live))).c_str(), pending.Staging.c_str());
  lock.Release();
  const bool oldSave = move != SlotMove::New;
  WhForgetFolderNames(live);
  WhForgetFolderNames(pending.Staging);
  Step(FinishStep::Swapped);
  if (oldSave) {
    // The old save goes entry by entry, then its folder.
    std::vector<WhFindData> entries;
    const std::string old = pending.Staging + "/";
    if (WhFindFiles(old.c_str(), entries)) {
      for (const WhFindData& e : entries) {
        DeleteEntry(old, e, true);
        Step(FinishStep::OldSaveGoing);
      }
    }
  }
  RemoveStaging(pending.Staging);
  SetError(ERROR_SUCCESS);
  return true;
}

bool ZArchive::CopyGameFiles(const char* slot, const std::vector<std::string>& names, int direction) {
  if (!IsValidSlotName(slot) || SavesFolder.empty()) {
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  for (const std::string& name : names) {
    if (!IsValidGameFileName(name.c_str())) {
      SetError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  if (names.empty()) {
    SetError(ERROR_SUCCESS); // nothing to copy
    return true;
  }
  if (direction != 1) return CopyGameFilesBack(slot, names);
  if (IsLinkedSlot(slot)) return false;
  const std::string folder = SlotFolder(slot);
  auto found = PendingSaves().find(PendingKey(SavesFolder, slot));
  PendingSave* pending = found != PendingSaves().end() ? &found->second : nullptr;
  // Each game file of a save has an entry of its own in the slot; two that would
  // share one fail the copy, and the save it belongs to.
  std::map<std::string, std::string> entries;
  if (pending != nullptr) entries = pending->Entries;
  if (!NoteSlotEntries(names, entries)) {
    if (pending != nullptr && pending->CopyError == 0) pending->CopyError = ERROR_INVALID_PARAMETER;
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (pending != nullptr) pending->Entries = std::move(entries);
  const std::string live = WhResolvePath(folder);
  for (const std::string& name : names) {
    const std::string userFile = UserFolder + name;
    const std::string lastComponent = GetFileName(name.c_str());
    const char* extension = GetExtension(lastComponent.c_str());
    const bool isScript = extension != nullptr && std::strcmp(extension, "py") == 0;
    // A module with its compiled form beside it goes as the compiled form only.
    const bool compiled = isScript && WhFileExists((userFile + "c").c_str());
    const std::string source = userFile + (compiled ? "c" : "");
    if (!WhFileExists(source.c_str())) continue; // no such game file: nothing to save of it
    // Under the name the slot's file of that name has (whatever the case it is
    // named in); for a save in progress, into its own folder.
    const std::string real = WhPathFileName(WhResolvePath(live + "/" + lastComponent + (compiled ? "c" : "")));
    WhFileReplacement copy;
    errno = 0;
    if (copy.Open((pending != nullptr ? pending->Staging : live) + "/" + real) && copy.WriteFrom(source) && copy.Commit()) continue;
    const int err = errno;
    if (err == ENOENT && !WhFileExists(source.c_str())) continue; // it went meanwhile
    const DWORD code = CodeFromErrno(err, ERROR_WRITE_FAULT);
    if (pending != nullptr && pending->CopyError == 0) pending->CopyError = code;
    SetError(code);
    return false;
  }
  SetError(ERROR_SUCCESS);
  return true;
}

bool ZArchive::NoteSlotEntries(const std::vector<std::string>& names, std::map<std::string, std::string>& entries) {
  for (const std::string& name : names) {
    std::string entry = GetFileName(name.c_str());
    for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string file = WhNormalizePath(name);
    const auto [at, added] = entries.emplace(entry, file);
    if (!added && at->second != file) return false;
  }
  return true;
}

bool ZArchive::CopyGameFilesBack(const char* slot, const std::vector<std::string>& names) {
  // Only inside the user folder, by where its folders' links lead (a link at a
  // file itself is replaced, never written through): refused before anything is copied.
  for (const std::string& name : names) {
    const std::string inner = WhPathFolder(WhNormalizePath(name));
    if (!inner.empty() && !WhIsPathInsideFolder(inner.substr(0, inner.size() - 1), UserFolder)) {
      SetError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  std::map<std::string, std::string> entries;
  if (!NoteSlotEntries(names, entries)) {
    SetError(ERROR_INVALID_PARAMETER); // one file of the save cannot be two of the user's
    return false;
  }
  // Every file of one save: each is opened in the folder the slot's name
  // stands for (see OpenMember) before any is copied, and the opens start again
  // when another game's save replaces that folder meanwhile. An open file stays
  // readable after that save deletes the old folder's entries. A module's
  // compiled form comes back beside it, as it went. For the slot this archive
  // loaded, that is the save its slot file came from, or none.
  const bool loaded = !LoadedSave.Key.empty() && LoadedSave.Key == PendingKey(SavesFolder, slot);
  struct Member {
    std::string UserFile;
    std::FILE* File;
  };
  std::vector<Member> members;
  const auto closeAll = [&members] {
    for (const Member& m : members) std::fclose(m.File);
    members.clear();
  };
  int err = 0;
  int unreadable = 0; // why a file the save holds could not be opened
  bool otherSave = false; // the slot holds a save other than the one loaded
  const MemberRead read = ReadOneSave(SlotFolder(slot), err, [&](int dir, const std::string& live) {
    closeAll();
    struct stat opened {};
    if (loaded && (::fstat(dir, &opened) != 0 || opened.st_dev != LoadedSave.Device || opened.st_ino != LoadedSave.Inode)) {
      otherSave = true;
      return MemberRead::Absent;
    }
    for (const std::string& name : names) {
      const std::string lastComponent = GetFileName(name.c_str());
      const char* extension = GetExtension(lastComponent.c_str());
      const bool isScript = extension != nullptr && std::strcmp(extension, "py") == 0;
      for (const char* suffix : {"c", ""}) {
        if (*suffix != '\0' && !isScript) continue;
        std::FILE* file = nullptr;
        int why = 0;
        const MemberRead member = OpenMember(dir, live, lastComponent + suffix, file, why, WhFileReplacement::MaxCopyBytes);
        if (member == MemberRead::Moved) return MemberRead::Moved;
        if (member == MemberRead::Absent) {
          if (why == ENOENT) continue; // a file the save does not hold is not copied
          unreadable = why != 0 ? why : EIO;
          return MemberRead::Absent;
        }
        members.push_back({UserFolder + name + suffix, file});
        Step(FinishStep::CopyBackFileOpened);
      }
    }
    return MemberRead::Read;
  });
  if (otherSave || read == MemberRead::Moved || (loaded && read == MemberRead::Absent && unreadable == 0)) {
    closeAll();
    SetError(ERROR_SHARING_VIOLATION); // replaced at every read, or the loaded save is gone
    return false;
  }
  if (read == MemberRead::Absent) {
    closeAll();
    if (unreadable == 0 && (err == ENOENT || err == ENOTDIR)) {
      SetError(ERROR_SUCCESS); // no save in the slot: nothing to copy
      return true;
    }
    SetError(CodeFromErrno(unreadable != 0 ? unreadable : err, ERROR_READ_FAULT));
    return false;
  }
  // Every file is made whole beside the user's before any replaces it, so that a
  // copy that fails part way (a full disk) leaves the user's files as they were.
  std::vector<std::unique_ptr<WhFileReplacement>> copies;
  DWORD failure = 0;
  for (const Member& m : members) {
    auto copy = std::make_unique<WhFileReplacement>();
    errno = 0;
    if (!copy->Open(m.UserFile) || !copy->WriteFromFd(::fileno(m.File)) || !copy->Finish()) {
      failure = CodeFromErrno(errno, ERROR_WRITE_FAULT);
      break;
    }
    copies.push_back(std::move(copy));
  }
  closeAll();
  if (failure == 0) {
    Step(FinishStep::CopyBackFilesMade);
    std::vector<WhFileReplacement*> all;
    for (const auto& copy : copies) all.push_back(copy.get());
    errno = 0;
    if (!WhFileReplacement::CommitAll(all.data(), all.size())) failure = CodeFromErrno(errno, ERROR_WRITE_FAULT);
  }
  copies.clear(); // what was not put in place goes
  SetError(failure != 0 ? failure : ERROR_SUCCESS);
  return failure == 0;
}

bool ZArchive::WriteFileAtomically(const std::string& path, const ZPythonObject& value) {
  std::vector<ZPythonObject> leftOut;
  ZChunkFile file;
  errno = 0;
  if (!file.Open(path.c_str(), ZChunkFile_ReadWrite, false, MaxSaveFileBytes)) {
    SetError(CodeFromErrno(errno, ERROR_CANT_ACCESS_FILE));
    return false;
  }
  file.WriteInt(1);
  file.WriteInt(0);
  errno = 0;
  const bool saved = ZArchiveCodec::SavePythonObject(file, value, &leftOut);
  int err = saved ? 0 : errno;
  if (!saved) {
    file.Abandon();
    SetError(CodeFromErrno(err, ERROR_WRITE_FAULT));
    return false;
  }
  // Known before anything stands under the name: a value that went without some
  // of its parts replaces nothing.
  if (!RefuseLeftOutKeys(leftOut)) {
    file.Abandon();
    return false;
  }
  errno = 0;
  if (!file.Close()) {
    SetError(CodeFromErrno(errno, ERROR_WRITE_FAULT));
    return false;
  }
  return true;
}

bool ZArchive::SaveSlotDesc(const char* slot, const ZPythonObject& value) {
  const ValueCall call(*this);
  if (call.IsRefused()) return false;
  if (!IsValidSlotName(slot) || SavesFolder.empty()) {
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string folder = SlotFolder(slot);
  if (IsLinkedSlot(slot)) return false;
  std::string path = WhResolvePath(folder + "/slot.dsc"); // one file whatever the case of its name
  // During a save of the slot, the description belongs to the new save.
  const std::string key = PendingKey(SavesFolder, slot);
  auto found = PendingSaves().find(key);
  std::string staging;
  if (found != PendingSaves().end()) {
    staging = found->second.Staging;
    path = staging + "/" + WhPathFileName(path);
  }
  const bool written = WriteFileAtomically(path, value);
  // The value's script code may have finished that save, or another begun: the
  // outcome goes to the save it was written for, if it is still in progress.
  found = staging.empty() ? PendingSaves().end() : PendingSaves().find(key);
  if (found != PendingSaves().end() && found->second.Staging == staging) found->second.DescError = written ? 0 : (LastError_ui != 0 ? LastError_ui : ERROR_WRITE_FAULT);
  if (!written) return false;
  // Its own description of the slot it loads is the one it reads from then on.
  if (staging.empty() && LoadKey == key) LoadKey.clear();
  SetError(ERROR_SUCCESS);
  return true;
}

int ZArchive::LoadSlotDesc(const char* slot, ZPythonObject& value) {
  const ValueCall call(*this);
  if (call.IsRefused()) return 0;
  if (!IsValidSlotName(slot) || SavesFolder.empty()) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The slot this archive loads: the description of the save its slot file came from.
  if (!LoadKey.empty() && LoadKey == PendingKey(SavesFolder, slot)) {
    if (LoadDescError_ui != 0) {
      SetError(LoadDescError_ui);
      return 0;
    }
    return DecodeSlotDesc(LoadDesc, value);
  }
  std::vector<unsigned char> bytes;
  errno = 0;
  if (WhReadFile(SlotFolder(slot) + "/slot.dsc", MaxSaveFileBytes, bytes) != WhReadStatus::Ok) {
    SetError(CodeFromErrno(errno, ERROR_FILE_NOT_FOUND));
    return 0;
  }
  return DecodeSlotDesc(bytes, value);
}

int ZArchive::DecodeSlotDesc(const std::vector<unsigned char>& bytes, ZPythonObject& value) {
  const std::size_t size = bytes.size() >= 8 ? bytes.size() - 8 : 0;
  void* data = bytes.size() >= 8 ? std::malloc(size > 0 ? size : 1) : nullptr;
  if (data != nullptr && size > 0) std::memcpy(data, bytes.data() + 8, size);
  ZChunkFile file;
  if (data == nullptr || !file.AttachMemory(data, size, false)) {
    SetError(ERROR_READ_FAULT); // opens, but holds no chunk
    return 0;
  }
  ZArchiveCodec::ReadReport report;
  if (!ZArchiveCodec::LoadPythonObject(file, value, nullptr, &report) || report.Damaged) {
    value = ZPythonObject::PyNone;
    SetError(ERROR_READ_FAULT);
    return -1;
  }
  SetError(ERROR_SUCCESS);
  return 1;
}

void ZArchive::DeleteEntry(const std::string& base, const WhFindData& entry, bool remove) {
  const std::string path = base + entry.Name;
  if ((entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    DeleteFolder((path + "/").c_str(), remove);
  } else {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
}

int ZArchive::DeleteFolder(const char* folder, bool remove) {
  if (folder == nullptr || folder[0] == '\0') return 1;
  std::string base(folder);
  if (!IsSeparator(base.back())) base += '/';
  // A link is never entered: only the link itself is deleted.
  if ((GetFileAttributesA(base.substr(0, base.size() - 1).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 1;
  std::vector<WhFindData> entries;
  if (WhFindFiles(base.c_str(), entries)) {
    for (const WhFindData& e : entries) DeleteEntry(base, e, remove);
  }
  if (remove) {
    SetFileAttributesA(base.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(base.c_str());
  }
  return 1;
}

void ZArchive::SetError(DWORD code) {
  LastError_ui = code;
  const std::string text = WhSystemErrorText(code);
  const size_t n = std::min<size_t>(text.size(), sizeof LastErrorText - 1);
  std::memcpy(LastErrorText, text.data(), n);
  LastErrorText[n] = '\0';
}

DWORD ZArchive::GetError(char* text) const {
  if (text != nullptr) std::memcpy(text, LastErrorText, sizeof LastErrorText);
  return LastError_ui;
}

const char* ZArchive::GetFileName(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return name;
}

const char* ZArchive::GetExtension(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}
