// Fuzz target for the script value decoder and the slot file reader: the input
// is decoded from memory (value after value to the end) and, as a slot file in a
// user folder of the fuzzer's own, read through the archive's load path. Each
// value read back is encoded again and decoded once more; a description read
// back is saved into another slot through the archive's save path and loaded.
#include "core/ZArchive.h"
#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "core/ZPythonInterpreter.h"
#include "fuzz/WhFuzzFolder.h"
#include "fuzz/WhFuzzScriptValues.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_UserFolder;

// Writes the value and reads it back: what the decoder made must encode and decode.
void ReencodeValue(const ZPythonObject& value) {
  const std::string path = g_UserFolder + "reencode.bin";
  {
    ZChunkFile out;
    if (!out.Open(path.c_str(), ZChunkFile_ReadWrite, false)) return;
    out.WriteInt(1);
    out.WriteInt(0);
    ZArchiveCodec::SavePythonObject(out, value);
    out.Close();
  }
  ZChunkFile in;
  if (!in.Open(path.c_str(), ZChunkFile_Read, true)) {
    // A value always writes one chunk, so the file holds at least one.
    std::abort();
  }
  ZPythonObject back;
  if (!ZArchiveCodec::LoadPythonObject(in, back)) std::abort();
}

// The save path: the value saved into a slot (its file and its description
// written by replacement, the slot's clean-up run) must load back.
void SaveAndReload(const ZPythonObject& value) {
  {
    ZArchive save;
    if (!save.StartSave("slot2")) std::abort();
    save.SaveValue(value);
    save.SaveSlotDesc("SLOT2", value);
    if (!save.FinishSave()) std::abort();
  }
  ZArchive load;
  ZPythonObject back;
  if (!load.StartLoad("Slot2") || !load.LoadValue(back) || load.LoadSlotDesc("SLOT2", back) != 1) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_UserFolder = WhMakeFuzzFolder("fuzz-scriptvalue") + "/";
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(g_UserFolder, error);
  });
  ZPythonInterpreter::SetUserFolderSource([](std::string& out) {
    out = g_UserFolder;
    return true;
  });
  new ZPythonInterpreter(); // lives until the process ends
  ZPythonInterpreter::IsAlive = 1;
  std::filesystem::create_directories(g_UserFolder + "Saves/SLOT1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The decoder over memory.
  {
    ZChunkFile reader;
    reader.AttachMemory(WhFuzzMallocCopy(data, size), size, false);
    int values = 0;
    while (reader.IsReady()) {
      ZPythonObject value;
      if (ZArchiveCodec::LoadPythonObject(reader, value) && values++ < 4) ReencodeValue(value);
    }
  }
  // The slot file reader.
  {
    const std::string path = g_UserFolder + "Saves/SLOT1/SLOT1.whs";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    ZArchive archive;
    if (archive.StartLoad("SLOT1")) {
      ZPythonObject value;
      for (int i = 0; i < 100000 && archive.LoadValue(value); ++i) {
      }
      while (archive.GetError(nullptr) == 30) archive.LoadValue(value); // damaged values are skipped
    }
    ZPythonObject desc;
    std::rename(path.c_str(), (g_UserFolder + "Saves/SLOT1/slot.dsc").c_str());
    if (archive.LoadSlotDesc("SLOT1", desc) == 1) SaveAndReload(desc);
  }
  return 0;
}
