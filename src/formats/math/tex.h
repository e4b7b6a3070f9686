#pragma once
// The LaTeX output buffer of the formula converters and their character rules: symbol
// commands, math-mode and text-mode escaping, styled mathematical letters, operator names
// and \left/\right delimiters. Output is math-mode source without delimiters.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::formats::math {

enum class MathStyle : std::uint8_t { Bold, BoldSymbol, Calligraphic, Fraktur, DoubleStruck, SansSerif, Monospace };

std::string_view style_command(MathStyle style);

class TexBuilder {
 public:
  const std::string& text() const { return text_; }
  bool after_control_word() const { return after_control_word_; }
  bool empty() const { return text_.empty(); }

  void push_command(std::string_view command);
  void push_text(std::string_view text);
  void push_char(char32_t c);
  void append(const TexBuilder& other);
  void push_group(const TexBuilder& group);
  void push_command_arg(std::string_view command, const TexBuilder& group);
  void push_script_arg(const TexBuilder& group);
  void push_symbol(char32_t c);
  void push_math_text(std::string_view text);
  void push_text_mode(std::string_view text);

 private:
  std::string text_;
  bool after_control_word_ = false;
};

// Null: no entry. An empty view: the character writes nothing.
std::optional<std::string_view> symbol_command(char32_t c);
std::optional<std::string> operator_command(std::string_view text);
std::string_view delimiter_command(char32_t c);
// The style of a MathML mathvariant value; none for "normal", "italic" and unknown values.
std::optional<MathStyle> mathvariant_style(std::string_view value);
// "0" or "0px" after trimming: the lengths MathML writers use for "no rule".
bool is_zero_length(std::string_view value);
bool ends_in_control_word(std::string_view text);
std::string collapse_spaces(std::string_view text);

}  // namespace ondrel::formats::math
