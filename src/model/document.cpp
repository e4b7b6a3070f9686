/*
 * Implements the out-of-line parts of the document model: the equality operators of the mutually
 * recursive types, the factory functions that build each variant alternative, the plain-cell
 * conversions, and the to_string mappings. Every equality is memberwise by default except Cell's,
 * which compares meaning so that a plain cell equals its wrapped paragraph. Each factory places
 * its arguments in one alternative, so kind() then reports the matching enumerator. Cell::plain,
 * wrapped_blocks and wrap_text keep the rule that a non-empty `text` means `blocks` is empty.
 */
#include "model/document.h"

namespace ondrel::model {

// The comparisons of the recursive types are defined here, where Block and Inline are complete.
bool Inline::Link::operator==(const Link&) const = default;
bool Inline::operator==(const Inline&) const = default;
// Spans are compared first. Two plain cells compare their strings, and two rich cells compare
// their blocks. Only a mixed pair builds both wrapped forms: plain("x") against a cell holding
// paragraph[text "x", default style] gives the same single paragraph on each side, so they are
// equal.
bool Cell::operator==(const Cell& other) const {
  if (col_span != other.col_span || row_span != other.row_span) return false;
  if (is_plain() && other.is_plain()) return text == other.text;
  if (!is_plain() && !other.is_plain()) return blocks == other.blocks;
  // Both sides are copied here, so a mixed comparison costs a full copy of the rich cell's blocks.
  return wrapped_blocks() == other.wrapped_blocks();
}

// A plain cell with an empty string would have empty `text` and no blocks, which is the state of a
// filler cell. An empty input therefore becomes one paragraph with one empty default-style text
// inline, and is_plain() stays false.
Cell Cell::plain(std::string text) {
  Cell cell;
  if (text.empty()) {
    cell.blocks.push_back(Block::paragraph({Inline::text({})}));
  } else {
    cell.text = std::move(text);
  }
  return cell;
}

std::vector<Block> Cell::wrapped_blocks() const {
  if (!is_plain()) return blocks;
  std::vector<Block> wrapped;
  wrapped.push_back(Block::paragraph({Inline::text(text)}));
  return wrapped;
}

// After the call, is_plain() is false and the cell holds exactly the paragraph that
// wrapped_blocks() would have returned.
void Cell::wrap_text() {
  if (!is_plain()) return;
  // Clearing first makes the paragraph the only block, whatever `blocks` held before.
  blocks.clear();
  blocks.push_back(Block::paragraph({Inline::text(std::move(text))}));
  // A moved-from string is valid but unspecified. Without this clear, `text` could stay non-empty,
  // and is_plain() would still report a plain cell.
  text.clear();
}
bool CellSlot::operator==(const CellSlot&) const = default;
bool Table::operator==(const Table&) const = default;
bool ListItem::operator==(const ListItem&) const = default;
bool List::operator==(const List&) const = default;
bool Block::Heading::operator==(const Heading&) const = default;
bool Block::Paragraph::operator==(const Paragraph&) const = default;
bool Block::ListBlock::operator==(const ListBlock&) const = default;
bool Block::TableBlock::operator==(const TableBlock&) const = default;
bool Block::BlockQuote::operator==(const BlockQuote&) const = default;
bool Block::operator==(const Block&) const = default;
bool Note::operator==(const Note&) const = default;
bool Document::operator==(const Document&) const = default;

Inline Inline::text(std::string text, Style style) { return {Text{std::move(text), style}}; }
Inline Inline::link(std::vector<Inline> content, LinkTarget target) {
  return {Link{std::move(content), std::move(target)}};
}
Inline Inline::image(std::string alt, ImageSource source) {
  return {Image{std::move(alt), std::move(source)}};
}
Inline Inline::anchor(std::string id) { return {Anchor{std::move(id)}}; }
Inline Inline::note_ref(std::string note_id) { return {NoteRef{std::move(note_id)}}; }
Inline Inline::line_break() { return {LineBreak{}}; }
Inline Inline::math(std::string latex) { return {Math{std::move(latex)}}; }
Inline Inline::checkbox(bool checked) { return {Checkbox{checked}}; }

// The parameter order (level, content, anchor) differs from the field order (level, anchor,
// content). This lets the anchor default to none.
Block Block::heading(std::uint8_t level, std::vector<Inline> content,
                     std::optional<std::string> anchor) {
  return {Heading{level, std::move(anchor), std::move(content)}};
}
Block Block::paragraph(std::vector<Inline> content) { return {Paragraph{std::move(content)}}; }
Block Block::list(model::List list) { return {ListBlock{std::move(list)}}; }
Block Block::table(model::Table table) { return {TableBlock{std::move(table)}}; }
Block Block::block_quote(std::vector<Block> blocks) { return {BlockQuote{std::move(blocks)}}; }
// The text comes first so that the language can default to none, while the struct stores lang
// first.
Block Block::code_block(std::string text, std::optional<std::string> lang) {
  return {CodeBlock{std::move(lang), std::move(text)}};
}
Block Block::rule() { return {Rule{}}; }
Block Block::math(std::string latex) { return {Math{std::move(latex)}}; }

// The trailing return is reached only for a value outside the enumerators, for example one
// produced by a cast. Such a value gets an empty string.
std::string_view to_string(BlockKind kind) {
  switch (kind) {
    case BlockKind::heading: return "heading";
    case BlockKind::paragraph: return "paragraph";
    case BlockKind::list: return "list";
    case BlockKind::table: return "table";
    case BlockKind::block_quote: return "block_quote";
    case BlockKind::code_block: return "code_block";
    case BlockKind::rule: return "rule";
    case BlockKind::math: return "math";
  }
  return "";
}

std::string_view to_string(InlineKind kind) {
  switch (kind) {
    case InlineKind::text: return "text";
    case InlineKind::link: return "link";
    case InlineKind::image: return "image";
    case InlineKind::anchor: return "anchor";
    case InlineKind::note_ref: return "note_ref";
    case InlineKind::line_break: return "line_break";
    case InlineKind::math: return "math";
    case InlineKind::checkbox: return "checkbox";
  }
  return "";
}

std::string_view to_string(LinkTarget::Kind kind) {
  switch (kind) {
    case LinkTarget::Kind::external: return "external";
    case LinkTarget::Kind::relative: return "relative";
    case LinkTarget::Kind::anchor: return "anchor";
  }
  return "";
}

std::string_view to_string(ImageSource::Kind kind) {
  switch (kind) {
    case ImageSource::Kind::external: return "external";
    case ImageSource::Kind::asset: return "asset";
    case ImageSource::Kind::unavailable: return "unavailable";
  }
  return "";
}

std::string_view to_string(ListMarker marker) {
  switch (marker) {
    case ListMarker::bullet: return "bullet";
    case ListMarker::decimal: return "decimal";
    case ListMarker::lower_alpha: return "lower_alpha";
    case ListMarker::upper_alpha: return "upper_alpha";
    case ListMarker::lower_roman: return "lower_roman";
    case ListMarker::upper_roman: return "upper_roman";
  }
  return "";
}

// With only two enumerators, a ternary is used: any value other than data maps to "layout", and
// the same holds for the two functions below.
std::string_view to_string(TableKind kind) {
  return kind == TableKind::data ? "data" : "layout";
}

std::string_view to_string(CellSlot::Kind kind) {
  return kind == CellSlot::Kind::origin ? "origin" : "covered";
}

std::string_view to_string(NoteKind kind) {
  return kind == NoteKind::footnote ? "footnote" : "endnote";
}

}  // namespace ondrel::model
