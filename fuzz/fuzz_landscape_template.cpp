// Fills arbitrary bytes as a template with the map script's kinds of values (its
// strings schema words, escaped as the builder writes them) and with the water
// material's one string: any template is refused or formatted, never read or
// written past its values.
#include "landscape/ZLandscapeTemplate.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::vector<ZLandscapeTemplateValue> mapScript = [] {
    std::vector<ZLandscapeTemplateValue> values;
    const std::string_view kinds = "ffffffffsfffffffffssifffsffffsfffffsffffffsfsffffsffff";
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == 'f') values.push_back(ZLandscapeTemplateValue::MakeFloat(-1e300 + static_cast<double>(i)));
      else if (kinds[i] == 's') values.push_back(ZLandscapeTemplateValue::MakeWord("n'a\"m\\e\r\xe9"));
      else values.push_back(ZLandscapeTemplateValue::MakeInt(-2147483647 - 1));
    }
    return values;
  }();
  static const std::vector<ZLandscapeTemplateValue> water = {ZLandscapeTemplateValue::MakeString("coast_1_3.tex")};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out, error;
  ZLandscapeTemplate::Format(text, mapScript, out, error);
  ZLandscapeTemplate::Format(text, water, out, error);
  return 0;
}
