// Tables framed by horizontal rules whose body rows have no rules between them: the rows are
// the text lines (a wrapped label joins the row it continues), the columns the whitespace
// that runs down the body, the header the lines above the body's first rule.
#include "tables/framed_tables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "tables/cell_text.h"
#include "tables/content_tests.h"
#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "tables/table_log.h"
#include "tables/text_anchor.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Text this far beyond the ends of the frame's rules still belongs to it.
constexpr float kSideReach = 6.0f;
// A rule this close to another one is the same stop.
constexpr float kStopSnap = 1.5f;
constexpr size_t kMaxHeaderLines = 6;
constexpr size_t kMaxHeaderAbove = 3;
constexpr size_t kMaxColumns = 30;
// Pieces of one rule broken at a column gap lie at most this far apart.
constexpr float kPieceGap = 30.0f;

struct Line {
  float y = 0;
  float size = 0;
  std::vector<size_t> items;  // positions in the caller's list, left to right
};

float right_of(const TextItem& item) { return item.x + std::fmax(item.width, 0.0f); }

// Where an item's text ends to the eye: dot leaders after a label lead to the figures, they
// do not fill the label's column.
float visible_right(const TextItem& item) {
  std::string_view t = unicode::trim(item.text);
  size_t keep = t.size();
  size_t dots = 0;
  while (keep > 0 && (t[keep - 1] == '.' || t[keep - 1] == ' ')) {
    if (t[keep - 1] == '.') ++dots;
    --keep;
  }
  if (dots < 3 || keep == 0) return right_of(item);
  const float share = static_cast<float>(unicode::char_count(t.substr(0, keep))) /
                      static_cast<float>(std::max<size_t>(1, unicode::char_count(t)));
  return item.x + std::fmax(item.width, 0.0f) * share;
}

// The items of the page on text lines, top line first; an item within 0.45 of a font size
// of a line's first item is on that line.
std::vector<Line> lines_of(std::span<const TextItem> items, std::vector<size_t> members) {
  std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) {
    if (total_order_key(items[a].y) != total_order_key(items[b].y)) return total_greater(items[a].y, items[b].y);
    return total_less(items[a].x, items[b].x);
  });
  std::vector<Line> lines;
  for (size_t i : members) {
    const TextItem& item = items[i];
    if (!lines.empty() &&
        std::fabs(lines.back().y - item.y) <= 0.45f * std::fmax(lines.back().size, item.font_size)) {
      lines.back().items.push_back(i);
      lines.back().size = std::fmax(lines.back().size, item.font_size);
      continue;
    }
    lines.push_back({item.y, item.font_size, {i}});
  }
  for (Line& line : lines) {
    std::stable_sort(line.items.begin(), line.items.end(),
                     [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
  }
  return lines;
}

// The x ranges a line's text covers, runs closer than `min_gap` joined.
std::vector<std::pair<float, float>> line_runs(std::span<const TextItem> items, const Line& line, float min_gap) {
  std::vector<std::pair<float, float>> runs;
  for (size_t i : line.items) {
    const float left = items[i].x, right = visible_right(items[i]);
    if (!runs.empty() && left - runs.back().second < min_gap) {
      runs.back().second = std::fmax(runs.back().second, right);
    } else {
      runs.emplace_back(left, right);
    }
  }
  return runs;
}

bool starts_lowercase(std::string_view text) {
  std::string_view t = unicode::trim(text);
  return !t.empty() && unicode::is_lowercase(unicode::first_char(t));
}

// «49,293», «(95.1–96.0)», «–0.5», «†»: no letter, and a digit or a lone mark.
bool is_figure(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty() || has_letter(t)) return false;
  return std::any_of(t.begin(), t.end(), is_ascii_digit_byte) || unicode::char_count(t) <= 2;
}

void append_text(std::string& cell, std::string_view text, bool tight = false) {
  std::string_view t = unicode::trim(text);
  if (t.empty()) return;
  if (!cell.empty() && !tight) cell += ' ';
  cell += t;
}

float median_size(std::span<const TextItem> items, std::span<const Line> lines) {
  std::vector<float> sizes;
  for (const Line& line : lines) {
    for (size_t i : line.items) sizes.push_back(items[i].font_size);
  }
  if (sizes.empty()) return 10.0f;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end(),
                   total_less);
  const float m = sizes[sizes.size() / 2];
  return m > 0 ? m : 10.0f;
}

// The page's text items sorted by baseline, for the frames of one page.
class PageText {
 public:
  PageText(std::span<const TextItem> items, uint32_t page) : items_(items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const TextItem& item = items[i];
      // Text set upright beside a table (a label turned along its rows) is no line of it.
      if (item.page != page || std::isnan(item.y) || item.kind.is_image() || item.rotated ||
          unicode::is_blank(item.text))
        continue;
      by_y_.push_back(i);
    }
    std::stable_sort(by_y_.begin(), by_y_.end(), [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); });
  }
  // The items with lo < y < hi whose middle lies within [left, right].
  std::vector<size_t> within(float lo, float hi, float left, float right) const {
    std::vector<size_t> out;
    auto first = std::upper_bound(by_y_.begin(), by_y_.end(), lo, [&](float v, size_t i) { return v < items_[i].y; });
    for (auto it = first; it != by_y_.end() && items_[*it].y < hi; ++it) {
      const TextItem& item = items_[*it];
      const float middle = item.x + std::fmax(item.width, 0.0f) * 0.5f;
      if (middle >= left && middle <= right) out.push_back(*it);
    }
    return out;
  }
  // The items with lo < y < hi whose middle lies left of x.
  std::vector<size_t> left_of(float lo, float hi, float x) const {
    std::vector<size_t> out;
    auto first = std::upper_bound(by_y_.begin(), by_y_.end(), lo, [&](float v, size_t i) { return v < items_[i].y; });
    for (auto it = first; it != by_y_.end() && items_[*it].y < hi; ++it) {
      const TextItem& item = items_[*it];
      if (item.x + std::fmax(item.width, 0.0f) * 0.5f < x) out.push_back(*it);
    }
    return out;
  }
  // Text with lo < y < hi runs from inside [left, right] on past it, word after word, no gap
  // wider than `max_gap` (a line of the page set word by word beside the frame; the text of
  // another column, past a gutter, does not count).
  bool runs_on_beside(float lo, float hi, float left, float right, float max_gap) const {
    std::vector<const TextItem*> band;
    auto first = std::upper_bound(by_y_.begin(), by_y_.end(), lo, [&](float v, size_t i) { return v < items_[i].y; });
    for (auto it = first; it != by_y_.end() && items_[*it].y < hi; ++it) band.push_back(&items_[*it]);
    std::stable_sort(band.begin(), band.end(), [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
    bool inside = false, outside = false;
    for (size_t k = 0; k < band.size(); ++k) {
      if (k > 0 && band[k]->x - right_of(*band[k - 1]) > max_gap) inside = outside = false;
      const float middle = band[k]->x + std::fmax(band[k]->width, 0.0f) * 0.5f;
      (middle < left || middle > right ? outside : inside) = true;
      if (inside && outside) return true;
    }
    return false;
  }
  // Some item with lo < y < hi reaches across x (a line of the page running past the frame).
  bool crosses(float lo, float hi, float x) const {
    auto first = std::upper_bound(by_y_.begin(), by_y_.end(), lo, [&](float v, size_t i) { return v < items_[i].y; });
    for (auto it = first; it != by_y_.end() && items_[*it].y < hi; ++it) {
      const TextItem& item = items_[*it];
      if (item.x < x - kSideReach && right_of(item) > x + kSideReach) return true;
    }
    return false;
  }

 private:
  std::span<const TextItem> items_;
  std::vector<size_t> by_y_;
};

// One frame: its rules, its text lines and the table they make.
class Frame {
 public:
  // `min_lines`: the lines the frame must hold (a frame whose foot is its last line holds only
  // its body).
  Frame(const FrameContext& context, const PageText& text, std::span<const RuleSegment> piece, size_t min_lines = 3)
      : c_(context), text_(text), box_(rule_box(piece)), min_lines_(min_lines) {
    for (const auto& r : piece) stops_.push_back(r);
    // Shorter rules inside the frame: column-group rules of the header, section rules.
    for (const auto& r : context.logical) {
      if (r.position < box_.y_max - kStopSnap && r.position > box_.y_min + kStopSnap && r.end > box_.x_min &&
          r.start < box_.x_max)
        stops_.push_back(r);
    }
    std::stable_sort(stops_.begin(), stops_.end(),
                     [](const RuleSegment& a, const RuleSegment& b) { return total_greater(a.position, b.position); });
  }

  std::optional<DetectedTable> table() {
    const float width = box_.x_max - box_.x_min;
    if (!(width >= 100)) return std::nullopt;
    if (is_ruled_grid()) return reject("a grid of vertical rules");
    lines_ = lines_of(c_.items, text_.within(box_.y_min, box_.y_max, box_.x_min - kSideReach,
                                             box_.x_max + kSideReach));
    if (lines_.size() < min_lines_) return std::nullopt;
    size_ = median_size(c_.items, lines_);
    if (!split_header_and_body()) return std::nullopt;
    if (rows_run_past_rules()) return reject("its rows run on past its rules");
    if (holds_running_text()) return reject("running text between its rules");
    if (!find_columns()) return std::nullopt;
    build_body_rows();
    build_header_rows();
    return finish();
  }

 private:
  std::optional<DetectedTable> reject(std::string_view why) const {
    table_debug(kLinesTarget, "detect_lines p{}: rejected framed table at y {:.0f}..{:.0f}: {}", c_.page, box_.y_min,
                box_.y_max, why);
    return std::nullopt;
  }

  // Two or more vertical rules down the inside of the frame: a fully ruled grid, which the
  // grid hypotheses read. (A box drawn round the table has its verticals at the ends.) A rule
  // drawn cell by cell counts by the length of its pieces together.
  bool is_ruled_grid() const {
    std::vector<std::pair<float, float>> inside;  // x, length within the frame
    const float height = box_.y_max - box_.y_min;
    for (const auto& v : c_.vertical) {
      const float length = std::fmin(v.end, box_.y_max) - std::fmax(v.start, box_.y_min);
      if (v.position > box_.x_min + kSideReach && v.position < box_.x_max - kSideReach && length > 0)
        inside.emplace_back(v.position, length);
    }
    std::stable_sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    size_t rules = 0;
    for (size_t i = 0; i < inside.size();) {
      float length = 0;
      size_t j = i;
      for (; j < inside.size() && inside[j].first - inside[i].first <= 3.0f; ++j) length += inside[j].second;
      if (length >= 0.5f * height) ++rules;
      i = j;
    }
    return rules >= 2;
  }

  // The lines between consecutive stops; the gap with the most lines opens the body, the
  // lines above it are the header (or, when the body starts at the top rule, the lines just
  // above the frame that fit it).
  bool split_header_and_body() {
    std::vector<float> stops;
    for (const auto& r : stops_) {
      if (stops.empty() || stops.back() - r.position > kStopSnap) stops.push_back(r.position);
    }
    size_t line = 0, best_gap = 0, best_count = 0, body_start = 0;
    std::vector<size_t> gap_start, counts;  // first line of each gap, lines in it
    for (size_t g = 0; g + 1 < stops.size(); ++g) {
      gap_start.push_back(line);
      size_t count = 0;
      while (line < lines_.size() && lines_[line].y > stops[g + 1]) ++line, ++count;
      counts.push_back(count);
      if (count > best_count) {
        best_count = count;
        best_gap = g;
        body_start = gap_start[g];
      }
    }
    if (best_count < 2) return false;
    // The first gap holds the most lines and every later one a single line: a header of two
    // lines or more over rows ruled one by one.
    const bool rows_ruled_one_by_one =
        best_gap == 0 && counts.size() >= 3 && std::all_of(counts.begin() + 1, counts.end(), [](size_t n) { return n == 1; });
    if (rows_ruled_one_by_one) {
      best_gap = 1;
      body_start = gap_start[1];
    }
    body_top_ = stops[best_gap];
    body_.assign(lines_.begin() + static_cast<std::ptrdiff_t>(body_start), lines_.end());
    ruled_above_.assign(body_.size(), false);
    for (size_t g = best_gap + 1; g < gap_start.size(); ++g) {
      if (gap_start[g] < lines_.size()) ruled_above_[gap_start[g] - body_start] = true;
    }
    header_.assign(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(body_start));
    if (header_.size() > kMaxHeaderLines) {
      reject("too many lines above its body");
      return false;
    }
    if (header_.empty()) header_above_frame();
    return true;
  }

  // Up to three lines right above the top rule, each close under the next, none of them a
  // caption, none running past the frame's sides or on beside them, none the last line of a
  // paragraph that does.
  void header_above_frame() {
    std::vector<Line> above = lines_of(c_.items, text_.within(box_.y_max, box_.y_max + 3.0f * size_ * kMaxHeaderAbove,
                                                              box_.x_min - kSideReach, box_.x_max + kSideReach));
    std::vector<Line> taken;
    float floor = box_.y_max;
    for (auto it = above.rbegin(); it != above.rend() && taken.size() < kMaxHeaderAbove; ++it) {
      const float reach = (taken.empty() ? 2.2f : 1.6f) * it->size;
      if (it->y - floor > reach) break;
      const TextItem& first = c_.items[it->items.front()];
      if (is_float_caption(first.text) || starts_with_ascii_folded(unicode::trim(first.text), "figure")) break;
      if (runs_past_sides(it->y - 0.5f, it->y + 0.5f)) break;
      // The last line of a paragraph whose lines run past the frame's sides (one run; a line of
      // headings under a caption stands in the columns).
      if (line_runs(c_.items, *it, min_gap()).size() == 1 && runs_past_sides(it->y + 0.5f * it->size, it->y + 1.6f * it->size))
        break;
      taken.push_back(*it);
      floor = it->y;
    }
    header_.assign(taken.rbegin(), taken.rend());
  }

  // A line of a paragraph in the body: one run of six words or more across most of the frame.
  // The rules above and below it are two tables' (each with a rule under its header only).
  bool holds_running_text() const {
    const float width = box_.x_max - box_.x_min;
    return std::any_of(body_.begin(), body_.end(), [&](const Line& line) {
      const auto runs = line_runs(c_.items, line, min_gap());
      if (runs.size() != 1 || !(runs.front().second - runs.front().first >= 0.6f * width)) return false;
      size_t words = 0;
      for (size_t i : line.items) words += count_alpha_words(c_.items[i].text);
      return words >= 6;
    });
  }

  // Nearly every body line goes on to the left of the rules: text stands on its very baseline
  // before the frame's left end, and it is no running text of a column beside the frame. The
  // rules stand over the figures of a wider table (rules over its totals, its row labels to
  // their left), not round a table of their own. Text under a rule drawn within the frame's
  // height is another table's, set beside this one.
  bool rows_run_past_rules() const {
    size_t beside = 0, running = 0;
    for (const Line& line : body_) {
      const float reach = 0.2f * line.size;
      size_t words = 0;
      bool any = false;
      for (size_t i : text_.left_of(line.y - reach, line.y + reach, box_.x_min - kSideReach)) {
        if (under_a_rule_beside(c_.items[i])) continue;
        any = true;
        words += count_alpha_words(c_.items[i].text);
      }
      if (!any) continue;
      ++beside;
      if (words >= 6) ++running;
    }
    return beside >= 2 && 5 * beside >= 4 * body_.size() && 2 * running < beside;
  }

  bool under_a_rule_beside(const TextItem& item) const {
    const float middle = item.x + std::fmax(item.width, 0.0f) * 0.5f;
    return std::any_of(c_.logical.begin(), c_.logical.end(), [&](const RuleSegment& r) {
      return r.position >= box_.y_min - kStopSnap && r.position <= box_.y_max + kStopSnap && r.start <= middle &&
             r.end >= middle;
    });
  }

  bool runs_past_sides(float lo, float hi) const {
    return text_.crosses(lo, hi, box_.x_min) || text_.crosses(lo, hi, box_.x_max) ||
           text_.runs_on_beside(lo, hi, box_.x_min - kSideReach, box_.x_max + kSideReach, 1.5f * size_);
  }

  bool is_data_line(const Line& line) const { return line_runs(c_.items, line, min_gap()).size() >= 2; }
  float min_gap() const { return 0.5f * size_; }

  bool find_columns() {
    std::vector<std::vector<std::pair<float, float>>> runs;
    for (const Line& line : body_) {
      auto r = line_runs(c_.items, line, min_gap());
      if (r.size() >= 2) runs.push_back(std::move(r));
    }
    if (runs.size() < 2 || 3 * runs.size() < body_.size()) {
      reject("too few lines of several columns");
      return false;
    }
    std::vector<std::pair<float, float>> columns = body_columns(runs, min_gap());
    if (columns.size() < 2 || columns.size() > kMaxColumns) {
      reject("no columns in its body");
      return false;
    }
    text_spans_ = columns;
    edges_.push_back(std::fmin(box_.x_min, columns.front().first));
    for (size_t k = 1; k < columns.size(); ++k) edges_.push_back((columns[k - 1].second + columns[k].first) * 0.5f);
    edges_.push_back(std::fmax(box_.x_max, columns.back().second));
    return true;
  }

  size_t columns() const { return edges_.size() - 1; }

  float overlap(float left, float right, size_t k) const {
    return std::fmin(right, edges_[k + 1]) - std::fmax(left, edges_[k]);
  }

  // The column an item's text lies in most (the nearest when it lies in none).
  size_t column_of(const TextItem& item) const {
    const float left = item.x, right = std::fmax(visible_right(item), left);
    size_t best = 0;
    float best_overlap = -1e30f;
    for (size_t k = 0; k < columns(); ++k) {
      const float o = overlap(left, right, k);
      if (o > best_overlap) best_overlap = o, best = k;
    }
    return best;
  }

  float centre_of(size_t k) const { return (text_spans_[k].first + text_spans_[k].second) * 0.5f; }

  // The columns whose body text has its middle under the item: two or more for a label over
  // a group of columns.
  std::pair<size_t, size_t> columns_covered(const TextItem& item) const {
    const float left = item.x, right = std::fmax(visible_right(item), left);
    size_t first = columns(), count = 0;
    for (size_t k = 0; k < columns(); ++k) {
      if (centre_of(k) >= left && centre_of(k) <= right) {
        first = std::min(first, k);
        ++count;
      }
    }
    return {first, count};
  }

  struct Row {
    float y = 0;
    std::vector<std::string> cells;
  };

  Row new_row(float y) const { return {y, std::vector<std::string>(columns())}; }

  // The cells of one line; a lone text spanning several columns of figures stands in the first
  // of them.
  std::vector<std::string> line_cells(const Line& line, bool& spanning) {
    std::vector<std::string> cells(columns());
    std::vector<const TextItem*> last(columns(), nullptr);
    spanning = false;
    for (size_t i : line.items) {
      size_t k = column_of(c_.items[i]);
      if (line.items.size() == 1 && columns_covered(c_.items[i]).second >= 2 && c_.items[i].x >= edges_[1] - min_gap()) {
        spanning = true;
        k = 1;
      }
      append_text(cells[k], c_.items[i].text, last[k] && joins_without_space(*last[k], c_.items[i]));
      last[k] = &c_.items[i];
      taken_.push_back(i);
    }
    return cells;
  }

  void build_body_rows() {
    for (size_t j = 0; j < body_.size(); ++j) {
      bool spanning = false;
      std::vector<std::string> cells = line_cells(body_[j], spanning);
      if (rows_.empty() || ruled_above_[j] || spanning || !continues(cells)) {
        Row row = new_row(body_[j].y);
        row.cells = std::move(cells);
        rows_.push_back(std::move(row));
        continue;
      }
      for (size_t k = 0; k < columns(); ++k) append_text(rows_.back().cells[k], cells[k]);
    }
  }

  // Whether a line continues the row above: a label wrapped onto it (starting in lower case),
  // or figures that fill the empty cells of a row whose label was wrapped.
  bool continues(const std::vector<std::string>& cells) const {
    const Row& above = rows_.back();
    if (!cells[0].empty()) {
      if (!starts_lowercase(cells[0])) return false;
      // A label in lower case with figures where the row above has its own («total») opens a
      // row.
      for (size_t k = 1; k < cells.size(); ++k) {
        if (is_figure(cells[k]) && is_figure(above.cells[k])) return false;
      }
      return true;
    }
    bool fills = true, lower = true, any = false;
    for (size_t k = 1; k < cells.size(); ++k) {
      if (cells[k].empty()) continue;
      any = true;
      if (!above.cells[k].empty()) fills = false;
      if (!starts_lowercase(cells[k])) lower = false;
    }
    if (!any) return true;
    if (fills && !above.cells[0].empty() && row_is_label_only(above)) return true;
    return lower;
  }

  static bool row_is_label_only(const Row& row) {
    return std::all_of(row.cells.begin() + 1, row.cells.end(), [](const std::string& c) { return c.empty(); });
  }

  // The rule under a group label: the nearest rule below `y` and above `floor` whose drawn
  // pieces, chained where they touch, run under `middle` across two columns or more, short of
  // the first column. Its extent as a rule.
  std::optional<RuleSegment> group_rule_under(float y, float floor, float middle) const {
    std::vector<RuleSegment> pieces;
    // The rule that opens the body is under every heading, no group's.
    floor = std::fmax(floor, body_top_ + kStopSnap);
    for (const auto& h : c_.horizontal) {
      if (h.position < y && h.position > floor && h.end > box_.x_min && h.start < box_.x_max) pieces.push_back(h);
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const RuleSegment& a, const RuleSegment& b) {
      if (a.position != b.position) return total_greater(a.position, b.position);
      return total_less(a.start, b.start);
    });
    for (size_t i = 0; i < pieces.size();) {
      // The pieces at one height, left to right, chained where they touch.
      size_t end = i;
      while (end < pieces.size() && std::fabs(pieces[end].position - pieces[i].position) <= 1.0f) ++end;
      RuleSegment chain = pieces[i];
      for (size_t k = i + 1; k <= end; ++k) {
        if (k < end && pieces[k].start <= chain.end + 2.0f) {
          chain.end = std::fmax(chain.end, pieces[k].end);
          continue;
        }
        if (chain.start <= middle && chain.end >= middle) {
          const size_t first = first_column_under(chain);
          if (first > 0 && columns_under(chain) >= 2) return chain;
        }
        if (k < end) chain = pieces[k];
      }
      i = end;
    }
    return std::nullopt;
  }

  size_t columns_under(const RuleSegment& rule) const {
    size_t n = 0;
    for (size_t k = 0; k < columns(); ++k) {
      if (overlap(rule.start, rule.end, k) >= 0.5f * (edges_[k + 1] - edges_[k])) ++n;
    }
    return n;
  }

  // The first column whose text does not end before the rule starts.
  size_t first_column_under(const RuleSegment& rule) const {
    for (size_t k = 0; k < columns(); ++k) {
      if (text_spans_[k].second >= rule.start - 2.0f) return k;
    }
    return 0;
  }

  bool rule_between(float upper, float lower) const {
    return std::any_of(stops_.begin(), stops_.end(),
                       [&](const RuleSegment& r) { return r.position < upper && r.position > lower; });
  }

  // Header lines become header rows: a line joins the row above when no rule parts them and
  // neither holds a label over several columns (wrapped column headings). A label over a
  // group of columns stands in the first column of its group; the first column's heading
  // goes to the top row.
  void build_header_rows() {
    std::string key_heading;
    std::vector<Row> rows;
    bool previous_spans = false;
    for (size_t j = 0; j < header_.size(); ++j) {
      const Line& line = header_[j];
      const float floor = j + 1 < header_.size() ? header_[j + 1].y : (body_.empty() ? box_.y_min : body_[0].y);
      std::vector<std::string> cells(columns());
      bool spans = false;
      for (size_t n = 0; n < line.items.size(); ++n) {
        const size_t i = line.items[n];
        const TextItem& item = c_.items[i];
        size_t k = column_of(item);
        const auto [first_covered, covered] = columns_covered(item);
        if (auto rule = group_rule_under(item.y, floor, (item.x + right_of(item)) * 0.5f)) {
          // One rule under several labels of the line: each owns the stretch up to halfway to
          // its neighbours.
          if (n > 0) rule->start = std::fmax(rule->start, (right_of(c_.items[line.items[n - 1]]) + item.x) * 0.5f);
          if (n + 1 < line.items.size())
            rule->end = std::fmin(rule->end, (right_of(item) + c_.items[line.items[n + 1]].x) * 0.5f);
          spans = true;
          k = first_column_under(*rule);
        } else if (covered >= 2) {
          spans = true;
          k = first_covered;
        }
        taken_.push_back(i);
        if (k == 0 && !spans) {
          append_text(key_heading, item.text);
        } else {
          append_text(cells[k], item.text);
        }
      }
      const bool empty = std::all_of(cells.begin(), cells.end(), [](const std::string& s) { return s.empty(); });
      if (empty) continue;
      const bool joins = !rows.empty() && !spans && !previous_spans && !rule_between(header_[j - 1].y, line.y);
      if (joins) {
        for (size_t k = 0; k < columns(); ++k) append_text(rows.back().cells[k], cells[k]);
      } else {
        Row row = new_row(line.y);
        row.cells = std::move(cells);
        rows.push_back(std::move(row));
      }
      previous_spans = spans;
    }
    if (!key_heading.empty()) {
      if (rows.empty()) rows.push_back(new_row(header_.front().y));
      std::string& cell = rows.front().cells[0];
      cell = cell.empty() ? key_heading : key_heading + " " + cell;
    }
    header_rows_ = rows.size();
    rows.insert(rows.end(), std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()));
    rows_ = std::move(rows);
  }

  // Lines of running text cut at the whitespace between two text columns: four fifths of the
  // body's cells hold five words or more, and hardly a figure stands among them.
  bool is_running_text(const CellRows& cells) const {
    size_t filled = 0, wordy = 0, figures = 0;
    for (size_t r = header_rows_; r < cells.size(); ++r) {
      for (const auto& cell : cells[r]) {
        if (cell.empty()) continue;
        ++filled;
        if (words_of(cell).size() >= 5) ++wordy;
        if (is_figure(cell)) ++figures;
      }
    }
    return filled >= 4 && 5 * wordy >= 4 * filled && 10 * figures < filled;
  }

  std::optional<DetectedTable> finish() {
    const size_t body_rows = rows_.size() - header_rows_;
    if (body_rows < 2) return reject("fewer than two rows");
    CellRows cells;
    std::vector<float> ys;
    for (Row& row : rows_) {
      for (auto& cell : row.cells) cell = std::string(unicode::trim(cell));
      cells.push_back(std::move(row.cells));
      ys.push_back(row.y);
    }
    if (count_content_columns(cells, 0, columns()) < 2) return reject("one column of text");
    std::vector<std::string> flat;
    for (const auto& row : cells) {
      for (const auto& cell : row) {
        if (!cell.empty()) flat.push_back(cell);
      }
    }
    const size_t long_cells = count_long_cells(flat);
    if (has_overlong_cell(flat) || (long_cells >= 2 && 5 * long_cells >= flat.size()) || is_running_text(cells))
      return reject("prose");
    if (is_code_listing(cells) || is_pseudo_code_listing(cells, header_rows_)) return reject("a program listing");
    if (is_formula_fragments(cells)) return reject("formula fragments");
    if (is_numbered_formulas(cells)) return reject("displayed formulas with their numbers");
    std::sort(taken_.begin(), taken_.end());
    taken_.erase(std::unique(taken_.begin(), taken_.end()), taken_.end());
    table_debug(kLinesTarget, "detect_lines p{}: accepted framed table {}x{} ({} header rows) from {} rules", c_.page,
                cells.size(), columns(), header_rows_, stops_.size());
    DetectedTable table = make_table(std::move(edges_), std::move(ys), std::move(cells), std::move(taken_));
    table.rows_final = true;
    return table;
  }

  const FrameContext& c_;
  const PageText& text_;
  const RuleBox box_;
  const size_t min_lines_;
  std::vector<RuleSegment> stops_;  // the frame's rules and the shorter ones inside, topmost first
  std::vector<Line> lines_, header_, body_;
  std::vector<bool> ruled_above_;  // per body line: right under a rule
  float size_ = 10.0f;
  std::vector<float> edges_;
  std::vector<std::pair<float, float>> text_spans_;  // per column, the x range its body text covers
  float body_top_ = 0;                               // the rule over the body's first line
  std::vector<Row> rows_;
  size_t header_rows_ = 0;
  std::vector<size_t> taken_;
};

using Stack = std::vector<RuleSegment>;

// The rules two stacks share, each paired with its partner: those of A whose position B also
// has.
std::vector<std::pair<RuleSegment, RuleSegment>> shared_rules(const Stack& a, const Stack& b) {
  std::vector<std::pair<RuleSegment, RuleSegment>> out;
  for (const auto& ra : a) {
    for (const auto& rb : b) {
      if (std::fabs(ra.position - rb.position) <= kStopSnap) {
        out.emplace_back(ra, rb);
        break;
      }
    }
  }
  return out;
}

// The baselines of the text in a box, top first, one per line.
std::vector<float> baselines_in(const PageText& text, std::span<const TextItem> items, float bottom, float top,
                                float left, float right) {
  std::vector<float> ys;
  for (size_t i : text.within(bottom, top, left, right)) ys.push_back(items[i].y);
  return snap_positions(ys, 1.0f);
}

// Whether most lines of the side with fewer lines stand on a baseline of the other side.
bool rows_run_across(std::span<const float> a, std::span<const float> b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.size() < 2) return false;
  size_t matched = 0;
  for (float y : a) {
    auto it = std::lower_bound(b.begin(), b.end(), y - 1.0f);
    if (it != b.end() && *it <= y + 1.0f) ++matched;
  }
  return 5 * matched >= 4 * a.size();
}

// Two tables set side by side whose rules stand at nearly the same heights: the pieces of the
// two join into rules across both. The tables show apart where a rule of one of them stops at
// the narrow gap between the pieces and no piece at its height goes on past the gap (a caption
// or a header a line longer moves one table's rules). Every rule joined across that gap is cut
// there again.
std::vector<RuleSegment> parted_at_gutters(std::span<const RuleSegment> logical, std::span<const RuleSegment> pieces) {
  constexpr float kSameHeight = 2.0f, kSameX = 3.0f, kMinGap = 1.0f;
  auto pieces_at = [&](const RuleSegment& rule) {
    std::vector<RuleSegment> at;
    for (const auto& p : pieces) {
      if (std::fabs(p.position - rule.position) <= kSameHeight && p.start >= rule.start - kSameX &&
          p.end <= rule.end + kSameX)
        at.push_back(p);
    }
    std::stable_sort(at.begin(), at.end(), [](const RuleSegment& a, const RuleSegment& b) { return total_less(a.start, b.start); });
    return at;
  };
  // The gaps inside joined rules, and whether a rule of one side stops at one of them alone.
  std::vector<std::pair<float, float>> gutters;
  for (const auto& rule : logical) {
    const std::vector<RuleSegment> at = pieces_at(rule);
    for (size_t k = 1; k < at.size(); ++k) {
      const float a = at[k - 1].end, b = at[k].start;
      if (!(b - a >= kMinGap)) continue;
      const bool lone = std::any_of(logical.begin(), logical.end(), [&](const RuleSegment& other) {
        const bool ends_at = std::fabs(other.end - a) <= kSameX && other.start < a - kSameX;
        const bool starts_at = std::fabs(other.start - b) <= kSameX && other.end > b + kSameX;
        return ends_at != starts_at;
      });
      if (lone) gutters.emplace_back(a, b);
    }
  }
  if (gutters.empty()) return {logical.begin(), logical.end()};
  std::vector<RuleSegment> out;
  for (const auto& rule : logical) {
    std::vector<RuleSegment> parts{rule};
    for (const auto& [a, b] : gutters) {
      RuleSegment& last = parts.back();
      if (!(last.start < a - kSameX && last.end > b + kSameX)) continue;
      const std::vector<RuleSegment> at = pieces_at(last);
      const bool broken = std::any_of(at.begin(), at.end(), [&](const RuleSegment& p) { return std::fabs(p.end - a) <= kSameX; });
      if (!broken) continue;
      const RuleSegment right{last.position, b, last.end};
      last.end = a;
      parts.push_back(right);
    }
    out.insert(out.end(), parts.begin(), parts.end());
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RuleSegment& a, const RuleSegment& b) { return total_greater(a.position, b.position); });
  return out;
}

// Rules drawn in pieces that stop short of a column gap: two stacks side by side, at most
// kPieceGap apart, whose rules lie at the same heights (every rule of the shorter stack) and
// whose text lines run on across the gap (or stand in it) frame one table. The joined stack
// holds the shared heights.
std::vector<Stack> joined_stacks(std::vector<Stack> stacks, const PageText& text, std::span<const TextItem> items) {
  std::erase_if(stacks, [](const Stack& s) { return s.size() < 2; });
  auto joins = [&](const Stack& left, const Stack& right, float& top, float& bottom) {
    const RuleBox a = rule_box(left), b = rule_box(right);
    if (!(b.x_min >= a.x_max - kStopSnap && b.x_min - a.x_max <= kPieceGap)) return false;
    // Pieces of one rule stand at every height of both; two tables set side by side have
    // rules of their own (a caption or a header a line longer shifts them).
    const auto shared = shared_rules(left, right);
    if (shared.size() < 2 || shared.size() < std::min(left.size(), right.size())) return false;
    top = bottom = shared.front().first.position;
    for (const auto& p : shared) top = std::fmax(top, p.first.position), bottom = std::fmin(bottom, p.first.position);
    if (!text.within(bottom, top, a.x_max, b.x_min).empty()) return true;
    return rows_run_across(baselines_in(text, items, bottom, top, a.x_min, a.x_max),
                           baselines_in(text, items, bottom, top, b.x_min, b.x_max));
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < stacks.size() && !changed; ++i) {
      for (size_t j = 0; j < stacks.size() && !changed; ++j) {
        float top = 0, bottom = 0;
        if (i == j || !joins(stacks[i], stacks[j], top, bottom)) continue;
        Stack joined;
        for (const auto& [ra, rb] : shared_rules(stacks[i], stacks[j]))
          joined.push_back({ra.position, std::fmin(ra.start, rb.start), std::fmax(ra.end, rb.end)});
        stacks[i] = std::move(joined);
        stacks.erase(stacks.begin() + static_cast<std::ptrdiff_t>(j));
        changed = true;
      }
    }
  }
  return stacks;
}

// Where the body under a lone rule ends: the baseline of the last of the lines under it that
// keep to one set of columns, or nothing when fewer than two lines do, or the first of them
// has but one run. The body stops at a line whose text runs across a gap between the columns
// or past the rule's ends, at a caption, at another rule and at a gap twice the body's pitch.
std::optional<float> body_foot(const FrameContext& c, const PageText& text, const RuleSegment& rule) {
  constexpr size_t kMostLines = 60;
  const float left = rule.start - kSideReach, right = rule.end + kSideReach;
  std::vector<Line> below = lines_of(c.items, text.within(rule.position - 1000.0f, rule.position, left, right));
  if (below.size() < 2) return std::nullopt;
  const float size = std::fmax(below.front().size, 1.0f);
  if (rule.position - below.front().y > 2.5f * size) return std::nullopt;
  const float min_gap = 0.5f * size;
  std::vector<std::vector<std::pair<float, float>>> runs;  // of the lines of several runs so far
  std::vector<std::pair<float, float>> columns;
  float pitch = 0, foot = 0;
  size_t taken = 0;
  for (size_t j = 0; j < below.size() && j < kMostLines; ++j) {
    const Line& line = below[j];
    if (j > 0) {
      const float gap = below[j - 1].y - line.y;
      if (j == 1) {
        if (gap > 2.5f * size) break;
        pitch = gap;
      } else if (gap > 2.0f * pitch + 0.5f * size) {
        break;
      }
      const bool ruled = std::any_of(c.logical.begin(), c.logical.end(), [&](const RuleSegment& r) {
        return r.position < below[j - 1].y && r.position > line.y && r.end > rule.start && r.start < rule.end;
      });
      if (ruled) break;
    }
    const TextItem& first = c.items[line.items.front()];
    if (is_float_caption(first.text)) break;
    if (text.crosses(line.y - 0.5f, line.y + 0.5f, rule.start) || text.crosses(line.y - 0.5f, line.y + 0.5f, rule.end))
      break;
    std::vector<std::pair<float, float>> own = line_runs(c.items, line, min_gap);
    if (j == 0 && own.size() < 2) return std::nullopt;
    // A run over the middle of a gap between the columns is running text.
    bool across = false;
    for (size_t k = 1; k < columns.size() && !across; ++k) {
      const float middle = (columns[k - 1].second + columns[k].first) * 0.5f;
      across = std::any_of(own.begin(), own.end(), [&](const auto& r) { return r.first < middle && r.second > middle; });
    }
    if (across) break;
    if (own.size() >= 2) {
      runs.push_back(std::move(own));
      std::vector<std::pair<float, float>> next = body_columns(runs, min_gap);
      if (next.size() < 2) break;
      columns = std::move(next);
    }
    // The line's lowest baseline: a raised mark may have opened it.
    foot = line.y;
    for (size_t i : line.items) foot = std::fmin(foot, c.items[i].y);
    ++taken;
  }
  if (taken < 2 || runs.size() < 2) return std::nullopt;
  return foot - 1.0f;
}

}  // namespace

std::vector<std::pair<float, float>> body_columns(std::span<const std::vector<std::pair<float, float>>> lines,
                                                  float min_gap) {
  struct Event {
    float x;
    int delta;
  };
  std::vector<Event> events;
  for (const auto& line : lines) {
    for (const auto& [left, right] : line) {
      if (!(right >= left)) continue;
      events.push_back({left, +1});
      events.push_back({right, -1});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.x != b.x) return total_less(a.x, b.x);
    return a.delta > b.delta;  // a run starting where another ends touches it
  });
  const int allowed = static_cast<int>(lines.size() / 10);
  std::vector<std::pair<float, float>> columns;
  int depth = 0;
  float open_at = 0;
  for (const Event& e : events) {
    const int before = depth;
    depth += e.delta;
    if (before <= allowed && depth > allowed) {
      if (!columns.empty() && e.x - columns.back().second < min_gap) {
        // Reopened across a gap too narrow to part columns.
        open_at = columns.back().first;
        columns.pop_back();
      } else {
        open_at = e.x;
      }
    } else if (before > allowed && depth <= allowed) {
      columns.emplace_back(open_at, e.x);
    }
  }
  return columns;
}

std::vector<DetectedTable> framed_tables(const FrameContext& context, const GapText& text) {
  PageText page_text(context.items, context.page);
  std::vector<DetectedTable> found;
  const std::vector<RuleSegment> logical = parted_at_gutters(context.logical, context.horizontal);
  for (const auto& stack : joined_stacks(group_rules_by_extent(logical), page_text, context.items)) {
    for (const auto& piece : split_rules_at_captions(stack, text, context.vertical)) {
      if (piece.size() < 2) continue;
      if (auto table = Frame(context, page_text, piece).table()) found.push_back(std::move(*table));
    }
  }
  return select_hypotheses(std::move(found));
}

std::vector<DetectedTable> header_rule_tables(const FrameContext& context) {
  constexpr float kShortestRule = 40.0f;
  PageText page_text(context.items, context.page);
  std::vector<DetectedTable> found;
  for (const RuleSegment& rule : context.logical) {
    if (!(rule.end - rule.start >= kShortestRule)) continue;
    const std::optional<float> foot = body_foot(context, page_text, rule);
    if (!foot) continue;
    const RuleSegment piece[] = {rule, {*foot, rule.start, rule.end}};
    if (auto table = Frame(context, page_text, piece, 2).table()) found.push_back(std::move(*table));
  }
  return select_hypotheses(std::move(found));
}

}  // namespace pagewright::tables
