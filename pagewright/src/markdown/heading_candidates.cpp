#include "markdown/heading_candidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string_view>

#include "layout/layout_log.h"
#include "log/log.h"
#include "markdown/analysis.h"
#include "markdown/words.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kTarget = "pagewright::markdown::heading";

int32_t rounded_key(float v) { return saturating_cast<int32_t>(std::round(static_cast<double>(v))); }

uint64_t weight(const TextItem& item) { return unicode::char_count(unicode::trim(item.text)); }

constexpr float kMinAdvanceShare = 1.0f / 6.0f;

// A run whose glyphs advance by less than a sixth of its size per character says a size it is
// not set in (a math font scaled through its own matrix reports a hundred points for text the
// size of the body). `chars` is the run's weight.
bool size_is_plausible(const TextItem& item, uint64_t chars) {
  return !(item.width > 0 && chars >= 2 && item.width < kMinAdvanceShare * item.font_size * static_cast<float>(chars));
}


// A line's runs by key and weight, on the stack for the runs of most lines: the passes ask
// for the dominant size and font of the same lines many times over.
template <typename Key>
class Tallies {
 public:
  using Entry = std::pair<Key, uint64_t>;
  explicit Tallies(size_t runs) {
    if (runs > local_.size()) heap_.resize(runs);
  }
  void add(const Entry& entry) { data()[size_++] = entry; }
  bool empty() const { return size_ == 0; }
  std::span<Entry> entries() { return {data(), size_}; }

 private:
  Entry* data() { return heap_.empty() ? local_.data() : heap_.data(); }
  std::array<Entry, 16> local_{};
  std::vector<Entry> heap_;
  size_t size_ = 0;
};

// The key with the largest total; `better_tie(a, b)` says which of two keys wins a tie.
template <typename Key, typename TieBreak>
Key heaviest(std::span<std::pair<Key, uint64_t>> tallies, TieBreak better_tie) {
  std::sort(tallies.begin(), tallies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Key best{};
  uint64_t best_total = 0;
  bool any = false;
  for (size_t i = 0; i < tallies.size();) {
    size_t j = i;
    uint64_t total = 0;
    while (j < tallies.size() && tallies[j].first == tallies[i].first) total += tallies[j++].second;
    if (!any || total > best_total || (total == best_total && better_tie(tallies[i].first, best))) {
      best = tallies[i].first;
      best_total = total;
      any = true;
    }
    i = j;
  }
  return best;
}

// Fewer than half of the words with letters start (at their first letter) in upper case.
bool fails_title_case(std::string_view text) {
  size_t with_letters = 0, capitalised = 0;
  bool in_word = false, seen_letter = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) in_word = true, seen_letter = false;
    if (seen_letter || !unicode::is_alphabetic(c)) continue;
    seen_letter = true;
    ++with_letters;
    if (unicode::is_uppercase(c)) ++capitalised;
  }
  return 2 * capitalised < std::max<size_t>(with_letters, 1);
}

// The shape of a short title: 1 to 12 words, 4 to 140 characters, a letter, no closing ";",
// "," or ".".
bool title_shaped(std::string_view text) {
  size_t chars = unicode::char_count(text);
  if (chars < 4 || chars > 140) return false;
  char32_t last = unicode::last_char(text);
  if (last == ';' || last == ',' || last == '.') return false;
  size_t words = count_words_up_to(text, 13);
  return words >= 1 && words <= 12 && has_alphabetic(text);
}

// The text tests that say a short line is running text, a list item, a caption or a contents
// entry.
bool rejected_by_text(std::string_view text, bool numbered) {
  return is_bullet_item(text) || is_caption(text) || ends_with_leader_page_number(text) || is_prose_line(text) ||
         (!numbered && is_list_item(text));
}

}  // namespace

size_t VisualStyleHash::operator()(const VisualStyle& style) const {
  size_t h = std::hash<std::string>{}(style.font);
  h ^= std::hash<int32_t>{}(style.x_bucket) + 0x9e3779b9 + (h << 6) + (h >> 2);
  return h ^ (style.bold ? 0x5bd1e995 : 0);
}

std::string debug_form(const VisualStyle& style) {
  return fmt::format("VisualStyle {{ font: {}, x_bucket: {}, bold: {} }}", layout::quoted_text(style.font),
                     style.x_bucket, style.bold);
}

float dominant_size(const TextLine& line) {
  if (line.items.empty()) return 0.0f;
  // Runs all of one size weigh nothing against each other: most lines are set so.
  const int32_t first_key = rounded_key(line.items.front().font_size * 10.0f);
  if (std::all_of(line.items.begin() + 1, line.items.end(),
                  [&](const TextItem& item) { return rounded_key(item.font_size * 10.0f) == first_key; }))
    return static_cast<float>(first_key) / 10.0f;
  // Each run's characters are counted once: they weigh it and say whether its size is plausible.
  Tallies<int32_t> all(line.items.size()), plausible(line.items.size());
  for (const TextItem& item : line.items) {
    const uint64_t chars = weight(item);
    const std::pair<int32_t, uint64_t> entry{rounded_key(item.font_size * 10.0f), std::max<uint64_t>(1, chars)};
    all.add(entry);
    if (size_is_plausible(item, chars)) plausible.add(entry);
  }
  Tallies<int32_t>& counted = plausible.empty() ? all : plausible;
  return static_cast<float>(heaviest(counted.entries(), std::greater<int32_t>())) / 10.0f;
}

std::string dominant_font(const TextLine& line) {
  if (!line.items.empty() && std::all_of(line.items.begin() + 1, line.items.end(), [&](const TextItem& item) {
        return item.font == line.items.front().font;
      }))
    return line.items.front().font;
  Tallies<std::string_view> tallies(line.items.size());
  for (const TextItem& item : line.items) tallies.add({item.font, std::max<uint64_t>(1, weight(item))});
  return std::string(heaviest(tallies.entries(), std::less<std::string_view>()));
}

int32_t column_bucket(const TextLine& line) {
  return line.items.empty() ? 0 : rounded_key(line.items.front().x / 24.0f);
}

std::vector<HeadingCandidate> select_heading_candidates(std::span<const TextLine> lines, float body_size,
                                                        const LineSet& isolated, const LineSet& excluded) {
  return select_heading_candidates(lines, plain_texts(lines), body_size, isolated, excluded);
}

std::vector<HeadingCandidate> select_heading_candidates(std::span<const TextLine> lines,
                                                        std::span<const std::string> texts, float body_size,
                                                        const LineSet& isolated, const LineSet& excluded) {
  std::vector<HeadingCandidate> candidates;
  const bool trace = log::enabled(log::Level::Trace);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    const std::string& text = texts[i];
    if (excluded.contains(i)) {
      if (trace)
        log::write(log::Level::Trace, kTarget,
                   fmt::format("heading sequence excludes line {}: {}", i, layout::quoted_text(text)));
      continue;
    }
    if (line.items.empty()) continue;
    const float size = dominant_size(line);
    if (body_size * 0.72f > size) continue;
    // Every rule only drops a line, so the cheap ones go first.
    if (!title_shaped(text)) continue;
    std::optional<SectionNumber> number = parse_section_number(text);
    if (number && has_dotted_number_word(text)) continue;
    const bool bold = is_bold_dominant(line);
    if (!bold && !number && fails_title_case(text)) continue;
    if (rejected_by_text(text, number.has_value())) continue;
    HeadingCandidate& c = candidates.emplace_back();
    c.style = {dominant_font(line), column_bucket(line), bold};
    c.number = std::move(number);
    c.line = i;
    c.size = size;
    if (trace)
      log::write(log::Level::Trace, kTarget,
                 fmt::format("heading sequence candidate {}: page={} style={} size={:.1f} isolated={} text={}", i,
                             line.page, debug_form(c.style), size, isolated.contains(i), layout::quoted_text(text)));
  }
  return candidates;
}

int heading_level(const HeadingCandidate& c, float body_size, std::span<const float> heading_sizes) {
  if (c.number) return static_cast<int>(std::min<size_t>(c.number->parts.size(), 6));
  if (auto level = size_heading_level(c.size, body_size, heading_sizes, [&] { return c.style.bold; })) return *level;
  return static_cast<int>(std::min<size_t>(std::max<size_t>(heading_sizes.size(), 1), 5) + 1);
}

}  // namespace pagewright::markdown
