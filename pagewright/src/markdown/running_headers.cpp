#include "markdown/running_headers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text's pages and heights, over the lines or baseline groups that carry it, and the page
// numbers printed beside it.
struct Tally {
  std::set<uint32_t> pages;
  std::vector<float> ys;
  std::set<std::string> numbers;
  // The number changes from page to page: the text is a running head or foot.
  bool numbered() const { return numbers.size() >= 2; }
};
using Tallies = std::unordered_map<std::string, Tally>;
using TextSet = std::unordered_set<std::string>;

// Long enough to mean something on its own; a shorter text ("FALL 2010", "Page") counts when a
// changing page number goes with it.
constexpr size_t kCountableBytes = 10;
constexpr size_t kNumberedBytes = 4;

bool countable(std::string_view text) { return text.size() >= kNumberedBytes && !is_single_char_run(text); }

void count(Tally& tally, uint32_t page, float y, const HeaderText& text) {
  tally.pages.insert(page);
  tally.ys.push_back(y);
  if (!text.number.empty()) tally.numbers.insert(text.number);
}

float population_deviation(std::span<const float> ys) {
  float sum = 0;
  for (float y : ys) sum += y;
  const float mean = sum / static_cast<float>(ys.size());
  float squares = 0;
  for (float y : ys) squares += (y - mean) * (y - mean);
  return std::sqrt(squares / static_cast<float>(ys.size()));
}

TextSet select_running_texts(const Tallies& tallies, uint64_t min_pages, float mean_extent) {
  TextSet accepted;
  for (const auto& [text, tally] : tallies) {
    if (tally.pages.size() < min_pages || starts_with_block_marker(text)) continue;
    if (text.size() < kCountableBytes && !tally.numbered()) continue;
    if (tally.ys.size() >= 2 && !(population_deviation(tally.ys) / mean_extent < 0.05f)) continue;
    accepted.insert(text);
  }
  return accepted;
}

// The distinct baselines of each page in total order, and where the lines' heights sit among
// them.
class PageBaselines {
 public:
  // A page's lines are usually together: the last page's list is kept at hand.
  void add(uint32_t page, float y) {
    if (!last_ || last_page_ != page) last_ = &baselines_[page], last_page_ = page;
    last_->push_back(y);
  }

  void finish() {
    for (auto& [page, ys] : baselines_) {
      std::sort(ys.begin(), ys.end(), total_less);
      ys.erase(
          std::unique(ys.begin(), ys.end(), [](float a, float b) { return total_order_key(a) == total_order_key(b); }),
          ys.end());
    }
  }

  // On a page of ten baselines or fewer every line; otherwise one whose first baseline within
  // 0.1 (found by bisection) is among the five lowest or the five highest.
  bool is_edge(uint32_t page, float y) {
    if (!last_ || last_page_ != page) last_ = &baselines_.at(page), last_page_ = page;
    const std::vector<float>& b = *last_;
    const size_t n = b.size();
    if (n <= 10) return true;
    if (!std::isfinite(y)) return false;  // no baseline lies within 0.1 of it
    // NaN baselines sit at the ends of the total order; the numbers between them ascend, and so
    // does their distance to y.
    auto numbers_begin = std::find_if(b.begin(), b.end(), [](float v) { return !std::isnan(v); });
    auto numbers_end = std::find_if(numbers_begin, b.end(), [](float v) { return std::isnan(v); });
    auto at = std::partition_point(numbers_begin, numbers_end, [&](float v) { return !(v - y > -0.1f); });
    if (at == numbers_end || !(at[0] - y < 0.1f)) return false;
    const size_t i = static_cast<size_t>(at - b.begin());
    return i < 5 || i >= n - 5;
  }

 private:
  std::unordered_map<uint32_t, std::vector<float>> baselines_;
  std::vector<float>* last_ = nullptr;
  uint32_t last_page_ = 0;
};

float mean_page_extent(std::span<const TextLine> lines) {
  std::map<uint32_t, std::pair<float, float>> extents;
  for (const TextLine& line : lines) {
    auto [it, added] = extents.try_emplace(line.page, INFINITY, -INFINITY);
    it->second.first = std::fmin(it->second.first, line.y);
    it->second.second = std::fmax(it->second.second, line.y);
  }
  float sum = 0;
  for (const auto& [page, extent] : extents) sum += extent.second - extent.first;
  const float mean = sum / static_cast<float>(extents.size());
  return mean >= 1.0f ? mean : 1.0f;
}

int32_t baseline_key(float y) { return saturating_cast<int32_t>(std::round(static_cast<double>(y * 10.0f))); }

}  // namespace

HeaderText split_header_text(std::string_view text) {
  std::string joined;
  for (std::string_view word : split_words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  HeaderText out;
  std::string_view t = joined;
  while (!t.empty() && is_digit(t.front())) t.remove_prefix(1);
  out.number = std::string(joined.data(), static_cast<size_t>(t.data() - joined.data()));
  t = unicode::trim_start(t);
  // A page counter at the end ("3 / 21", "3 of 21") goes with the number.
  std::vector<std::string_view> words = split_words(t);
  if (words.size() >= 4) {
    auto digits = [](std::string_view w) { return std::all_of(w.begin(), w.end(), is_digit); };
    const std::string_view of = words[words.size() - 2];
    if (digits(words.back()) && digits(words[words.size() - 3]) &&
        (of == "/" || unicode::to_lower(of) == "of")) {
      const size_t cut = static_cast<size_t>(words[words.size() - 3].data() - t.data());
      out.number += std::string(t.substr(cut));
      t = unicode::trim_end(t.substr(0, cut));
    }
  }
  const size_t end = t.size();
  while (!t.empty() && is_digit(t.back())) t.remove_suffix(1);
  out.number += std::string(t.data() + t.size(), end - t.size());
  out.text = std::string(unicode::trim_end(t));
  return out;
}

std::string normalize_header_text(std::string_view text) { return split_header_text(text).text; }

bool starts_with_block_marker(std::string_view text) {
  std::string_view t = unicode::trim_start(text);
  if (t.empty()) return false;
  if (t.starts_with('#') || t.starts_with("- ") || t.starts_with("* ") || t.starts_with("\u2022 ")) return true;
  return is_digit(t.front()) && (t.find(". ") != std::string_view::npos || t.find(") ") != std::string_view::npos);
}

bool is_single_char_run(std::string_view text) {
  size_t pos = 0;
  if (text.empty()) return true;
  const char32_t first = unicode::next_char(text, pos);
  while (pos < text.size()) {
    if (unicode::next_char(text, pos) != first) return false;
  }
  return true;
}

std::vector<TextLine> remove_running_headers(std::vector<TextLine> lines, uint32_t page_count) {
  if (lines.empty() || page_count < 3) return lines;
  const size_t n = lines.size();

  PageBaselines baselines;
  // Lines of one page on one baseline key, in index order; groups in order of their first line.
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<uint64_t, size_t> group_of;
  for (size_t i = 0; i < n; ++i) {
    baselines.add(lines[i].page, lines[i].y);
    uint64_t key = (uint64_t{lines[i].page} << 32) | static_cast<uint32_t>(baseline_key(lines[i].y));
    auto [it, added] = group_of.try_emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  baselines.finish();
  const float mean_extent = mean_page_extent(lines);

  std::vector<bool> edge(n);
  for (size_t i = 0; i < n; ++i) edge[i] = baselines.is_edge(lines[i].page, lines[i].y);
  std::vector<std::optional<std::string>> plain(n);
  auto plain_text = [&](size_t i) -> const std::string& {
    if (!plain[i]) plain[i] = text_utils::line_text(lines[i]);
    return *plain[i];
  };
  std::vector<HeaderText> texts(n);  // normalised, edge lines only
  for (size_t i = 0; i < n; ++i) {
    if (edge[i]) texts[i] = split_header_text(plain_text(i));
  }
  // Edge groups of two or more lines with their normalised texts.
  std::vector<std::pair<const std::vector<size_t>*, HeaderText>> wide_groups;
  for (const std::vector<size_t>& group : groups) {
    if (group.size() < 2 || !edge[group.front()]) continue;
    // Left to right: the columns may have taken a foot's pieces into lines of their own.
    std::vector<size_t> by_x = group;
    std::stable_sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) {
      const float xa = lines[a].items.empty() ? 0.0f : lines[a].items.front().x;
      const float xb = lines[b].items.empty() ? 0.0f : lines[b].items.front().x;
      return total_less(xa, xb);
    });
    std::string joined = plain_text(by_x.front());
    for (size_t k = 1; k < by_x.size(); ++k) joined += " " + plain_text(by_x[k]);
    wide_groups.emplace_back(&group, split_header_text(joined));
  }

  Tallies line_tallies, group_tallies;
  for (size_t i = 0; i < n; ++i) {
    if (edge[i] && countable(texts[i].text)) count(line_tallies[texts[i].text], lines[i].page, lines[i].y, texts[i]);
  }
  for (const auto& [group, text] : wide_groups) {
    if (countable(text.text)) count(group_tallies[text.text], lines[group->front()].page, lines[group->front()].y, text);
  }
  const uint64_t min_pages = std::max<uint64_t>(uint64_t{page_count} * 30 / 100, 3);
  const TextSet line_accepted = select_running_texts(line_tallies, min_pages, mean_extent);
  const TextSet group_accepted = select_running_texts(group_tallies, min_pages, mean_extent);
  if (line_accepted.empty() && group_accepted.empty()) return lines;

  // The first page that shows a running text keeps it, as text that is never a heading.
  std::vector<bool> removed(n);
  std::unordered_map<std::string, uint32_t> first_line_page;
  for (size_t i = 0; i < n; ++i) {
    if (!edge[i] || !line_accepted.contains(texts[i].text)) continue;
    auto [it, added] = first_line_page.try_emplace(texts[i].text, lines[i].page);
    if (it->second < lines[i].page) removed[i] = true;
    lines[i].furniture = true;
  }
  std::unordered_map<std::string, uint32_t> first_group_page;
  for (const auto& [group, text] : wide_groups) {
    if (!group_accepted.contains(text.text)) continue;
    uint32_t page = lines[group->front()].page;
    auto [it, added] = first_group_page.try_emplace(text.text, page);
    it->second = std::min(it->second, page);
  }
  for (const auto& [group, text] : wide_groups) {
    if (!group_accepted.contains(text.text)) continue;
    const bool later = first_group_page[text.text] < lines[group->front()].page;
    for (size_t i : *group) {
      removed[i] = removed[i] || later;
      lines[i].furniture = true;
    }
  }
  // A page whose columns did not part the running text prints it as one line.
  for (size_t i = 0; i < n; ++i) {
    if (!edge[i] || line_accepted.contains(texts[i].text)) continue;
    auto first = first_group_page.find(texts[i].text);
    if (first == first_group_page.end()) continue;
    if (first->second < lines[i].page) removed[i] = true;
    lines[i].furniture = true;
  }
  // A page number on the baseline of a removed running title goes with it.
  for (const std::vector<size_t>& group : groups) {
    if (!edge[group.front()]) continue;
    if (std::any_of(group.begin(), group.end(), [&](size_t i) { return removed[i]; })) {
      for (size_t i : group) removed[i] = true;
    }
  }
  std::vector<TextLine> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!removed[i]) kept.push_back(std::move(lines[i]));
  }
  return kept;
}

}  // namespace pagewright::markdown
