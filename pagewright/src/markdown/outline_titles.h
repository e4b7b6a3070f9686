#pragma once
// The document's bookmarks as evidence for headings: a bookmarked title found as a line of
// the page it leads to is a heading, at the depth the bookmarks give it.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "structure/outline.h"
#include "types/records.h"

namespace pagewright::markdown {

// Line index to the bookmark's depth (0 at the top of the list) for each bookmark whose title
// is the whole text of a line on its page or the next one, section number or not, case and
// punctuation aside. Each line takes one bookmark.
std::unordered_map<size_t, int> find_outline_titles(std::span<const TextLine> lines, std::span<const std::string> texts,
                                                    std::span<const structure::OutlineEntry> outline);

}  // namespace pagewright::markdown
