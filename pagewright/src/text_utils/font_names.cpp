#include <array>
#include <string>

#include "text_utils/text_utils.h"

namespace pagewright::text_utils {

bool is_monospace_font_name(std::string_view name) {
  // "cmtt" is TeX's Computer Modern typewriter face and "nimbusmon" URW's Courier (NimbusMonL),
  // whose names carry no family word.
  static constexpr std::array<std::string_view, 16> kWords = {
      "courier",   "consolas",    "monaco",           "menlo",           "mono",
      "fixed",     "terminal",    "typewriter",       "source code",     "fira code",
      "jetbrains", "inconsolata", "dejavu sans mono", "liberation mono", "cmtt",
      "nimbusmon"};
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view word : kWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace pagewright::text_utils
