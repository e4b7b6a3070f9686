/*
 * Wraps the model's factory calls so that a test can spell out a document as nested calls: text,
 * styled, bold and code make inlines, para, cell and item wrap them in blocks, and list and doc
 * assemble the containers.
 */
#pragma once
// Short builders for hand-made documents in the renderer tests.

#include <string>
#include <vector>

#include "model/document.h"

namespace ondrel::render::markdown::testing {

using model::Block;
using model::Inline;

inline Inline text(std::string t) { return Inline::text(std::move(t)); }
// The flags fill model::Style in the order bold, italic, strike, code, so bold() and code() each
// set only their own flag.
inline Inline styled(std::string t, bool bold, bool italic = false, bool strike = false, bool code = false) {
  return Inline::text(std::move(t), model::Style{bold, italic, strike, code});
}
inline Inline bold(std::string t) { return styled(std::move(t), true); }
inline Inline code(std::string t) { return styled(std::move(t), false, false, false, true); }
inline Block para(std::vector<Inline> content) { return Block::paragraph(std::move(content)); }
inline Block para(std::string t) { return para(std::vector<Inline>{text(std::move(t))}); }
// An empty string gives a cell with no blocks at all rather than one holding an empty paragraph.
inline model::Cell cell(std::string t) {
  model::Cell c;
  if (!t.empty()) c.blocks.push_back(para(std::move(t)));
  return c;
}
// The marker label stays unset, so the list's own marker and start number decide how the item is
// numbered.
inline model::ListItem item(std::vector<Block> blocks) { return model::ListItem{std::move(blocks), std::nullopt}; }
inline model::ListItem item(std::string t) { return item(std::vector<Block>{para(std::move(t))}); }
inline Block list(model::ListMarker marker, std::uint64_t start, std::vector<model::ListItem> items) {
  return Block::list(model::List{marker, start, std::move(items)});
}
inline model::Document doc(std::vector<Block> blocks, std::vector<model::Note> notes = {}) {
  model::Document d;
  d.blocks = std::move(blocks);
  d.notes = std::move(notes);
  return d;
}

}  // namespace ondrel::render::markdown::testing
