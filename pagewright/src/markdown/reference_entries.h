#pragma once
// Reference lists: each entry is a paragraph of its own, and a line of an entry that starts
// with its year ("2020. Evaluation of…") is no numbered list item.

#include <string_view>

namespace pagewright::markdown {

// "References", "Bibliography", "Works Cited", "Literature Cited" (number, case aside).
bool is_references_title(std::string_view text);

// The line opens with an entry's label: "[12]", "[Aug20]".
bool starts_with_reference_label(std::string_view text);

// The line opens with a year and a full stop: "2020. Evaluation".
bool starts_with_year(std::string_view text);

}  // namespace pagewright::markdown
