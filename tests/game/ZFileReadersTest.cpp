// Every reader of the engine's files, given what a modder or a downloaded map
// can leave in a file's place: each returns promptly with its usual failure.
#include "audio/ZMusic.h"
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "core/feParser.h"
#include "landscape/ZLandscapeBmp.h"
#include "platform/WhCursor.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhFileSystem.h"
#include "platform/WhVideoDecoder.h"
#include "render/ZConsole.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "scene/terrain/ZLightingFile.h"
#include "scene/terrain/ZQuadTree.h"
#include "tests/audio/ZAudioTestDevice.h"
#include "tests/fixtures/WhHostileFile.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

// Each table entry pairs a reader with a file name, a size cap and a call that answers true when
// the reader failed in its normal way. The test goes through the table once per hostile kind, puts
// the hostile thing at the entry's path, and runs the call under a check that it returns promptly.
// Most calls also look at what a failure leaves behind, such as an output buffer, a copied file or
// a sound buffer.
struct Reader {
  const char* What;
  const char* Name;       // the file's name in the test's folder
  std::uint64_t Cap;      // the reader's cap; 0: it streams (no cap to pass)
  std::function<bool(const std::string& path)> FailsAsUsual;
};

// The console reads its history from the working folder.
bool ConsoleReadsNoHistory(const std::string& folder) {
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before returning.
  std::filesystem::current_path(folder);
  ZConsole* console = new ZConsole(nullptr, new ZMaterial("console"));
  const bool none = console->History_v.empty();
  delete console;
  std::filesystem::current_path(before);
  return none;
}

// Load's own result is not used: a null buffer is the sign of failure. Both sound classes fit
// because they share Create, Load, GetBuffer and Release.
template <class Sound>
bool LoadsNoSamples(const std::string& path) {
  Sound* sound = Sound::Create();
  sound->Load(path.c_str());
  const bool failed = sound->GetBuffer() == nullptr;
  sound->Release();
  return failed;
}

class ZFileReadersTest : public ZAudioTest {};

TEST_F(ZFileReadersTest, RefuseWhatIsNoRegularFileWithinTheirCap) {
  // This setting is static and outlives the test, so the last line turns it off again.
  ZMusic::SetManualStreaming(true);
  const std::string folder = Folder.Path();
  const Reader readers[] = {
      {"whole-file reader", "any.bin", 4096,
       [](const std::string& p) {
         std::vector<unsigned char> out;
         // The 4096 must match the entry's cap, which sizes the past-cap file. A refusal must also
         // leave no bytes in out.
         return WhReadFile(p, 4096, out) != WhReadStatus::Ok && out.empty();
       }},
      {"cursor", "arrow.cur", WhMaxCursorFileBytes, [](const std::string& p) { return LoadCursorFromFileA(p.c_str()) == nullptr; }},
      {"video clip", "clip.bik", 0, [](const std::string& p) { return !WhVideoDecoder().OpenFile(p.c_str()); }},
      {"file copy", "game.map", WhFileReplacement::MaxCopyBytes,
       [folder](const std::string& p) {
         // A refused copy must leave no target behind. The loop removes only the source path, so a
         // stray copy.map would fail the later kinds too.
         return !CopyFileA(p.c_str(), (folder + "/copy.map").c_str(), FALSE) && !std::filesystem::exists(folder + "/copy.map");
       }},
      {"resource index", "resources.idx", ZResourceTable::MaxTextFileBytes,
       [](const std::string& p) { return !ZResourceTable().AddFromTextFile(p.c_str()); }},
      {"parser source", "effect.fx", feParser::MaxSourceBytes,
       [](const std::string& p) {
         try {
           // The parser reports failure by throwing, so reaching the return below the catch means
           // it accepted the source.
           feParser parser(ZString(p.c_str()), true);
         } catch (const feParserError&) {
           return true;
         }
         return false;
       }},
      {"chunk file read whole", "slot.dsc", ZChunkFile::DefaultMaxBytes, [](const std::string& p) { return !ZChunkFile().Open(p.c_str(), ZChunkFile_Read, true); }},
      {"font", "Fonts/blocks.fdf", ZFont::MaxFileSize,
       [](const std::string& p) {
         ZFont* font = new ZFont();
         const bool failed = !font->Load(p.c_str());
         font->Release();
         return failed;
       }},
      {"console history", "data/scripts/console.py", ZConsole::MaxHistoryBytes,
       [folder](const std::string&) { return ConsoleReadsNoHistory(folder); }},
      {"sound", "click.wav", ZSoundResource::MaxFileBytes, LoadsNoSamples<ZSound>},
      {"3D sound", "step.wav", ZSoundResource::MaxFileBytes, LoadsNoSamples<ZSound3D>},
      {"music", "theme.ogg", 0,
       [](const std::string& p) {
         ZMusic* music = ZMusic::Create(p.c_str());
         music->Play(true);
         // Read before DestroyAll, since the music object must not be used after it.
         const bool failed = music->GetBuffer() == nullptr && !music->IsPlaying();
         ZMusic::DestroyAll();
         return failed;
       }},
      {"lighting", "maps/demo.lt", ZLightingFile::MaxFileBytes(0),
       [](const std::string& p) {
         ZQuadTree* tree = new ZQuadTree();
         const bool failed = !tree->LoadLightingFile(p) && tree->LightColors_v.empty();
         tree->Release();
         return failed;
       }},
      {"landscape bitmap", "shape.bmp", ZLandscapeBmp::MaxFileBytes,
       [](const std::string& p) {
         ZLandscapeBmp bmp;
         return !bmp.Read(p.c_str()) && bmp.Width == 0;
       }},
  };
  for (const WhHostileKind kind :
       {WhHostileKind::Pipe, WhHostileKind::EndlessLink, WhHostileKind::Folder, WhHostileKind::PastCap}) {
    for (const Reader& reader : readers) {
      // A cap of 0 gives no size to exceed, so the video clip and the music skip this kind.
      if (kind == WhHostileKind::PastCap && reader.Cap == 0) continue;
      SCOPED_TRACE(std::string(reader.What) + " given a " + WhHostileKindName(kind));
      const std::string path = Folder.File(reader.Name);
      // Without this stop, a hostile file that could not be made would leave the path missing, and
      // the reader's failure would pass for a refusal.
      ASSERT_NO_FATAL_FAILURE(WhMakeHostileFile(path, kind, reader.Cap));
      // Starts false, so a call that never finishes cannot count as a refusal.
      bool failed = false;
      EXPECT_TRUE(WhReturnsPromptly(path, [&] { failed = reader.FailsAsUsual(path); }));
      EXPECT_TRUE(failed);
      // The next kind reuses the same path. remove_all also handles a folder, and removes a link
      // without following it.
      std::filesystem::remove_all(path);
    }
  }
  ZMusic::SetManualStreaming(false);
}

} // namespace
