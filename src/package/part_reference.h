#pragma once
// References inside a package (relationship targets, manifest entries, links between
// chapters) resolved to part names. Percent-encoded separators and traversals are refused,
// so a reference can never climb out of a folder in disguise.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::package {

struct PartReference {
  std::string path;                     // without a leading "/"
  std::optional<std::string> fragment;  // percent-decoded text after the first "#"
  bool operator==(const PartReference&) const = default;
};

// "%xx" with two hex digits becomes that byte; other "%" stay; the result is read as UTF-8
// with invalid sequences as U+FFFD.
std::string percent_decode(std::string_view text);

// Resolves `reference` against the part that contains it; the error is a reason text.
std::expected<PartReference, std::string> resolve_part_reference(std::string_view base_part,
                                                                 std::string_view reference);

}  // namespace ondrel::package
