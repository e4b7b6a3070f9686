/*
 * Flattens model inlines, blocks and table cells into unformatted text, and measures the byte
 * weight of that text. The block walk recurses through lists, tables and quotes. Sibling blocks
 * are joined with single spaces, using one `first` flag that each caller owns and passes down, and
 * inline runs go through append_plain_text. The length functions walk the same tree but add no
 * separators, and they count link targets, anchor ids and note ids that the text leaves out.
 * inline_is_blank decides whether an inline shows anything visible.
 */
#include "model/plain_text.h"

#include "shared/core/utf8.h"

namespace ondrel::model {

namespace {

// The model nests through lists, tables and quotes; the readers bound that nesting, but the
// walks below still keep their recursion to the tree's own shape.
void append_block_text(const Block& block, std::string& out);

// `first` belongs to the caller and persists across calls, so consecutive calls continue one
// space-separated run. Every block gets its separator even when it adds no text: x, rule, y gives
// "x  y".
void append_joined(const std::vector<Block>& blocks, std::string& out, bool& first) {
  for (const auto& b : blocks) {
    if (!first) out += ' ';
    first = false;
    append_block_text(b, out);
  }
}

// Dispatches on the block kind. Headings and paragraphs go through the inline walk, containers
// recurse, code and math are copied raw, and a rule contributes nothing.
void append_block_text(const Block& block, std::string& out) {
  switch (block.kind()) {
    case BlockKind::heading:
      append_plain_text(block.get_if<Block::Heading>()->content, out);
      break;
    case BlockKind::paragraph:
      append_plain_text(block.get_if<Block::Paragraph>()->content, out);
      break;
    case BlockKind::list: {
      bool first = true;
      // The flag is declared outside the item loop, so items are separated by spaces like blocks,
      // with no space before the very first block.
      for (const auto& item : block.get_if<Block::ListBlock>()->list.items) append_joined(item.blocks, out, first);
      break;
    }
    case BlockKind::table: {
      bool first = true;
      // Covered slots have no cell and are skipped, so a spanning cell's text appears once. Origin
      // cells are spaced across row boundaries as well, so rows A|B and covered|C read "A B C".
      for (const auto& row : block.get_if<Block::TableBlock>()->table.grid) {
        for (const auto& slot : row) {
          const Cell* cell = slot.cell();
          if (!cell) continue;
          if (!first) out += ' ';
          first = false;
          append_cell_plain_text(*cell, out);
        }
      }
      break;
    }
    case BlockKind::block_quote: {
      bool first = true;
      append_joined(block.get_if<Block::BlockQuote>()->blocks, out, first);
      break;
    }
    case BlockKind::code_block: out += block.get_if<Block::CodeBlock>()->text; break;
    case BlockKind::rule: break;
    case BlockKind::math: out += block.get_if<Block::Math>()->text; break;
  }
}

// Blank means nothing remains after utf8::trim_white_space. The tests show that a no-break space
// is trimmed but a zero-width space is not.
bool blank_text(const std::string& text) { return utf8::trim_white_space(text).empty(); }

}  // namespace

// An anchor or line break is always blank, and an image, note reference or checkbox never is, even
// an image with empty alt text. A link is blank only when its target is empty and every inline of
// its content is blank.
bool inline_is_blank(const Inline& inline_) {
  switch (inline_.kind()) {
    case InlineKind::text: return blank_text(inline_.get_if<Inline::Text>()->text);
    case InlineKind::math: return blank_text(inline_.get_if<Inline::Math>()->text);
    case InlineKind::link: {
      const auto* link = inline_.get_if<Inline::Link>();
      if (!link->target.value.empty()) return false;
      for (const auto& i : link->content) {
        if (!inline_is_blank(i)) return false;
      }
      return true;
    }
    case InlineKind::anchor:
    case InlineKind::line_break: return true;
    case InlineKind::image:
    case InlineKind::note_ref:
    case InlineKind::checkbox: return false;
  }
  // Reached only when the kind matches none of the listed cases.
  return false;
}

// Appends with no separators. A link gives only its content and never its target, an image gives
// its alt text, and anchors and note refs give nothing. For example: text a, break, checked box,
// text b gives "a\n[x]b".
void append_plain_text(const std::vector<Inline>& inlines, std::string& out) {
  for (const auto& i : inlines) {
    switch (i.kind()) {
      case InlineKind::text: out += i.get_if<Inline::Text>()->text; break;
      case InlineKind::link: append_plain_text(i.get_if<Inline::Link>()->content, out); break;
      case InlineKind::image: out += i.get_if<Inline::Image>()->alt; break;
      case InlineKind::anchor:
      case InlineKind::note_ref: break;
      case InlineKind::line_break: out += '\n'; break;
      case InlineKind::math: out += i.get_if<Inline::Math>()->text; break;
      case InlineKind::checkbox: out += i.get_if<Inline::Checkbox>()->checked ? "[x]" : "[ ]"; break;
    }
  }
}

std::string inlines_plain_text(const std::vector<Inline>& inlines) {
  std::string out;
  append_plain_text(inlines, out);
  return out;
}

std::string block_plain_text(const Block& block) {
  std::string out;
  append_block_text(block, out);
  return out;
}

// A covered slot yields nullopt, so callers can tell it apart from an origin cell whose text is
// empty.
std::optional<std::string> slot_plain_text(const CellSlot& slot) {
  const Cell* cell = slot.cell();
  if (!cell) return std::nullopt;
  std::string out;
  append_cell_plain_text(*cell, out);
  return out;
}

// A plain cell's text is appended verbatim. Otherwise the cell's blocks are joined with a fresh
// flag, so no leading space is added here; the table walk adds its own separator before calling.
void append_cell_plain_text(const Cell& cell, std::string& out) {
  if (cell.is_plain()) {
    out += cell.text;
    return;
  }
  bool first = true;
  append_joined(cell.blocks, out, first);
}

// A plain cell and a one-paragraph cell with the same text weigh the same: "abc" is 3 either way.
std::uint64_t cell_text_len(const Cell& cell) { return cell.is_plain() ? cell.text.size() : blocks_text_len(cell.blocks); }

// Unlike the plain text, a link counts its target plus its content, and anchors and note refs
// count their ids. A line break counts 1 and a checkbox counts 3, the length of "[x]". For
// example: "ab" plus a link "c" to "u" gives 2 + 1 + 1 = 4.
std::uint64_t inlines_text_len(const std::vector<Inline>& inlines) {
  std::uint64_t total = 0;
  for (const auto& i : inlines) {
    switch (i.kind()) {
      case InlineKind::text: total += i.get_if<Inline::Text>()->text.size(); break;
      case InlineKind::link: {
        const auto* link = i.get_if<Inline::Link>();
        total += link->target.value.size() + inlines_text_len(link->content);
        break;
      }
      case InlineKind::image: total += i.get_if<Inline::Image>()->alt.size(); break;
      case InlineKind::anchor: total += i.get_if<Inline::Anchor>()->anchor.size(); break;
      case InlineKind::note_ref: total += i.get_if<Inline::NoteRef>()->note_id.size(); break;
      case InlineKind::line_break: total += 1; break;
      case InlineKind::math: total += i.get_if<Inline::Math>()->text.size(); break;
      case InlineKind::checkbox: total += 3; break;
    }
  }
  return total;
}

// No separators are counted, so a table of "A b", "B", "C" weighs 3 + 1 + 1 = 5, while its text "A
// b B C" is 7 bytes.
std::uint64_t blocks_text_len(const std::vector<Block>& blocks) {
  std::uint64_t total = 0;
  for (const auto& b : blocks) {
    switch (b.kind()) {
      case BlockKind::heading: total += inlines_text_len(b.get_if<Block::Heading>()->content); break;
      case BlockKind::paragraph: total += inlines_text_len(b.get_if<Block::Paragraph>()->content); break;
      case BlockKind::list:
        for (const auto& item : b.get_if<Block::ListBlock>()->list.items) total += blocks_text_len(item.blocks);
        break;
      case BlockKind::table:
        for (const auto& row : b.get_if<Block::TableBlock>()->table.grid) {
          for (const auto& slot : row) {
            // Covered slots contribute nothing, so a spanning cell's text is counted once.
            if (const Cell* cell = slot.cell()) total += cell_text_len(*cell);
          }
        }
        break;
      case BlockKind::block_quote: total += blocks_text_len(b.get_if<Block::BlockQuote>()->blocks); break;
      case BlockKind::code_block: total += b.get_if<Block::CodeBlock>()->text.size(); break;
      case BlockKind::rule: break;
      case BlockKind::math: total += b.get_if<Block::Math>()->text.size(); break;
    }
  }
  return total;
}

}  // namespace ondrel::model
