#pragma once
// Reference lists: each entry is a paragraph of its own, and a line of an entry that starts
// with its year ("2020. Evaluation of…") is no numbered list item.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// "References", "Bibliography", "Works Cited", "Literature Cited" (number, case aside).
bool is_references_title(std::string_view text);

// The line opens with an entry's label: "[12]", "[Aug20]".
bool starts_with_reference_label(std::string_view text);

// The line opens with a year and a full stop: "2020. Evaluation".
bool starts_with_year(std::string_view text);

// The end of the run of lines from `begin` down one page at line spacing (steps down of at
// most the paragraph gap).
size_t line_spacing_run_end(std::span<const TextLine> lines, size_t begin, float paragraph_gap);

// Which lines open an entry of a list set with hanging indents (a reference list without
// labels): in a run of lines at line spacing whose lines start either at its left edge or at
// one indent past it, entries run on from the edge into the indent mid-sentence and end in
// the indent on a full stop. There every line at the edge opens an entry, one-line entries
// too. Paragraphs indented on their first line read the other way round and are left alone.
std::vector<bool> find_hanging_entry_starts(std::span<const TextLine> lines, std::span<const std::string> texts,
                                            float body_size, float paragraph_gap);

}  // namespace pagewright::markdown
