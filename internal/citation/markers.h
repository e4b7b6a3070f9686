#pragma once
// Recognising and rewriting one citation marker.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "citation/guard.h"

namespace quillary::citation {

struct MarkerCounts {
  int normalized = 0;
  int stripped = 0;
};

// Rewrites the marker at the start of `rest` (which begins with "[", "【" or "［"), trying
// the list, fragment, full-width and plain forms in that order. Returns the bytes consumed
// (0 when no form matches) and appends the replacement; counts go to `counts` when given.
size_t rewriteMarker(std::string_view rest, const ValidFn& valid, MarkerCounts* counts, std::string& out);

// The number of a plain "[n]" (up to three digits) or "{n}" (up to two digits) at the start
// of `rest`, with the marker's length.
struct NumberedMarker {
  int number = 0;
  size_t length = 0;
};
std::optional<NumberedMarker> plainMarkerAt(std::string_view rest);
std::optional<NumberedMarker> braceMarkerAt(std::string_view rest);

}  // namespace quillary::citation
