#include "formats/math/mathml.h"
#include "shared/html/context.h"

namespace ondrel::html {

// The LaTeX of a `math` element: its element children through the MathML converter, spaces
// collapsed and trimmed.
std::string formula_latex(const package::XmlElement& math) { return formats::math::mathml_object_to_latex(math); }

}  // namespace ondrel::html
