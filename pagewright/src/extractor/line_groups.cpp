/*
 * Groups a page's text items into lines and decides each line's reading order.
 * group_and_order_lines takes items in stream order and looks up candidate groups in y buckets 5
 * wide. baseline_fit judges how the item fits each candidate, and LineChoice picks one. A lone
 * sign drawn inside a word of the chosen line may move to a nearer line that has room for it. Each
 * finished group is then sorted right to left when is_rtl_dominant holds, kept in stream order
 * when stream_order_holds accepts it, or else sorted by x. Groups end up ordered by page, then by
 * descending y, and effective_width supplies the width for every horizontal comparison.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "extractor/layout_runs.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// True for a code point in any of the four listed ranges; is_rtl_dominant weighs these against the
// other letters.
bool is_rtl(char32_t c) {
  return (c >= 0x0590 && c <= 0x085F) || (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

// These four marks are what stream_order_holds accepts as a lone leading marker before a backward
// jump.
bool is_bullet(char32_t c) { return c == 0x2022 || c == 0x25CB || c == 0x25CF || c == 0x25E6; }

// These count as formula signs: a line where they make up over a quarter of the non-space
// characters is never kept in stream order.
bool is_formula_char(char32_t c) {
  switch (c) {
    case '*': case '+': case '<': case '=': case '>': case '[': case ']': case '^': case '_': case '{': case '|':
    case '}': case 0x02C6:
      return true;
    default:
      return false;
  }
}

// Tests the first character after leading space: ASCII by a–z; a non-ASCII character below 0xAA
// never counts as lowercase.
bool starts_lowercase(std::string_view text) {
  char32_t c = unicode::first_char(unicode::trim_start(text));
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return c >= 0xAA && unicode::is_lowercase(c);
}

// Empty text gives true, since the loop never runs.
bool all_letters(std::string_view t) {
  size_t pos = 0;
  while (pos < t.size())
    if (!unicode::is_letter(unicode::next_char(t, pos))) return false;
  return true;
}

// Decides whether a line keeps its drawing order instead of x order. The line must have a
// non-blank member and a member with an mcid, sizes within 25% of the first non-blank member, two
// or more non-blank members, few formula signs and a compact span. It must also have an adjacent
// stream pair where the later item is drawn back across the earlier one and begins like continued
// prose.
bool stream_order_holds(const std::vector<TextItem>& items, const std::vector<size_t>& m) {
  const TextItem* r = nullptr;
  for (size_t i : m) {
    if (!unicode::trim(items[i].text).empty()) {
      r = &items[i];
      break;
    }
  }
  // Without a non-blank member there is no reference size to compare against.
  if (!r) return false;
  if (std::none_of(m.begin(), m.end(), [&](size_t i) { return items[i].mcid.has_value(); })) return false;
  size_t non_empty = 0, total = 0, formula = 0;
  float big = r->font_size;
  for (size_t i : m) {
    const TextItem& it = items[i];
    // Example: a reference size of 10 rejects any member below 7.5 or above 12.5.
    if (std::fabs(it.font_size - r->font_size) > 0.25f * r->font_size) return false;
    if (!unicode::trim(it.text).empty()) ++non_empty;
    size_t pos = 0;
    while (pos < it.text.size()) {
      char32_t c = unicode::next_char(it.text, pos);
      if (unicode::is_white_space(c)) continue;
      ++total;
      if (is_formula_char(c)) ++formula;
    }
    big = std::max(big, it.font_size);
  }
  if (non_empty < 2) return false;
  // Example: 20 non-space characters with 6 formula signs gives 24 > 20, so the line is sorted by
  // x.
  if (total > 0 && 4 * formula > total) return false;
  // Compactness.
  std::vector<size_t> by_x = m;
  std::stable_sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
  float first_x = items[by_x[0]].x;
  float end = first_x + effective_width(items[by_x[0]]);
  for (size_t k = 1; k < by_x.size(); ++k) {
    const TextItem& f = items[by_x[k]];
    // Example: with big = 10, a jump of more than 25 from the running right edge to the next start
    // breaks compactness.
    if (f.x - end > 2.5f * big) return false;
    end = std::max(end, f.x + effective_width(f));
  }
  // A line wider than 36 times the largest size (360 at size 10) fails compactness.
  if (end - first_x > 36 * big) return false;
  // Backward overlaps.
  for (size_t i = 0; i + 1 < m.size(); ++i) {
    const TextItem& a = items[m[i]];
    const TextItem& b = items[m[i + 1]];
    float s = std::max(a.font_size, b.font_size);
    // Only a pair where b starts more than a quarter size left of a and ends more than a quarter
    // size past a's start is examined.
    if (!(b.x < a.x - 0.25f * s && b.x + effective_width(b) > a.x + 0.25f * s)) continue;
    bool short_word = false;
    // Looks at this item and up to three items before it for a word of one to four letters that
    // starts between half a size left of b and four sizes right of it.
    for (size_t back = 0; back < 4 && back <= i; ++back) {
      const TextItem& w = items[m[i - back]];
      std::string_view t = unicode::trim(w.text);
      size_t n = unicode::char_count(t);
      if (n >= 1 && n <= 4 && all_letters(t) && w.x >= b.x - 0.5f * s && w.x <= b.x + 4 * s) {
        short_word = true;
        break;
      }
    }
    bool lower = starts_lowercase(b.text);
    bool early = has_early_word_break(b.text);
    bool bullet = false;
    // The first lone bullet mark up to i that starts no more than three sizes left of b ends the
    // search. bullet holds only if the nearest non-blank member after that mark, up to i, has at
    // most eight characters; a mark at i itself leaves bullet false.
    for (size_t k = 0; k <= i; ++k) {
      const TextItem& mk = items[m[k]];
      std::string_view t = unicode::trim(mk.text);
      size_t pos = 0;
      if (t.empty() || !is_bullet(unicode::next_char(t, pos)) || pos != t.size()) continue;
      if (mk.x + 3 * s < b.x) continue;
      if (k < i) {
        for (size_t j = i; j > k; --j) {
          std::string_view near = unicode::trim(items[m[j]].text);
          if (near.empty()) continue;
          bullet = unicode::char_count(near) <= 8;
          break;
        }
      }
      break;
    }
    // Example: b = "and then more" starts lowercase with a space early; a short word before it is
    // enough to keep stream order.
    if (early && ((short_word && lower) || bullet)) return true;
  }
  return false;
}

// A lone operator or bracket: TeX hangs big ones (√, ∑, tall brackets) from a baseline at their top.
bool is_lone_sign(std::string_view text) {
  // True when the trimmed text is exactly one character, either in 0x2200–0x22FF or one of the six
  // ASCII brackets.
  std::string_view t = unicode::trim(text);
  size_t pos = 0;
  if (t.empty()) return false;
  char32_t c = unicode::next_char(t, pos);
  if (pos != t.size()) return false;
  return (c >= 0x2200 && c <= 0x22FF) || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The sign lies wholly inside the text of a member of `group`, off that member's baseline: drawn
// there, it is no part of the member's line.
bool sits_inside_member(const std::vector<TextItem>& items, const LineGroup& group, const TextItem& it) {
  const float size = it.font_size;
  // Only a text lone sign with a positive size qualifies, and it must lie over a quarter size off
  // the group's y: at size 10, more than 2.5 away.
  if (!it.kind.is_text() || !is_lone_sign(it.text) || !(size > 0) || !(std::fabs(it.y - group.y) > 0.25f * size))
    return false;
  const float end = it.x + std::max(it.width, 0.0f);
  // The sign must start over half a size inside a non-rotated text member's left edge and end over
  // half a size before its effective right edge.
  return std::any_of(group.members.begin(), group.members.end(), [&](size_t m) {
    const TextItem& member = items[m];
    return member.kind.is_text() && !member.rotated && it.x > member.x + 0.5f * size &&
           end < member.x + effective_width(member) - 0.5f * size;
  });
}

// Any horizontal overlap with a member's effective extent counts; a negative item width is treated
// as 0.
bool overlaps_a_member(const std::vector<TextItem>& items, const LineGroup& group, const TextItem& it) {
  const float end = it.x + std::max(it.width, 0.0f);
  return std::any_of(group.members.begin(), group.members.end(), [&](size_t m) {
    const TextItem& member = items[m];
    return member.x < end && it.x < member.x + effective_width(member);
  });
}

}  // namespace

// Text with a space whose average width per character, spaces included, exceeds 0.85 of the size
// is given 0.6 size per character instead, unless it holds a character from the listed wide
// ranges. Example: 10 characters at size 10 with width 120 average 12 > 8.5, so 60 is used.
float effective_width(const TextItem& item) {
  if (item.text.empty()) return item.width;
  if (item.width > 0 && item.font_size > 0 && item.text.find(' ') != std::string::npos) {
    size_t chars = 0;
    bool wide = false;
    size_t pos = 0;
    while (pos < item.text.size()) {
      char32_t c = unicode::next_char(item.text, pos);
      ++chars;
      if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
          (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
          (c >= 0xFF00 && c <= 0xFFEF))
        wide = true;
    }
    if (!wide && item.width / static_cast<float>(chars) > 0.85f * item.font_size)
      return 0.6f * item.font_size * static_cast<float>(chars);
  }
  return item.width;
}

// Characters in the listed wide ranges count for neither side. It is true only when there is at
// least one such character and they outnumber the other letters, so a tie reads left to right.
bool is_rtl_dominant(const std::vector<const TextItem*>& items) {
  size_t rtl = 0, other = 0;
  for (const TextItem* it : items) {
    size_t pos = 0;
    while (pos < it->text.size()) {
      char32_t c = unicode::next_char(it->text, pos);
      if (is_rtl(c)) ++rtl;
      else if (unicode::is_letter(c) &&
               !((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
                 (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
                 (c >= 0xFF00 && c <= 0xFFEF)))
        ++other;
    }
  }
  return rtl > 0 && rtl > other;
}

// True when a hyphen or white space appears among the first 24 characters after leading space.
bool has_early_word_break(std::string_view text) {
  std::string_view t = unicode::trim_start(text);
  size_t pos = 0;
  for (int k = 0; k < 24 && pos < t.size(); ++k) {
    char32_t c = unicode::next_char(t, pos);
    if (c == '-' || unicode::is_white_space(c)) return true;
  }
  return false;
}

// Scans members newest first and skips any lying more than two sizes beyond the item's extent. The
// first member that settles the question decides: level and within a word gap means continues;
// within 5 in y or larger means alone. A same-size neighbour one to two sizes away only marks the
// item off if no later-scanned member settles it first.
BaselineFit baseline_fit(const std::vector<TextItem>& items, const std::vector<size_t>& members, const TextItem& it) {
  const float size = it.font_size;
  // Items with no size, rotated items and non-text items are always alone, so they join a line by
  // y alone.
  if (!(size > 0) || it.rotated || !it.kind.is_text()) return BaselineFit::alone;
  const float start = it.x, end = it.x + std::max(effective_width(it), 0.0f);
  bool off = false;
  for (auto m = members.rbegin(); m != members.rend(); ++m) {
    const TextItem& member = items[*m];
    const float reach = 2 * std::max(size, member.font_size);
    if (!member.kind.is_text() || member.rotated || member.x > end + reach ||
        member.x + std::max(effective_width(member), 0.0f) < start - reach)
      continue;
    // Level with it, or larger: a script, or a part of a fraction, goes with the text it is set in.
    // A word that follows on within a word gap, in its size and on its baseline, continues it.
    const float gap = it.x - (member.x + std::max(effective_width(member), 0.0f));
    // Example: size 10 with a same-size member on the same y ending 3 before it.x gives a gap of 3
    // < 5, so the item continues; a gap of −2 overlaps too far.
    if (std::fabs(it.y - member.y) < 0.1f * size && std::fabs(member.font_size - size) <= 0.05f * size &&
        gap > -0.1f * size && gap < 0.5f * size)
      return BaselineFit::continues;
    if (std::fabs(it.y - member.y) < 5 || member.font_size > 1.2f * size) return BaselineFit::alone;
    // Only a neighbour in the item's own size one line pitch away is the line above or below: a
    // stacked subscript and superscript lie closer than their size; the ticks of a small chart's
    // axis lie further.
    const float pitch = std::fabs(it.y - member.y);
    // Example: size 8 with a neighbour of size 8 lying 10 away: 10 falls in 8..16, so off.
    off = off || (std::fabs(member.font_size - size) <= 0.2f * size && pitch >= size && pitch <= 2 * size);
  }
  return off ? BaselineFit::off : BaselineFit::alone;
}

std::vector<LineGroup> group_and_order_lines(const std::vector<TextItem>& items) {
  std::vector<LineGroup> groups;
  // An item joins the first group (in creation order) of its page whose y is within 5 and whose
  // words beside it share its baseline, or else the first whose y is within 5 and that has no
  // words beside it.
  // Groups are bucketed by y/5, so only three buckets can hold a match.
  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  // Puts the page in the high 32 bits and XORs in the y bucket.
  auto bucket_key = [](uint32_t page, int64_t b) { return (static_cast<uint64_t>(page) << 32) ^ static_cast<uint64_t>(b); };
    for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& it = items[i];
    size_t best = SIZE_MAX;
    LineChoice choice;
    const int64_t b = grid_cell(it.y, 5.0);
    for (int64_t d = -1; d <= 1; ++d) {
      auto found = buckets.find(bucket_key(it.page, b + d));
      if (found == buckets.end()) continue;
      for (size_t g : found->second) {
        // A group's y is its first item's and never changes; group indices follow creation order,
        // so LineChoice's lowest index is the earliest group.
        if (std::fabs(it.y - groups[g].y) < 5) choice.consider(g, baseline_fit(items, groups[g].members, it));
      }
    }
    best = choice.best();
    // Drawn over the words of the line it is nearest to, the item goes to a line within its size
    // where it falls between words; the sign of "√C" one line below, not "uni √ form".
    if (best != SIZE_MAX && sits_inside_member(items, groups[best], it)) {
      size_t other = SIZE_MAX;
      auto has_room = [&](size_t g) {
        // Another group qualifies if its y lies within the item's size and none of its members
        // overlap the sign horizontally; the nearest in y wins, and a tie goes to the first one
        // found.
        return g != best && std::fabs(it.y - groups[g].y) < it.font_size && !overlaps_a_member(items, groups[g], it);
      };
      // Two buckets on each side cover every group within 5 in y and some up to nearly 15 away.
      for (int64_t d = -2; d <= 2; ++d) {
        auto found = buckets.find(bucket_key(it.page, b + d));
        if (found == buckets.end()) continue;
        for (size_t g : found->second) {
          if (!has_room(g)) continue;
          if (other == SIZE_MAX || std::fabs(it.y - groups[g].y) < std::fabs(it.y - groups[other].y)) other = g;
        }
      }
      if (other != SIZE_MAX) {
        best = other;
        // rehomed records the moved item; the item is also appended to members below, like any
        // other.
        groups[best].rehomed.push_back(i);
      }
    }
    // No fitting line: start one at this item's page and y, filed only under its own bucket.
    if (best == SIZE_MAX) {
      best = groups.size();
      groups.push_back(LineGroup{{}, it.page, it.y, false, false, {}});
      buckets[bucket_key(it.page, b)].push_back(best);
    }
    groups[best].members.push_back(i);
  }
  for (auto& g : groups) {
    std::vector<const TextItem*> members;
    for (size_t i : g.members) members.push_back(&items[i]);
    auto by_x = [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); };
    if (is_rtl_dominant(members)) {
      std::stable_sort(g.members.begin(), g.members.end(), [&](size_t a, size_t b) { return by_x(b, a); });
      g.right_to_left = true;
    } else if (g.members.size() >= 3 && stream_order_holds(items, g.members)) {
      g.keep_stream_order = true;
    } else {
      std::stable_sort(g.members.begin(), g.members.end(), by_x);
    }
  }
  // Pages ascend, then y descends (PDF y grows upward, so the top line comes first); the stable
  // sort keeps creation order for equal y.
  std::stable_sort(groups.begin(), groups.end(), [](const LineGroup& a, const LineGroup& b) {
    if (a.page != b.page) return a.page < b.page;
    return total_greater(a.y, b.y);
  });
  return groups;
}

}  // namespace pagewright::extractor
