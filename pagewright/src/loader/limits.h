#pragma once
// Fixed safety limits of the PDF reader. Every read of document data is bounded by one.

#include <cstddef>
#include <cstdint>

namespace pagewright::limits {

// Operators in one content stream (page or form); above it the stream is not parsed.
inline constexpr uint64_t max_content_operations = 1'000'000;
// Form XObject expansions and operations executed inside forms, per page.
inline constexpr uint64_t max_form_invocations = 10'000;
inline constexpr uint64_t max_form_operations = 1'000'000;
// Nesting depth of forms painting forms (depths 0 to 5 are expanded).
inline constexpr uint8_t max_form_depth = 5;
// Bytes one decoded stream (contents, form, ToUnicode, font program) may grow to; a page
// whose content passes it is skipped like a page over the operation limit.
inline constexpr size_t max_decoded_stream_bytes = 128u << 20;
// Nesting of arrays and dictionaries inside content-stream operands.
inline constexpr int max_operand_depth = 32;
// Indirect-reference chains and /Parent walks (page attributes, inherited resources).
inline constexpr int max_reference_depth = 32;
inline constexpr int max_parent_depth = 32;
// Widths, CID and code-map insertions from one array or map.
inline constexpr size_t max_width_insertions = 65'536;

}  // namespace pagewright::limits
