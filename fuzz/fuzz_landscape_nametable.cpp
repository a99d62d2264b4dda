// Reads arbitrary bytes as a .tt name table into a builder.
#include "core/feParserError.h"
#include "fuzz/fuzz_landscape_common.h"
#include "landscape/ZLandscapeBuilder.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <cstdint>

// Each input becomes a scratch file that a fresh builder loads as its name table, with debug
// output discarded from start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetDebugOutputSink([](std::string_view) {});
  WhSetMessageBoxBatch(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // Static, so one folder serves the whole run and each input overwrites the last.
  static WhLandscapeFuzzFolder folder("whfuzz-nametable");
  folder.Write("input.tt", std::string_view(reinterpret_cast<const char*>(data), size));
  ZLandscapeBuilder builder;
  builder.DataPath = folder.Path.c_str();
  try {
    // Only feParserError counts as a refusal; another exception type would escape and stop the
    // run.
    builder.LoadNameTable("input.tt");
  } catch (const feParserError&) {
  }
  return 0;
}
