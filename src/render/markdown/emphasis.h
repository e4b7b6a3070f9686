#pragma once
// Emphasis over styled texts that touch (no white space between them): the delimiters are
// nested so that a style shared by neighbours stays open, and checked against how a
// CommonMark reader pairs them, so that no delimiter ends up as visible text.

#include <span>
#include <string>
#include <string_view>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

// What stands next to a delimiter run, as the flanking rules see it. A symbol is punctuation
// to newer readers and not to older ones, so it passes only where both readings agree.
enum class EdgeClass : std::uint8_t { space, punctuation, symbol, other };

EdgeClass edge_class(char32_t cp);
// The class of a text's first or last character; an empty text counts as space.
EdgeClass edge_class_at_start(std::string_view text);
EdgeClass edge_class_at_end(std::string_view text);

struct EmphasisText {
  std::string_view text;
  model::Style style;  // bold, italic and strike are read; code is not
};

// Writes the texts, each with its emphasis. `before` and `after` classify what the output has
// right before and will have right after them. Where the delimiters of a style could not
// open or close (punctuation inside, a letter outside), the characters at that edge are
// written without the style instead, as the reader would otherwise show the delimiters.
void write_emphasis(std::span<const EmphasisText> texts, EdgeClass before, EdgeClass after, RenderMode mode,
                    bool in_link, std::string& out);

}  // namespace ondrel::render::markdown
