// Parsing of number format codes into sections and tokens.

#include <charconv>
#include <cstdlib>

#include "formats/sheet/number_format.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

using Kind = FormatToken::Kind;

// Folds only A-Z. Every other code point is returned unchanged, so all matching in this file is
// case-insensitive for ASCII only.
char32_t lower_ascii(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Splits the text into code points. utf8::next reads one code point at pos and moves pos past it.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(utf8::next(text, pos));
  return out;
}

// Re-encodes chars[from, to). `to` is clamped to the vector's size.
std::string encode(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) utf8::append(out, chars[i]);
  return out;
}

// Only the input is folded, so `word` must be given in lowercase. The match fails when fewer than
// word.size() characters remain from `at`.
bool matches_ci(const std::vector<char32_t>& chars, std::size_t at, std::string_view word) {
  if (at + word.size() > chars.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower_ascii(chars[at + i]) != static_cast<char32_t>(word[i])) return false;
  }
  return true;
}

FormatToken token(Kind kind) {
  FormatToken t;
  t.kind = kind;
  return t;
}

// Accepts one leading '+', which from_chars would reject, and requires the whole trimmed text to
// be a number. For example, " +1e3 " yields 1000, while "5x" and "" yield none.
std::optional<double> parse_threshold(std::string_view text) {
  std::string_view trimmed = utf8::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.front() == '+') trimmed.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return value;
}

// Accepts the eight colour names or "color" followed by 1-56, with optional spaces, an optional
// '+' and at most three digits. For example, "color 07" gives 7 and is accepted, while "color0"
// and "color100" are refused.
bool is_colour_bracket(std::string_view lower) {
  static constexpr std::string_view names[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
  for (auto name : names) {
    if (lower == name) return true;
  }
  if (!lower.starts_with("color")) return false;
  std::string_view rest = utf8::trim_white_space(lower.substr(5));
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.size() > 3) return false;
  unsigned number = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number >= 1 && number <= 56;
}

// State gathered while one section is scanned. date_letters keeps the order that date_time_flags
// needs to tell months from minutes. general_prefix_chars is the number of characters scanned
// before "General", when that word appears.
struct SectionScan {
  std::vector<FormatToken> tokens;
  std::vector<char> date_letters;
  bool date = false;
  bool elapsed = false;
  std::optional<std::size_t> general_prefix_chars;
  std::optional<Condition> condition;
};

// Literals count their code points and every other token counts one. This agrees with the
// character positions that parse_format_section rebuilds, because a General section is refused
// unless it holds only literal and space tokens.
std::size_t token_char_count(const std::vector<FormatToken>& tokens) {
  std::size_t count = 0;
  for (const auto& t : tokens) {
    if (t.kind == Kind::Literal) {
      count += decode(t.text).size();
    } else {
      count += 1;
    }
  }
  return count;
}

// One bracket's text (without the brackets).
bool scan_bracket(const std::vector<char32_t>& inner, SectionScan& scan) {
  // An empty bracket "[]" causes the whole code to be refused.
  if (inner.empty()) return false;
  const char32_t first = inner.front();
  // The text between '$' and the first '-' becomes a literal, and everything from the '-' on is
  // ignored. For example, "[$AB-12]" writes "AB", while "[$-12]" writes nothing but is still
  // accepted.
  if (first == '$') {
    std::size_t end = 1;
    while (end < inner.size() && inner[end] != '-') ++end;
    if (end > 1) {
      FormatToken literal = token(Kind::Literal);
      literal.text = encode(inner, 1, end);
      scan.tokens.push_back(std::move(literal));
    }
    return true;
  }
  if (first == '<' || first == '=' || first == '>') {
    // A section may carry only one condition, and a second condition bracket refuses the code.
    if (scan.condition) return false;
    ConditionOp op;
    // `skip` is the operator's length. For example, "[<>0]" gives NotEqual with threshold text
    // "0", and "[=5]" gives Equal with threshold 5.
    std::size_t skip = 2;
    if (inner.size() >= 2 && first == '>' && inner[1] == '=') {
      op = ConditionOp::GreaterEqual;
    } else if (inner.size() >= 2 && first == '<' && inner[1] == '=') {
      op = ConditionOp::LessEqual;
    } else if (inner.size() >= 2 && first == '<' && inner[1] == '>') {
      op = ConditionOp::NotEqual;
    } else {
      skip = 1;
      op = first == '<' ? ConditionOp::Less : first == '>' ? ConditionOp::Greater : ConditionOp::Equal;
    }
    auto threshold = parse_threshold(encode(inner, skip, inner.size()));
    if (!threshold) return false;
    scan.condition = Condition{op, *threshold};
    return true;
  }
  // Elapsed-time brackets such as "[h]", "[mm]" or "[ss]" must repeat a single letter. A mixed
  // bracket such as "[hm]" falls through to the colour check and is refused there.
  const char32_t letter = lower_ascii(first);
  if (letter == 'h' || letter == 'm' || letter == 's') {
    bool all_same = true;
    for (char32_t c : inner) all_same = all_same && lower_ascii(c) == letter;
    if (all_same) {
      scan.date_letters.push_back(static_cast<char>(letter));
      scan.date = true;
      scan.elapsed = true;
      return true;
    }
  }
  // Any bracket that is not a currency, condition or elapsed bracket must be a colour, or the
  // whole code is refused.
  std::string lower;
  for (char32_t c : inner) utf8::append(lower, lower_ascii(c));
  return is_colour_bracket(lower);
}

// Turns one section into tokens in a single pass. It returns false at the first character it does
// not understand, and that refuses the whole code.
bool scan_section(const std::vector<char32_t>& chars, SectionScan& scan) {
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    switch (c) {
      // These characters are written as they are. push_literal_char merges them into the literal
      // before them, so "($" becomes one token.
      case ' ': case '$': case '(': case ')': case '+': case '-': case ':':
        push_literal_char(scan.tokens, c);
        ++i;
        continue;
      // Each quoted character becomes literal text. A quote with no closing quote refuses the
      // section.
      case '"': {
        std::size_t close = i + 1;
        while (close < chars.size() && chars[close] != '"') ++close;
        if (close >= chars.size()) return false;
        for (std::size_t k = i + 1; k < close; ++k) push_literal_char(scan.tokens, chars[k]);
        i = close + 1;
        continue;
      }
      // A backslash makes the next character literal. A backslash at the end of the section
      // refuses it.
      case '\\':
        if (i + 1 >= chars.size()) return false;
        push_literal_char(scan.tokens, chars[i + 1]);
        i += 2;
        continue;
      // '_' stands for the width of the next character: it emits one Space token and consumes that
      // character.
      case '_':
        if (i + 1 >= chars.size()) return false;
        scan.tokens.push_back(token(Kind::Space));
        i += 2;
        continue;
      // '*' and its fill character are dropped; nothing is emitted for them.
      case '*':
        if (i + 1 >= chars.size()) return false;
        i += 2;
        continue;
      case '0': case '#': case '?': {
        FormatToken digit = token(Kind::Digit);
        digit.placeholder = static_cast<char>(c);
        scan.tokens.push_back(std::move(digit));
        ++i;
        continue;
      }
      case '.': scan.tokens.push_back(token(Kind::DecimalPoint)); ++i; continue;
      case '%': scan.tokens.push_back(token(Kind::Percent)); ++i; continue;
      case ',': scan.tokens.push_back(token(Kind::Comma)); ++i; continue;
      case '/': scan.tokens.push_back(token(Kind::Slash)); ++i; continue;
      case '@': scan.tokens.push_back(token(Kind::TextValue)); ++i; continue;
      case '[': {
        std::size_t close = i + 1;
        while (close < chars.size() && chars[close] != ']') ++close;
        if (close >= chars.size()) return false;
        std::vector<char32_t> inner(chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                    chars.begin() + static_cast<std::ptrdiff_t>(close));
        if (!scan_bracket(inner, scan)) return false;
        i = close + 1;
        continue;
      }
      default: break;
    }
    // A digit from 1 to 9 starts a run that takes all following digits, 0 included. For example,
    // "16" is one run and so is "10". A lone '0' is a placeholder, handled above. A run is
    // accepted later only as a fixed denominator.
    if (c >= '1' && c <= '9') {
      FormatToken run = token(Kind::DigitRun);
      while (i < chars.size() && chars[i] >= '0' && chars[i] <= '9') run.text.push_back(static_cast<char>(chars[i++]));
      scan.tokens.push_back(std::move(run));
      continue;
    }
    const char32_t lower = lower_ascii(c);
    // 'e' or 'E' is accepted only as an exponent followed by '+' or '-'. A bare 'e' refuses the
    // section.
    if (lower == 'e') {
      if (i + 1 >= chars.size() || (chars[i + 1] != '+' && chars[i + 1] != '-')) return false;
      FormatToken exponent = token(Kind::Exponent);
      exponent.shows_plus = chars[i + 1] == '+';
      scan.tokens.push_back(std::move(exponent));
      i += 2;
      continue;
    }
    // "AM/PM" or "A/P" in any case is recorded as 'a', which marks the section as showing a time.
    if (lower == 'a') {
      std::size_t length = matches_ci(chars, i, "am/pm") ? 5 : matches_ci(chars, i, "a/p") ? 3 : 0;
      if (length == 0) return false;
      scan.date_letters.push_back('a');
      scan.date = true;
      i += length;
      continue;
    }
    // The position recorded is the number of characters before "General", counted over the tokens
    // so far.
    if (lower == 'g') {
      if (!matches_ci(chars, i, "general")) return false;
      scan.general_prefix_chars = token_char_count(scan.tokens);
      i += 7;
      continue;
    }
    // A run of one letter collapses to a single entry. For example, "yyyy" records 'y', and "mmss"
    // records 'm' then 's'.
    if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
      scan.date_letters.push_back(static_cast<char>(lower));
      scan.date = true;
      while (i < chars.size() && lower_ascii(chars[i]) == lower) ++i;
      continue;
    }
    // Any other character, such as an unquoted 'x', refuses the section.
    return false;
  }
  return true;
}

// 'm' means minutes when it directly follows an 'h' or directly precedes an 's' among the date
// letters, and months otherwise. For example, "h:mm" and "mm:ss" are times, and "mm-dd-yy" is a
// date. An elapsed section is always reported as time only.
DateTimeSection date_time_flags(const std::vector<char>& letters, bool elapsed) {
  DateTimeSection flags;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    switch (letters[i]) {
      case 'y': case 'd': flags.has_date = true; break;
      case 'h': case 's': case 'a': flags.has_time = true; break;
      case 'm': {
        const bool after_hour = i > 0 && letters[i - 1] == 'h';
        const bool before_second = i + 1 < letters.size() && letters[i + 1] == 's';
        if (after_hour || before_second) {
          flags.has_time = true;
        } else {
          flags.has_date = true;
        }
        break;
      }
      default: break;
    }
  }
  if (elapsed || (!flags.has_date && !flags.has_time)) return DateTimeSection{false, true, elapsed};
  return flags;
}

// Assigns each digit a role (integer, fraction, exponent, numerator or denominator), resolves
// commas into grouping or scaling, then counts the placeholders of each role. It returns none for
// any layout it cannot render.
std::optional<NumberSection> analyse_number(std::vector<FormatToken> scanned) {
  NumberSection section;
  std::vector<FormatToken> out;
  DigitRole role = DigitRole::Integer;
  bool exponent_seen = false;
  bool fraction_started = false;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    FormatToken& t = scanned[i];
    switch (t.kind) {
      case Kind::Digit:
        // Once a fixed denominator is read, any later digit placeholder refuses the section.
        if (section.fixed_denominator) return std::nullopt;
        t.role = role;
        out.push_back(std::move(t));
        break;
      case Kind::DecimalPoint:
        // A decimal point is allowed only among integer digits, so a second point, or a point
        // after an exponent or a fraction bar, refuses the section.
        if (role != DigitRole::Integer) return std::nullopt;
        role = DigitRole::Fraction;
        out.push_back(std::move(t));
        break;
      case Kind::Percent:
        ++section.percent_count;
        out.push_back(std::move(t));
        break;
      case Kind::Exponent:
        // Allows one exponent, and not inside a fraction.
        if (exponent_seen || role == DigitRole::Numerator || role == DigitRole::Denominator) return std::nullopt;
        exponent_seen = true;
        section.has_exponent = true;
        role = DigitRole::Exponent;
        out.push_back(std::move(t));
        break;
      // A digit run is accepted only directly after a fraction bar, where the Slash case consumes
      // it. A run anywhere else refuses the section.
      case Kind::DigitRun:
        return std::nullopt;
      // A slash becomes a fraction bar only if the tokens right before it are integer digits.
      // Those digits turn into the numerator. For example, in "# ?/?" only the '?' before the
      // slash becomes numerator, because the space literal stops the backward walk. Otherwise, as
      // in "0.0/", the slash is written as a literal.
      case Kind::Slash: {
        std::size_t preceding = 0;
        while (preceding < out.size()) {
          const FormatToken& before = out[out.size() - 1 - preceding];
          if (before.kind != Kind::Digit || before.role != DigitRole::Integer) break;
          ++preceding;
        }
        if (fraction_started || role != DigitRole::Integer || preceding == 0) {
          push_literal_char(out, U'/');
          break;
        }
        fraction_started = true;
        for (std::size_t k = out.size() - preceding; k < out.size(); ++k) out[k].role = DigitRole::Numerator;
        out.push_back(std::move(t));
        role = DigitRole::Denominator;
        // In "# ?/16", the run "16" becomes the fixed denominator and is also kept as a literal
        // that rendering writes. A run too large for 64 bits refuses the section.
        if (i + 1 < scanned.size() && scanned[i + 1].kind == Kind::DigitRun) {
          const std::string& digits = scanned[i + 1].text;
          std::uint64_t value = 0;
          auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
          if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
          section.fixed_denominator = value;
          FormatToken literal = token(Kind::Literal);
          literal.text = digits;
          out.push_back(std::move(literal));
          ++i;
        }
        break;
      }
      default:
        out.push_back(std::move(t));
        break;
    }
  }

  // Commas are classified by where they sit relative to the section's first and last digit
  // placeholders, so both positions are found first.
  std::optional<std::size_t> first_digit;
  std::optional<std::size_t> last_digit;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].kind != Kind::Digit) continue;
    if (!first_digit) first_digit = i;
    last_digit = i;
  }
  std::vector<FormatToken> resolved;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].kind != Kind::Comma) {
      resolved.push_back(std::move(out[i]));
      continue;
    }
    // A comma before any digit is literal text. Each comma after the last digit divides the value
    // by 1000. A comma between digits turns on grouping and is removed. For example, "#,##0,"
    // groups digits and divides by 1000 once.
    if (!first_digit || i < *first_digit) {
      push_literal_char(resolved, U',');
    } else if (i > *last_digit) {
      ++section.thousands_scale;
    } else {
      section.grouping = true;
    }
  }

  bool exponent_digit = false;
  for (const auto& t : resolved) {
    if (t.kind != Kind::Digit) continue;
    switch (t.role) {
      case DigitRole::Integer:
        ++section.integer_digits;
        section.integer_placeholders.push_back(t.placeholder);
        break;
      case DigitRole::Fraction:
        ++section.fraction_digits;
        section.fraction_placeholders.push_back(t.placeholder);
        break;
      case DigitRole::Exponent:
        exponent_digit = true;
        section.exponent_placeholders.push_back(t.placeholder);
        break;
      case DigitRole::Numerator:
        ++section.numerator_digits;
        section.numerator_placeholders.push_back(t.placeholder);
        break;
      case DigitRole::Denominator:
        ++section.denominator_digits;
        section.denominator_placeholders.push_back(t.placeholder);
        break;
    }
  }
  // "0E+" without exponent digits is refused, and so is a numerator with neither denominator
  // digits nor a fixed denominator, as in "0/".
  if (section.has_exponent && !exponent_digit) return std::nullopt;
  if (section.numerator_digits > 0 && section.denominator_digits == 0 && !section.fixed_denominator) return std::nullopt;
  // A section qualifies only if it has no scaling and, after comma resolution, holds nothing but
  // integer or fraction digits and points. For example, "#,##0.00" qualifies, while "0%" and "0,"
  // do not.
  section.digits_only = section.thousands_scale == 0;
  for (const auto& t : resolved) {
    section.decimal_point = section.decimal_point || t.kind == Kind::DecimalPoint;
    section.digits_only = section.digits_only && (t.kind == Kind::DecimalPoint ||
                                                  (t.kind == Kind::Digit && (t.role == DigitRole::Integer ||
                                                                             t.role == DigitRole::Fraction)));
  }
  section.tokens = std::move(resolved);
  return section;
}

bool has_kind(const std::vector<FormatToken>& tokens, std::initializer_list<Kind> kinds) {
  for (const auto& t : tokens) {
    for (Kind k : kinds) {
      if (t.kind == k) return true;
    }
  }
  return false;
}

// Counts bytes rather than characters, and counts one byte for each Space token.
std::size_t literal_bytes_of(const std::vector<FormatToken>& tokens) {
  std::size_t bytes = 0;
  for (const auto& t : tokens) {
    if (t.kind == Kind::Literal) bytes += t.text.size();
    if (t.kind == Kind::Space) bytes += 1;
  }
  return bytes;
}

bool is_text(const FormatSection& s) { return std::holds_alternative<TextSection>(s.body); }

// Allows at most two conditional sections. With fewer than four sections, a text section may
// appear only last and without a condition. For example, "@;0" is refused. With four sections, the
// first three must not be text, and the fourth must be either an unconditioned text section or an
// empty one, as in "0;-0;0;".
bool sections_allowed(const std::vector<FormatSection>& sections) {
  std::size_t conditions = 0;
  for (const auto& s : sections) conditions += s.condition ? 1 : 0;
  if (conditions > 2) return false;
  if (sections.size() < 4) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (!is_text(sections[i])) continue;
      if (i + 1 != sections.size() || sections[i].condition) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (is_text(sections[i])) return false;
  }
  const FormatSection& fourth = sections[3];
  if (is_text(fourth)) return !fourth.condition;
  const auto* number = std::get_if<NumberSection>(&fourth.body);
  // An empty fourth section has no tokens, so analyse_number yields a number section with an empty
  // token list.
  return number && number->tokens.empty();
}

}  // namespace

// Appends to the trailing literal when there is one, so consecutive literal characters form a
// single token.
void push_literal_char(std::vector<FormatToken>& tokens, char32_t ch) {
  if (tokens.empty() || tokens.back().kind != Kind::Literal) tokens.push_back(token(Kind::Literal));
  utf8::append(tokens.back().text, ch);
}

// A section is classified in this order: General, then date/time, then text, then number.
std::optional<FormatSection> parse_format_section(std::string_view text) {
  SectionScan scan;
  if (!scan_section(decode(text), scan)) return std::nullopt;
  FormatSection section;
  section.condition = scan.condition;
  // A General section may hold only literals and spaces around the keyword. They are flattened and
  // split at the recorded count. For example, "\"x\"General\" y\"" gives prefix "x" and suffix "
  // y".
  if (scan.general_prefix_chars) {
    std::vector<char32_t> all;
    for (const auto& t : scan.tokens) {
      if (t.kind == Kind::Literal) {
        auto chars = decode(t.text);
        all.insert(all.end(), chars.begin(), chars.end());
      } else if (t.kind == Kind::Space) {
        all.push_back(U' ');
      } else {
        return std::nullopt;
      }
    }
    const std::size_t split = std::min(*scan.general_prefix_chars, all.size());
    GeneralSection general{encode(all, 0, split), encode(all, split, all.size())};
    section.literal_bytes = general.prefix.size() + general.suffix.size();
    section.body = std::move(general);
    return section;
  }
  if (scan.date) {
    // Digit placeholders and points may appear in a date section, as in "mmss.0", but digit runs,
    // exponents and '@' may not.
    if (has_kind(scan.tokens, {Kind::DigitRun, Kind::Exponent, Kind::TextValue})) return std::nullopt;
    section.body = date_time_flags(scan.date_letters, scan.elapsed);
    return section;
  }
  // '@' makes the section text, and a text section must not contain digit, point, run, exponent or
  // slash tokens.
  if (has_kind(scan.tokens, {Kind::TextValue})) {
    if (has_kind(scan.tokens, {Kind::Digit, Kind::DecimalPoint, Kind::DigitRun, Kind::Exponent, Kind::Slash})) {
      return std::nullopt;
    }
    TextSection text_section{std::move(scan.tokens)};
    for (const auto& t : text_section.tokens) text_section.text_values += t.kind == Kind::TextValue ? 1 : 0;
    section.literal_bytes = literal_bytes_of(text_section.tokens);
    section.body = std::move(text_section);
    return section;
  }
  auto number = analyse_number(std::move(scan.tokens));
  if (!number) return std::nullopt;
  section.literal_bytes = literal_bytes_of(number->tokens);
  section.body = std::move(*number);
  return section;
}

// Splits the code on ';' outside quotes, brackets and escapes, then parses each section. If any
// section fails, the whole code is refused.
std::optional<NumberFormat> parse_number_format(std::string_view code) {
  // A character takes at most four bytes, so a longer code is refused before it is decoded.
  if (code.empty() || code.size() > 4 * max_format_code_chars) return std::nullopt;
  const std::vector<char32_t> chars = decode(code);
  // The byte check above is only a cheap bound. The limit that applies is 255 decoded characters.
  if (chars.size() > max_format_code_chars) return std::nullopt;
  std::vector<std::vector<char32_t>> texts(1);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    auto& current = texts.back();
    if (c == ';') {
      texts.emplace_back();
      continue;
    }
    current.push_back(c);
    // Quoted and bracketed text is copied up to its closing character, so a ';' inside it does not
    // split the code. For example, "\"a;b\"0" is one section. An unclosed quote or bracket refuses
    // the code.
    if (c == '"' || c == '[') {
      const char32_t close = c == '"' ? U'"' : U']';
      ++i;
      while (i < chars.size() && chars[i] != close) current.push_back(chars[i++]);
      if (i >= chars.size()) return std::nullopt;
      current.push_back(chars[i]);
    } else if (c == '\\' || c == '_' || c == '*') {
      if (++i >= chars.size()) return std::nullopt;
      current.push_back(chars[i]);
    }
  }
  // A code with more than four sections, such as "0;0;0;0;0", is refused.
  if (texts.size() > 4) return std::nullopt;
  NumberFormat format;
  for (const auto& text : texts) {
    auto section = parse_format_section(encode(text, 0, text.size()));
    if (!section) return std::nullopt;
    format.writes_literal_text = format.writes_literal_text || section->literal_bytes > 0;
    format.sections.push_back(std::move(*section));
  }
  if (!sections_allowed(format.sections)) return std::nullopt;
  return format;
}

}  // namespace ondrel::formats::sheet
