#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pagewright::loader {

// The 49 standard structure types, in their fixed order (roles are numbered from it).
extern const std::array<std::string_view, 49> kStandardStructureTypes;

// Repairs structure types written without their slash ("/S P" for "/S /P") in files that
// have a structure tree: the patched copy, none when nothing needs a patch.
// Byte offsets after a patch are kept, so cross-reference offsets stay valid.
std::optional<std::string> fix_bare_struct_names(std::string_view data);

}  // namespace pagewright::loader
