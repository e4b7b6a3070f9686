#pragma once
// The result of checking one reference-list entry of an answer against the selected papers.

#include <string>
#include <vector>

namespace quillary::refcheck {

// One compared field of an entry.
struct FieldCheck {
  std::string field;   // "title", "authors", "year", "journal", "issue" or "pages"
  std::string status;  // "mismatch", "missing" or "unverified"
  std::string out;     // the value written in the answer ("out_value")
  std::string lib;     // the value in the library ("lib_value")

  bool operator==(const FieldCheck&) const = default;
};

struct EntryCheck {
  std::string excerpt;  // the entry's text, cut to 80 characters plus "…"
  std::string status;   // "mismatch", "missing" or "unverified"
  std::vector<FieldCheck> fields;  // in the order the checks were made

  bool operator==(const EntryCheck&) const = default;
};

}  // namespace quillary::refcheck
