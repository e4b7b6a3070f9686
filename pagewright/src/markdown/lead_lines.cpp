#include "markdown/lead_lines.h"

#include <cmath>
#include <set>
#include <tuple>

#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/run_in_title.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr size_t kMaxHeadWords = 10;

using LeadStyle = std::tuple<bool, bool, long>;  // italic, bold, size in tenths of a point

LeadStyle style_of(const TextItem& item) { return {item.italic, item.bold, std::lround(item.font_size * 10.0f)}; }

// The styles of the heads run into their paragraphs ("Tree-like chains. How can…").
std::set<LeadStyle> run_in_styles(std::span<const TextLine> lines) {
  std::set<LeadStyle> styles;
  for (const TextLine& line : lines) {
    if (run_in_lead(line)) styles.insert(style_of(line.items.front()));
  }
  return styles;
}

// A whole line in a run-in head's style, closed by a full stop, without a number.
bool run_in_head_alone(const TextLine& line, std::string_view text, const std::set<LeadStyle>& styles) {
  if (line.items.empty() || !text.ends_with('.') || title_number(text) ||
      count_words_up_to(text, kMaxHeadWords + 1) > kMaxHeadWords)
    return false;
  const TextItem& first = line.items.front();
  if (!styles.contains(style_of(first))) return false;
  for (const TextItem& item : line.items) {
    if (unicode::is_blank(item.text)) continue;
    if (item.italic != first.italic || item.bold != first.bold || std::fabs(item.font_size - first.font_size) > 0.3f)
      return false;
  }
  return true;
}

// "Proposition 22." or "Lemma 3.1.": a capitalised word, a number of one or more parts, a full stop.
bool is_label(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  if (words.size() != 2 || unicode::char_count(words[0]) < 3) return false;
  size_t pos = 0;
  if (!unicode::is_uppercase(unicode::next_char(words[0], pos))) return false;
  while (pos < words[0].size()) {
    if (!unicode::is_alphabetic(unicode::next_char(words[0], pos))) return false;
  }
  std::string_view number = words[1];
  if (number.size() < 2 || number.back() != '.') return false;
  number.remove_suffix(1);
  bool digit = false;
  for (char c : number) {
    if (unicode::is_ascii_digit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != '.') {
      return false;
    }
  }
  return digit && !number.ends_with('.');
}

// The line opens with a label whose word is set in a face of its own ("Proposition" in small
// capitals, its number perhaps in the body's face) and goes on in other faces: a theorem's
// statement, not a title.
bool label_runs_into_statement(const TextLine& line) {
  constexpr size_t kMaxLabelItems = 3;
  const std::vector<TextItem>& items = line.items;
  // The statement's last run is set in another face than the label's first: most lines are
  // told apart without writing the label.
  if (items.size() < 2 || items.back().font == items.front().font) return false;
  TextLine label;
  label.y = line.y;
  label.page = line.page;
  label.space_factor = line.space_factor;
  std::string text;
  size_t k = 0;
  while (k < items.size() && k < kMaxLabelItems && !text.ends_with('.')) {
    label.items.push_back(items[k++]);
    text = unicode::trim(text_utils::line_text(label));
  }
  if (k == items.size() || !is_label(text)) return false;
  std::string rest;
  for (size_t j = k; j < items.size(); ++j) {
    if (items[j].font == items.front().font) return false;
    rest += items[j].text;
  }
  return has_alphabetic(rest);
}

// A plain line ending in a word without a mark, right above a display formula ("This yields").
bool leads_into_formula(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i,
                        float body_size) {
  if (i + 1 >= lines.size() || is_bold_dominant(lines[i])) return false;
  if (!unicode::is_lowercase(unicode::last_char(texts[i]))) return false;
  const TextLine& next = lines[i + 1];
  const float step = lines[i].y - next.y;
  return next.page == lines[i].page && step > 0 && step <= 3.0f * body_size && reads_as_formula(texts[i + 1]);
}

}  // namespace

LineSet find_lead_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size) {
  LineSet out;
  const std::set<LeadStyle> styles = run_in_styles(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if ((!styles.empty() && run_in_head_alone(lines[i], texts[i], styles)) || label_runs_into_statement(lines[i]) ||
        leads_into_formula(lines, texts, i, body_size))
      out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
