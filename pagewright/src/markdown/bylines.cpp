#include "markdown/bylines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "markdown/heading_candidates.h"
#include "markdown/page_line_index.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Lines read between a list's line and the next: raised affiliation marks, the other half of
// an author line cut at a gutter.
constexpr size_t kMaxLinesBetween = 3;

bool is_superscript_digit(char32_t c) { return c == 0xB9 || c == 0xB2 || c == 0xB3 || (c >= 0x2070 && c <= 0x2079); }

// Figures, commas and the signs of notes: what an affiliation or note mark is made of.
bool is_mark_char(char32_t c) {
  static constexpr std::u32string_view kSigns = U",*\u2217\u2020\u2021\u00A7\u00B6#";
  return (c >= '0' && c <= '9') || kSigns.find(c) != std::u32string_view::npos || is_superscript_digit(c);
}

std::string_view without_last_char(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n - 1]) & 0xC0) == 0x80) --n;
  return s.substr(0, n > 0 ? n - 1 : 0);
}

}  // namespace

bool is_mark_text(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();) {
    if (!is_mark_char(unicode::next_char(text, pos))) return false;
  }
  return true;
}

namespace {

// The baseline and size of the line's largest type: a mark raised over it may come first.
struct Baseline {
  float y = 0;
  float size = 0;
};

Baseline baseline_of(const TextLine& line) {
  Baseline b{line.y, 0};
  for (const TextItem& item : line.items) {
    if (item.font_size > b.size) b = {item.y, item.font_size};
  }
  return b;
}

// Set smaller than the line and above its baseline, of figures and signs only.
bool is_raised_mark(const TextItem& item, const Baseline& base) {
  return item.font_size <= 0.85f * base.size && item.y - base.y > 0.15f * base.size &&
         is_mark_text(unicode::trim(item.text));
}

// Raised marks after the line's words, and runs of superscript figures in its text: two or
// more mark the names of an author list, one may be a title's note.
size_t count_marks(const TextLine& line, std::string_view text) {
  const Baseline base = baseline_of(line);
  size_t marks = 0;
  for (size_t k = 1; k < line.items.size(); ++k) {
    if (is_raised_mark(line.items[k], base)) ++marks;
  }
  bool in_run = false;
  for (size_t pos = 0; pos < text.size();) {
    const bool script = is_superscript_digit(unicode::next_char(text, pos));
    if (script && !in_run) ++marks;
    in_run = script;
  }
  return marks;
}

}  // namespace

bool opens_with_mark(const TextLine& line, std::string_view text) {
  const bool raised = line.items.size() >= 2 && is_raised_mark(line.items.front(), baseline_of(line));
  if (!raised && !is_superscript_digit(unicode::first_char(text))) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_mark_char(unicode::next_char(text, next))) break;
    pos = next;
  }
  const std::string_view rest = first_word(text.substr(pos));
  return lowered_letters(rest).size() >= 3;
}

namespace {

// A word with letters on both sides of an "@" and a dot after it.
bool has_mail_address(std::string_view text) {
  if (text.find('@') == std::string_view::npos) return false;
  for (std::string_view word : split_words(text)) {
    const size_t at = word.find('@');
    if (at != std::string_view::npos && at > 0 && word.find('.', at) != std::string_view::npos) return true;
  }
  return false;
}

bool is_name_word(std::string_view word) {
  const std::string letters = lowered_letters(word);
  if (letters.empty()) return false;
  size_t pos = 0;
  char32_t first = 0;
  while (pos < word.size() && !unicode::is_alphabetic(first)) first = unicode::next_char(word, pos);
  return unicode::is_uppercase(first) || is_name_particle(letters);
}

}  // namespace

bool is_name_particle(std::string_view lowered) {
  static constexpr std::array<std::string_view, 9> kParticles = {"van", "von", "de", "der", "da",
                                                                 "di",  "del", "la", "du"};
  return std::find(kParticles.begin(), kParticles.end(), lowered) != kParticles.end();
}

bool reads_as_name_list(std::string_view text) {
  size_t names = 0;
  std::vector<std::string_view> group;
  auto close_group = [&] {
    if (group.empty()) return true;
    const bool name = group.size() >= 2 && group.size() <= 5 && std::all_of(group.begin(), group.end(), is_name_word);
    group.clear();
    if (name) ++names;
    return name;
  };
  for (std::string_view word : split_words(text)) {
    // Marks glued to a name, and commas, end its group; "and" stands between two names.
    while (!word.empty() && is_mark_char(unicode::last_char(word))) {
      const bool comma = word.back() == ',';
      word = without_last_char(word);
      if (comma && !word.empty() && !is_mark_char(unicode::last_char(word))) {
        group.push_back(word);
        word = {};
        if (!close_group()) return false;
      }
    }
    if (word.empty()) continue;
    if (word == "and" || word == "&") {
      if (!close_group()) return false;
      continue;
    }
    group.push_back(word);
  }
  return close_group() && names >= 2;
}

namespace {

bool same_face(const TextLine& a, const TextLine& b) {
  return std::fabs(dominant_size(a) - dominant_size(b)) < 0.3f && dominant_font(a) == dominant_font(b);
}

// The line right above, in the line's face and size, ended on a comma: the list goes on.
bool goes_on_list_above(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i) {
  const TextLine& line = lines[i];
  const float size = dominant_size(line);
  const auto [left, right] = line_extent(line);
  for (size_t j = i; j-- > 0 && i - j <= kMaxLinesBetween;) {
    const TextLine& above = lines[j];
    if (above.page != line.page) break;
    if (above.items.empty() || !same_face(above, line)) continue;
    const float step = above.y - line.y;
    const auto [above_left, above_right] = line_extent(above);
    return step > 0 && step <= 2.0f * size && above_left < right && left < above_right &&
           unicode::last_char(texts[j]) == ',';
  }
  return false;
}

// Lines ending on a comma, page by page, by baseline: the first halves a line cut at a gutter
// may go on from, wherever the reading order put them.
class CommaLines {
 public:
  CommaLines(std::span<const TextLine> lines, std::span<const std::string> texts) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].items.empty() && std::isfinite(lines[i].y) && unicode::last_char(texts[i]) == ',')
        pages_[lines[i].page].push_back({lines[i].y, i});
    }
    for (auto& [page, entries] : pages_) std::sort(entries.begin(), entries.end());
  }

  // A list of names ending on a comma on the line's baseline, in its face and size, left of it.
  bool has_half_before(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i) const {
    const TextLine& line = lines[i];
    const auto found = pages_.find(line.page);
    if (found == pages_.end() || !std::isfinite(line.y)) return false;
    const float tolerance = 0.25f * dominant_size(line);
    const float left = line_extent(line).first;
    const auto& entries = found->second;
    auto it = std::lower_bound(entries.begin(), entries.end(), std::pair{line.y - tolerance, size_t{0}});
    // Hostile pages put thousands of lines on one baseline: the nearest few decide.
    for (size_t tried = 0; it != entries.end() && it->first <= line.y + tolerance && tried < kMaxHalvesTried;
         ++it, ++tried) {
      const TextLine& half = lines[it->second];
      if (it->second != i && same_face(half, line) && line_extent(half).second < left &&
          reads_as_name_list(texts[it->second]))
        return true;
    }
    return false;
  }

 private:
  static constexpr size_t kMaxHalvesTried = 8;
  std::map<uint32_t, std::vector<std::pair<float, size_t>>> pages_;
};

}  // namespace

bool capitalised_like_names(std::string_view text) {
  for (std::string_view word : split_words(text)) {
    if (word.find('@') != std::string_view::npos) continue;
    char32_t first = 0;
    for (size_t pos = 0; pos < word.size();) {
      const char32_t c = unicode::next_char(word, pos);
      if (unicode::is_alphabetic(c)) {
        first = c;
        break;
      }
    }
    if (first == 0 || !unicode::is_lowercase(first)) continue;
    const std::string letters = lowered_letters(word);
    if (!is_function_word(letters) && !is_name_particle(letters)) return false;
  }
  return true;
}

LineSet find_byline_lines(std::span<const TextLine> lines, std::span<const std::string> texts) {
  LineSet out;
  const CommaLines comma_lines(lines, texts);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    if (line.items.empty()) continue;
    const std::string_view text = texts[i];
    if (has_mail_address(text) || opens_with_mark(line, text) ||
        (count_marks(line, text) >= 2 && reads_as_name_list(text)) || goes_on_list_above(lines, texts, i) ||
        comma_lines.has_half_before(lines, texts, i))
      out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
