#include "markdown/reference_entries.h"

#include <array>

#include "markdown/line_tests.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr size_t kMaxLabelBytes = 16;

}  // namespace

bool is_references_title(std::string_view text) {
  text = without_title_number(unicode::trim(text));
  static constexpr std::array<std::string_view, 6> kTitles = {"references",     "bibliography",  "works cited",
                                                              "literature cited", "reference list", "literature"};
  const std::string lowered = unicode::to_lower(unicode::trim(text));
  for (std::string_view title : kTitles) {
    if (lowered == title) return true;
  }
  return false;
}

bool starts_with_reference_label(std::string_view text) {
  text = unicode::trim_start(text);
  if (!text.starts_with('[')) return false;
  const size_t close = text.find(']');
  return close != std::string_view::npos && close >= 2 && close <= kMaxLabelBytes &&
         text.substr(1, close - 1).find('[') == std::string_view::npos;
}

bool starts_with_year(std::string_view text) {
  text = unicode::trim_start(text);
  if (text.size() < 5 || text[4] != '.') return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!unicode::is_ascii_digit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace pagewright::markdown
