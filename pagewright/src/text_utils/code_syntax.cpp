#include <array>
#include <string_view>

#include "text_utils/text_utils.h"

namespace pagewright::text_utils {

namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool has_code_syntax(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty()) return false;
  // Interpreter prompts, preprocessor lines and comments that open a line.
  static constexpr std::array<std::string_view, 7> kOpeners = {">>>", "#include", "#define", "#!", "//", "/*", ";"};
  for (std::string_view opener : kOpeners) {
    if (text.starts_with(opener)) return true;
  }
  // Operators that running text and tables of figures do not use.
  static constexpr std::array<std::string_view, 14> kOperators = {"{",  "}",  "==", "!=", "<-", "->", "=>",
                                                                  "::", ":=", "&&", "||", "+=", "*/", "[:"};
  for (std::string_view op : kOperators) {
    if (text.find(op) != std::string_view::npos) return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool after_identifier = i > 0 && is_identifier_char(text[i - 1]);
    // A call or an index right after a name: "load(", "rows[".
    if ((c == '(' || c == '[') && after_identifier && !(text[i - 1] >= '0' && text[i - 1] <= '9')) return true;
    // An assignment: "=" that is not part of a comparison written in words.
    if (c == '=') return true;
    // A name joined by an underscore: "psi_1", "read_data".
    if (c == '_' && after_identifier && i + 1 < text.size() && is_identifier_char(text[i + 1])) return true;
  }
  return false;
}

}  // namespace pagewright::text_utils
