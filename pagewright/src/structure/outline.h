#pragma once
// The document's bookmarks (its outline): the author's own list of section titles, each with
// the page it leads to and its depth in the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/document.h"

namespace pagewright::structure {

struct OutlineEntry {
  std::string title;  // UTF-8, trimmed
  uint32_t page = 0;  // from 1; 0 when the entry leads to no page of the document
  int depth = 0;      // 0 for an entry at the top of the list
  bool operator==(const OutlineEntry&) const = default;
};

// The walk's limits; entries past them are left out.
inline constexpr size_t kMaxOutlineEntries = 10'000;
inline constexpr int kMaxOutlineDepth = 16;
inline constexpr size_t kMaxOutlineTitleBytes = 1'000;

// The entries in reading order (an entry, then its children); none without bookmarks. An entry
// reached twice (a cycle in the links) is read once.
std::vector<OutlineEntry> read_outline(PdfDocument& doc);

}  // namespace pagewright::structure
