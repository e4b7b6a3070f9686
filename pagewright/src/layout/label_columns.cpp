#include <algorithm>
#include <cmath>

#include "layout/columns.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

constexpr float kLabelShare = 0.8f;
// Baselines this close are one line of the list.
constexpr float kSameBaseline = 2.0f;
// A line of an entry's text holds at least this many words (a cell of figures does not).
constexpr size_t kTextWords = 4;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_of_text(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

bool is_roman(char c) { return std::string_view("ivxlc").find(c) != std::string_view::npos; }

struct Row {
  float y;
  size_t words;
};

// Rows of items by baseline, top first, with the words each holds.
std::vector<Row> rows_of(std::span<const TextItem* const> items) {
  std::vector<const TextItem*> by_y(items.begin(), items.end());
  std::stable_sort(by_y.begin(), by_y.end(),
                   [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });
  std::vector<Row> rows;
  for (const TextItem* item : by_y) {
    if (std::isnan(item->y)) continue;
    const size_t words = count_words_letters(item->text).words;
    if (!rows.empty() && rows.back().y - item->y < kSameBaseline) {
      rows.back().words += words;
    } else {
      rows.push_back({item->y, words});
    }
  }
  return rows;
}

// The labels stand on the first lines of entries whose further lines carry no label and read
// as text: a list set with its labels in a column of their own. A table's column of row
// numbers labels every row, and its rows hold cells, not lines of text.
bool labels_open_entries(std::span<const TextItem* const> strip, std::span<const TextItem* const> beside) {
  std::vector<float> label_ys;
  for (const TextItem* item : strip) {
    if (is_list_label(item->text) && !std::isnan(item->y)) label_ys.push_back(item->y);
  }
  const size_t labels = label_ys.size();
  if (labels < 3 || static_cast<float>(labels) < kLabelShare * static_cast<float>(strip.size())) return false;
  std::sort(label_ys.begin(), label_ys.end());
  auto has_label = [&](float y) {
    auto near = std::lower_bound(label_ys.begin(), label_ys.end(), y - kSameBaseline);
    return near != label_ys.end() && *near < y + kSameBaseline;
  };
  const float top = label_ys.back() + kSameBaseline, bottom = label_ys.front() - kSameBaseline;
  size_t labelled = 0, unlabelled = 0, text_rows = 0, rows = 0;
  for (const Row& row : rows_of(beside)) {
    if (!(row.y <= top && row.y >= bottom)) continue;
    ++rows;
    (has_label(row.y) ? labelled : unlabelled) += 1;
    if (row.words >= kTextWords) ++text_rows;
  }
  return static_cast<float>(labelled) >= kLabelShare * static_cast<float>(labels) && 3 * unlabelled >= labels &&
         2 * text_rows >= rows;
}

}  // namespace

bool is_list_label(std::string_view raw) {
  const std::string_view text = trimmed(raw);
  if (text.size() < 2) return false;
  const char last = text.back();
  const std::string_view inner = text.substr(0, text.size() - 1);
  if (text.front() == '[' && last == ']') {
    std::string_view key = inner.substr(1);
    return !key.empty() && key.size() <= 8 && key.find_first_of(" []") == std::string_view::npos;
  }
  // "(12)" is left out: a column of those is more often a formula's numbers than a list's.
  if (text.front() == '(' && last == ')') {
    std::string_view key = inner.substr(1);
    return key.size() <= 4 && ((key.size() == 1 && is_ascii_letter(key[0])) || all_of_text(key, is_roman));
  }
  if (last != '.' && last != ')') return false;
  return (inner.size() <= 3 && all_of_text(inner, is_ascii_digit)) ||
         (inner.size() == 1 && is_ascii_letter(inner[0])) || (inner.size() <= 4 && all_of_text(inner, is_roman));
}

std::vector<bool> cuts_parting_labels(std::span<const float> cuts, ItemRefs page_items) {
  std::vector<bool> parts_labels(cuts.size(), false);
  if (cuts.empty()) return parts_labels;
  std::vector<const TextItem*> by_centre;
  by_centre.reserve(page_items.size());
  for (const TextItem* item : page_items) {
    if (!std::isnan(centre_x(*item))) by_centre.push_back(item);
  }
  std::stable_sort(by_centre.begin(), by_centre.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(centre_x(*a), centre_x(*b)); });
  // Items whose centre lies at most at x.
  auto upto = [&](float x) {
    return static_cast<size_t>(std::upper_bound(by_centre.begin(), by_centre.end(), x,
                                                [](float v, const TextItem* item) { return v < centre_x(*item); }) -
                               by_centre.begin());
  };
  std::vector<size_t> at{0};
  for (float cut : cuts) at.push_back(upto(cut));
  at.push_back(by_centre.size());
  const std::span<const TextItem* const> all(by_centre);
  for (size_t k = 0; k < cuts.size(); ++k) {
    // The strips between this cut and its neighbours on either side.
    const size_t from = std::min(at[k], at[k + 1]), to = std::max(at[k + 1], at[k + 2]);
    parts_labels[k] = labels_open_entries(all.subspan(from, at[k + 1] - from), all.subspan(at[k + 1], to - at[k + 1]));
  }
  return parts_labels;
}

}  // namespace pagewright::layout
