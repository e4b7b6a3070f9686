#pragma once
// Cross-reference and object streams are decoded by the reader itself, while it parses and
// without our cap: one whose decoding parameters ask for buffers past the cap makes the file
// an error before the reader allocates them (a few bytes of /Columns ask for a gigabyte).

#include <optional>
#include <string_view>

#include "loader/object_id.h"

namespace pagewright::loader {

// The first such stream's object, found by its /Type in the file's bytes.
std::optional<objects::ObjId> oversized_structure_stream(std::string_view bytes);

}  // namespace pagewright::loader
