/*
 * Cuts UTF-8 text to a count of UTF-16 units, keeping one unit for the terminating zero.
 */
#include "platform/tray.h"

namespace quillary::platform {

std::string fitUnits(const std::string& text, std::size_t units) {
  if (units == 0 || text.find('\0') != std::string::npos) return {};
  const std::size_t room = units - 1;
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte counts as one unit. Example: "ab" plus an emoji with units 4 gives
    // room 3; after "ab" uses 2, the emoji needs 2, so the result is "ab".
    std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t need = bytes == 4 ? 2 : 1;  // outside the basic plane: a surrogate pair
    if (i + bytes > text.size() || used + need > room) break;
    used += need;
    i += bytes;
  }
  return text.substr(0, i);
}

}  // namespace quillary::platform
