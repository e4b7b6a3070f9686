#include "render/markdown/emphasis.h"

#include <vector>

#include "render/markdown/escape.h"

namespace ondrel::render::markdown {

namespace {

namespace emphasis = pagewright::emphasis;

// The current line of the output is one to nine digits and nothing else.
bool line_is_digits(std::string_view out) {
  std::size_t digits = 0;
  while (digits < out.size() && digits <= 9 && out[out.size() - 1 - digits] >= '0' &&
         out[out.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 9) return false;
  return digits == out.size() || out[out.size() - 1 - digits] == '\n';
}

}  // namespace

void write_emphasis(std::span<const EmphasisText> texts, const EmphasisEdges& edges, RenderMode mode, bool in_link,
                    std::string& out) {
  std::vector<emphasis::StyledText> styled;
  styled.reserve(texts.size());
  for (const auto& t : texts) styled.push_back({t.text, {t.style.bold, t.style.italic, t.style.strike}});
  const emphasis::Layout layout =
      emphasis::lay_out(styled, {edges.before, edges.after, edges.number_before, edges.number_after});
  EscapeOptions options;
  options.inside_emphasis = true;
  options.in_link_text = in_link;
  for (const auto& piece : layout.pieces) {
    const std::string_view text = layout.text_of(piece);
    switch (piece.kind) {
      case emphasis::Piece::Kind::delimiters: out += piece.delimiters; break;
      case emphasis::Piece::Kind::space: out += text; break;
      case emphasis::Piece::Kind::text:
        // Punctuation left without its style right after a line's leading digits would make
        // them an ordered-list marker ("7" and ".").
        if (mode == RenderMode::block && (text.front() == '.' || text.front() == ')') && line_is_digits(out)) {
          out += '\\';
        }
        escape_markdown_into(text, mode, options, out);
        break;
    }
  }
}

}  // namespace ondrel::render::markdown
