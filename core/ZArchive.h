// Saved-game slots under the user folder's "Saves\" folder. The values in their
// files are script values as chunks (ZArchiveCodec).
//
// A slot is the folder Saves\<slot> holding the slot file <slot>.whs (header
// words 1, 0, then the values the scripts saved, one after another), slot.dsc
// (header 1, 0 and one value, for the load screen) and copies of game files.
//
// Slot names are single path components. A save is made in a folder of its own
// beside the slot's and swapped with it in one step once complete (or, where the
// file system cannot exchange, by two renames that a later save, load or start
// finishes or rolls back), so a failed or killed save keeps the old one whole,
// and a finished one is whole. A load
// reads the slot file and the description of one save, whatever another game
// saves meanwhile: both come from one folder (see StartLoad).
#pragma once

#include "core/ZPythonObject.h"
#include "platform/WhTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ZChunkFile;
struct WhFindData;

class ZArchive {
public:
  static constexpr std::uint64_t MaxSaveFileBytes = 128ull << 20; // largest slot file or slot description read, and written
  // The steps of a save (mostly of FinishSave), and of a load's read, as a test's hook sees them.
  enum class FinishStep {
    FilesWritten,    // the game files and description of the new save are complete beside the slot
    SlotFileWritten, // so is its slot file
    MovedAside,      // where renames cannot exchange: the old save stands aside under the slot's marked name, the slot's name free
    MovedIn,         // the new save stands under the slot's name, not yet flushed, the old one beside it
    Swapped,         // the new save stands under the slot's name, flushed, the old one beside it under the staging name
    OldSaveGoing,    // one more entry of the old save was deleted
    SlotFolderNamed, // StartSave looked the slot's folder up, and is about to make it
    LoadSlotFileRead, // StartLoad read the slot file, and is about to read the description beside it
    CopyBackFileOpened, // CopyGameFiles back out of the slot opened one file, and is about to open the next
    CopyBackFilesMade,  // it made every file whole beside the user's, and is about to put them in place
  };
  using FinishStepHook = void (*)(FinishStep step);
  static void SetFinishStepHook(FinishStepHook hook); // for tests: called at each step of FinishSave and StartLoad (null: none)
  static void SettleMovedSaves(const std::string& userFolder); // at the start: finishes or rolls back every move of a save into its slot that a killed game cut short (see FinishSave)
  static constexpr int MaxLoadAttempts = 16; // reads of a slot's folder by one StartLoad, while other games' saves keep replacing it

  struct SlotInfo {
    std::string Name;     // the slot folder's name
    std::string TimeText; // the slot file's last-write time, "dd.mm.yyyy hh:mm:ss" in local time
  };

  ZArchive();                         // asks for the user folder and makes its "Saves" folder
  virtual ZPythonObject GetPyObject(); // the Archive script object bound to this archive (made when there is none)
  virtual ~ZArchive();                // finishes an open save (see FinishSave) and closes the slot file
  ZArchive(const ZArchive&) = delete;
  ZArchive& operator=(const ZArchive&) = delete;

  // Slots. The value calls (SaveValue, LoadValue, SaveSlotDesc, LoadSlotDesc) take
  // one value at a time: one made from script code that a value call of the same
  // archive runs (a dict key's __hash__ or __eq__, a collection's callback) fails
  // with ERROR_CANT_ACCESS_FILE and writes or reads nothing.
  static bool IsValidSlotName(const char* slot);          // a single non-empty path component, not "." or "..", nor of the shape of the engine's new files (WhIsReplacementTemporary) or of an old save moved aside (".<slot>.whold~")
  static bool IsValidGameFileName(const char* name);      // a relative path with no ".." component whose last component is a plain file name, not of that shape either
  void EnumSlots(std::string& nextSlot, std::vector<SlotInfo>& slots); // the slots with slot files, and "SLOT" + (highest number + 1)
  bool StartSave(const char* slot);                        // SSProc: opens a new slot file for the slot; fails when the slot folder is a link
  bool StartLoad(const char* slot);                        // SLProc: opens the slot's slot file for reading, loaded whole, and reads its description with it from the same save (what LoadSlotDesc of that slot then answers); fails (ERROR_SHARING_VIOLATION) when other games replaced the save at each of MaxLoadAttempts reads
  bool SaveValue(const ZPythonObject& value);              // appends a value to the save in progress; a dict pair whose key cannot be stored, or a container nested past ZArchiveCodec::MaxValueDepth, is left out with the assertion "FALSE", and the call fails (ERROR_INVALID_PARAMETER) and so does the save (FinishSave)
  bool LoadValue(ZPythonObject& value);                    // the next value of the open slot file (None on failure, also for a value with elements missing or unreadable, as in a file cut short)
  bool FinishSave();                                       // completes the save in progress: the new save's folder is swapped with the slot's (where renames cannot exchange, the old one moved aside first), and the old save deleted; false (old save kept) when the save could not be written whole
  bool CopyGameFiles(const char* slot, const std::vector<std::string>& names, int direction); // 1: user folder into the slot, else back: the files of one save (false, error 32, when saves replaced the slot at every read, or the save this archive loaded is gone); false with the failing call's error when a file of the save cannot be read or a user file written (a file simply missing is skipped), or when two game files would share one slot entry (ERROR_INVALID_PARAMETER; a save in progress then fails)
  bool SaveSlotDesc(const char* slot, const ZPythonObject& value); // writes slot.dsc of the slot; a value with a part left out (as SaveValue) is written nowhere and fails the call (and the save in progress, until a whole one is written)
  int LoadSlotDesc(const char* slot, ZPythonObject& value); // 1 value read; 0 cannot be opened or holds no chunk; -1 its first chunk is no value, or a value with elements missing or unreadable (value None). For the slot this archive loads (StartLoad), the description read with its slot file, until this archive writes one

  static int DeleteFolder(const char* folder, bool remove); // deletes everything in the folder (links themselves, never what they point at), then the folder with the remove flag; 1
  void SetError(DWORD code);                               // the last error code and its system text
  DWORD GetError(char* text) const;                        // the last error code; its text (up to 255 characters and a terminator) when text is not null
  static const char* GetFileName(const char* path);        // behind the last '\' or '/'
  static const char* GetExtension(const char* path);       // behind the last '.', or null

  const std::string& GetSavesFolder() const { return SavesFolder; } // user folder + "Saves/" ("" without a user folder)
  const std::string& GetUserFolder() const { return UserFolder; }   // the user folder, ending in a separator ("" without one)
  bool IsSaving() const { return Saving_b; }               // a save is in progress
  bool HasSlotFile() const { return SlotFile_p != nullptr; } // a slot file was opened on this archive

  // The Archive script object bound to this archive, without a reference of its
  // own: a script object holds its archive, so letting it go finishes the save.
  PyObject* ScriptObject_p;
  bool OwnedByScript_b;               // made by CreateInnerData: the script object deletes it when it goes

private:
  std::string SlotFolder(const char* slot) const;          // saves folder + slot
  bool IsLinkedSlot(const char* slot);                     // true (error set) when the slot folder is a symbolic link
  bool CopyGameFilesBack(const char* slot, const std::vector<std::string>& names); // CopyGameFiles out of the slot: all or none made whole beside the user's files first, then put in place; for the slot this archive loaded, the files of that save (else ERROR_SHARING_VIOLATION)
  static bool NoteSlotEntries(const std::vector<std::string>& names, std::map<std::string, std::string>& entries); // adds each game file's slot entry (its last component, lower case) to entries; false when one is already another game file's
  bool WriteFileAtomically(const std::string& path, const ZPythonObject& value); // header (1, 0) and one value into a new file that replaces path when complete; false (path untouched, ERROR_INVALID_PARAMETER after the assertion) when a part of the value was left out
  static void DeleteEntry(const std::string& base, const WhFindData& entry, bool remove); // an entry of the folder base (ending in a separator), a folder with everything in it (DeleteFolder)
  void RemoveStaging(const std::string& staging);          // deletes a save's own folder (or the old save swapped into it)
  void RemoveLeftBehindSaves();                            // deletes the folders of saves that a killed game left in the saves folder
  bool RefuseLeftOutKeys(const std::vector<ZPythonObject>& leftOutKeys); // false (assertion, ERROR_INVALID_PARAMETER) when a key or a too deep container was left out of a value written
  int DecodeSlotDesc(const std::vector<unsigned char>& bytes, ZPythonObject& value); // LoadSlotDesc's answer for a description file's bytes
  class ValueCall;                    // marks the archive in the middle of a value for one value call, or refuses the call (see ZArchive.cpp)

  DWORD LastError_ui;
  char LastErrorText[256];
  std::string SavesFolder;
  std::string UserFolder;
  std::unique_ptr<ZChunkFile> SlotFile_p;
  std::string SlotPath;               // the slot file of a save in progress, in its own folder
  std::string SaveKey;                // the save in progress among the pending saves
  bool Saving_b;
  DWORD SaveError_ui;                 // the first write failure of the save in progress (0: none)
  bool InValue_b;                     // a value of this archive is being written or read: another value call fails
  bool WritingSlotValue_b;            // a value is being written into the slot file: a save finished meanwhile is cut and is abandoned
  std::string LoadKey;                // the slot loaded (as a pending save's key) whose description is held below; "" for none
  std::vector<unsigned char> LoadDesc; // that save's description file, read with its slot file
  DWORD LoadDescError_ui;             // why that save's description could not be read (0: it was)
  struct SaveFolderId {
    std::string Key;                  // the slot loaded (as a pending save's key); "" for none
    std::uint64_t Device = 0, Inode = 0; // the folder its slot file was read from
  } LoadedSave;                       // the save game files are copied back from
};
