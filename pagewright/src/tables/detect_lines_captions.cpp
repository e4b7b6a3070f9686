// Cutting a stack of rules that holds two tables: at a «Table 2:» or «Figure 4:» caption
// between two rules, or at a tall inner gap that is mostly empty.
#include <algorithm>
#include <cmath>

#include "tables/cell_text.h"
#include "tables/detect_lines_steps.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// The trailing space keeps words such as «tables» from matching.
constexpr std::string_view kCaptionPrefix = "table ";
// Only inner gaps at least this tall are tested for emptiness, and the empty stretch must be at
// least this long.
constexpr float kTallGap = 36.0f;
constexpr float kSameY = 2.5f;
constexpr float kEdgeTolerance = 3.0f;

// Digits only, and no more than a u32 holds; parsed by hand so nothing can throw.
std::optional<uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (!is_ascii_digit_byte(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps value within uint64, so «4294967296» is rejected without
    // overflow.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Largest stretch of the gap [lo, hi] free of text, the marks within 2.5 of each other
// counting as one.
float largest_empty_stretch(std::vector<float>& ys, float lo, float hi) {
  // Appends lo and hi to the caller's vector and sorts it in place.
  ys.push_back(lo);
  ys.push_back(hi);
  std::stable_sort(ys.begin(), ys.end(), total_less);
  float largest = 0;
  float last = ys.front();
  for (size_t i = 1; i < ys.size(); ++i) {
    // A mark within 2.5 of the last kept mark is skipped, and stretches are measured from that
    // kept mark. With lo 0, marks 10 and 12, and hi 60, the result is 50.
    if (ys[i] - last > kSameY) {
      largest = std::fmax(largest, ys[i] - last);
      last = ys[i];
    }
  }
  return largest;
}

}  // namespace

bool is_float_caption(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  for (std::string_view prefix : {std::string_view("table "), std::string_view("figure "), std::string_view("fig. ")}) {
    if (!starts_with_ascii_folded(trimmed, prefix)) continue;
    std::string_view word = first_word(trimmed.substr(prefix.size()));
    // A single leading character is skipped, so «Table S3» counts as a caption.
    if (!word.empty() && !is_ascii_digit_byte(word.front()) && word.size() >= 2) word.remove_prefix(1);
    return !word.empty() && is_ascii_digit_byte(word.front());
  }
  return false;
}

std::optional<uint32_t> table_caption_number(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  if (!starts_with_ascii_folded(trimmed, kCaptionPrefix)) return std::nullopt;
  std::string_view word = first_word(trimmed.substr(kCaptionPrefix.size()));
  size_t first = 0;
  while (first < word.size() && !is_ascii_digit_byte(word[first])) ++first;
  size_t last = word.size();
  while (last > first && !is_ascii_digit_byte(word[last - 1])) --last;
  return parse_u32(word.substr(first, last - first));
}

GapText::GapText(std::span<const TextItem> items, uint32_t page) {
  for (const TextItem& item : items) {
    // Captions are taken from any item, image or not; marks come only from non-image items.
    if (item.page != page || std::isnan(item.y) || unicode::is_blank(item.text)) continue;
    if (is_float_caption(item.text)) captions_.push_back(item.y);
    if (!item.kind.is_image()) marks_.push_back({item.y, item.x, item.x + std::fmax(item.width, 0.0f)});
  }
  // Both lists are sorted by y so the queries below can binary-search them.
  std::sort(captions_.begin(), captions_.end());
  std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) { return a.y < b.y; });
}

bool GapText::has_caption(float lo, float hi) const {
  // True when a caption lies strictly between lo and hi.
  auto above = std::upper_bound(captions_.begin(), captions_.end(), lo);
  return above != captions_.end() && *above < hi;
}

void GapText::baselines(float lo, float hi, float left, float right, std::vector<float>& out) const {
  auto first = std::upper_bound(marks_.begin(), marks_.end(), lo, [](float v, const Mark& m) { return v < m.y; });
  for (auto it = first; it != marks_.end() && it->y < hi; ++it) {
    // Keeps a mark whose x span overlaps [left, right].
    if (it->right >= left && it->left <= right) out.push_back(it->y);
  }
}

bool GapText::crosses_edges(float lo, float hi, std::span<const float> edges) const {
  // With fewer than three edges there is no inner edge to cross.
  if (edges.size() < 3) return false;
  auto first = std::upper_bound(marks_.begin(), marks_.end(), lo, [](float v, const Mark& m) { return v < m.y; });
  for (auto it = first; it != marks_.end() && it->y < hi; ++it) {
    for (size_t k = 1; k + 1 < edges.size(); ++k) {
      // A mark crosses an inner edge only when it passes that edge by more than 3 on both sides.
      if (it->left < edges[k] - kEdgeTolerance && it->right > edges[k] + kEdgeTolerance) return true;
    }
  }
  return false;
}

std::vector<std::vector<RuleSegment>> split_rules_at_captions(std::span<const RuleSegment> rules,
                                                              std::span<const TextItem> items, uint32_t page) {
  // Fewer than two rules cannot be cut, so they are returned as no piece or one.
  if (rules.size() < 2)
    return rules.empty() ? std::vector<std::vector<RuleSegment>>{}
                         : std::vector<std::vector<RuleSegment>>{{rules.begin(), rules.end()}};
  return split_rules_at_captions(rules, GapText(items, page));
}

std::vector<std::vector<RuleSegment>> split_rules_at_captions(std::span<const RuleSegment> rules, const GapText& text,
                                                              std::span<const RuleSegment> vertical) {
  std::vector<std::vector<RuleSegment>> pieces;
  if (rules.empty()) return pieces;
  // Whether vertical rule v crosses the gap below rule i.
  auto crosses_gap = [&](const RuleSegment& v, size_t i) {
    const float lo = std::fmin(rules[i].position, rules[i + 1].position);
    const float hi = std::fmax(rules[i].position, rules[i + 1].position);
    return v.start <= lo + kEdgeTolerance && v.end >= hi - kEdgeTolerance;
  };
  // The x positions of the vertical rules crossing the gap below rule i.
  auto ruled_columns = [&](size_t i) {
    std::vector<float> xs;
    for (const RuleSegment& v : vertical) {
      if (crosses_gap(v, i)) xs.push_back(v.position);
    }
    return snap_positions(xs, kEdgeTolerance);
  };
  // Two ruled grids stacked with an unruled gap between them: a paragraph or caption apart.
  // Inside a grid some vertical rule crosses the gap, which is found without collecting them all.
  auto between_grids = [&](size_t i, float lo, float hi) {
    // The gaps on both sides of gap i must exist, which takes rules i-1 and i+2.
    if (vertical.empty() || i == 0 || i + 2 >= rules.size()) return false;
    if (std::any_of(vertical.begin(), vertical.end(), [&](const RuleSegment& v) { return crosses_gap(v, i); }))
      return false;
    const std::vector<float> above = ruled_columns(i - 1), below = ruled_columns(i + 1);
    if (above.empty() || below.empty()) return false;
    bool differ = above.size() != below.size();
    // The column lists above and below are compared in order; any size or position difference over
    // 3 means two grids.
    for (size_t k = 0; !differ && k < above.size(); ++k) differ = std::fabs(above[k] - below[k]) > kEdgeTolerance;
    return differ || text.crosses_edges(lo, hi, above);
  };
  std::vector<float> ys;
  auto is_empty_band = [&](size_t i, float lo, float hi) {
    // The band spans both rules widened by 6.
    const float left = std::fmin(rules[i].start, rules[i + 1].start) - 6;
    const float right = std::fmax(rules[i].end, rules[i + 1].end) + 6;
    ys.clear();
    text.baselines(lo, hi, left, right, ys);
    // A gap of 100 needs an empty stretch of 45, while a gap of 60 needs 36.
    return largest_empty_stretch(ys, lo, hi) >= std::fmax((hi - lo) * 0.45f, kTallGap);
  };

  const size_t n = rules.size();
  // Rules are walked in the given order; each gap either starts a new piece at the lower rule or
  // extends the current piece.
  pieces.push_back({rules[0]});
  for (size_t i = 0; i + 1 < n; ++i) {
    const float lo = std::fmin(rules[i].position, rules[i + 1].position);
    const float hi = std::fmax(rules[i].position, rules[i + 1].position);
    bool cut = text.has_caption(lo, hi) || between_grids(i, lo, hi);
    // An inner gap is neither the first gap nor the last.
    const bool inner = i >= 1 && i + 3 <= n;
    if (!cut && inner && hi - lo >= kTallGap) cut = is_empty_band(i, lo, hi);
    if (cut) {
      pieces.push_back({rules[i + 1]});
    } else {
      pieces.back().push_back(rules[i + 1]);
    }
  }
  return pieces;
}

}  // namespace pagewright::tables
