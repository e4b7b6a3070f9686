#pragma once
// Page boxes looked up through the page tree. Includes the reader's headers.

#include <optional>
#include <string_view>
#include <vector>

#include "loader/objects.h"

namespace pagewright::extractor {

// The numeric elements of an array, in order; everything else skipped.
std::vector<float> numbers_of_array(objects::Handle array);
// The numbers of `key` ("CropBox", "MediaBox") on the page or its nearest ancestor that
// has at least four of them; at most 32 levels.
std::optional<std::vector<float>> inherited_page_box(PdfDocument& doc, objects::ObjId page, std::string_view key);

}  // namespace pagewright::extractor
