#include "extractor/underlines.h"

#include <algorithm>
#include <array>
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

// An underline is drawn a little under the baseline, under the descenders at most; a rule
// further down lies under the line (a table's rule, a chart's level, a box's edge). Here and
// below the places are compared first: the text test reads the item's letters, and most
// items of a page are nowhere near the rule.
bool sits_on(const TextItem& it, const Rule& r) {
  return it.y - std::max(0.38f * it.font_size, 1.5f) <= r.y && r.y <= it.y + 1 &&
         overlap(it, r) >= 0.6f * it.width && eligible(it);
}

// The items by baseline, and how far over a baseline a rule may lie and still sit on it: a
// rule looks only at the items near it.
struct BaselineIndex {
  std::vector<size_t> order;
  float reach = 1.5f;
};

BaselineIndex index_baselines(const std::vector<TextItem>& items) {
  BaselineIndex index;
  index.order.resize(items.size());
  std::iota(index.order.begin(), index.order.end(), size_t{0});
  std::stable_sort(index.order.begin(), index.order.end(),
                   [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); });
  for (const TextItem& it : items)
    if (0.38f * it.font_size > index.reach) index.reach = 0.38f * it.font_size;
  return index;
}

// The items the rule sits on, in item order. The window of baselines is a little wider than
// sits_on's bounds, for rounding; sits_on decides.
std::vector<size_t> items_under(const Rule& r, const std::vector<TextItem>& items, const BaselineIndex& index) {
  std::vector<size_t> on;
  if (!std::isfinite(r.y)) {
    for (size_t i = 0; i < items.size(); ++i)
      if (sits_on(items[i], r)) on.push_back(i);
    return on;
  }
  const float slack = 2 + std::fabs(r.y) * 1e-5f;
  const float low = r.y - slack, high = r.y + index.reach + slack;
  auto it = std::lower_bound(index.order.begin(), index.order.end(), low,
                             [&](size_t i, float y) { return total_less(items[i].y, y); });
  for (; it != index.order.end() && !total_less(high, items[*it].y); ++it)
    if (sits_on(items[*it], r)) on.push_back(*it);
  std::sort(on.begin(), on.end());
  return on;
}

// The item's baseline lies under the rule by about a line of its size, its letters below it.
bool hangs_under(const TextItem& it, const Rule& r) {
  const float below = r.y - it.y;
  return below >= 0.5f * it.font_size && below <= 1.25f * it.font_size && overlap(it, r) >= 0.6f * it.width &&
         eligible(it);
}

bool passes_through(const TextItem& it, const Rule& r) {
  return it.y + 0.12f * it.font_size <= r.y && r.y <= it.y + 0.55f * it.font_size &&
         overlap(it, r) >= 0.6f * it.width && eligible(it) && !is_bullet_marker(it.text);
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

// An underline starts with the text resting on it and ends with it or with a space after it. A
// rule reaching further past that text lies under a table's cell or a column group's head, or
// is a chart's bar; text reaching past the rule at both ends stands over a rule of something
// else (a table's top rule).
bool ends_apart(const Rule& rule, const TextSpan& text) {
  const float pad = 0.3f * text.max_size;
  return rule.left < text.left - pad || rule.right > text.right + 1.5f * pad ||
         (text.left < rule.left - pad && text.right > rule.right + pad);
}

// Whether neighbours of a group sorted by x stand further apart than words of its size do.
bool has_wide_gap(const std::vector<size_t>& sorted, const std::vector<TextItem>& items, float max_size) {
  for (size_t k = 1; k < sorted.size(); ++k)
    if (items[sorted[k]].x - right_edge(items[sorted[k - 1]]) > std::max(2 * max_size, 12.0f)) return true;
  return false;
}

// A fraction's bar: text rests on it and text hangs under it, each within its length and
// centred on it, and the text under it stands apart on its baseline (a line of running text
// under an underlined word goes on past it).
bool is_fraction_bar(const Rule& rule, const std::vector<size_t>& on, const std::vector<TextItem>& items) {
  if (on.empty()) return false;
  std::vector<size_t> under;
  for (size_t i = 0; i < items.size(); ++i)
    if (hangs_under(items[i], rule)) under.push_back(i);
  if (under.empty()) return false;
  const float mid = (rule.left + rule.right) * 0.5f;
  for (const std::vector<size_t>* group : std::array<const std::vector<size_t>*, 2>{&on, &under}) {
    const TextSpan span = span_of(*group, items);
    if (runs_past(Rule{span.left, span.right, rule.y}, TextSpan{rule.left, rule.right, span.max_size})) return false;
    if (std::fabs((span.left + span.right) * 0.5f - mid) > 0.2f * rule.length() + 0.5f * span.max_size) return false;
  }
  const TextSpan span = span_of(under, items);
  const float baseline = items[under.front()].y;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& it = items[i];
    if (!eligible(it) || std::find(under.begin(), under.end(), i) != under.end()) continue;
    if (std::fabs(it.y - baseline) > 0.15f * span.max_size) continue;
    const float gap = it.x >= span.right ? it.x - span.right : span.left - right_edge(it);
    if (gap < 0.5f * span.max_size) return false;
  }
  return true;
}

struct Box {
  float left, right, bottom, top;
  bool holds(float x0, float x1, float y) const { return left <= x0 && x1 <= right && bottom < y && y < top; }
};

// The nearest frame drawn around the rule: upright strokes left and right of it, and rules
// across between them where the uprights end (a box whose corners join, as a chart's frame).
std::optional<Box> frame_around(const Rule& rule, const std::vector<Rule>& rules,
                                const std::vector<StrokeSegment>& segments, const std::vector<PdfRect>& rects) {
  struct Upright {
    float x, bottom, top;
  };
  std::optional<Upright> left, right;
  auto consider = [&](float x, float y0, float y1) {
    if (!(y0 < rule.y - 2 && y1 > rule.y + 2)) return;
    if (x <= rule.left + 1 && (!left || x > left->x)) left = Upright{x, y0, y1};
    if (x >= rule.right - 1 && (!right || x < right->x)) right = Upright{x, y0, y1};
  };
  for (const auto& s : segments)
    if (std::fabs(s.x1 - s.x2) <= 2 && std::fabs(s.y1 - s.y2) > 2)
      consider((s.x1 + s.x2) * 0.5f, std::min(s.y1, s.y2), std::max(s.y1, s.y2));
  for (const auto& r : rects) {
    const Norm n = normalise(r);
    if (n.right - n.left <= 4 && n.top - n.bottom > 2 * (n.right - n.left))
      consider((n.left + n.right) * 0.5f, n.bottom, n.top);
  }
  if (!left || !right) return std::nullopt;
  const Box box{left->x, right->x, std::max(left->bottom, right->bottom), std::min(left->top, right->top)};
  auto side_at = [&](float y) {
    return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) {
      return std::fabs(r.y - y) <= 2 && r.left <= box.left + 3 && r.right >= box.right - 3;
    });
  };
  if (!side_at(box.bottom) || !side_at(box.top)) return std::nullopt;
  return box;
}

// A chart: most of the text in the frame labels a rule (rests on it or stands a little over it,
// as a level's name with its raised and lowered marks), and three rules or more are labelled.
// The rules are sorted by y.
bool frames_a_chart(const Box& box, const std::vector<Rule>& by_y, const std::vector<TextItem>& items) {
  size_t inside = 0, labelling = 0;
  std::set<size_t> labelled;
  for (const auto& it : items) {
    if (!eligible(it) || !box.holds(it.x, right_edge(it), it.y)) continue;
    ++inside;
    auto first = std::lower_bound(by_y.begin(), by_y.end(), it.y - 1.5f * it.font_size,
                                  [](const Rule& r, float y) { return total_less(r.y, y); });
    for (auto r = first; r != by_y.end() && r->y <= it.y + 1; ++r) {
      if (box.holds(r->left, r->right, r->y) && overlap(it, *r) >= 0.6f * it.width) {
        ++labelling;
        labelled.insert(static_cast<size_t>(r - by_y.begin()));
        break;
      }
    }
  }
  return labelled.size() >= 3 && 2 * labelling >= inside;
}

struct Page {
  const std::vector<TextItem>& items;
  std::vector<PdfRect> rects;
  std::vector<StrokeSegment> segments;
  std::vector<Norm> frames;
  BaselineIndex baselines;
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
  std::vector<size_t> on = items_under(rule, page.items, page.baselines);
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
  Page page{items, {}, {}, {}, {}};
  for (const auto& r : rects)
    if (r.page == page_number) page.rects.push_back(r);
  for (const auto& s : segments)
    if (s.page == page_number) page.segments.push_back(s);
  if (page.rects.empty() && page.segments.empty()) return;
  for (const auto& r : page.rects)
    if (std::fabs(r.height) > 6) page.frames.push_back(normalise(r));
  page.baselines = index_baselines(items);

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
  // Every rule of the page, the ones that may underline and the ones that frame or stack.
  std::vector<Rule> by_y = rules;
  std::stable_sort(by_y.begin(), by_y.end(), [](const Rule& a, const Rule& b) { return total_less(a.y, b.y); });
  if (rules.size() >= 3) {
    std::vector<Rule> kept;
    for (const Rule& r : rules)
      if (is_text_rule(r, rules, page)) kept.push_back(r);
    rules = std::move(kept);
  }
  if (rules.empty()) return;

  std::set<size_t> gapped, overbar, past_text, drawing;
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    const Rule& rule = rules[ri];
    std::vector<size_t> on = items_under(rule, items, page.baselines);
    // A rule whose ends are not those of the text resting on it (a table's top rule under its
    // caption, a footnote separator, a cell's rule under its number) sets blocks apart; it
    // underlines nothing. Neither does a fraction's bar.
    if (!on.empty() && ends_apart(rule, span_of(on, items))) past_text.insert(ri);
    if (is_fraction_bar(rule, on, items)) drawing.insert(ri);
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

  // The levels and bars of a chart are drawn in its frame with their labels on them.
  std::vector<std::pair<Box, bool>> charts;
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    if (gapped.contains(ri) || overbar.contains(ri) || past_text.contains(ri) || drawing.contains(ri)) continue;
    const auto box = frame_around(rules[ri], by_y, page.segments, page.rects);
    if (!box) continue;
    auto known = std::find_if(charts.begin(), charts.end(), [&](const auto& c) {
      return c.first.left == box->left && c.first.right == box->right && c.first.bottom == box->bottom &&
             c.first.top == box->top;
    });
    if (known == charts.end()) known = charts.insert(charts.end(), {*box, frames_a_chart(*box, by_y, items)});
    if (known->second) drawing.insert(ri);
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

  std::vector<bool> underlined(items.size(), false);
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    if (gapped.contains(ri) || overbar.contains(ri) || past_text.contains(ri) || drawing.contains(ri)) continue;
    for (size_t i : items_under(rules[ri], items, page.baselines)) underlined[i] = true;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (!eligible(items[i])) continue;
    if (struck.contains(i)) items[i].strikethrough = true;
    if (underlined[i]) items[i].underline = true;
  }
}

}  // namespace pagewright::extractor
