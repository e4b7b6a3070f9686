/*
 * Reads a page's link annotations into text items that carry their URI, with helpers that turn PDF
 * string objects into UTF-8. read_link_annotations fetches the page by id and walks /Annots. Each
 * dictionary annotation with an /A action dictionary, a direct string /URI and a /Rect of at least
 * four items becomes a link item placed at the rect's first corner.
 */
#include "extractor/annotations.h"
#include "extractor/text.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// Indirect references are not resolved here; like non-numbers, they read as 0.
float rect_number(objects::Handle item) {
  if (item.isIndirect()) return 0;
  if (item.isReal()) return static_cast<float>(item.getNumericValue());
  if (item.isInteger()) return static_cast<float>(item.getIntValue());
  return 0;
}

}  // namespace

std::optional<std::string> string_object_text(objects::Handle object) {
  // Only direct strings are read; an indirect reference or a non-string gives nullopt.
  if (object.isIndirect() || !object.isString()) return std::nullopt;
  std::string bytes = object.getStringValue();
  // Writers store non-ASCII field names and values as UTF-16BE text strings; read as
  // UTF-8 those would come out as mojibake.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return decode_text_string(bytes);
  return unicode::lossy_utf8(bytes);
}

// Items that aren't direct strings are skipped, so output positions need not match array
// positions.
std::vector<std::string> collect_string_items(objects::Handle array) {
  std::vector<std::string> out;
  if (!array.isArray()) return out;
  for (int i = 0, n = array.getArrayNItems(); i < n; ++i) {
    if (auto text = string_object_text(array.getArrayItem(i))) out.push_back(std::move(*text));
  }
  return out;
}

// First four numbers of a /Rect of at least four items (non-numbers count 0).
std::optional<std::array<float, 4>> annotation_rect(objects::Handle rect) {
  if (!rect.isArray() || rect.getArrayNItems() < 4) return std::nullopt;
  std::array<float, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = rect_number(rect.getArrayItem(i));
  return out;
}

std::vector<TextItem> read_link_annotations(PdfDocument& doc, objects::ObjId page_id, uint32_t page_number) {
  std::vector<TextItem> out;
  objects::Handle page = objects::qpdf_of(doc).getObject(static_cast<int>(page_id.number), page_id.generation);
  if (!page.isDictionary()) return out;
  auto annots = objects::deref_array(page.getKey("/Annots"));
  if (!annots) return out;
  for (int i = 0, n = annots->getArrayNItems(); i < n; ++i) {
    auto annot = objects::deref_dict(annots->getArrayItem(i));
    if (!annot) continue;
    objects::Handle subtype = annot->getKey("/Subtype");
    // An annotation whose /Subtype is absent or not a name is still read; only one naming another
    // subtype is skipped.
    if (subtype.isName() && subtype.getName() != "/Link") continue;
    auto rect = annotation_rect(objects::resolve(annot->getKey("/Rect")));
    auto action = objects::deref_dict(annot->getKey("/A"));
    if (!action) continue;
    auto uri = string_object_text(action->getKey("/URI"));
    if (!uri || !rect) continue;
    TextItem item;
    item.text = *uri;
    item.kind = ItemKind::link(*uri);
    item.x = (*rect)[0];
    item.y = (*rect)[1];
    // Width and height come out negative when the rect lists its corners in reverse; they are not
    // normalised here.
    item.width = (*rect)[2] - (*rect)[0];
    item.height = (*rect)[3] - (*rect)[1];
    item.page = page_number;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace pagewright::extractor
