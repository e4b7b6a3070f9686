#pragma once
// A cross-reference section appended to a file, as an incremental update writes one: the
// reader takes its entries before any older section's.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "loader/object_id.h"

namespace pagewright::loader {

// Object -> where its header starts, or none to mark it free (gone from the file).
using XrefEntries = std::map<objects::ObjId, std::optional<size_t>>;

// The bytes followed by a classic table of `entries` (one per object number, the lowest
// generation where several are given) and a trailer holding `trailer_entries`, PDF text such
// as "/Size 9 /Root 1 0 R".
std::string with_xref_section(std::string_view bytes, const XrefEntries& entries, std::string_view trailer_entries);

}  // namespace pagewright::loader
