#pragma once
// Cross-reference offsets that no longer point at their objects (bytes inserted or removed by
// an editor), found and mended in one pass over the file. The reader's own recovery reads a
// run of comment lines again from each of its lines, which takes time quadratic in the run.

#include <qpdf/QPDF.hh>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/object_id.h"

namespace pagewright::loader {

// The in-use entries of the parsed document's tables that do not point at their object's header.
std::vector<objects::ObjId> stale_xref_entries(std::string_view bytes, QPDF& parsed);

// The bytes with a section appended that moves each stale entry to its object's header (or
// frees it when the file has none; one whose generation is wrong gives way to the header it
// points at), the document's own tables serving for the rest; none when no entry is stale.
std::optional<std::string> with_offsets_mended(std::string_view bytes, QPDF& parsed);

}  // namespace pagewright::loader
