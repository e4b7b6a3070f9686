#include "extractor/underlines.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

struct Rule {
  float left, right, y;
  float length() const { return right - left; }
};

struct Norm {
  float left, right, bottom, top;
};

Norm normalise(const PdfRect& r) {
  float l = r.width >= 0 ? r.x : r.x + r.width, rt = r.width >= 0 ? r.x + r.width : r.x;
  float b = r.height >= 0 ? r.y : r.y + r.height, t = r.height >= 0 ? r.y + r.height : r.y;
  return Norm{l, rt, b, t};
}

bool eligible(const TextItem& it) { return it.kind.is_text() && !unicode::is_blank(it.text) && it.width > 0; }
float right_edge(const TextItem& it) { return it.x + it.width; }
float overlap(const TextItem& it, const Rule& r) { return std::min(r.right, right_edge(it)) - std::max(r.left, it.x); }

bool sits_on(const TextItem& it, const Rule& r) {
  return eligible(it) && it.y - std::max(0.72f * it.font_size, 3.0f) <= r.y && r.y <= it.y + 1 &&
         overlap(it, r) >= 0.6f * it.width;
}

bool passes_through(const TextItem& it, const Rule& r) {
  return eligible(it) && !is_bullet_marker(it.text) && it.y + 0.12f * it.font_size <= r.y &&
         r.y <= it.y + 0.55f * it.font_size && overlap(it, r) >= 0.6f * it.width;
}

void sort_by_x(std::vector<size_t>& idx, const std::vector<TextItem>& items) {
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
}

// How far a group of items reaches along a rule, and the largest of their sizes.
struct TextSpan {
  float left = 0, right = 0, max_size = 0;
};

TextSpan span_of(const std::vector<size_t>& idx, const std::vector<TextItem>& items) {
  TextSpan span{items[idx[0]].x, right_edge(items[idx[0]]), 0};
  for (size_t i : idx) {
    span.left = std::min(span.left, items[i].x);
    span.right = std::max(span.right, right_edge(items[i]));
    span.max_size = std::max(span.max_size, items[i].font_size);
  }
  return span;
}

// A rule reaching well beyond either end of the text along it does not belong to that text.
bool runs_past(const Rule& rule, const TextSpan& text) {
  float pad = std::max(0.75f * text.max_size, 4.0f);
  return rule.left < text.left - pad || rule.right > text.right + pad;
}

// Whether neighbours of a group sorted by x stand further apart than words of its size do.
bool has_wide_gap(const std::vector<size_t>& sorted, const std::vector<TextItem>& items, float max_size) {
  for (size_t k = 1; k < sorted.size(); ++k)
    if (items[sorted[k]].x - right_edge(items[sorted[k - 1]]) > std::max(2 * max_size, 12.0f)) return true;
  return false;
}

struct Page {
  const std::vector<TextItem>& items;
  std::vector<PdfRect> rects;
  std::vector<StrokeSegment> segments;
  std::vector<Norm> frames;
};

bool is_text_rule(const Rule& rule, const std::vector<Rule>& rules, const Page& page) {
  // Row test.
  std::vector<Rule> row;
  for (const Rule& r : rules)
    if (std::fabs(r.y - rule.y) <= 2) row.push_back(r);
  if (row.size() >= 3) {
    std::stable_sort(row.begin(), row.end(), [](const Rule& a, const Rule& b) { return total_less(a.left, b.left); });
    int gaps = 0;
    for (size_t i = 1; i < row.size(); ++i)
      if (row[i].left - row[i - 1].right > 12) ++gaps;
    if (gaps >= 2) return false;
  }
  // Text test.
  std::vector<size_t> on;
  for (size_t i = 0; i < page.items.size(); ++i)
    if (sits_on(page.items[i], rule)) on.push_back(i);
  if (!on.empty()) {
    const TextSpan span = span_of(on, page.items);
    float sum_width = 0;
    for (size_t i : on) sum_width += page.items[i].width;
    bool passes = !runs_past(rule, span) && sum_width >= 0.6f * rule.length();
    if (passes) {
      sort_by_x(on, page.items);
      passes = !has_wide_gap(on, page.items, span.max_size);
    }
    if (passes) {
      for (const Norm& box : page.frames) {
        if (!(box.left <= rule.left + 2 && box.right >= rule.right - 2 && box.bottom <= rule.y + 2 && box.top >= rule.y - 2))
          continue;
        for (const Norm& other : page.frames) {
          float h_overlap = std::min(box.right, other.right) - std::max(box.left, other.left);
          if (h_overlap > 10 && (std::fabs(other.bottom - box.top) <= 3 || std::fabs(other.top - box.bottom) <= 3)) {
            passes = false;
            break;
          }
        }
        if (!passes) break;
      }
    }
    if (passes) {
      for (const auto& s : page.segments) {
        if (std::fabs(s.x1 - s.x2) > 2) continue;
        float mid = (s.x1 + s.x2) * 0.5f;
        if ((std::fabs(mid - rule.left) <= 6 || std::fabs(mid - rule.right) <= 6) &&
            rule.y >= std::min(s.y1, s.y2) - 2 && rule.y <= std::max(s.y1, s.y2) + 2) {
          passes = false;
          break;
        }
      }
    }
    if (passes) return true;
  }
  // Stack test.
  std::vector<float> levels;
  for (const Rule& r : rules) {
    if (r.length() <= 1) continue;
    float longer = std::max(r.length(), rule.length()), shorter = std::min(r.length(), rule.length());
    if (shorter <= 0 || longer / shorter > 1.5f) continue;
    float ov = std::min(r.right, rule.right) - std::max(r.left, rule.left);
    if (ov < 0.8f * shorter) continue;
    levels.push_back(r.y);
  }
  std::stable_sort(levels.begin(), levels.end(), total_less);
  int count = 0;
  float last = 0;
  for (float y : levels) {
    if (count == 0 || std::fabs(y - last) > 2) {
      ++count;
      last = y;
    }
  }
  return count < 3;
}

bool note_marker_follows(const TextItem& item, const std::vector<size_t>& group, const std::vector<TextItem>& items,
                         const Rule& rule) {
  const TextItem* left = nullptr;
  for (size_t i : group)
    if (items[i].x <= item.x) left = &items[i];
  if (!left) return false;
  if (!eligible(item) || is_bullet_marker(item.text)) return false;
  if (!(item.font_size > 0 && item.font_size < 0.75f * left->font_size)) return false;
  if (item.text.size() > 4 || item.text.empty() ||
      !std::all_of(item.text.begin(), item.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (std::fabs(item.y - left->y) > 5) return false;
  if (!unicode::is_letter(unicode::last_char(left->text))) return false;
  float gap = item.x - right_edge(*left);
  if (!(-0.3f * left->font_size < gap && gap < 0.2f * left->font_size)) return false;
  return overlap(item, rule) >= 0.6f * item.width;
}

}  // namespace

bool is_bullet_marker(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t == "-" || t == "*") return true;
  if (t.empty()) return false;
  size_t pos = 0;
  char32_t c = unicode::next_char(t, pos);
  if (pos != t.size()) return false;
  switch (c) {
    case 0x2022: case 0x2023: case 0x2043: case 0x25A0: case 0x25A1: case 0x25AA: case 0x25AB: case 0x25CB:
    case 0x25CF: case 0x25E6:
      return true;
    default:
      return false;
  }
}

void detect_underlines(std::vector<TextItem>& items, const std::vector<PdfRect>& rects,
                       const std::vector<StrokeSegment>& segments, uint32_t page_number) {
  Page page{items, {}, {}, {}};
  for (const auto& r : rects)
    if (r.page == page_number) page.rects.push_back(r);
  for (const auto& s : segments)
    if (s.page == page_number) page.segments.push_back(s);
  if (page.rects.empty() && page.segments.empty()) return;
  for (const auto& r : page.rects)
    if (std::fabs(r.height) > 6) page.frames.push_back(normalise(r));

  std::vector<Rule> rules;
  for (const auto& s : page.segments) {
    if (s.width <= 2 && std::fabs(s.y1 - s.y2) <= 2) {
      Rule r{std::min(s.x1, s.x2), std::max(s.x1, s.x2), (s.y1 + s.y2) * 0.5f};
      if (r.length() > 1) rules.push_back(r);
    }
  }
  for (const auto& rect : page.rects) {
    if (std::fabs(rect.height) <= 2) {
      Norm n = normalise(rect);
      Rule r{n.left, n.right, rect.y + rect.height * 0.5f};
      if (r.length() > 1) rules.push_back(r);
    }
  }
  if (rules.size() >= 3) {
    std::vector<Rule> kept;
    for (const Rule& r : rules)
      if (is_text_rule(r, rules, page)) kept.push_back(r);
    rules = std::move(kept);
  }
  if (rules.empty()) return;

  std::set<size_t> gapped, overbar, past_text;
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    const Rule& rule = rules[ri];
    std::vector<size_t> on;
    for (size_t i = 0; i < items.size(); ++i)
      if (sits_on(items[i], rule)) on.push_back(i);
    // A rule that runs well past the text resting on it (a table's top rule under its caption,
    // a footnote separator) sets blocks apart; it underlines nothing.
    if (!on.empty() && runs_past(rule, span_of(on, items))) past_text.insert(ri);
    if (on.size() >= 3) {
      sort_by_x(on, items);
      int gaps = 0;
      for (size_t k = 1; k < on.size(); ++k) {
        float limit = 2 * std::max(std::max(items[on[k]].font_size, items[on[k - 1]].font_size), 1.0f);
        if (items[on[k]].x - right_edge(items[on[k - 1]]) > limit) ++gaps;
      }
      if (gaps >= 2) gapped.insert(ri);
    }
    if (rule.length() <= 60) {
      for (const auto& it : items) {
        float above = rule.y - (it.y + it.height);
        if (above > 0 && above <= 0.3f * it.font_size && 1.5f * rule.length() >= it.width &&
            overlap(it, rule) > 0.5f * rule.length()) {
          overbar.insert(ri);
          break;
        }
      }
    }
  }

  std::set<size_t> struck;
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    if (gapped.contains(ri)) continue;
    const Rule& rule = rules[ri];
    bool crossed = false;
    for (const auto& s : page.segments) {
      if (std::fabs(s.y2 - s.y1) <= 2) continue;
      if (rule.y < std::min(s.y1, s.y2) - 2 || rule.y > std::max(s.y1, s.y2) + 2) continue;
      float t = (rule.y - s.y1) / (s.y2 - s.y1);
      if (t < -0.05f || t > 1.05f) continue;
      float x = s.x1 + (s.x2 - s.x1) * t;
      if (x >= rule.left - 2 && x <= rule.right + 2) {
        crossed = true;
        break;
      }
    }
    if (!crossed) {
      for (const auto& rect : page.rects) {
        Norm n = normalise(rect);
        float w = n.right - n.left, h = n.top - n.bottom;
        if (w > 0 && w <= 4 && h > 2 * w && rule.y >= n.bottom - 2 && rule.y <= n.top + 2 &&
            n.right >= rule.left - 2 && n.left <= rule.right + 2) {
          crossed = true;
          break;
        }
      }
    }
    if (crossed) continue;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < items.size(); ++i)
      if (passes_through(items[i], rule)) candidates.push_back(i);
    if (candidates.empty()) continue;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); });
    std::vector<std::vector<size_t>> groups;
    for (size_t i : candidates) {
      if (!groups.empty()) {
        const TextItem& first = items[groups.back().front()];
        float tol = std::max(0.15f * std::max(first.font_size, items[i].font_size), 5.0f);
        if (std::fabs(first.y - items[i].y) <= tol) {
          groups.back().push_back(i);
          continue;
        }
      }
      groups.push_back({i});
    }
    for (auto& group : groups) {
      sort_by_x(group, items);
      std::vector<size_t> extended = group;
      for (size_t i = 0; i < items.size(); ++i)
        if (eligible(items[i]) && note_marker_follows(items[i], group, items, rule)) extended.push_back(i);
      sort_by_x(extended, items);
      extended.erase(std::unique(extended.begin(), extended.end()), extended.end());
      TextSpan span = span_of(extended, items);
      if (runs_past(rule, span) || has_wide_gap(extended, items, span.max_size)) continue;
      struck.insert(extended.begin(), extended.end());
    }
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!eligible(items[i])) continue;
    bool underlined = false;
    for (size_t ri = 0; ri < rules.size() && !underlined; ++ri) {
      if (gapped.contains(ri) || overbar.contains(ri) || past_text.contains(ri)) continue;
      underlined = sits_on(items[i], rules[ri]);
    }
    if (struck.contains(i)) items[i].strikethrough = true;
    if (underlined) items[i].underline = true;
  }
}

}  // namespace pagewright::extractor
