#pragma once
// Emphasis delimiters as a CommonMark reader pairs them, for every Markdown writer of the
// project. Over styled texts that touch (no white space between them) the delimiters nest so
// that a style shared by neighbours stays open; every delimiter run written opens or closes
// where it stands, and a number never has a delimiter inside it. Where a style cannot be
// written as meant, the characters at that edge go out without it, as the reader would
// otherwise show the delimiters.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright::emphasis {

// What stands next to a delimiter run, as the flanking rules see it. A symbol (or a combining
// mark, a format character) is punctuation to some readers and not to others, so it passes only
// where both readings agree.
enum class EdgeClass : std::uint8_t { space, punctuation, symbol, other };

EdgeClass edge_class(char32_t cp);
// The class of a text's first or last character; an empty text counts as space.
EdgeClass edge_class_at_start(std::string_view text);
EdgeClass edge_class_at_end(std::string_view text);

// A text that ends in a number, or in a number and its decimal point or thousands separator
// ("3", "3."), goes on with digits after it; a text that starts with digits, or with a
// separator and digits (".5"), goes on a number before it.
bool number_open_at_end(std::string_view text);
bool number_open_at_start(std::string_view text);

struct Styles {
  bool bold = false;
  bool italic = false;
  bool strike = false;
};

struct StyledText {
  std::string_view text;
  Styles styles;
};

// What the output has right before the texts and will have right after them.
struct Surroundings {
  EdgeClass before = EdgeClass::space;
  EdgeClass after = EdgeClass::space;
  // A number of the text around goes on into the texts at that edge; its digits there are
  // written without style.
  bool number_before = false;
  bool number_after = false;
};

// The output in order: delimiter runs, literal text (the writer escapes it as its syntax needs)
// and white space between words (written as it is).
struct Piece {
  enum class Kind : std::uint8_t { delimiters, text, space };
  Kind kind = Kind::text;
  std::string_view delimiters;  // for delimiters: "*", "**" or "~~"
  std::size_t begin = 0;        // for text and space: a byte range of Layout::chars
  std::size_t end = 0;
};

struct Layout {
  std::string chars;  // the texts, joined
  std::vector<Piece> pieces;
  std::string_view text_of(const Piece& piece) const {
    return std::string_view(chars).substr(piece.begin, piece.end - piece.begin);
  }
};

// Lays the texts out with their emphasis. White space at the outer edges stays outside every
// delimiter.
Layout lay_out(std::span<const StyledText> texts, const Surroundings& around);

// Appends text that has no Markdown of its own so that it shows as written: a backslash goes
// before each "*" or "_" that could open or close emphasis where it stands ("/* note */",
// "x*y", "_a_") and before each backtick, which would open a code span with the next one.
// `before` and `after` classify what the output has around the text. An "_" inside a word and
// a "*" with white space on both sides are left alone.
void append_literal(std::string_view text, EdgeClass before, EdgeClass after, std::string& out);

}  // namespace pagewright::emphasis
