/*
 * Reads a SmartArt data part into one bullet list. Each dgm:pt, nested ones included, is passed to
 * diagram_point_text, and every point yielding text becomes one single-paragraph item.
 */
#include "formats/drawingml/diagram.h"

#include "formats/drawingml/text_helpers.h"
#include "package/xml_query.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::drawingml {

// Points without a direct dgm:t child, or whose cleaned text is only white space, give no item.
// Such points are skipped rather than shown as empty bullets.
std::optional<model::ListItem> diagram_point_text(const package::XmlElement& point) {
  const package::XmlElement* text_element = package::child(point, diagram_ns, "t");
  if (!text_element) return std::nullopt;
  std::string text = clean_text(package::text_content(*text_element));
  if (utf8::trim_white_space(text).empty()) return std::nullopt;
  model::ListItem item;
  item.blocks.push_back(model::Block::paragraph({model::Inline::text(std::move(text))}));
  return item;
}

std::vector<model::Block> read_diagram_text(const package::XmlElement& root) {
  model::List list;
  list.marker = model::ListMarker::bullet;
  list.start = 1;
  for (const auto* point : matching_descendants(root, diagram_ns, "pt")) {
    if (auto item = diagram_point_text(*point)) list.items.push_back(std::move(*item));
  }
  std::vector<model::Block> blocks;
  // A diagram with no text yields no block, not an empty list.
  if (!list.items.empty()) blocks.push_back(model::Block::list(std::move(list)));
  return blocks;
}

}  // namespace ondrel::formats::drawingml
