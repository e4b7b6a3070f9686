#pragma once
// Text clean-up of decoded runs and PDF text strings.

#include <optional>
#include <string>
#include <string_view>

#include "extractor/content_decode.h"
#include "extractor/fonts/font_info.h"

namespace pagewright::extractor {

// Drops U+0000..U+001F except tab, line feed and carriage return.
std::string strip_control_chars(std::string_view text);
// Drops every U+0020; other white space stays.
std::string remove_spaces(std::string_view text);
// Shown text: controls removed, ligatures spelled out, invisible characters dropped,
// typographic spaces made plain, and right-to-left runs (drawn in visual order, Arabic
// presentation forms composed) put in logical order.
std::string normalize_run_text(std::string_view text);
inline std::string clean_text_run(std::string_view text) { return normalize_run_text(text); }
// ActualText, already in logical order: the same clean-up, reordering only presentation forms.
std::string normalize_actual_text(std::string_view text);
// An ActualText of replacement and control characters only: its producer could not say what
// the glyphs show, so their own text stands. Empty and white-space ActualText is no such text.
bool says_nothing_of_glyphs(std::string_view actual_text);
// UTF-16BE after FE FF, otherwise each byte as the code point of the same value.
std::string decode_text_string(std::string_view bytes);
// Width of the first operand when it is a string.
std::optional<float> shown_string_width(const std::vector<Operand>& operands, const fonts::FontInfo& font,
                                        float font_size, float char_spacing, float word_spacing);

}  // namespace pagewright::extractor
