/*
 * Escapes plain text so that Markdown reads it literally, and encodes link destinations, code
 * fences and code-span pipes. escape_markdown_into copies runs of ordinary bytes in bulk. At each
 * special ASCII byte it decides whether to add a backslash, based on the byte itself, whether it
 * stands at a line start in block context, and whether a matching closer comes later. scan_closers
 * finds the last possible closer of each delimiter kind beforehand with classify_run, the same
 * rule that classify_delimiter_run exposes. EscapeOptions can force closers to count as present.
 * Non-ASCII tests use utf8 and ICU.
 */
#include "render/markdown/escape.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

bool is_ascii_letter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
bool is_ascii_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }

inline bool is_white_space(char32_t cp) {
  // ASCII white space here is space and the bytes 0x09 through 0x0D; anything else is left to
  // utf8.
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return utf8::is_white_space(cp);
}

// Bytes the escaping has to look at; everything else (non-ASCII included) is copied in bulk
// while no line start is pending.
constexpr auto special_bytes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\\!#$&*+><-=[]_~`|\n")) table[c] = true;
  return table;
}();

constexpr auto delimiter_bytes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("*_~`]$")) table[c] = true;
  return table;
}();

// The code point starting at byte `pos` (pos < size).
inline char32_t code_point_at(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return byte;
  // utf8::next takes its own copy of pos, so the caller's index does not move.
  return utf8::next(text, pos);
}

// The code point that ends right before byte `pos` (pos > 0).
inline char32_t code_point_before(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos - 1]);
  if (byte < 0x80) return byte;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return utf8::next(text, start);
}

// Decides whether a run of the delimiter c can close, from the code points around it. Brackets and
// backticks always can. A dollar cannot close after white space or before an ASCII digit.
DelimiterRun classify_run(char32_t c, bool has_before, char32_t before, bool has_after, char32_t after) {
  DelimiterRun run;
  switch (c) {
    case ']': return {true, true, DelimiterKind::close_bracket};
    case '`': return {true, true, DelimiterKind::backtick};
    case '$': {
      bool can = !(has_before && is_white_space(before)) && !(has_after && is_ascii_digit(after));
      return {can, true, DelimiterKind::dollar};
    }
    case '*':
    case '_':
    case '~': {
      DelimiterKind kind = c == '*' ? DelimiterKind::star : c == '_' ? DelimiterKind::underscore : DelimiterKind::tilde;
      bool can;
      if (has_before && is_white_space(before)) {
        can = false;
      } else if (!has_before) {
        can = true;
      } else if (!is_ascii_punctuation(before) || !has_after || !is_alphanumeric(after)) {
        can = !(c == '_' && has_after && is_alphanumeric(before) && is_alphanumeric(after));
      } else {
        can = false;
      }
      return {can, true, kind};
    }
    // Any other character gives a default run, and scan_closers never passes one because only
    // delimiter bytes reach this call.
    default: return run;
  }
}

// Byte index of the last character of the last closing run per kind; -1 when none. Every
// delimiter is ASCII, so byte positions order the same way as character positions.
using LastCloser = std::array<std::ptrdiff_t, delimiter_kind_count>;

// Classifies each run of equal delimiter bytes by its neighbour code points. In "a*b* c" both
// stars can close, and the later one overwrites, so the star slot holds 3.
LastCloser scan_closers(std::string_view text) {
  LastCloser last;
  last.fill(-1);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (!delimiter_bytes[byte]) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && text[end] == text[i]) ++end;
    bool has_before = i > 0;
    bool has_after = end < n;
    DelimiterRun run = classify_run(byte, has_before, has_before ? code_point_before(text, i) : 0, has_after,
                                    has_after ? code_point_at(text, end) : 0);
    // The run's last byte is stored, so a run counts as following position i only when it ends
    // after i.
    if (run.can_close) last[static_cast<std::size_t>(run.kind)] = static_cast<std::ptrdiff_t>(end - 1);
    i = end;
  }
  return last;
}

// Everything from `i` to the next line feed (or the end) is `mark`, space or tab.
bool rest_of_line_is(std::string_view text, std::size_t i, char mark) {
  for (; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] != mark && text[i] != ' ' && text[i] != '\t') return false;
  }
  return true;
}

// "&" followed by "#", or by ASCII letters/digits ended by ";", would start a reference.
bool starts_entity(std::string_view text, std::size_t amp) {
  std::size_t i = amp + 1;
  if (i >= text.size()) return false;
  // "&#" is always treated as the start of a reference, with no check on what follows.
  if (text[i] == '#') return true;
  std::size_t start = i;
  while (i < text.size() && (is_ascii_letter(static_cast<unsigned char>(text[i])) ||
                             is_ascii_digit(static_cast<unsigned char>(text[i]))))
    ++i;
  // At least one letter or digit and a closing ";" are needed: "&copy;" counts, while "&co" and
  // "&;" do not.
  return i > start && i < text.size() && text[i] == ';';
}

}  // namespace

bool is_ascii_punctuation(char32_t cp) {
  return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
         (cp >= 0x7B && cp <= 0x7E);
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp) || is_ascii_digit(cp);
  // Outside ASCII, the ICU Alphabetic property or any of the three number categories count as
  // alphanumeric.
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

DelimiterRun classify_delimiter_run(std::u32string_view chars, std::size_t start, std::size_t end) {
  // An empty or out-of-range span gives a default run.
  if (start >= end || end > chars.size()) return {};
  bool has_before = start > 0;
  bool has_after = end < chars.size();
  return classify_run(chars[start], has_before, has_before ? chars[start - 1] : 0, has_after,
                      has_after ? chars[end] : 0);
}

TextClosers scan_text_closers(std::string_view text) { return scan_closers(text); }

CloserFlags closer_flags(const TextClosers& closers) {
  CloserFlags flags{};
  for (std::size_t k = 0; k < delimiter_kind_count; ++k) flags[k] = closers[k] >= 0;
  return flags;
}

void escape_markdown_into(std::string_view text, MarkdownContext context, const EscapeOptions& options,
                          std::string& out) {
  if (text.empty()) return;
  // This overload scans the text's own closers. The other overload takes closers the caller
  // scanned, for example over a wider text.
  escape_markdown_into(text, context, options, scan_closers(text), out);
}

void escape_markdown_into(std::string_view text, MarkdownContext context, const EscapeOptions& options,
                          const TextClosers& last, std::string& out) {
  if (text.empty()) return;
  const std::size_t n = text.size();
  // Grows to at least double the capacity, so many small appends into one buffer stay amortized.
  if (out.capacity() < out.size() + n + 8) out.reserve(std::max(out.size() + n + 8, 2 * out.capacity()));

  // A forced flag makes every delimiter of that kind count as having a closer after it.
  // followed_by_syntax forces all six entries set here, while inside_emphasis and in_link_text
  // each force one kind.
  CloserFlags forced = options.closer_after;
  forced[0] = forced[0] || options.followed_by_syntax;
  forced[1] = forced[1] || options.followed_by_syntax;
  forced[2] = forced[2] || options.followed_by_syntax;
  forced[3] = forced[3] || options.inside_emphasis || options.followed_by_syntax;
  forced[4] = forced[4] || options.in_link_text || options.followed_by_syntax;
  forced[5] = forced[5] || options.followed_by_syntax;
  auto closer_follows = [&](DelimiterKind kind, std::size_t i) {
    auto k = static_cast<std::size_t>(kind);
    return forced[k] || last[k] > static_cast<std::ptrdiff_t>(i);
  };
  // At the end of the text, the next character counts as text only when the options say something
  // follows.
  const bool end_is_text = options.followed_by_text || options.followed_by_syntax;
  // Only called for ASCII characters, so the next character starts at i + 1.
  auto next_is_text = [&](std::size_t i) { return i + 1 < n ? !is_white_space(code_point_at(text, i + 1)) : end_is_text; };

  const bool block = context == MarkdownContext::block;
  // Line starts matter only in block context. White space keeps the flag set, so markers after
  // indentation are still caught.
  bool line_start = block && options.at_line_start;

  std::size_t i = 0;
  while (i < n) {
    if (!line_start) {
      std::size_t j = i;
      while (j < n && !special_bytes[static_cast<unsigned char>(text[j])]) ++j;
      out.append(text.data() + i, j - i);
      i = j;
      if (i == n) break;
    }
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t next = i;
      char32_t cp = utf8::next(text, next);
      out.append(text.data() + i, next - i);
      // Non-ASCII bytes are copied whole. Any non-ASCII character that is not white space ends the
      // line start.
      if (!is_white_space(cp)) line_start = false;
      i = next;
      continue;
    }
    char c = static_cast<char>(byte);
    bool escape = false;
    switch (c) {
      case '\\': escape = true; break;
      // A final "!" is escaped only when syntax follows, so it cannot join a following "[" into
      // image syntax.
      case '!': escape = i + 1 == n && options.followed_by_syntax; break;
      case '#':
        if (line_start) {
          std::size_t j = i;
          while (j < n && text[j] == '#') ++j;
          // A hash run at a line start followed by white space or the end is a heading marker. "#
          // x" becomes "\# x", but "#x" is left as it is.
          escape = j == n || is_white_space(code_point_at(text, j));
        }
        break;
      case '$': escape = next_is_text(i) && closer_follows(DelimiterKind::dollar, i); break;
      case '&':
        if (starts_entity(text, i)) {
          // Writes the ampersand as an entity instead of escaping it, so "&copy;" appears as
          // typed.
          out += "&amp;";
          line_start = false;
          ++i;
          continue;
        }
        break;
      case '*':
        // A star is escaped at a line start, inside emphasis, or before text with a later closer.
        // "a*b* c" becomes "a\*b* c" because the closer at byte 3 lies after byte 1.
        escape = options.inside_emphasis || line_start || (next_is_text(i) && closer_follows(DelimiterKind::star, i));
        break;
      // A plus sign at a line start followed by white space or the end would start a bullet.
      case '+': escape = line_start && !next_is_text(i); break;
      case '>': escape = line_start; break;
      // A hyphen at a line start is escaped before white space or the end (a bullet), or when the
      // rest of the line is hyphens and blanks (a rule or setext underline).
      case '-': escape = line_start && (!next_is_text(i) || rest_of_line_is(text, i, '-')); break;
      case '<':
        // A "<" before a letter, "!", "/" or "?" could open an HTML tag or an autolink.
        escape = i + 1 < n && (is_ascii_letter(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '!' ||
                               text[i + 1] == '/' || text[i + 1] == '?');
        break;
      case '=': escape = line_start && rest_of_line_is(text, i, '='); break;
      // An opening bracket is escaped only when a closing bracket that could end it comes later in
      // the text.
      case '[': escape = closer_follows(DelimiterKind::close_bracket, i); break;
      case ']': escape = options.in_link_text; break;
      case '_':
        // A line of underscores alone (a form line) would be a thematic break.
        if (options.inside_emphasis || (line_start && rest_of_line_is(text, i, '_'))) {
          escape = true;
        } else {
          bool intraword = i + 1 < n && i > 0 && is_alphanumeric(code_point_before(text, i)) &&
                           is_alphanumeric(code_point_at(text, i + 1));
          // An underscore between two alphanumerics, as in "snake_case", cannot open emphasis and
          // is left bare.
          escape = !intraword && next_is_text(i) && closer_follows(DelimiterKind::underscore, i);
        }
        break;
      case '~':
        escape = options.inside_emphasis || (next_is_text(i) && closer_follows(DelimiterKind::tilde, i));
        break;
      case '`': escape = closer_follows(DelimiterKind::backtick, i); break;
      // In a table cell an unescaped pipe would split the cell.
      case '|': escape = context == MarkdownContext::table_cell; break;
      case '\n':
        out.push_back('\n');
        if (block) line_start = true;
        ++i;
        continue;
      default:
        if (line_start && is_ascii_digit(byte)) {
          std::size_t j = i;
          while (j < n && is_ascii_digit(static_cast<unsigned char>(text[j]))) ++j;
          // Digits followed by "." or ")" and then white space or the end form an ordered-list
          // marker. "12. x" becomes "12\. x", while "12.5" is left unchanged.
          if (j < n && (text[j] == '.' || text[j] == ')') && (j + 1 == n || is_white_space(code_point_at(text, j + 1)))) {
            out.append(text.data() + i, j - i);
            out.push_back('\\');
            out.push_back(text[j]);
            i = j + 1;
            line_start = false;
            continue;
          }
        }
        break;
    }
    if (escape) out.push_back('\\');
    out.push_back(c);
    if (!is_white_space(byte)) line_start = false;
    ++i;
  }
}

bool escapes_to_itself(std::string_view text, MarkdownContext context, const EscapeOptions& options) {
  // Any special byte, or a pending line start in block context, makes the answer false even if
  // escaping would add nothing.
  if (context == MarkdownContext::block && options.at_line_start) return false;
  for (char c : text) {
    if (special_bytes[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string escape_markdown(std::string_view text, MarkdownContext context, const EscapeOptions& options) {
  std::string out;
  escape_markdown_into(text, context, options, out);
  return out;
}

void mark_closer_kinds(CloserFlags& flags, std::string_view text) {
  LastCloser last = scan_closers(text);
  for (std::size_t k = 0; k < delimiter_kind_count; ++k) {
    if (last[k] >= 0) flags[k] = true;
  }
}

// ASCII controls, DEL and the C1 range 0x80 through 0x9F each become one space; every other code
// point is copied.
void replace_control_chars(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte));
      ++pos;
      continue;
    }
    char32_t cp = utf8::next(text, pos);
    if (cp >= 0x80 && cp <= 0x9F) out.push_back(' ');
    else utf8::append(out, cp);
  }
}

std::string replace_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  replace_control_chars(text, out);
  return out;
}

std::string escape_alt_text(std::string_view text, MarkdownContext context) {
  EscapeOptions options;
  // Alt text is followed by link syntax and sits inside brackets, so both options apply.
  options.followed_by_syntax = true;
  options.in_link_text = true;
  return escape_markdown(replace_control_chars(text), context, options);
}

// Percent-encodes angle brackets, pipes and control characters, each as its UTF-8 bytes (a tab
// becomes "%09"). Parentheses and white space are kept but make the result wrapped in angle
// brackets: "a b" gives "<a b>".
std::string encode_link_destination(std::string_view destination) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(destination.size() + 2);
  bool wrap = false;
  std::size_t pos = 0;
  while (pos < destination.size()) {
    std::size_t start = pos;
    auto byte = static_cast<unsigned char>(destination[pos]);
    if (byte >= 0x20 && byte < 0x7F && byte != '<' && byte != '>' && byte != '|' && byte != '(' && byte != ')' &&
        byte != ' ') {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    char32_t cp = utf8::next(destination, pos);
    if (cp == '<') out += "%3C";
    else if (cp == '>') out += "%3E";
    else if (cp == '|') out += "%7C";
    else if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) {
      std::string encoded;
      utf8::append(encoded, cp);
      for (unsigned char b : encoded) {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
      }
    } else {
      if (cp == '(' || cp == ')' || is_white_space(cp)) wrap = true;
      out.append(destination.substr(start, pos - start));
    }
  }
  if (wrap) return "<" + out + ">";
  return out;
}

std::string code_fence(std::string_view text, std::size_t minimum) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  // For example, code containing "```" gets a four-backtick fence, and code with no backticks gets
  // three.
  return std::string(std::max(minimum, longest + 1), '`');
}

std::string escape_code_span_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t backslashes = 0;
  for (char c : text) {
    // Each pipe gets one backslash more than the run before it, so an existing escape is kept:
    // "a\|" becomes "a\\\|".
    if (c == '|') out.append(backslashes + 1, '\\');
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace ondrel::render::markdown
