#pragma once
// The deletion time that starts every trash entry's name: UTC, "20250301T142233.000000007Z".
// It holds no "-", so the text before the first "-" of an entry name is its time.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillary::skill {

std::string formatTrashTimestamp(std::chrono::system_clock::time_point at);

// The time at the start of an entry name, or none when the name has no "-" or its time part does
// not match the format exactly. Times beyond the clock's range come out as its minimum or maximum.
std::optional<std::chrono::system_clock::time_point> trashTimestamp(std::string_view entry_name);

}  // namespace quillary::skill
