#pragma once
// The media type of stored content whose name says nothing, judged from its first bytes the way
// browsers do: known signatures first, then text or binary.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillary::httpd {

// Bytes looked at; more are ignored.
inline constexpr std::size_t kSniffBytes = 512;

std::string sniff_content_type(std::string_view head);

}  // namespace quillary::httpd
