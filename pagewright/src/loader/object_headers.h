#pragma once
// Where the file's objects begin, read from its bytes rather than from its cross-reference
// table: to check the table's offsets, and to rebuild them when an edit has shifted the bytes.

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "loader/object_id.h"

namespace pagewright::loader {

// PDF white-space: NUL, tab, line feed, form feed, carriage return and space.
bool is_whitespace(char c);
// Where `word` last starts before `before`; npos when nowhere. Walks a file backwards:
// for (at = find_before(b, w, b.size()); at != npos; at = find_before(b, w, at)).
size_t find_before(std::string_view bytes, std::string_view word, size_t before);

// The object header ("12 0 obj") at `offset`, after the blanks and comments the reader skips
// there too (a few thousand bytes at most); none when there is no header.
std::optional<objects::ObjId> object_header_at(std::string_view bytes, size_t offset);

struct ObjectOpening {
  objects::ObjId id;
  // Where the header's first digit stands, and just past its "obj" keyword.
  size_t header = 0;
  size_t value = 0;
};
// The same header, with where it stands and where the object's value begins.
std::optional<ObjectOpening> object_opening_at(std::string_view bytes, size_t offset);
// The header whose "obj" keyword stands at `keyword`, read back over its two numbers (looking
// no farther back than `floor`); none when the keyword closes no header.
std::optional<ObjectOpening> object_opening_ending_at(std::string_view bytes, size_t keyword, size_t floor = 0);

// The offset "startxref" names in the file's last bytes, where the reader looks for it.
std::optional<size_t> startxref_offset(std::string_view bytes);

struct ObjectScan {
  // Each object's header, the last one in the file where it occurs more than once.
  std::map<objects::ObjId, size_t> objects;
  // Offsets just past each "trailer" keyword, in file order.
  std::vector<size_t> trailers;
};

// The headers and trailer keywords that open a line (after spaces), as a reader rebuilding a
// damaged file's table looks for them, in one pass over the bytes.
ObjectScan scan_object_headers(std::string_view bytes);

}  // namespace pagewright::loader
