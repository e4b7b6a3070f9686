/*
 * Helpers for the debug records that turn values into text: a list of floats in brackets, and a
 * text in double quotes with escapes.
 */
#include "layout/layout_log.h"

namespace pagewright::layout {

std::string float_list_text(std::span<const float> values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    std::string number = fmt::format("{}", values[i]);
    // A number with no point, exponent, "nan" or "inf" gets ".0" added, so 2 prints as "2.0",
    // while 2.5 and 1e+30 stay as they are.
    if (number.find_first_of(".eEna") == std::string::npos) number += ".0";
    out += number;
  }
  out += "]";
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace pagewright::layout
