/*
 * Reads numeric arrays and finds a page box by walking the page tree upward through /Parent until
 * a node holds the key with four or more numbers.
 */
#include "extractor/page_boxes.h"

#include <string>

namespace pagewright::extractor {

std::vector<float> numbers_of_array(objects::Handle array) {
  std::vector<float> out;
  if (!array.isArray()) return out;
  const int n = array.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    objects::Handle item = array.getArrayItem(i);
    // Indirect items are skipped, not resolved, so they don't count toward the four numbers.
    if (item.isIndirect()) continue;
    if (item.isInteger()) out.push_back(static_cast<float>(item.getIntValue()));
    else if (item.isReal()) out.push_back(static_cast<float>(item.getNumericValue()));
  }
  return out;
}

std::optional<std::vector<float>> inherited_page_box(PdfDocument& doc, objects::ObjId page, std::string_view key) {
  QPDF& qpdf = objects::qpdf_of(doc);
  const std::string slash_key = "/" + std::string(key);
  objects::ObjId id = page;
  // The walk gives up after 32 nodes, so a /Parent cycle ends. A key whose array has fewer than
  // four numbers defers to the parent.
  for (int level = 0; level < 32; ++level) {
    objects::Handle node = qpdf.getObject(static_cast<int>(id.number), id.generation);
    if (!node.isDictionary()) return std::nullopt;
    if (auto array = objects::deref_array(node.getKey(slash_key))) {
      std::vector<float> numbers = numbers_of_array(*array);
      if (numbers.size() >= 4) return numbers;
    }
    auto parent = objects::reference_id(node.getKey("/Parent"));
    if (!parent) return std::nullopt;
    id = *parent;
  }
  return std::nullopt;
}

}  // namespace pagewright::extractor
