#pragma once
// Checks the reference list of a finished answer against the papers the user selected: each
// entry is matched to the best-fitting paper and compared with its metadata. Only entries
// with a problem are reported.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refcheck/entry_check.h"
#include "refcheck/parse.h"

namespace quillary::refcheck {

// The library's metadata of one selected paper.
struct Truth {
  std::string title;
  std::string authors;  // the author text as the library holds it
  int year = 0;         // 0 or less: unknown
};

// The checks of the entries of `text` that have a problem, in entry order. `truths` are the
// selected papers in selection order; on equal fit the earlier one is used.
std::vector<EntryCheck> Check(std::string_view text, const std::vector<Truth>& truths);

// The check of one entry; nothing when the entry is in order.
std::optional<EntryCheck> checkEntry(std::string_view entry, const std::vector<Truth>& truths);

// How well an entry fits a paper: 100 for an equal title, 80 for one title holding the
// other, plus 10 per matching author and 5 for a matching year; 0 when neither title nor
// any author fits.
int matchScore(const Truth& truth, const Fields& fields);

}  // namespace quillary::refcheck
