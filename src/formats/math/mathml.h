#pragma once
// Presentation MathML to LaTeX math-mode source. Elements are recognised by local name only,
// so MathML with or without its namespace (or under any prefix) converts the same. Never
// fails; an empty result means no formula.

#include <string>
#include <string_view>

#include "formats/math/tex.h"
#include "package/xml.h"

namespace ondrel::formats::math {

// Appends the LaTeX of one MathML element (and its subtree) to `out`.
void mathml_to_latex(const package::XmlElement& element, TexBuilder& out);

// The formula of a `math` element: its element children converted into one builder, spaces
// collapsed and trimmed.
std::string mathml_object_to_latex(const package::XmlElement& math);

// The formula of the first `math` element in a MathML or XHTML fragment (the root itself
// when it is one); empty when the text does not parse or holds no `math` element.
std::string mathml_text_to_latex(std::string_view xml);

}  // namespace ondrel::formats::math
