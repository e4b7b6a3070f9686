#pragma once
// Collection helpers over parsed DrawingML parts.

#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "package/xml.h"

namespace ondrel::formats::drawingml {

inline constexpr std::string_view chart_ns = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view diagram_ns = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Every descendant with that namespace and local name, in document order (nested matches too).
std::vector<const package::XmlElement*> matching_descendants(const package::XmlElement& root, std::string_view ns,
                                                             std::string_view local_name);
// The cleaned text content of every match.
std::vector<std::string> collect_descendant_texts(const package::XmlElement& root, std::string_view ns,
                                                  std::string_view local_name);
// One 1x1 cell per text, holding a paragraph with the text unchanged in the plain style.
void text_cells_from_strings(const std::vector<std::string>& texts, std::vector<model::Cell>& row);

}  // namespace ondrel::formats::drawingml
