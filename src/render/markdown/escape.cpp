#include "render/markdown/escape.h"

#include <unicode/uchar.h>

#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using utf8::is_white_space;

bool is_ascii_letter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
bool is_ascii_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Decoded once per call into a buffer the thread keeps, so escaping many short texts does not
// allocate for each one.
std::u32string& decode(std::string_view text) {
  thread_local std::u32string chars;
  chars.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      chars.push_back(byte);
      ++pos;
    } else {
      chars.push_back(utf8::next(text, pos));
    }
  }
  return chars;
}

void put(std::string& out, char32_t cp) {
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else utf8::append(out, cp);
}

// Index of the last character of the last closing run per kind; -1 when none.
using LastCloser = std::array<std::ptrdiff_t, delimiter_kind_count>;

LastCloser scan_closers(std::u32string_view chars) {
  LastCloser last;
  last.fill(-1);
  std::size_t i = 0;
  while (i < chars.size()) {
    std::size_t end = i + 1;
    while (end < chars.size() && chars[end] == chars[i]) ++end;
    DelimiterRun run = classify_delimiter_run(chars, i, end);
    if (run.can_close) last[static_cast<std::size_t>(run.kind)] = static_cast<std::ptrdiff_t>(end - 1);
    i = end;
  }
  return last;
}

// Everything from `i` to the next line feed (or the end) is `mark`, space or tab.
bool rest_of_line_is(std::u32string_view chars, std::size_t i, char32_t mark) {
  for (; i < chars.size() && chars[i] != '\n'; ++i) {
    if (chars[i] != mark && chars[i] != ' ' && chars[i] != '\t') return false;
  }
  return true;
}

// "&" followed by "#", or by ASCII letters/digits ended by ";", would start a reference.
bool starts_entity(std::u32string_view chars, std::size_t amp) {
  std::size_t i = amp + 1;
  if (i >= chars.size()) return false;
  if (chars[i] == '#') return true;
  std::size_t start = i;
  while (i < chars.size() && (is_ascii_letter(chars[i]) || is_ascii_digit(chars[i]))) ++i;
  return i > start && i < chars.size() && chars[i] == ';';
}

}  // namespace

bool is_ascii_punctuation(char32_t cp) {
  return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
         (cp >= 0x7B && cp <= 0x7E);
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp) || is_ascii_digit(cp);
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

DelimiterRun classify_delimiter_run(std::u32string_view chars, std::size_t start, std::size_t end) {
  DelimiterRun run;
  if (start >= end || end > chars.size()) return run;
  char32_t c = chars[start];
  bool has_before = start > 0;
  bool has_after = end < chars.size();
  char32_t before = has_before ? chars[start - 1] : 0;
  char32_t after = has_after ? chars[end] : 0;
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
    default: return run;
  }
}

void escape_markdown_into(std::string_view text, MarkdownContext context, const EscapeOptions& options,
                          std::string& out) {
  if (text.empty()) return;
  const std::u32string& buffer = decode(text);
  std::u32string_view chars(buffer);
  const std::size_t n = chars.size();
  out.reserve(out.size() + text.size() + 8);

  LastCloser last = scan_closers(chars);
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
  const bool end_is_text = options.followed_by_text || options.followed_by_syntax;
  auto next_is_text = [&](std::size_t i) { return i + 1 < n ? !is_white_space(chars[i + 1]) : end_is_text; };

  const bool block = context == MarkdownContext::block;
  bool line_start = block && options.at_line_start;

  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = chars[i];
    bool escape = false;
    switch (c) {
      case '\\': escape = true; break;
      case '!': escape = i + 1 == n && options.followed_by_syntax; break;
      case '#':
        if (line_start) {
          std::size_t j = i;
          while (j < n && chars[j] == '#') ++j;
          escape = j == n || is_white_space(chars[j]);
        }
        break;
      case '$': escape = next_is_text(i) && closer_follows(DelimiterKind::dollar, i); break;
      case '&':
        if (starts_entity(chars, i)) {
          out += "&amp;";
          line_start = false;
          continue;
        }
        break;
      case '*':
        escape = options.inside_emphasis || line_start || (next_is_text(i) && closer_follows(DelimiterKind::star, i));
        break;
      case '+': escape = line_start && !next_is_text(i); break;
      case '>': escape = line_start; break;
      case '-': escape = line_start && (!next_is_text(i) || rest_of_line_is(chars, i, '-')); break;
      case '<':
        escape = i + 1 < n && (is_ascii_letter(chars[i + 1]) || chars[i + 1] == '!' || chars[i + 1] == '/' ||
                               chars[i + 1] == '?');
        break;
      case '=': escape = line_start && rest_of_line_is(chars, i, '='); break;
      case '[': escape = closer_follows(DelimiterKind::close_bracket, i); break;
      case ']': escape = options.in_link_text; break;
      case '_':
        if (options.inside_emphasis) {
          escape = true;
        } else {
          bool before_alnum = i > 0 && is_alphanumeric(chars[i - 1]);
          bool intraword = i + 1 < n && before_alnum && is_alphanumeric(chars[i + 1]);
          escape = !intraword && next_is_text(i) && closer_follows(DelimiterKind::underscore, i);
        }
        break;
      case '~':
        escape = options.inside_emphasis || (next_is_text(i) && closer_follows(DelimiterKind::tilde, i));
        break;
      case '`': escape = closer_follows(DelimiterKind::backtick, i); break;
      case '|': escape = context == MarkdownContext::table_cell; break;
      case '\n':
        out.push_back('\n');
        if (block) line_start = true;
        continue;
      default:
        if (line_start && is_ascii_digit(c)) {
          std::size_t j = i;
          while (j < n && is_ascii_digit(chars[j])) ++j;
          if (j < n && (chars[j] == '.' || chars[j] == ')') && (j + 1 == n || is_white_space(chars[j + 1]))) {
            for (std::size_t d = i; d < j; ++d) out.push_back(static_cast<char>(chars[d]));
            out.push_back('\\');
            out.push_back(static_cast<char>(chars[j]));
            i = j;
            line_start = false;
            continue;
          }
        }
        break;
    }
    if (escape) out.push_back('\\');
    put(out, c);
    if (!is_white_space(c)) line_start = false;
  }
}

std::string escape_markdown(std::string_view text, MarkdownContext context, const EscapeOptions& options) {
  std::string out;
  escape_markdown_into(text, context, options, out);
  return out;
}

void mark_closer_kinds(CloserFlags& flags, std::string_view text) {
  if (text.empty()) return;
  const std::u32string& chars = decode(text);
  LastCloser last = scan_closers(chars);
  for (std::size_t k = 0; k < delimiter_kind_count; ++k) {
    if (last[k] >= 0) flags[k] = true;
  }
}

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
  options.followed_by_syntax = true;
  options.in_link_text = true;
  return escape_markdown(replace_control_chars(text), context, options);
}

std::string encode_link_destination(std::string_view destination) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(destination.size() + 2);
  bool wrap = false;
  std::size_t pos = 0;
  while (pos < destination.size()) {
    std::size_t start = pos;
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
  return std::string(std::max(minimum, longest + 1), '`');
}

std::string escape_code_span_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '|') out.append(backslashes + 1, '\\');
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace ondrel::render::markdown
