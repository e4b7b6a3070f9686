#pragma once
// Emphasis over styled texts that touch (no white space between them), written with the
// delimiter rules the PDF Markdown follows too (emphasis/emphasis.h): styles shared by
// neighbours stay open, and no delimiter ends up as visible text.

#include <span>
#include <string>
#include <string_view>

#include "emphasis/emphasis.h"
#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

using pagewright::emphasis::edge_class;
using pagewright::emphasis::edge_class_at_end;
using pagewright::emphasis::edge_class_at_start;
using pagewright::emphasis::EdgeClass;

struct EmphasisText {
  std::string_view text;
  model::Style style;  // bold, italic and strike are read; code is not
};

// What the output holds around the texts: the class of the character before and after them,
// and whether a number there goes on into them.
struct EmphasisEdges {
  EdgeClass before = EdgeClass::space;
  EdgeClass after = EdgeClass::space;
  bool number_before = false;
  bool number_after = false;
};

// Writes the texts, each with its emphasis. Where the delimiters of a style could not open or
// close (punctuation inside, a letter outside), or would cut a number, the characters there are
// written without the style instead.
void write_emphasis(std::span<const EmphasisText> texts, const EmphasisEdges& edges, RenderMode mode, bool in_link,
                    std::string& out);

}  // namespace ondrel::render::markdown
