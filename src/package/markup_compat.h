#pragma once
// mc:AlternateContent: the branch a consumer that understands the given namespaces walks in
// place of the element.

#include <span>
#include <string_view>

#include "package/xml.h"

namespace ondrel::package {

inline constexpr std::string_view markup_compatibility_ns = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The first mc:Choice whose Requires namespaces are all understood (none required counts),
// else the first mc:Fallback, else none.
const XmlElement* resolve_markup_compatibility(const XmlElement& alternate_content,
                                               std::span<const std::string_view> understood);

}  // namespace ondrel::package
