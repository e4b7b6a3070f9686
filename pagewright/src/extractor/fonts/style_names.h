/*
 * Declares the name-based bold and italic tests.
 */
#pragma once
#include <string_view>

namespace pagewright::fonts {

bool is_bold_font_name(std::string_view name);
bool is_italic_font_name(std::string_view name);

}  // namespace pagewright::fonts
