#pragma once
// Minimal escaping of literal text for GitHub-Flavored Markdown, and the small encoders around
// it: link destinations, code fences, pipes in code spans inside table cells.
//
// A backslash goes only before a character that, where the text will stand, could open or
// close Markdown syntax; whether a delimiter can take effect is judged from the whole text and
// from flags describing what follows it in the same inline sequence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ondrel::render::markdown {

enum class MarkdownContext : std::uint8_t { block, heading, table_cell };

// Indexes the closer flags.
enum class DelimiterKind : std::uint8_t { star, underscore, tilde, backtick, close_bracket, dollar };
inline constexpr std::size_t delimiter_kind_count = 6;

using CloserFlags = std::array<bool, delimiter_kind_count>;

inline void merge_closers(CloserFlags& into, const CloserFlags& from) {
  for (std::size_t k = 0; k < delimiter_kind_count; ++k) into[k] = into[k] || from[k];
}
inline bool& closer(CloserFlags& flags, DelimiterKind kind) { return flags[static_cast<std::size_t>(kind)]; }

struct EscapeOptions {
  bool at_line_start = false;
  bool inside_emphasis = false;
  // Followed directly by content written with syntax of its own (link, image, emphasis...).
  bool followed_by_syntax = false;
  // The end of the text counts as followed by a non-space character.
  bool followed_by_text = false;
  CloserFlags closer_after{};
  bool in_link_text = false;
};

// Unicode classes the escaping and the slugs rely on.
bool is_alphanumeric(char32_t cp);
bool is_ascii_punctuation(char32_t cp);

struct DelimiterRun {
  bool can_close = false;
  bool has_kind = false;
  DelimiterKind kind = DelimiterKind::star;
};
// The run chars[start, end) of one repeated character.
DelimiterRun classify_delimiter_run(std::u32string_view chars, std::size_t start, std::size_t end);

// Where the closing runs of a text end, per kind (-1: none); computed once per text and
// shared by the closer flags and the escaping of that text.
using TextClosers = std::array<std::ptrdiff_t, delimiter_kind_count>;
TextClosers scan_text_closers(std::string_view text);
CloserFlags closer_flags(const TextClosers& closers);

std::string escape_markdown(std::string_view text, MarkdownContext context, const EscapeOptions& options);
// Whether escape_markdown_into would copy the text unchanged: it holds no byte the escaping
// looks at and no line start is in play. Cheaper than escaping when most texts are plain.
bool escapes_to_itself(std::string_view text, MarkdownContext context, const EscapeOptions& options);
void escape_markdown_into(std::string_view text, MarkdownContext context, const EscapeOptions& options,
                          const TextClosers& closers, std::string& out);
void escape_markdown_into(std::string_view text, MarkdownContext context, const EscapeOptions& options,
                          std::string& out);

// Sets (never clears) the flag of every kind that has a closing run in the text.
void mark_closer_kinds(CloserFlags& flags, std::string_view text);

// U+0000..U+001F and U+007F..U+009F become spaces.
void replace_control_chars(std::string_view text, std::string& out);
std::string replace_control_chars(std::string_view text);

std::string escape_alt_text(std::string_view text, MarkdownContext context);
std::string encode_link_destination(std::string_view destination);
std::string code_fence(std::string_view text, std::size_t minimum);
std::string escape_code_span_pipes(std::string_view text);

}  // namespace ondrel::render::markdown
