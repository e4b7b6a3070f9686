/*
 * Implements the LaTeX output buffer, which appends math-mode source and tracks whether the text
 * ends in a control word such as \alpha, so that a following ASCII letter gets a separating space
 * ("\alpha x", not "\alphax"). Characters from formula text go through push_math_text. It folds
 * Unicode mathematical alphanumerics into a style plus a base character and wraps each same-style
 * run in one style command. It then hands the remaining characters to push_symbol, which uses the
 * symbol table, escapes TeX specials, turns white space into plain spaces and drops control
 * characters. push_text_mode applies text-mode escapes inside \text{...}. Free helpers map
 * operator words, MathML mathvariant values, zero lengths and space runs.
 */
#include "formats/math/tex.h"

#include <algorithm>
#include <utility>

#include "shared/core/utf8.h"

namespace ondrel::formats::math {

// Defined beside the operator-name table in tex_symbols.cpp and declared here because tex.h does
// not export it.
bool is_operator_name(std::string_view word);

namespace {

// Callers holding UTF-8 bytes cast through unsigned char first, so lead and continuation bytes
// (0x80 and up) are never taken for letters.
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The white space the math writers turn into a plain space (no-break space is handled apart).
bool is_math_space(char32_t c) {
  // 0xA0 is absent on purpose: push_symbol and push_text_mode map it to a no-break form before
  // this test runs. 0x200B lies outside 0x2000–0x200A and is left to the symbol table.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// C0 and C1 controls. Tab, line feed and the other 0x09–0x0D characters are also in this range,
// but both writers check is_math_space first, so those become spaces and only the rest are
// dropped.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// An empty style means the character is written as is. base is the unstyled letter or digit, or
// the input character itself when no style applies.
struct StyledChar {
  std::optional<MathStyle> style;
  char32_t base;
};

// Greek order of the mathematical alphanumeric block, 58 code points per alphabet: 25 capitals
// including ϴ, then ∇, 25 small letters, then 7 variant symbols. It is a u32 view so that offset %
// 58 indexes code points, not bytes.
constexpr std::u32string_view greek_base =
    U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡϴΣΤΥΦΧΨΩ∇αβγδεζηθικλμνξοπρςστυφχψω∂ϵϑϰϕϱϖ";

StyledChar styled_char(char32_t c) {
  using S = MathStyle;
  // Latin letters: 13 alphabets of 52 (26 capitals, then 26 small letters), 676 code points.
  // Example: 0x1D41A has offset 26, so alphabet 0 (Bold) and index 26 give base 'a', which is
  // written as \mathbf{a}. Alphabets with no style yield the plain letter.
  if (c >= 0x1D400 && c <= 0x1D6A3) {
    std::uint32_t offset = c - 0x1D400;
    std::uint32_t alphabet = offset / 52;
    std::uint32_t index = offset % 52;
    char32_t base = index < 26 ? U'A' + index : U'a' + (index - 26);
    static constexpr std::optional<S> styles[13] = {S::Bold,         std::nullopt,   S::BoldSymbol, S::Calligraphic,
                                                    S::Calligraphic, S::Fraktur,     S::DoubleStruck, S::Fraktur,
                                                    S::SansSerif,    S::SansSerif,   S::SansSerif,  S::SansSerif,
                                                    S::Monospace};
    return {styles[alphabet], base};
  }
  // Greek: 5 alphabets of 58 = 290 code points. Example: 0x1D6C2 has offset 26, which gives Bold
  // and greek_base[26] = α.
  if (c >= 0x1D6A8 && c <= 0x1D7C9) {
    std::uint32_t offset = c - 0x1D6A8;
    static constexpr std::optional<S> styles[5] = {S::Bold, std::nullopt, S::BoldSymbol, S::SansSerif, S::SansSerif};
    return {styles[offset / 58], greek_base[offset % 58]};
  }
  // Digits: 5 alphabets of 10. Example: 0x1D7D8 has offset 10, which gives DoubleStruck and '0'.
  if (c >= 0x1D7CE && c <= 0x1D7FF) {
    std::uint32_t offset = c - 0x1D7CE;
    static constexpr std::optional<S> styles[5] = {S::Bold, S::DoubleStruck, S::SansSerif, S::SansSerif, S::Monospace};
    return {styles[offset / 10], U'0' + offset % 10};
  }
  // Styled capitals and small letters that Unicode keeps in the Letterlike Symbols block instead
  // of the alphanumeric block. 0x210E (Planck constant) is the plain italic h, so it gets no
  // style.
  switch (c) {
    case 0x2102: return {S::DoubleStruck, U'C'};
    case 0x2115: return {S::DoubleStruck, U'N'};
    case 0x2119: return {S::DoubleStruck, U'P'};
    case 0x211A: return {S::DoubleStruck, U'Q'};
    case 0x211D: return {S::DoubleStruck, U'R'};
    case 0x2124: return {S::DoubleStruck, U'Z'};
    case 0x210D: return {S::DoubleStruck, U'H'};
    case 0x210A: return {S::Calligraphic, U'g'};
    case 0x210B: return {S::Calligraphic, U'H'};
    case 0x2110: return {S::Calligraphic, U'I'};
    case 0x2112: return {S::Calligraphic, U'L'};
    case 0x211B: return {S::Calligraphic, U'R'};
    case 0x212C: return {S::Calligraphic, U'B'};
    case 0x212F: return {S::Calligraphic, U'e'};
    case 0x2130: return {S::Calligraphic, U'E'};
    case 0x2131: return {S::Calligraphic, U'F'};
    case 0x2133: return {S::Calligraphic, U'M'};
    case 0x2134: return {S::Calligraphic, U'o'};
    case 0x210C: return {S::Fraktur, U'H'};
    case 0x2111: return {S::Fraktur, U'I'};
    case 0x211C: return {S::Fraktur, U'R'};
    case 0x2128: return {S::Fraktur, U'Z'};
    case 0x212D: return {S::Fraktur, U'C'};
    case 0x210E: return {std::nullopt, U'h'};
    default: return {std::nullopt, c};
  }
}

}  // namespace

// k counts trailing ASCII letters. The result is true only if there is at least one such letter
// and a backslash directly precedes them. Examples: "\alpha" is true. "\alpha{}", "\," and "x" (no
// backslash before the letters) are false.
bool ends_in_control_word(std::string_view text) {
  std::size_t k = 0;
  while (k < text.size() && is_ascii_letter(static_cast<unsigned char>(text[text.size() - 1 - k]))) ++k;
  return k >= 1 && k < text.size() && text[text.size() - 1 - k] == '\\';
}

// The flag comes from the command's own ending, so "\to" sets it and "\{" does not.
void TexBuilder::push_command(std::string_view command) {
  text_.append(command);
  after_control_word_ = ends_in_control_word(command);
}

void TexBuilder::push_text(std::string_view text) {
  if (text.empty()) return;
  // Only an ASCII letter can extend a control word, so "\alpha" followed by "x" gives "\alpha x",
  // while a following "2" or "{" needs no space.
  if (after_control_word_ && is_ascii_letter(static_cast<unsigned char>(text.front()))) text_.push_back(' ');
  text_.append(text);
  after_control_word_ = ends_in_control_word(text);
}

void TexBuilder::push_char(char32_t c) {
  // Same separation rule as push_text, applied to one code point. A character never ends a control
  // word, so the flag is cleared.
  if (after_control_word_ && is_ascii_letter(c)) text_.push_back(' ');
  utf8::append(text_, c);
  after_control_word_ = false;
}

// push_text inserts any needed space at the join and already leaves the flag as the other's
// ending. When other is empty, push_text returns early, so the flag must stay untouched.
void TexBuilder::append(const TexBuilder& other) {
  push_text(other.text_);
  if (!other.text_.empty()) after_control_word_ = other.after_control_word_;
}

// The group is copied verbatim with no space check, because the opening brace already ends any
// preceding control word. The closing brace clears the flag.
void TexBuilder::push_group(const TexBuilder& group) {
  text_.push_back('{');
  text_.append(group.text_);
  text_.push_back('}');
  after_control_word_ = false;
}

void TexBuilder::push_command_arg(std::string_view command, const TexBuilder& group) {
  push_command(command);
  push_group(group);
}

// Chooses whether a script argument needs braces. A single code point or a lone command such as
// "\alpha" is appended bare ("x_i", "x_\alpha"). Anything longer, such as "ab" or "\frac{a}{b}",
// is braced ("{ab}"). An empty group falls through to "{}".
void TexBuilder::push_script_arg(const TexBuilder& group) {
  const std::string& t = group.text_;
  std::size_t pos = 0;
  // The comma expression advances pos past one UTF-8 code point. The test is true only if that
  // consumed the whole string.
  bool one_char = !t.empty() && (utf8::next(t, pos), pos == t.size());
  // Requires a backslash followed solely by ASCII letters, so "\alpha x" and "\not\ni" are braced.
  bool bare_command = t.size() >= 2 && t[0] == '\\' && ends_in_control_word(t) &&
                      std::all_of(t.begin() + 1, t.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
  if (one_char || bare_command) {
    append(group);
  } else {
    push_group(group);
  }
}

// Table entries starting with a backslash go through push_command so the control-word flag is set.
// Others, such as "-", "''", "A" or "^{\circ}", go through push_text. An empty entry writes
// nothing because push_text ignores empty input.
void TexBuilder::push_symbol(char32_t c) {
  if (auto command = symbol_command(c)) {
    if (!command->empty() && command->front() == '\\') {
      push_command(*command);
    } else {
      push_text(*command);
    }
    return;
  }
  switch (c) {
    // TeX specials become control symbols such as "\#". These end in a non-letter, so the flag
    // ends false and no space is ever placed between the backslash and the character.
    case '#': case '$': case '%': case '&': case '_': case '{': case '}':
      text_.push_back('\\');
      after_control_word_ = false;
      push_char(c);
      return;
    case '\\': push_command("\\backslash"); return;
    // \char`^ writes a literal caret. A bare ^ would start a superscript.
    case '^': push_text("\\char`^"); return;
    case '~': push_command("\\sim"); return;
    case 0xA0: push_text("\\ "); return;
    default: break;
  }
  // White space becomes a single plain space, which also ends any control word.
  if (is_math_space(c)) {
    text_.push_back(' ');
    after_control_word_ = false;
    return;
  }
  if (is_control(c)) return;
  push_char(c);
}

// Styled characters are gathered as base characters in run until the style changes or a plain
// character appears. Each run is then written as one style command. Example: "𝐚𝐛c" gives
// "\mathbf{ab}c". The recursive call only sees ASCII, digits and the Greek base letters, which
// have no style, so it never nests further.
void TexBuilder::push_math_text(std::string_view text) {
  std::optional<MathStyle> run_style;
  std::string run;
  auto close_run = [&] {
    if (!run_style) return;
    TexBuilder inner;
    inner.push_math_text(run);
    push_command_arg(style_command(*run_style), inner);
    run_style.reset();
    run.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8::next(text, pos);
    StyledChar styled = styled_char(c);
    if (!styled.style) {
      close_run();
      push_symbol(styled.base);
      continue;
    }
    // Comparing the optionals means a switch from Bold to DoubleStruck closes the Bold run before
    // the new one starts.
    if (run_style != styled.style) {
      close_run();
      run_style = styled.style;
    }
    utf8::append(run, styled.base);
  }
  // Flushes a run that reaches the end of the text.
  close_run();
}

// The text goes into a separate builder so its control-word state cannot leak into the surrounding
// math. Non-ASCII characters are copied as UTF-8 without consulting the symbol table.
void TexBuilder::push_text_mode(std::string_view text) {
  TexBuilder inner;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8::next(text, pos);
    switch (c) {
      // Spaces are kept literally, since they are significant inside \text: "if x" becomes
      // "\text{if x}".
      case ' ': inner.text_.push_back(' '); inner.after_control_word_ = false; continue;
      case '#': case '$': case '%': case '&': case '_': case '{': case '}':
        inner.text_.push_back('\\');
        inner.text_.push_back(static_cast<char>(c));
        inner.after_control_word_ = false;
        continue;
      // Text-mode commands end in "{}", so a following letter cannot join the command name and the
      // flag ends false.
      case '\\': inner.push_text("\\textbackslash{}"); continue;
      case '^': inner.push_text("\\textasciicircum{}"); continue;
      case '~': inner.push_text("\\textasciitilde{}"); continue;
      // In text mode "~" is the no-break space.
      case 0xA0: inner.push_text("~"); continue;
      default: break;
    }
    if (is_math_space(c)) {
      inner.text_.push_back(' ');
      inner.after_control_word_ = false;
      continue;
    }
    if (is_control(c)) continue;
    inner.push_char(c);
  }
  // \text ends in a control word, but push_group follows at once and the brace separates them, so
  // no space is written.
  push_command("\\text");
  push_group(inner);
}

// The trimmed word must be non-empty and all ASCII letters. Listed names become "\name" and any
// other word becomes "\operatorname{word}". Example: " log " gives "\log". "sin2" gives no
// command.
std::optional<std::string> operator_command(std::string_view text) {
  std::string_view word = utf8::trim_white_space(text);
  if (word.empty()) return std::nullopt;
  for (char c : word) {
    if (!is_ascii_letter(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (is_operator_name(word)) return "\\" + std::string(word);
  return "\\operatorname{" + std::string(word) + "}";
}

// Bold variants of script, fraktur and sans-serif fold to the unbolded style because only one
// style command is written per run. "bold-italic" maps to \boldsymbol.
std::optional<MathStyle> mathvariant_style(std::string_view value) {
  using S = MathStyle;
  static constexpr std::pair<std::string_view, MathStyle> styles[] = {
      {"bold", S::Bold},
      {"bold-italic", S::BoldSymbol},
      {"script", S::Calligraphic},
      {"bold-script", S::Calligraphic},
      {"fraktur", S::Fraktur},
      {"bold-fraktur", S::Fraktur},
      {"double-struck", S::DoubleStruck},
      {"sans-serif", S::SansSerif},
      {"bold-sans-serif", S::SansSerif},
      {"sans-serif-italic", S::SansSerif},
      {"sans-serif-bold-italic", S::SansSerif},
      {"monospace", S::Monospace},
  };
  for (const auto& [name, style] : styles) {
    if (name == value) return style;
  }
  return std::nullopt;
}

bool is_zero_length(std::string_view value) {
  std::string_view trimmed = utf8::trim_white_space(value);
  return trimmed == "0" || trimmed == "0px";
}

// Only ASCII spaces are collapsed. Example: "  a   b " is trimmed and reduced to "a b". Tabs and
// other white space inside the text are kept unchanged.
std::string collapse_spaces(std::string_view text) {
  std::string_view trimmed = utf8::trim_white_space(text);
  std::string out;
  out.reserve(trimmed.size());
  char previous = 0;
  for (char c : trimmed) {
    if (!(c == ' ' && previous == ' ')) out.push_back(c);
    previous = c;
  }
  return out;
}

}  // namespace ondrel::formats::math
