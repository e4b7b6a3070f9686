#pragma once
// The Range field of a request for a stored file of known size.

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillary::httpd {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

struct RangeRequest {
  enum class Kind {
    Whole,          // no usable Range: the whole file, 200
    Parts,          // the ranges in `parts`, in the order asked, 206
    Unsatisfiable,  // malformed, or no range overlaps the file: 416
  };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> parts;
};

// Reads "bytes=0-99,200-,-50" against a file of `size` bytes. Another unit is ignored; ranges
// past the end are dropped or clipped; a request for more bytes than the file holds (overlapping
// ranges) or for too many pieces gets the whole file instead.
RangeRequest parse_range(std::string_view field, std::uint64_t size);

}  // namespace quillary::httpd
