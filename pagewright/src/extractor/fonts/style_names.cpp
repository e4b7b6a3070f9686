/*
 * Classifies font names as bold or italic by case-insensitive substring tests against fixed lists
 * of weight and slant words.
 */
#include "extractor/fonts/style_names.h"

#include <string>

#include "unicode/chars.h"

namespace pagewright::fonts {

namespace {
bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
}  // namespace

bool is_bold_font_name(std::string_view name) {
  std::string s = unicode::to_lower(name);
  for (std::string_view m : {"bold", "-bd", "_bd", "black", "heavy", "demibold", "semibold", "demi-bold", "semi-bold",
                             "extrabold", "ultrabold"}) {
    if (has(s, m)) return true;
  }
  // TeX's Computer Modern and EC bold faces say so only through their names' letters.
  for (std::string_view m : {"cmbx", "cmssbx", "cmb10", "cmbsy", "ecbx", "ecsx"}) {
    if (has(s, m)) return true;
  }
  // "Medium" counts as bold except in a medium italic: "Foo-Medium" is bold, "Foo-MediumItalic" is
  // not, unless an earlier marker already matched.
  if (has(s, "medium")) return !has(s, "mediumitalic");
  if (has(s, "-medi")) return !has(s, "mediumital");
  return false;
}

// Markers are plain substrings, so "-it" and "_it" also catch abbreviated suffixes such as
// "Garamond-It".
bool is_italic_font_name(std::string_view name) {
  std::string s = unicode::to_lower(name);
  for (std::string_view m : {"italic", "oblique", "-it", "_it", "slant", "inclined", "kursiv"}) {
    if (has(s, m)) return true;
  }
  return false;
}

}  // namespace pagewright::fonts
