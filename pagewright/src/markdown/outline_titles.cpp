/*
 * Matches bookmarks to lines by comparing folded strings of letters and digits. Each line gets two
 * keys: its whole text and its text without a title number. Each bookmark with a page tries that
 * page, then the next one. A whole-text match comes before any mixed match, and the first
 * unclaimed line in line order wins.
 */
#include "markdown/outline_titles.h"

#include <map>

#include "markdown/line_tests.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Letters and digits in lower case: "1 INTRODUCTION" and "1 Introduction" compare equal.
std::string comparable(std::string_view text) {
  std::string out;
  // NFKC, then lower case, keeping letters and digits only: "2.1 Field  Sites" becomes
  // "21fieldsites".
  const std::string folded = unicode::to_lower(unicode::nfkc(text));
  for (size_t pos = 0; pos < folded.size();) {
    char32_t c = unicode::next_char(folded, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) unicode::append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::unordered_map<size_t, int> find_outline_titles(std::span<const TextLine> lines, std::span<const std::string> texts,
                                                    std::span<const structure::OutlineEntry> outline) {
  std::unordered_map<size_t, int> out;
  if (outline.empty()) return out;
  // Lines by page, with both forms of their text.
  struct Candidate {
    size_t index;
    std::string whole, bare;
  };
  std::map<uint32_t, std::vector<Candidate>> by_page;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines longer than 300 bytes are never taken as titles.
    if (texts[i].size() > 300) continue;
    by_page[lines[i].page].push_back({i, comparable(texts[i]), comparable(without_title_number(texts[i]))});
  }
  for (const structure::OutlineEntry& entry : outline) {
    if (entry.page == 0) continue;
    const std::string whole = comparable(entry.title), bare = comparable(without_title_number(entry.title));
    // A bookmark whose title is only a number or punctuation is skipped.
    if (bare.empty()) continue;
    // The text as the bookmark gives it first, then with the number on one side only.
    auto match = [&](uint32_t page, bool exact) -> const Candidate* {
      auto it = by_page.find(page);
      if (it == by_page.end()) return nullptr;
      for (const Candidate& c : it->second) {
        // Claimed lines are passed over, so the first bookmark in outline order keeps a line. A
        // line that is only a number cannot match.
        if (out.contains(c.index) || c.bare.empty()) continue;
        if (exact ? c.whole == whole : (c.bare == whole || c.whole == bare || c.bare == bare)) return &c;
      }
      return nullptr;
    };
    const Candidate* found = nullptr;
    // The search order is: this page exact, this page loose, next page exact, next page loose.
    for (uint32_t page : {entry.page, entry.page + 1}) {
      for (bool exact : {true, false}) {
        if (!found) found = match(page, exact);
      }
    }
    if (found) out.emplace(found->index, entry.depth);
  }
  return out;
}

}  // namespace pagewright::markdown
