#pragma once
// Reader of embedded CID CMaps (the Encoding stream of a Type0 font): code to CID.

#include <optional>
#include <string_view>

#include "tounicode/bcmap.h"

namespace pagewright::tounicode {

// Reads the cidchar and cidrange sections and the code space; none when nothing mapped.
// At most 65,536 insertions per CMap.
std::optional<CidCMap> parse_cid_cmap(std::string_view bytes);

}  // namespace pagewright::tounicode
