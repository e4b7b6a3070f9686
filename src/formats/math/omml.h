#pragma once
// Office Math (OMML) to LaTeX math-mode source. Never fails; an empty result means no
// formula.

#include <string>
#include <vector>

#include "package/xml.h"

namespace ondrel::formats::math {

inline constexpr std::string_view omml_ns = "http://schemas.openxmlformats.org/officeDocument/2006/math";
// Constructs nested deeper than this are left out, so no formula recurses without bound.
inline constexpr unsigned max_math_depth = 64;

// One string per m:oMath child (a display formula block), or the element's own content.
std::vector<std::string> omml_to_latex(const package::XmlElement& element);
// An inline m:oMath.
std::string omml_element_to_latex(const package::XmlElement& element);

}  // namespace ondrel::formats::math
