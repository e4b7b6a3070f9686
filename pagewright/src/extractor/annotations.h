#pragma once
// Text that lives in annotations rather than in content streams: link targets and the
// values of interactive form fields, as Link and FormField items. Includes the reader's
// headers.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loader/objects.h"
#include "types/records.h"

namespace pagewright::extractor {

using PageObjectMap = std::map<objects::ObjId, uint32_t>;

// The page's link annotations that carry a URI and a usable /Rect, in /Annots order.
std::vector<TextItem> read_link_annotations(PdfDocument& doc, objects::ObjId page, uint32_t page_number);
// One item per filled-in terminal field of the catalog's /AcroForm, /Fields order,
// depth-first through /Kids.
std::vector<TextItem> read_acroform_fields(PdfDocument& doc, const PageObjectMap& pages);

// A string object's bytes as UTF-8 (invalid sequences replaced); none for other kinds.
std::optional<std::string> string_object_text(objects::Handle object);
// string_object_text of every string element, in order.
std::vector<std::string> collect_string_items(objects::Handle array);
inline std::vector<std::string> string_array_values(objects::Handle array) { return collect_string_items(array); }
// The first four numbers of a /Rect array of at least four items, non-numbers counting 0.
std::optional<std::array<float, 4>> annotation_rect(objects::Handle rect);

}  // namespace pagewright::extractor
