/*
 * Generic queries used by the chart and diagram readers. matching_descendants walks every node
 * under the root and keeps elements whose namespace URI and local name both match. The other two
 * helpers build on it, or on plain strings, to produce cleaned texts and single-paragraph table
 * cells.
 */
#include "formats/drawingml/text_helpers.h"

#include "package/xml_query.h"
#include "shared/core/text.h"

namespace ondrel::formats::drawingml {

std::vector<const package::XmlElement*> matching_descendants(const package::XmlElement& root, std::string_view ns,
                                                             std::string_view local_name) {
  std::vector<const package::XmlElement*> found;
  for (const auto& node : package::descendants(root)) {
    const package::XmlElement* element = node.element();
    // Non-element nodes give a null element() and are skipped. Elements without a namespace never
    // match. The namespace is compared by URI, not by prefix.
    if (element && element->name == local_name && element->ns && *element->ns == ns) found.push_back(element);
  }
  return found;
}

std::vector<std::string> collect_descendant_texts(const package::XmlElement& root, std::string_view ns,
                                                  std::string_view local_name) {
  std::vector<std::string> texts;
  for (const auto* element : matching_descendants(root, ns, local_name)) {
    // Texts are cleaned but not trimmed, so a blank match still yields an entry and keeps the
    // positions aligned.
    texts.push_back(clean_text(package::text_content(*element)));
  }
  return texts;
}

void text_cells_from_strings(const std::vector<std::string>& texts, std::vector<model::Cell>& row) {
  for (const auto& text : texts) {
    std::vector<model::Block> blocks;
    blocks.push_back(model::Block::paragraph({model::Inline::text(text)}));
    // Cells are appended to row, so the caller's earlier cells are kept.
    row.push_back(model::Cell{std::move(blocks), 1, 1});
  }
}

}  // namespace ondrel::formats::drawingml
