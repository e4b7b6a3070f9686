#include "layout/side_column.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "layout/layout_log.h"
#include "layout/page_text.h"
#include "layout/text_measure.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

constexpr size_t kMinTextLines = 8;     // lines that start at the text column's edge
constexpr size_t kMinSideStarts = 2;    // lines of a note that start together
constexpr size_t kMaxEdges = 6;         // edges tried on each side, those most lines start at first
constexpr float kMaxSideShare = 0.35f;  // of the page's text extent
constexpr float kMaxReach = 0.45f;      // of the extent: the side column and its gutter
constexpr float kMinSideWidth = 36.0f;
constexpr float kSameEdge = 1.0f;
// A run's width may hold a trailing space that reaches over a narrow gutter.
constexpr float kTouch = 0.5f;
constexpr float kRowTolerance = 3.0f;
constexpr size_t kMinLineLetters = 8;
constexpr float kFullLine = 0.6f;       // of the side column's width
constexpr float kNoteStep = 2.0f;       // of the size: lines of one note
constexpr float kNoteGap = 3.0f;        // of the size: a blank line or two part no note
constexpr float kParagraphStep = 1.8f;  // of the text column's line pitch
constexpr size_t kOpeningLines = 3;     // of a paragraph, a title over it included
constexpr size_t kRunningWords = 6;     // a line of running text
constexpr float kRunningWidth = 0.25f;  // of the extent
constexpr float kWordSpace = 1.5f;      // of the size
constexpr float kSmaller = 0.95f;       // of the text's size
constexpr float kLarger = 1.05f;

// Left edges shared by `min_count` runs or more (within a point), each the smallest x of its
// group with the number of runs there, left to right.
std::vector<std::pair<float, size_t>> shared_left_edges(std::span<const TextItem* const> items, size_t min_count) {
  std::vector<float> xs;
  xs.reserve(items.size());
  for (const TextItem* item : items) xs.push_back(item->x);
  std::sort(xs.begin(), xs.end(), total_less);
  std::vector<std::pair<float, size_t>> edges;
  for (size_t i = 0; i < xs.size();) {
    size_t j = i;
    while (j < xs.size() && xs[j] - xs[i] <= kSameEdge) ++j;
    if (j - i >= min_count) edges.emplace_back(xs[i], j - i);
    i = j;
  }
  return edges;
}

// Of the shared edges in [low, high], the `kMaxEdges` most runs start at, left to right.
std::vector<float> edges_to_try(std::span<const TextItem* const> items, size_t min_count, float low, float high) {
  std::vector<std::pair<float, size_t>> edges = shared_left_edges(items, min_count);
  std::erase_if(edges, [&](const auto& edge) { return !(edge.first >= low && edge.first <= high); });
  std::stable_sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (edges.size() > kMaxEdges) edges.resize(kMaxEdges);
  std::vector<float> out;
  for (const auto& edge : edges) out.push_back(edge.first);
  std::sort(out.begin(), out.end(), total_less);
  return out;
}

struct Row {
  float y = 0;
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float size = 0;
  bool words = false;
};

// The runs by baseline, top to bottom.
std::vector<Row> rows_of(std::vector<const TextItem*> items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });
  std::vector<Row> rows;
  for (size_t i = 0; i < items.size();) {
    Row row{items[i]->y};
    size_t words = 0, letters = 0, j = i;
    for (; j < items.size() && (j == i || std::fabs(items[j]->y - row.y) < kRowTolerance); ++j) {
      row.left = std::min(row.left, items[j]->x);
      row.right = std::max(row.right, right_edge(*items[j]));
      row.size = std::max(row.size, items[j]->font_size);
      const WordLetterCount count = count_words_letters(items[j]->text);
      words += count.words;
      letters += count.letters;
    }
    row.words = words >= 2 && letters >= kMinLineLetters;
    rows.push_back(row);
    i = j;
  }
  return rows;
}

// The size most of the letters are set in, and the share of them set bold.
struct Face {
  float size = 0;
  float bold_share = 0;
};

Face face_of(std::span<const TextItem* const> items) {
  std::vector<std::pair<float, size_t>> sizes;  // size, letters
  size_t letters = 0, bold = 0;
  for (const TextItem* item : items) {
    const size_t n = count_words_letters(item->text).letters;
    sizes.emplace_back(item->font_size, n);
    letters += n;
    if (item->bold) bold += n;
  }
  if (letters == 0) return {};
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  size_t seen = 0;
  float median = sizes.back().first;
  for (const auto& [size, n] : sizes) {
    seen += n;
    if (2 * seen >= letters) {
      median = size;
      break;
    }
  }
  return {median, static_cast<float>(bold) / static_cast<float>(letters)};
}

// Lines of words wrapped at the side column's width: a note or a caption, not labels that each
// open a line of the text (a list's terms, a table's row heads, dates down a margin).
bool holds_wrapped_words(std::span<const Row> rows) {
  float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
  for (const Row& row : rows) {
    left = std::min(left, row.left);
    right = std::max(right, row.right);
  }
  const float width = right - left;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const Row& a = rows[i];
    const Row& b = rows[i + 1];
    const bool same_note = a.y - b.y <= kNoteStep * std::max(a.size, b.size);
    if (same_note && a.words && b.words && a.right - a.left >= kFullLine * width) return true;
  }
  return false;
}

struct Hypothesis {
  std::vector<const TextItem*> side, text, crossing;
};

// Beside the side column the text runs on in lines of words wider than the side column: a
// table's cells or a listing's lines with their comments in a column of their own are no text
// with notes beside it. Pieces of a row that stand further apart than a word space are counted
// apart.
bool running_text_beside(const Hypothesis& h, float low, float high, float side_width, float extent) {
  std::vector<const TextItem*> beside;
  for (const TextItem* item : h.text) {
    if (item->y >= low && item->y <= high) beside.push_back(item);
  }
  std::stable_sort(beside.begin(), beside.end(), [](const TextItem* a, const TextItem* b) {
    if (std::fabs(a->y - b->y) >= kRowTolerance) return total_greater(a->y, b->y);
    return total_less(a->x, b->x);
  });
  const float min_width = std::max(kRunningWidth * extent, side_width);
  size_t pieces = 0, running = 0;
  for (size_t i = 0; i < beside.size();) {
    size_t j = i, words = 0;
    float left = beside[i]->x, right = right_edge(*beside[i]);
    for (; j < beside.size() && std::fabs(beside[j]->y - beside[i]->y) < kRowTolerance &&
           (j == i || beside[j]->x - right <= kWordSpace * beside[j]->font_size);
         ++j) {
      right = std::max(right, right_edge(*beside[j]));
      words += count_words_letters(beside[j]->text).words;
    }
    ++pieces;
    if (words >= kRunningWords && right - left >= min_width) ++running;
    i = j;
  }
  return running > 0 && 2 * running >= pieces;
}

// Runs across the gutter are allowed above or below the side column only (a title, a footer).
bool crossings_clear(const Hypothesis& h) {
  float top = -std::numeric_limits<float>::infinity(), bottom = std::numeric_limits<float>::infinity();
  for (const TextItem* item : h.side) {
    top = std::max(top, item->y + item->font_size);
    bottom = std::min(bottom, item->y);
  }
  return std::all_of(h.crossing.begin(), h.crossing.end(),
                     [&](const TextItem* item) { return item->y > top || item->y + item->font_size < bottom; });
}

// Where a set of runs lies: its left and right edges, its lowest and highest baselines.
struct Bounds {
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
};

Bounds bounds_of(std::span<const TextItem* const> items) {
  Bounds b;
  for (const TextItem* item : items) {
    b.left = std::min(b.left, item->x);
    b.right = std::max(b.right, right_edge(*item));
    b.low = std::min(b.low, item->y);
    b.high = std::max(b.high, item->y);
  }
  return b;
}

// The side column holds less than a column of text: a narrow strip of notes, captions or a small
// table, set smaller than the text or much shorter than it, and not the side heads of a layout
// that sets its titles in the margin.
bool is_side_column(const Hypothesis& h, float extent) {
  if (h.side.empty() || h.text.empty() || !crossings_clear(h)) return false;
  const Bounds side_at = bounds_of(h.side), text_at = bounds_of(h.text);
  const float side_width = side_at.right - side_at.left;
  if (!(side_width >= kMinSideWidth && side_width <= kMaxSideShare * extent &&
        text_at.right - text_at.left >= 1.5f * side_width))
    return false;
  if (!(std::min(side_at.high, text_at.high) >= std::max(side_at.low, text_at.low))) return false;  // not beside it
  if (!running_text_beside(h, side_at.low - kRowTolerance, side_at.high + kRowTolerance, side_width, extent))
    return false;
  if (shared_left_edges(h.text, kMinTextLines).empty()) return false;
  const std::vector<Row> side_rows = rows_of(h.side);
  if (!holds_wrapped_words(side_rows)) return false;
  const Face side = face_of(h.side), text = face_of(h.text);
  if (!(side.size > 0 && text.size > 0) || side.size > kLarger * text.size || side.bold_share >= 0.5f) return false;
  const size_t text_rows = rows_of(h.text).size();
  return side.size < kSmaller * text.size || 2 * side_rows.size() <= text_rows;
}

Hypothesis split_at(const PageText& p, float gutter, bool left) {
  Hypothesis h;
  for (const TextItem* item : p.items) {
    const SideColumn side{gutter, left};
    if (in_side_column(*item, side)) {
      h.side.push_back(item);
    } else if (item->x < gutter - kSameEdge && right_edge(*item) > gutter + kTouch) {
      h.crossing.push_back(item);
    } else {
      h.text.push_back(item);
    }
  }
  return h;
}

}  // namespace

bool in_side_column(const TextItem& item, const SideColumn& side) {
  if (side.left) return item.x < side.gutter - kSameEdge && right_edge(item) <= side.gutter + kTouch;
  return item.x >= side.gutter - kSameEdge;
}

std::optional<SideColumn> find_side_column(ItemRefs items, uint32_t page) {
  const PageText p = page_text(items, page);
  const float extent = p.max_x - p.min_x;
  if (!p.usable()) return std::nullopt;
  std::optional<SideColumn> found;
  for (float edge : edges_to_try(p.items, kMinTextLines, p.min_x + kMinSideWidth, p.min_x + kMaxReach * extent)) {
    if (is_side_column(split_at(p, edge, true), extent)) {
      found = SideColumn{edge, true};
      break;
    }
  }
  if (!found) {
    for (float edge : edges_to_try(p.items, kMinSideStarts, p.max_x - kMaxReach * extent, p.max_x - kMinSideWidth)) {
      if (is_side_column(split_at(p, edge, false), extent)) {
        found = SideColumn{edge, false};
        break;
      }
    }
  }
  if (found) log_debug("page {}: a side column {} of the text, gutter at x={:.1f}", page, found->left ? "left" : "right",
                       found->gutter);
  return found;
}

std::vector<TextLine> weave_side_notes(std::vector<TextLine> text, std::vector<TextLine> side, const ColumnRange& beside,
                                       std::span<const CornerBox> images) {
  std::vector<size_t> column;  // the lines of the column beside the side column, in reading order
  for (size_t i = 0; i < text.size(); ++i) {
    const float x = line_left(text[i]);
    if (x >= beside.x_min - 2.0f && x < beside.x_max) column.push_back(i);
  }
  std::vector<float> steps;
  for (size_t k = 0; k + 1 < column.size(); ++k) {
    const float step = text[column[k]].y - text[column[k + 1]].y;
    if (column[k + 1] == column[k] + 1 && step > 0) steps.push_back(step);
  }
  float pitch = 0;
  if (!steps.empty()) {
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end(),
                     total_less);
    pitch = steps[steps.size() / 2];
  }
  // The column's paragraphs, a title set just above one included: the first line of each
  // (a place in `column`), in reading order.
  std::vector<size_t> starts;
  for (size_t k = 0; k < column.size(); ++k) {
    const float step = k == 0 ? 0.0f : text[column[k - 1]].y - text[column[k]].y;
    if (k == 0 || column[k] != column[k - 1] + 1 || !(step > 0 && step <= kParagraphStep * pitch)) starts.push_back(k);
  }
  // The text line before which a note goes. A note over the column's first line (a journal's
  // badge over the title) goes before it. Another goes before the paragraph at its top when it
  // starts beside that paragraph's opening lines (side notes beside an abstract), after it when
  // it starts lower down (a caption beside the middle of a paragraph), so that it never cuts
  // one; at the page's end when nothing of the column lies at its top or under it.
  auto place = [&](float top, float bottom) -> size_t {
    if (column.empty()) return text.size();
    const TextLine& first = text[column.front()];
    if (bottom > first.y + largest_size(first)) return column.front();
    size_t k = 0;
    while (k < column.size() && text[column[k]].y > top) ++k;
    if (k == column.size()) return text.size();
    const size_t paragraph = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), k) - starts.begin()) - 1;
    const size_t begin = starts[paragraph];
    const size_t end = paragraph + 1 < starts.size() ? starts[paragraph + 1] : column.size();
    const size_t opening = std::min(begin + kOpeningLines, end) - 1;
    return top >= text[column[opening]].y ? column[begin] : column[end - 1] + 1;
  };
  // Notes: the side lines parted by a gap of a few lines that no picture of the side column fills
  // (a figure's labels and its caption are one note) and beside which a paragraph of the column
  // starts (what stands by one paragraph is read together).
  auto parts_notes = [&](float low, float high) {
    const bool pictured = std::any_of(images.begin(), images.end(), [&](const CornerBox& box) {
      const float overlap = std::fmin(high, std::fmax(box.y0, box.y1)) - std::fmax(low, std::fmin(box.y0, box.y1));
      return overlap >= 0.5f * (high - low);
    });
    return !pictured && std::any_of(starts.begin(), starts.end(), [&](size_t k) {
      return text[column[k]].y > low && text[column[k]].y < high;
    });
  };
  std::stable_sort(side.begin(), side.end(), [](const TextLine& a, const TextLine& b) { return total_greater(a.y, b.y); });
  std::vector<size_t> before(side.size(), text.size());
  for (size_t s = 0; s < side.size();) {
    size_t e = s + 1;
    float top = side[s].y + largest_size(side[s]);
    while (e < side.size()) {
      const float low = side[e].y + largest_size(side[e]), high = side[e - 1].y;
      if (high - low > kNoteGap * std::fmax(largest_size(side[e - 1]), largest_size(side[e])) && parts_notes(low, high)) break;
      top = std::fmax(top, side[e].y + largest_size(side[e]));
      ++e;
    }
    float bottom = side[s].y;
    for (size_t i = s; i < e; ++i) bottom = std::fmin(bottom, side[i].y);
    std::fill(before.begin() + static_cast<std::ptrdiff_t>(s), before.begin() + static_cast<std::ptrdiff_t>(e),
              place(top, bottom));
    s = e;
  }
  for (TextLine& line : side) line.side_note = true;
  // The notes keep their order: a later one never goes before an earlier one.
  for (size_t s = 1; s < side.size(); ++s) before[s] = std::max(before[s], before[s - 1]);
  std::vector<TextLine> out;
  out.reserve(text.size() + side.size());
  size_t next_side = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    while (next_side < side.size() && before[next_side] == i) out.push_back(std::move(side[next_side++]));
    if (i < text.size()) out.push_back(std::move(text[i]));
  }
  return out;
}

}  // namespace pagewright::layout
