#pragma once
// A chart part as model blocks: a bold title paragraph and a data table of the cached
// category and series values. Never fails.

#include <string>
#include <vector>

#include "model/document.h"
#include "package/xml.h"

namespace ondrel::formats::drawingml {

std::vector<model::Block> read_chart_part(const package::XmlElement& root);
std::string chart_title_text(const package::XmlElement& title);

}  // namespace ondrel::formats::drawingml
