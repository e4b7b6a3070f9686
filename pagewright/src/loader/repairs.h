#pragma once
// Byte repairs tried on a file the reader could not parse.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright::loader {

// A file whose tail ends in "%%EO" (blanks after it allowed) gets "F\n".
std::optional<std::string> complete_truncated_eof(std::string_view data);
// A file that ends after a classic cross-reference table without "startxref" gets
// "startxref", the table's offset and "%%EOF".
std::optional<std::string> append_startxref_trailer(std::string_view data);
// Appends the copy unless it is absent, equal to `original` or already listed.
void push_repair_candidate(std::vector<std::string>& candidates, std::optional<std::string> copy,
                           std::string_view original);

}  // namespace pagewright::loader
