// Reads arbitrary bytes as a schema file through the whole section loop; the
// build is replaced by the checks it starts with. A schema the checks let
// through makes no map larger than a map loads, and one refused with sizes in
// their bounds is refused for that alone.
#include "core/feParserError.h"
#include "fuzz/fuzz_landscape_common.h"
#include "landscape/ZLandscapeBuilder.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "scene/terrain/ZMapWriter.h"

#include <cstdint>
#include <cstdlib>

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
    const bool sizesInBounds = b.GridSize >= ZLandscapeBuilder::MinGridSize && b.GridSize <= ZLandscapeBuilder::MaxGridSize &&
                               b.TextureSize >= ZLandscapeBuilder::MinTextureSize &&
                               b.TextureSize <= ZLandscapeBuilder::MaxTextureSize;
    const bool fits = sizesInBounds && ZMapWriter::IsLoadable(b.LargestMapBytes(), false);
    bool accepted = true;
    try {
      b.CheckBuildStart();
    } catch (const ZString&) {
      accepted = false;
    }
    if (accepted != fits) std::abort();
  });
  std::vector<ZString> files;
  try {
    builder.LoadSchema(path.c_str(), "fuzz_1", &files);
  } catch (const feParserError&) {
  }
  return 0;
}
