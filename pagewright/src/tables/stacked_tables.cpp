#include "tables/stacked_tables.h"

#include <algorithm>
#include <cmath>

#include "tables/content_tests.h"
#include "tables/detect_lines_steps.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr float kSpaceBetween = 1.5f;  // of the rows' usual pitch
constexpr size_t kFewestRows = 2;      // of each table

struct Row {
  float y = 0;
  std::vector<size_t> members;  // positions in the candidate list
};

std::vector<Row> rows_of(const std::vector<ItemPair>& candidates) {
  std::vector<size_t> order(candidates.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return total_greater(candidates[a].second->y, candidates[b].second->y); });
  std::vector<Row> rows;
  for (size_t k : order) {
    const TextItem& item = *candidates[k].second;
    if (rows.empty() || !(rows.back().y - item.y < 0.5f * std::fmax(item.font_size, 1.0f))) rows.push_back({item.y, {}});
    rows.back().members.push_back(k);
  }
  return rows;
}

// «Table 2. Days read»: the row's text from left to right opens with a table's number.
bool is_caption(const Row& row, const std::vector<ItemPair>& candidates) {
  std::vector<size_t> order = row.members;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return total_less(candidates[a].second->x, candidates[b].second->x); });
  std::string text;
  for (size_t k : order) {
    if (!text.empty()) text += ' ';
    text += unicode::trim(candidates[k].second->text);
  }
  return table_caption_number(text).has_value();
}

// A row with a figure; a caption's number is none.
bool holds_figures(const Row& row, const std::vector<ItemPair>& candidates) {
  return !is_caption(row, candidates) && std::any_of(row.members.begin(), row.members.end(), [&](size_t k) {
    return is_figure_cell(candidates[k].second->text);
  });
}

// Words over columns: two cells or more, none a figure.
bool is_header(const Row& row, const std::vector<ItemPair>& candidates) {
  const auto words = std::count_if(row.members.begin(), row.members.end(),
                                   [&](size_t k) { return !unicode::trim(candidates[k].second->text).empty(); });
  return words >= 2 && !holds_figures(row, candidates);
}

}  // namespace

std::vector<std::vector<ItemPair>> split_stacked_tables(std::vector<ItemPair> candidates) {
  const std::vector<Row> rows = rows_of(candidates);
  if (rows.size() < 2 * kFewestRows + 1) return {std::move(candidates)};
  std::vector<float> pitches;
  for (size_t k = 1; k < rows.size(); ++k) pitches.push_back(rows[k - 1].y - rows[k].y);
  std::vector<float> sorted = pitches;
  std::sort(sorted.begin(), sorted.end(), total_less);
  const float usual = sorted[sorted.size() / 2];
  // piece[r]: which table row r goes to.
  std::vector<size_t> piece(rows.size(), 0);
  size_t current = 0, since_cut = 0;
  constexpr size_t kNone = static_cast<size_t>(-1);
  for (size_t k = 0; k < rows.size(); ++k) {
    // A caption between two tables belongs to neither.
    if (k > 0 && k + 1 < rows.size() && is_caption(rows[k], candidates) && holds_figures(rows[k - 1], candidates)) {
      piece[k] = kNone;
      ++current;
      since_cut = 0;
      continue;
    }
    const bool cut = k >= kFewestRows && since_cut >= kFewestRows && k + kFewestRows <= rows.size() &&
                     pitches[k - 1] >= kSpaceBetween * usual && is_header(rows[k], candidates) &&
                     holds_figures(rows[k - 1], candidates) && holds_figures(rows[k + 1], candidates);
    if (cut) {
      ++current;
      since_cut = 0;
    }
    piece[k] = current;
    ++since_cut;
  }
  if (current == 0) return {std::move(candidates)};
  // Stacked tables have headers: lines without figures over the first one (the end of a
  // paragraph) or under the last one (a caption), past the same space, are none of theirs.
  auto spaced = [&](size_t k) { return pitches[k - 1] >= kSpaceBetween * usual; };
  auto without_figures = [&](size_t from, size_t to) {
    return std::none_of(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to),
                        [&](const Row& row) { return holds_figures(row, candidates); });
  };
  for (size_t h = 1; h < rows.size() && piece[h] == 0; ++h) {
    if (spaced(h) && is_header(rows[h], candidates) && without_figures(0, h)) {
      std::fill(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(h), kNone);
      break;
    }
  }
  for (size_t t = rows.size() - 1; t > 0 && piece[t] == current && piece[t - 1] == current; --t) {
    if (spaced(t) && without_figures(t, rows.size())) {
      std::fill(piece.begin() + static_cast<std::ptrdiff_t>(t), piece.end(), kNone);
      break;
    }
  }
  std::vector<std::vector<ItemPair>> out(current + 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (piece[r] == kNone) continue;
    for (size_t k : rows[r].members) out[piece[r]].push_back(candidates[k]);
  }
  // Each piece in the given order.
  for (auto& part : out) {
    std::stable_sort(part.begin(), part.end(), [](const ItemPair& a, const ItemPair& b) { return a.first < b.first; });
  }
  return out;
}

}  // namespace pagewright::tables
