#pragma once
// Small text tests shared by the PDF stages: space decisions between runs,
// page-number texts and big-endian UTF-16 units.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace pagewright::text_utils {

bool is_cjk_char(char32_t c);
bool has_c2_or_c0_prefix(std::string_view font_name);
// True when a space belongs between two adjacent runs of one line.
bool needs_space_between(const TextItem& left, const TextItem& right, float space_gap_factor);
inline bool joins_without_space(const TextItem& left, const TextItem& right, float space_gap_factor) {
  return !needs_space_between(left, right, space_gap_factor);
}
bool is_page_number_text(std::string_view text);
// The font name (any case) names a monospace family: Courier, Consolas, "Mono" faces, the
// typewriter faces of TeX (cmtt) and the like.
bool is_monospace_font_name(std::string_view name);
// The text reads as program code: a prompt or comment opening it, an operator such as "==",
// "<-" or "{", an assignment, a call or index right after a name, or a name joined by "_".
bool has_code_syntax(std::string_view text);
// A numbered step of a pseudo-code listing ("12: x ← 0"): its number and the byte where its
// statement begins.
struct ListingStep {
  unsigned number = 0;
  size_t statement = 0;
};
std::optional<ListingStep> listing_step(std::string_view text);
// What a statement of pseudo-code is: a head ("Input:", "Require:"), the head of a block
// ("for … do", "while … do", "if … then", "for n = 1 to N", "else"), its end ("end for",
// "endwhile"), or a statement marked as code by an arrow or ":=" assignment, a comment
// ("⊲ …", "// …") or "return".
enum class PseudoCode { None, Head, Opener, Closer, Statement };
PseudoCode pseudo_code_kind(std::string_view statement);
std::vector<uint16_t> be_u16_units(std::string_view bytes);
// UTF-16 code units to UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_to_string_lossy(const std::vector<uint16_t>& units);

// The text of a line; with any flag set, bold/italic/underline/strike markup is written.
std::string line_text(const TextLine& line, bool emit_bold = false, bool emit_italic = false,
                      bool emit_decorations = false);

}  // namespace pagewright::text_utils
