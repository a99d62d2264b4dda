// Reads arbitrary bytes as a schema file through the whole section loop; the
// build is replaced by the checks it starts with.
#include "core/feParserError.h"
#include "fuzz/fuzz_landscape_common.h"
#include "landscape/ZLandscapeBuilder.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetDebugOutputSink([](std::string_view) {});
  WhSetMessageBoxBatch(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static WhLandscapeFuzzFolder folder("whfuzz-schema");
  const std::string path = folder.Write("input.pls", std::string_view(reinterpret_cast<const char*>(data), size));
  ZLandscapeBuilder builder;
  builder.SetBuildFunction([](ZLandscapeBuilder& b) {
    try {
      b.CheckBuildStart();
    } catch (const ZString&) {
    }
  });
  std::vector<ZString> files;
  try {
    builder.LoadSchema(path.c_str(), "fuzz_1", &files);
  } catch (const feParserError&) {
  }
  return 0;
}
