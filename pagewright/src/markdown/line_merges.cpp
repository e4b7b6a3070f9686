// Drop caps put back in front of their word, and wrapped headings and bold titles joined.
#include "markdown/line_merges.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "markdown/analysis.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/page_elements.h"
#include "markdown/title_wraps.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

bool starts_lower(std::string_view trimmed) {
  return !trimmed.empty() && unicode::is_lowercase(unicode::first_char(trimmed));
}

// ---- Drop caps

// The letter of a large initial standing alone: 1 or 2 bytes of text at 2.5 times the body
// size or more, upper case first.
std::optional<char32_t> initial_letter(std::string_view trimmed, float size, float body_size) {
  if (!(size >= 2.5f * body_size) || trimmed.empty() || trimmed.size() > 2) return std::nullopt;
  char32_t c = unicode::first_char(trimmed);
  if (!unicode::is_uppercase(c)) return std::nullopt;
  return c;
}

// The initial of a line. The line grouping puts an initial on the baseline it sits on, so it
// is also taken from the front of a line whose other runs are all under half its size.
std::optional<char32_t> drop_cap_of(const TextLine& line, float body_size, bool& whole_line) {
  if (line.items.empty()) return std::nullopt;
  const float size = line.items.front().font_size;
  if (!(size >= 2.5f * body_size)) return std::nullopt;
  whole_line = true;
  if (auto letter = initial_letter(plain_text(line), size, body_size)) return letter;
  if (line.items.size() < 2) return std::nullopt;
  for (size_t i = 1; i < line.items.size(); ++i) {
    if (!(line.items[i].font_size < 0.5f * size)) return std::nullopt;
  }
  whole_line = false;
  return initial_letter(unicode::trim(line.items.front().text), size, body_size);
}

// The lines kept so far and, from the first drop cap on, their trimmed texts and per page the
// lines that could take a letter: they start in lower case after a line that has text and
// does not. Documents without drop caps build no texts.
class KeptLines {
 public:
  void push(TextLine line) {
    lines_.push_back(std::move(line));
    if (!tracking_) return;
    texts_.push_back(plain_text(lines_.back()));
    refresh(lines_.size() - 1);
  }

  // The nearest line before the initial on its page that starts a paragraph in lower case.
  void give_letter(uint32_t page, char32_t letter) {
    if (!tracking_) {
      tracking_ = true;
      for (const TextLine& line : lines_) texts_.push_back(plain_text(line));
      for (size_t i = 0; i < lines_.size(); ++i) refresh(i);
    }
    auto it = targets_.find(page);
    if (it == targets_.end() || it->second.empty()) return;
    size_t at = *it->second.rbegin();
    TextItem& first = lines_[at].items.front();
    std::string text;
    unicode::append_utf8(text, letter);
    text += unicode::trim(first.text);
    first.text = std::move(text);
    texts_[at] = plain_text(lines_[at]);
    refresh(at);
    refresh(at + 1);
  }

  std::vector<TextLine> take() { return std::move(lines_); }

 private:
  bool takes_letter(size_t i) const {
    return starts_lower(texts_[i]) && (i == 0 || (!texts_[i - 1].empty() && !starts_lower(texts_[i - 1])));
  }
  void refresh(size_t i) {
    if (i >= lines_.size()) return;
    std::set<size_t>& page = targets_[lines_[i].page];
    if (takes_letter(i))
      page.insert(i);
    else
      page.erase(i);
  }

  std::vector<TextLine> lines_;
  bool tracking_ = false;
  std::vector<std::string> texts_;
  std::map<uint32_t, std::set<size_t>> targets_;
};

// ---- Wrapped lines

// What the wrapped-line merge asks of a line, kept up to date as lines are appended to it.
struct LineSummary {
  float size = 0;  // first item's size; the body size without items
  bool has_items = false;
  bool all_bold = false;
  std::optional<int> role_level;  // the first heading tag among the items
  // Filled on demand.
  bool has_text = false;
  size_t words = 0;
  bool starts_lower = false;
  char32_t last = 0;  // last character of the text; 0 when blank
  bool has_share = false;
  uint64_t chars = 0, bold_chars = 0;
};

LineSummary summarize(const TextLine& line, float body_size, const structure::McidRoles* roles) {
  LineSummary s;
  s.has_items = !line.items.empty();
  s.size = s.has_items ? line.items.front().font_size : body_size;
  s.all_bold = all_bold(line);
  if (roles) {
    if (auto page = roles->find(line.page); page != roles->end()) {
      for (const TextItem& item : line.items) {
        if (!item.mcid) continue;
        auto role = page->second.find(*item.mcid);
        if (role == page->second.end()) continue;
        if (auto level = heading_role_level(role->second.type)) {
          s.role_level = level;
          break;
        }
      }
    }
  }
  return s;
}

void add_text(LineSummary& s, const TextLine& line) {
  if (s.has_text) return;
  std::string text = text_utils::line_text(line);
  std::string_view trimmed = unicode::trim(text);
  s.words = count_words(trimmed);
  s.starts_lower = starts_lower(trimmed);
  s.last = trimmed.empty() ? 0 : unicode::last_char(trimmed);
  s.has_text = true;
}

void add_bold_share(LineSummary& s, const TextLine& line) {
  if (s.has_share) return;
  for (const TextItem& item : line.items) {
    size_t n = unicode::char_count(unicode::trim(item.text));
    s.chars += n;
    if (item.bold) s.bold_chars += n;
  }
  s.has_share = true;
}

std::pair<bool, int> verdict(LineSummary& s, const TextLine& line, float body_size, std::span<const float> sizes) {
  if (s.role_level) return {true, *s.role_level};
  auto bold = [&] {
    add_bold_share(s, line);
    return s.chars > 0 && 2 * s.bold_chars >= s.chars;
  };
  if (auto level = size_heading_level(s.size, body_size, sizes, bold)) return {true, *level};
  return {false, 0};
}

bool ends_sentence(char32_t c) { return c == ':' || c == ';' || c == '!' || c == '.' || c == '?'; }

// C appended to P: its first run with one leading space, so the texts stay apart, then the
// rest. The summary grows with it; the joined text is P's text followed by C's.
void absorb(TextLine& p, LineSummary& ps, TextLine& c, LineSummary& cs) {
  add_bold_share(ps, p);
  add_bold_share(cs, c);
  append_next_line(p, std::move(c.items));
  ps.all_bold = ps.all_bold && cs.all_bold;
  if (!ps.role_level) ps.role_level = cs.role_level;
  ps.words += cs.words;
  if (cs.last != 0) ps.last = cs.last;
  ps.chars += cs.chars;
  ps.bold_chars += cs.bold_chars;
}

bool same_style(const TextItem& a, const TextItem& b) {
  return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

}  // namespace

void append_next_line(TextLine& line, std::vector<TextItem> next) {
  if (next.empty()) return;
  TextItem first = std::move(next.front());
  std::string text(unicode::trim_start(first.text));
  // The broken word's first part moves to the next line's first run, so the items keep their
  // places and the word is whole in one run. Runs of two styles are left apart.
  if (!line.items.empty() && same_style(line.items.back(), first)) {
    TextItem& last = line.items.back();
    std::string_view before = unicode::trim_end(last.text);
    if (joins_broken_word(before, text)) {
      size_t cut = before.find_last_of(" \t");
      size_t start = cut == std::string_view::npos ? 0 : cut + 1;
      text = std::string(before.substr(start, before.size() - 1 - start)) + text;
      last.text = std::string(unicode::trim_end(before.substr(0, start)));
      if (last.text.empty()) {
        first.x = last.x;
        first.y = last.y;
        line.items.pop_back();
      }
    }
  }
  first.text = line.items.empty() ? std::move(text) : " " + text;
  line.items.push_back(std::move(first));
  for (size_t i = 1; i < next.size(); ++i) line.items.push_back(std::move(next[i]));
}

std::vector<TextLine> merge_drop_caps(std::vector<TextLine> lines, float body_size) {
  KeptLines kept;
  for (TextLine& line : lines) {
    bool whole_line = true;
    std::optional<char32_t> letter = drop_cap_of(line, body_size, whole_line);
    if (!letter) {
      kept.push(std::move(line));
      continue;
    }
    kept.give_letter(line.page, *letter);
    if (!whole_line) {
      line.items.erase(line.items.begin());
      kept.push(std::move(line));
    }
  }
  return kept.take();
}

namespace {

// A line that opens with a section number of its own closed by a mark ("A. RELATED WORK"
// under "APPENDIX"), or with a number of two parts or more ("4.1 A Motivating Example" under
// "4. FRAMEWORK"), starts the next title: it does not go on the one above. A bare capital or
// number ("A Study of…", "14 Harbour Road") may be a word of the title or an address.
bool opens_numbered_title(const TextLine& line) {
  const std::string text = plain_text(line);
  const std::optional<TitleNumber> number = title_number(text);
  if (!number) return false;
  const char last = split_words(text).front().back();
  return last == '.' || last == ')' || (number->kind == TitleNumber::Kind::Decimal && number->parts.size() >= 2);
}

}  // namespace

std::vector<TextLine> merge_wrapped_lines(std::vector<TextLine> lines, float body_size,
                                          std::span<const float> heading_sizes, const structure::McidRoles* structure) {
  const ColumnMeasures measures(lines);
  std::vector<TextLine> out;
  out.reserve(lines.size());
  LineSummary last;
  // The baseline of the last line joined into the line being built: a heading over three lines
  // is measured line to line, not from its first line.
  float last_y = 0;
  for (TextLine& c : lines) {
    LineSummary cs = summarize(c, body_size, structure);
    auto [hc, lc] = verdict(cs, c, body_size, heading_sizes);
    if (out.empty()) {
      last_y = c.y;
      out.push_back(std::move(c));
      last = cs;
      continue;
    }
    TextLine& p = out.back();
    const float dy = p.y - c.y;
    const float s = cs.size;
    auto [hp, lp] = verdict(last, p, body_size, heading_sizes);
    bool merge = false;
    const float step = last_y - c.y;
    if (hc && hp && lp == lc && c.page == p.page && step > 0 && step < 2.0f * s) {
      add_text(last, p);
      add_text(cs, c);
      merge = last.words + cs.words <= 20 && !opens_numbered_title(c) &&
              !title_stops_short(p, last_y, c, body_size, measures);
    }
    if (!merge && !hc && !hp && p.page == c.page && last.all_bold && cs.all_bold && dy > 0 && dy < 1.6f * s) {
      add_text(cs, c);
      add_text(last, p);
      merge = cs.starts_lower && (last.last == 0 || !ends_sentence(last.last)) && last.words + cs.words <= 20;
      // "end for" under "end for", "for … do" under "while … do": bold statements of a
      // listing, each a line of its own.
      if (merge) {
        const text_utils::PseudoCode kind = text_utils::pseudo_code_kind(plain_text(c));
        merge = kind != text_utils::PseudoCode::Opener && kind != text_utils::PseudoCode::Closer;
      }
    }
    last_y = c.y;
    if (merge) {
      absorb(p, last, c, cs);
    } else {
      out.push_back(std::move(c));
      last = cs;
    }
  }
  return out;
}

std::pair<bool, int> line_heading_level(const TextLine& line, float body_size, std::span<const float> heading_sizes,
                                        const structure::McidRoles* structure) {
  LineSummary s = summarize(line, body_size, structure);
  return verdict(s, line, body_size, heading_sizes);
}

}  // namespace pagewright::markdown
