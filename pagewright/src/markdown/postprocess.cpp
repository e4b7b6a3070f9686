#include "markdown/postprocess.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

bool is_hyphen_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  static constexpr std::u32string_view kAccented =
      U"\u00E1\u00E0\u00E2\u00E3\u00E9\u00E8\u00EA\u00ED\u00EF\u00F3\u00F4\u00F5\u00F6\u00FA\u00E7\u00F1"
      U"\u00C1\u00C0\u00C2\u00C3\u00C9\u00C8\u00CA\u00CD\u00CF\u00D3\u00D4\u00D5\u00D6\u00DA\u00C7\u00D1";
  return kAccented.find(c) != std::u32string_view::npos;
}

bool is_space_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  return unicode::is_white_space(unicode::next_char(text, pos));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// Leftmost URL match at or after `from`: "http://" or "https://", then the longest run of
// characters that are not white space, "<", ">", ")", "]" or "|" (a table's cell ends there),
// cut back so that it ends in a character other than ".", "," and ";" and keeps at least two
// characters.
bool find_url(std::string_view text, size_t from, size_t& begin, size_t& end) {
  for (size_t at = text.find("http", from); at != std::string_view::npos; at = text.find("http", at + 1)) {
    size_t pos = at + 4;
    if (pos < text.size() && text[pos] == 's') ++pos;
    if (text.substr(pos, 3) != "://") continue;
    pos += 3;
    size_t last_good = std::string_view::npos, count = 0, last_good_count = 0;
    while (pos < text.size()) {
      size_t next = pos;
      char32_t c = unicode::next_char(text, next);
      if (unicode::is_white_space(c) || c == '<' || c == '>' || c == ')' || c == ']' || c == '|') break;
      ++count;
      if (c != '.' && c != ',' && c != ';') last_good = next, last_good_count = count;
      pos = next;
    }
    if (last_good != std::string_view::npos && last_good_count >= 2) {
      begin = at;
      end = last_good;
      return true;
    }
  }
  return false;
}

// The byte ranges of fenced code blocks, fence lines included, in order.
std::vector<std::pair<size_t, size_t>> fenced_blocks(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> blocks;
  std::optional<size_t> open;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (unicode::trim_start(text.substr(start, end - start)).starts_with("```")) {
      if (open) {
        blocks.emplace_back(*open, end);
        open.reset();
      } else {
        open = start;
      }
    }
    start = end;
  }
  if (open) blocks.emplace_back(*open, text.size());
  return blocks;
}

}  // namespace

std::string collapse_dot_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] == '.') ++j;
    if (j - i >= 4) {
      out += " ... ";
      i = j;
    } else if (j > i) {
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string join_spaced_hyphens(std::string_view text) {
  // Walks the " - " occurrences: a match is the letter before one and the letter after it, the
  // first letter not taken by the previous match (matches do not overlap).
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, taken = 0;
  for (size_t at = text.find(" - "); at != std::string_view::npos; at = text.find(" - ", at + 1)) {
    if (at == 0 || at + 3 >= text.size()) continue;
    size_t first = at - 1;
    while (first > 0 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
    if (first < taken) continue;
    size_t probe = first;
    if (!is_hyphen_letter(unicode::next_char(text, probe)) || probe != at) continue;
    size_t after = at + 3;
    if (!is_hyphen_letter(unicode::next_char(text, after))) continue;
    out.append(text.substr(copied, at - copied));
    out.push_back('-');
    out.append(text.substr(at + 3, after - (at + 3)));
    copied = taken = after;
    at = after - 1;
  }
  out.append(text.substr(copied));
  return out;
}

bool is_page_number_line(std::string_view text) {
  if (text_utils::is_page_number_text(text)) return true;
  std::string_view t = unicode::trim(text);
  if (t.size() < 4) return false;
  std::string head(t.substr(0, 4));
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (head != "page") return false;
  std::string_view rest = unicode::trim_start(t.substr(4));
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return false;
  size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  return i == rest.size() || is_space_at(rest, i);
}

namespace {

bool all_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line of a figure's labels: a few words, no sentence, starting or ending with a number that
// stands alone (a tick value, a count by a bar), or nothing but a number.
bool reads_as_figure_labels(std::string_view line) {
  std::string_view t = unicode::trim(line);
  if (t.empty() || t.front() == '#' || t.front() == '|' || t == "---") return false;
  if (all_digits(t)) return true;
  const char last = t.back();
  if (last == '.' || last == '!' || last == '?' || last == ':' || last == ';' || last == ',') return false;
  std::vector<std::string_view> words = split_words(t);
  return !words.empty() && words.size() <= 8 && (all_digits(words.front()) || all_digits(words.back()));
}

}  // namespace

std::string drop_page_number_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  auto trimmed = [&](size_t i) { return unicode::trim(lines[i]); };
  // The nearest line with text before (step -1) or after (step 1) line i.
  auto neighbour = [&](size_t i, int step) -> std::string_view {
    for (size_t k = i; step < 0 ? k-- > 0 : ++k < lines.size();) {
      if (!trimmed(k).empty()) return trimmed(k);
    }
    return {};
  };
  std::string out;
  out.reserve(text.size());
  bool first_written = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool keep = true;
    if (is_page_number_line(lines[i])) {
      bool has_after = i + 1 < lines.size();
      bool after_separator = has_after && trimmed(i + 1) == "---";
      bool after_blank = has_after && trimmed(i + 1).empty();
      bool after2_separator = i + 2 < lines.size() && trimmed(i + 2) == "---";
      bool top = i == 0 || trimmed(i - 1).empty() || trimmed(i - 1) == "---";
      keep = !(after_separator || (after_blank && after2_separator) || (top && (after_blank || !has_after)));
      // A bare number among a figure's labels is one of them (an axis's tick values stand one
      // to a line); a page number stands between lines of text.
      if (!keep && all_digits(trimmed(i)))
        keep = reads_as_figure_labels(neighbour(i, -1)) || reads_as_figure_labels(neighbour(i, 1));
    }
    if (!keep) continue;
    if (!first_written) out.push_back('\n');
    out.append(lines[i]);
    first_written = false;
  }
  return out;
}

std::string link_bare_urls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, counted = 0;
  long open = 0, close = 0;
  size_t begin = 0, end = 0;
  const std::vector<std::pair<size_t, size_t>> code = fenced_blocks(text);
  auto in_code = [&](size_t at) {
    auto it = std::upper_bound(code.begin(), code.end(), std::pair{at, std::numeric_limits<size_t>::max()});
    return it != code.begin() && at < std::prev(it)->second;
  };
  while (find_url(text, copied, begin, end)) {
    // A code block shows its text as it stands: link syntax there would be read literally.
    if (in_code(begin)) {
      out.append(text.substr(copied, end - copied));
      copied = end;
      continue;
    }
    for (; counted < begin; ++counted) {
      if (text[counted] == '[')
        ++open;
      else if (text[counted] == ']')
        ++close;
    }
    bool link_target = begin >= 2 && text.substr(begin - 2, 2) == "](";
    if (link_target || open > close) {
      out.append(text.substr(copied, end - copied));
    } else {
      std::string_view url = text.substr(begin, end - begin);
      out.append(text.substr(copied, begin - copied));
      out += "[";
      out.append(url);
      out += "](";
      out.append(url);
      out += ")";
    }
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

std::string squeeze_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!out.empty()) out.push_back('\n');
    std::string_view rest = unicode::trim_start(piece);
    out.append(piece.substr(0, piece.size() - rest.size()));
    // Of a run of spaces only the last is kept.
    for (size_t i = 0; i < rest.size();) {
      const size_t pair = rest.find("  ", i);
      out.append(rest.substr(i, pair == std::string_view::npos ? std::string_view::npos : pair - i));
      if (pair == std::string_view::npos) break;
      i = pair + 1;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The passes below copy the text a stretch at a time, up to the next character they look at.
std::string drop_space_before_bracket(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find(']'); at != std::string_view::npos; at = text.find(']', at + 1)) {
    out.append(text.substr(copied, at - copied));
    if (out.ends_with(' ')) out.pop_back();
    copied = at;
  }
  out.append(text.substr(copied));
  return out;
}

std::string drop_space_before_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = text.find_first_of(",.;"); i != std::string_view::npos; i = text.find_first_of(",.;", i + 1)) {
    out.append(text.substr(copied, i - copied));
    if (out.ends_with(' ') && (i + 1 == text.size() || text[i + 1] == '|' || is_space_at(text, i + 1)))
      out.pop_back();
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

std::string collapse_blank_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A run of line breaks keeps its first two.
  size_t copied = 0;
  for (size_t at = text.find("\n\n\n"); at != std::string_view::npos; at = text.find("\n\n\n", copied)) {
    out.append(text.substr(copied, at + 2 - copied));
    copied = at + 2;
    while (copied < text.size() && text[copied] == '\n') ++copied;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string drop_private_use(std::string_view text) {
  // Private-use values start with one of these lead bytes in UTF-8; most texts have none.
  if (text.find_first_of("\xEE\xEF\xF3\xF4") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    if (!is_private_use(unicode::next_char(text, pos))) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string postprocess_markdown(std::string markdown, const MarkdownOptions& options) {
  std::string text = drop_private_use(markdown);
  if (options.collapse_dot_leaders) text = collapse_dot_runs(text);
  if (options.fix_hyphenation) text = join_spaced_hyphens(text);
  if (options.remove_page_numbers) text = drop_page_number_lines(text);
  if (options.linkify_urls) text = link_bare_urls(text);
  text = squeeze_spaces(text);
  text = drop_space_before_bracket(text);
  text = drop_space_before_punctuation(text);
  text = collapse_blank_lines(text);
  std::string out(unicode::trim(text));
  out.push_back('\n');
  return out;
}

}  // namespace pagewright::markdown
