/*
 * Replaces citation markers in text with short bracketed anchors that name the cited paper. Plain
 * markers look up passage-level sources and give a title and page; brace markers look up
 * paper-level sources and give the title only. LineWalker drives the scan, and the callback
 * returns the bytes it consumed, or 0 for a marker with no titled source.
 */
#include <map>

#include "citation/guard.h"
#include "citation/markers.h"
#include "runtime/utf8.h"

namespace quillary::citation {
namespace {

constexpr size_t kAnchorTitleChars = 16;

std::string anchorText(std::string_view title, int page) {
  // Titles are cut to 16 code points, and a page of 0 or less drops the page part. For example,
  // title "Deep Nets" on page 4 gives "（Deep Nets·p4）".
  std::string out = "（" + runtime::truncate_runes(title, kAnchorTitleChars);
  if (page > 0) out += "·p" + std::to_string(page);
  return out + "）";
}

struct Anchor {
  std::string title;
  int page = 0;
};

}  // namespace

std::string Anchorify(std::string_view text, const std::vector<rag::sources::Source>& sources) {
  std::map<int, Anchor> passages;
  std::map<int, Anchor> papers;
  for (const auto& s : sources) {
    // Sources without a title are skipped, and a later source with the same cite index overwrites
    // an earlier one.
    if (s.paper_title.empty()) continue;
    auto& target = s.level == "paper" ? papers : passages;
    target[s.cite_index] = Anchor{s.paper_title, s.page};
  }
  // When there are no titled sources, the text is returned unchanged.
  if (passages.empty() && papers.empty()) return std::string(text);

  auto at_marker = [&](std::string_view rest, std::string& out) -> size_t {
    if (auto m = plainMarkerAt(rest)) {
      auto it = passages.find(m->number);
      if (it == passages.end()) return 0;
      out += anchorText(it->second.title, it->second.page);
      return m->length;
    }
    if (auto m = braceMarkerAt(rest)) {
      auto it = papers.find(m->number);
      if (it == papers.end()) return 0;
      out += "（" + runtime::truncate_runes(it->second.title, kAnchorTitleChars) + "）";
      return m->length;
    }
    return 0;
  };
  std::string out;
  out.reserve(text.size());
  LineWalker walker;
  walker.Walk(text, at_marker, out);
  return out;
}

}  // namespace quillary::citation
