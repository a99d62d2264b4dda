// Tokenizes arbitrary bytes twice: as a memory buffer, and as a source file
// (with include expansion) beside a fixed file it may include.
#include "core/feParser.h"
#include "fuzz/WhFuzzFolder.h"

#include "platform/WhDebugOutput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

struct FuzzFolder {
  std::string Path;
  FuzzFolder() {
    Path = WhMakeFuzzFolder("whfuzz-parser");
    WriteFile("common.txt", "common { value \"quoted text\" }\r\n# comment\r\nlast");
  }
  ~FuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string WriteFile(const char* name, std::string_view bytes) const {
    const std::string p = Path + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return p;
  }
};

// Reads every token, reporting each error the readers would report. Every
// call consumes text, so the loop ends at the end of the text.
void Drain(feParser& parser) {
  for (;;) {
    try {
      parser.NextToken();
      const ZString token = parser.GetToken();
      if (token == "{") {
        parser.PushBack();
        parser.Expect("{");
      } else if (token == "}") {
        parser.RaiseExpressionError();
      }
    } catch (const feParserError& e) {
      if (e.Code == feParserError_EndOfData) {
        parser.ReportUnexpectedEnd();
        return;
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetDebugOutputSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static FuzzFolder folder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    feParser parser(bytes.data(), static_cast<int>(bytes.size()));
    Drain(parser);
  }
  const std::string path = folder.WriteFile("input.txt", bytes);
  try {
    feParser parser(ZString(path.c_str()), true);
    Drain(parser);
  } catch (const feParserError&) {
  }
  return 0;
}
