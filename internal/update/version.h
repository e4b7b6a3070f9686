#pragma once
// Version texts of the update lines: "1.2.3" or "v1.2.3", anything after the third number ignored.

#include <array>
#include <optional>
#include <string_view>

namespace quillary::update {

// The three numbers of "^v?(\d+)\.(\d+)\.(\d+)" at the start of `s`; none when it does not match.
std::optional<std::array<long long, 3>> ParseVersion(std::string_view s);

// False unless both parse; then true when `a` is greater at the first number that differs.
bool versionGreater(std::string_view a, std::string_view b);

}  // namespace quillary::update
