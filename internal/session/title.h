#pragma once
// The title a session takes from its first question.

#include <string>
#include <string_view>

namespace quillary::session {

// Line breaks as blanks, at most 30 characters, "新对话" when nothing is left.
std::string deriveSessionTitle(std::string_view message);

}  // namespace quillary::session
