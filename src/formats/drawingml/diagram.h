#pragma once
// The data part of a SmartArt diagram as one flat bullet list of its points' texts, in
// document order. Never fails.

#include <optional>
#include <vector>

#include "model/document.h"
#include "package/xml.h"

namespace ondrel::formats::drawingml {

std::vector<model::Block> read_diagram_text(const package::XmlElement& root);
std::optional<model::ListItem> diagram_point_text(const package::XmlElement& point);

}  // namespace ondrel::formats::drawingml
