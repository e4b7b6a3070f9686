#include "markdown/analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "log/log.h"
#include "markdown/line_facts.h"
#include "markdown/reference_entries.h"
#include "markdown/words.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kTarget = "pagewright::markdown::analysis";
// Sizes within 2 per cent of each other count as one.
constexpr float kSameSizeShare = 0.02f;
constexpr float kSmallPrint = 9.0f;
// Smaller type is a mark, a script or text nobody is meant to read (a hidden text layer).
constexpr float kLegibleSize = 4.0f;
// A reference list ends at a line set this much larger than its entries (the next title).
constexpr float kEntrySizeSlack = 0.5f;
// "Literature Cited" with a section number and spaces fits in this.
constexpr size_t kMaxTitleBytes = 40;
// Fewer lines than this outside the reference lists measure no body of their own.
constexpr size_t kMinBodyLines = 20;

// Descending, each kept size at least 0.5 from every size kept before it, at most four. In
// descending order the nearest kept size is the last one, and a fifth is never used.
std::vector<float> cluster_sizes(std::vector<float> raw) {
  std::stable_sort(raw.begin(), raw.end(), total_greater);
  std::vector<float> kept;
  for (float s : raw) {
    if (kept.size() == 4) break;
    if (kept.empty() || !(std::fabs(kept.back() - s) < 0.5f)) kept.push_back(s);
  }
  return kept;
}

void log_gap_histogram(std::span<const float> gaps, float body) {
  static constexpr std::array<float, 11> kBounds = {0.0f, 0.5f, 1.0f, 1.2f, 1.5f, 1.8f, 2.0f, 2.5f, 3.0f, 5.0f, 10.0f};
  std::array<size_t, 10> counts{};
  size_t beyond = 0;
  for (float g : gaps) {
    float ratio = g / body;
    if (ratio >= 10.0f) {
      ++beyond;
      continue;
    }
    for (size_t k = 0; k < counts.size(); ++k) {
      if (ratio >= kBounds[k] && ratio < kBounds[k + 1]) {
        ++counts[k];
        break;
      }
    }
  }
  for (size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] > 0)
      log::write(log::Level::Debug, kTarget,
                 fmt::format("  gap_ratio {:.1f}-{:.1f}: {}", kBounds[k], kBounds[k + 1], counts[k]));
  }
  if (beyond > 0) log::write(log::Level::Debug, kTarget, fmt::format("  gap_ratio 10.0+: {}", beyond));
}

void trace_lines(std::span<const TextLine> lines, float body, float threshold) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    bool has_gap = i > 0 && lines[i - 1].page == line.page;
    float gap = has_gap ? lines[i - 1].y - line.y : 0.0f;
    std::string gap_text = has_gap ? fmt::format("{:8.1f}", gap) : "     ---";
    std::string ratio_text = has_gap ? fmt::format("{:8.2f}", gap / body) : "     ---";
    float size = line.items.empty() ? 0.0f : line.items.front().font_size;
    const char* bold = !line.items.empty() && line.items.front().bold ? "B" : " ";
    std::string text = plain_text(line);
    std::u32string chars = unicode::to_u32(text);
    if (chars.size() > 80) text = unicode::to_utf8(std::u32string_view(chars).substr(0, 80));
    log::write(log::Level::Trace, kTarget,
               fmt::format("  p={} y={:8.1f} gap={} ratio={} fs={:5.1f} {}  {}{}", line.page, line.y, gap_text,
                           ratio_text, size, bold, text, has_gap && gap > threshold ? " <<PARA>>" : ""));
  }
}

// A title's few words: the lines of running text need no plain text built to be passed over.
bool short_line(const TextLine& line) {
  size_t bytes = 0;
  for (const TextItem& item : line.items) bytes += item.text.size();
  return bytes <= kMaxTitleBytes;
}

bool opens_with_capital(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c)) return unicode::is_uppercase(c);
  }
  return false;
}

// The lines of each reference list: from a line that reads as its title ("References") to the
// first line set larger than its entries, or the end.
std::vector<bool> reference_list_lines(std::span<const TextLine> lines) {
  std::vector<bool> listed(lines.size(), false);
  std::optional<float> title_size, entry_size;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].items.empty()) continue;
    const float s = lines[i].items.front().font_size;
    if (title_size) {
      if (!entry_size && !(s >= *title_size + kEntrySizeSlack)) {
        entry_size = s;
      } else if (!entry_size || s >= *entry_size + kEntrySizeSlack) {
        // Text under a "title" set larger than it (a paper's title that wraps onto the word
        // "literature"), or a line set larger than the entries: no list, or its end.
        title_size.reset();
        entry_size.reset();
      }
      listed[i] = title_size.has_value();
    }
    if (!title_size && short_line(lines[i])) {
      const std::string text = plain_text(lines[i]);
      if (is_references_title(text) && opens_with_capital(text)) title_size = s;
    }
  }
  return listed;
}

}  // namespace

bool words_at_size(const TextLine& line, float size) {
  size_t letters = 0;
  for (const TextItem& item : line.items) {
    if (std::fabs(item.font_size - size) >= 0.5f) continue;
    for (size_t pos = 0; pos < item.text.size() && letters < 2;) {
      if (unicode::is_alphabetic(unicode::next_char(item.text, pos))) ++letters;
    }
  }
  return letters >= 2;
}

FontStats compute_line_font_stats(std::span<const TextLine> lines) {
  // A reference list is no body text, however much of a short paper's pages it fills: its
  // entries vote for the body only when too few lines stand outside it to measure one.
  std::vector<bool> listed = reference_list_lines(lines);
  size_t outside = 0;
  for (size_t i = 0; i < lines.size(); ++i) outside += !lines[i].items.empty() && !listed[i];
  if (outside < kMinBodyLines) listed.assign(lines.size(), false);
  // Type under 9 points is the small print beside a larger body (notes, captions, scripts),
  // unless most of the text is set in it: then it is the body, and its lines count too.
  size_t small_chars = 0, large_chars = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].items.empty() || listed[i]) continue;
    const float s = lines[i].items.front().font_size;
    if (!(s >= kLegibleSize)) continue;
    size_t& chars = s < kSmallPrint ? small_chars : large_chars;
    for (const TextItem& item : lines[i].items) chars += item.text.size();
  }
  const float floor = small_chars > large_chars ? kLegibleSize : kSmallPrint;
  FontStats stats;
  std::unordered_map<int32_t, uint64_t> body_votes;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].items.empty()) continue;
    float s = lines[i].items.front().font_size;
    if (std::isnan(s) || s < floor) continue;
    ++stats.size_counts[size_key(s)];
    ++stats.counted_items;
    if (!listed[i]) ++body_votes[size_key(s)];
  }
  stats.body_size = most_frequent_size(body_votes.empty() ? stats.size_counts : body_votes);
  return stats;
}

std::optional<int> heading_size_level(float size, std::span<const float> heading_sizes) {
  for (size_t k = 0; k < heading_sizes.size(); ++k) {
    if (std::fabs(size - heading_sizes[k]) < 0.5f) return static_cast<int>(k + 1);
  }
  return std::nullopt;
}

std::optional<int> size_heading_level(float size, float body_size, std::span<const float> heading_sizes,
                                      const std::function<bool()>& bold) {
  const float r = size / body_size;
  const size_t n = heading_sizes.size();
  if (n > 0 && r >= 1.05f && r < 1.2f && bold()) return heading_size_level(size, heading_sizes);
  if (!(r >= 1.2f)) return std::nullopt;
  if (n == 0) return r >= 2.0f ? 1 : r >= 1.5f ? 2 : r >= 1.25f ? 3 : 4;
  if (auto level = heading_size_level(size, heading_sizes)) return level;
  if (r >= 1.5f) return static_cast<int>(std::min<size_t>(n, 3) + 1);
  return std::nullopt;
}

float size_rarity(float size, const FontStats& stats) {
  if (stats.counted_items == 0) return 0.0f;
  // A face scaled a hair differently (9.0 and 9.1 points, through the text matrix) is the same
  // size: the body split over two keys is no rarity.
  const int32_t low = size_key(size * (1.0f - kSameSizeShare)), high = size_key(size * (1.0f + kSameSizeShare));
  uint64_t c = 0;
  for (const auto& [key, count] : stats.size_counts) {
    if (key >= low && key <= high) c += count;
  }
  return 1.0f - static_cast<float>(c) / static_cast<float>(stats.counted_items);
}

std::vector<float> collect_heading_sizes(std::span<const TextLine> lines, float body_size) {
  std::vector<float> raw;
  for (const TextLine& line : lines) {
    // Text set up the margin (a stamp) is never a title and sets no heading size.
    if (line.items.empty() || line.items.front().rotated) continue;
    float s = line.items.front().font_size;
    if (s / body_size >= 1.2f && words_at_size(line, s)) raw.push_back(s);
  }
  std::vector<float> kept = cluster_sizes(std::move(raw));
  if (!kept.empty()) return kept;
  std::vector<float> bold_raw;
  for (const TextLine& line : lines) {
    if (line.items.empty()) continue;
    const TextItem& first = line.items.front();
    if (first.bold && first.font_size / body_size >= 1.05f && has_alphabetic(plain_text(line)))
      bold_raw.push_back(first.font_size);
  }
  return cluster_sizes(std::move(bold_raw));
}

float paragraph_gap_threshold(std::span<const TextLine> lines, float body_size) {
  std::vector<float> gaps;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].page != lines[i - 1].page) continue;
    float g = lines[i - 1].y - lines[i].y;
    if (g > 0 && g < 10.0f * body_size) gaps.push_back(g);
  }
  if (gaps.size() < 5) return 1.8f * body_size;
  std::vector<float> sorted = gaps;
  std::stable_sort(sorted.begin(), sorted.end(), total_less);
  float median = sorted[sorted.size() / 2];
  float by_median = 1.3f * median, by_body = 1.5f * body_size;
  float threshold = std::isnan(by_median) ? by_body : std::isnan(by_body) ? by_median : std::max(by_median, by_body);
  if (log::enabled(log::Level::Debug)) {
    log::write(log::Level::Debug, kTarget,
               fmt::format("paragraph_threshold: base_size={:.1f} median_gap={:.1f} threshold={:.1f} ({} gaps sampled)",
                           body_size, median, threshold, gaps.size()));
    log_gap_histogram(gaps, body_size);
  }
  if (log::enabled(log::Level::Trace)) trace_lines(lines, body_size, threshold);
  return threshold;
}

bool is_contents_heading(std::string_view text) {
  std::string_view t = unicode::trim(text);
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  std::string lowered = unicode::to_lower(unicode::trim(t));
  return lowered == "table of contents" || lowered == "contents";
}

bool ends_with_leader_page_number(std::string_view text) {
  std::string_view t = unicode::trim_end(text);
  size_t digits = 0;
  while (digits < t.size() && t[t.size() - 1 - digits] >= '0' && t[t.size() - 1 - digits] <= '9') ++digits;
  if (digits == 0 || digits > 4) return false;
  std::string_view before = unicode::trim_end(t.substr(0, t.size() - digits));
  size_t dots = 0;
  while (dots < before.size() && before[before.size() - 1 - dots] == '.') ++dots;
  return dots >= 3;
}

}  // namespace pagewright::markdown

