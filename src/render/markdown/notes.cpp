/*
 * Numbers the document's notes by first reference, walking body content in order with an explicit
 * stack of cursors instead of recursion. First, nonblank notes are indexed by id, and for
 * duplicate ids only the first note is kept. When the walk meets a reference to an indexed note
 * not yet ordered, it appends that id and pushes a cursor over the note's blocks. That note's own
 * references are therefore numbered before the walk resumes in the referencing text. Notes never
 * reached are then appended in document order.
 */
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "model/plain_text.h"
#include "render/markdown/render.h"

namespace ondrel::render::markdown {

namespace {

using model::Block;
using model::Inline;

// Blank means every block is a paragraph whose inlines are all blank; any other block kind counts
// as content, and a note with no blocks is blank.
bool note_is_blank(const model::Note& note) {
  for (const auto& block : note.blocks) {
    const auto* paragraph = block.get_if<Block::Paragraph>();
    if (!paragraph) return false;
    for (const auto& i : paragraph->content) {
      if (!model::inline_is_blank(i)) return false;
    }
  }
  return true;
}

// Cursors of the reference walk. A note is walked the moment its first reference is met, so
// the walk keeps its place in the referencing text on this stack rather than the call stack:
// a long chain of notes referencing notes cannot exhaust it.
struct BlocksCursor {
  // next indexes the block to visit next; the cursor is popped once next equals the vector's size.
  // The other cursors work the same way.
  const std::vector<Block>* blocks;
  std::size_t next = 0;
};
struct InlinesCursor {
  const std::vector<Inline>* inlines;
  std::size_t next = 0;
};
struct ItemsCursor {
  const std::vector<model::ListItem>* items;
  std::size_t next = 0;
};
// row and col point at the next grid slot to inspect; slots whose cell() is null are skipped.
struct SlotsCursor {
  const model::Table* table;
  std::size_t row = 0;
  std::size_t col = 0;
};
using Cursor = std::variant<BlocksCursor, InlinesCursor, ItemsCursor, SlotsCursor>;

}  // namespace

std::vector<std::string> note_order(const model::Document& document) {
  if (document.notes.empty()) return {};
  // Keys are views into the notes' own id strings, so they stay valid only while document does;
  // try_emplace keeps the first note of a duplicate id.
  std::unordered_map<std::string_view, const model::Note*> index;
  for (const auto& note : document.notes) {
    if (!note_is_blank(note)) index.try_emplace(note.id, &note);
  }
  std::vector<std::string> order;
  // ordered stops a note from being numbered twice or walked again, which also ends reference
  // cycles between notes.
  std::unordered_set<std::string_view> ordered;

  std::vector<Cursor> stack;
  stack.push_back(BlocksCursor{&document.blocks});
  while (!stack.empty()) {
    // top refers into stack; each branch takes what it needs from it before any push_back, since a
    // push can reallocate and leave top dangling.
    Cursor& top = stack.back();
    if (auto* c = std::get_if<BlocksCursor>(&top)) {
      if (c->next == c->blocks->size()) {
        stack.pop_back();
        continue;
      }
      const Block& block = (*c->blocks)[c->next++];
      // Only headings, paragraphs, lists, tables and quotes are descended into; any other block
      // kind is passed over.
      if (const auto* heading = block.get_if<Block::Heading>()) stack.push_back(InlinesCursor{&heading->content});
      else if (const auto* paragraph = block.get_if<Block::Paragraph>()) stack.push_back(InlinesCursor{&paragraph->content});
      else if (const auto* list = block.get_if<Block::ListBlock>()) stack.push_back(ItemsCursor{&list->list.items});
      else if (const auto* table = block.get_if<Block::TableBlock>()) stack.push_back(SlotsCursor{&table->table});
      else if (const auto* quote = block.get_if<Block::BlockQuote>()) stack.push_back(BlocksCursor{&quote->blocks});
    } else if (auto* c = std::get_if<ItemsCursor>(&top)) {
      if (c->next == c->items->size()) {
        stack.pop_back();
        continue;
      }
      const auto& item = (*c->items)[c->next++];
      stack.push_back(BlocksCursor{&item.blocks});
    } else if (auto* c = std::get_if<SlotsCursor>(&top)) {
      const auto& grid = c->table->grid;
      const model::Cell* cell = nullptr;
      // Moves to the next slot that holds a cell, stepping to the next row when one runs out, so
      // rows of any length work.
      while (!cell && c->row < grid.size()) {
        if (c->col >= grid[c->row].size()) {
          ++c->row;
          c->col = 0;
          continue;
        }
        cell = grid[c->row][c->col++].cell();
      }
      if (!cell) {
        stack.pop_back();
        continue;
      }
      stack.push_back(BlocksCursor{&cell->blocks});
    } else {
      auto& cursor = std::get<InlinesCursor>(top);
      if (cursor.next == cursor.inlines->size()) {
        stack.pop_back();
        continue;
      }
      const Inline& inline_ = (*cursor.inlines)[cursor.next++];
      // Link text can itself contain note references, so it is walked as well; inline kinds other
      // than links and note references are skipped.
      if (const auto* link = inline_.get_if<Inline::Link>()) {
        stack.push_back(InlinesCursor{&link->content});
      } else if (const auto* ref = inline_.get_if<Inline::NoteRef>()) {
        auto found = index.find(ref->note_id);
        // Marking the note before pushing its blocks keeps a self-reference or a back-reference in
        // the chain from walking it again. Example: body refs x, y, x where x references y gives
        // x, y.
        if (found != index.end() && !ordered.contains(found->first)) {
          ordered.insert(found->first);
          order.push_back(ref->note_id);
          stack.push_back(BlocksCursor{&found->second->blocks});
        }
      }
    }
  }
  // Blank notes (absent from index) and later duplicates (whose id is already ordered) are skipped
  // here.
  for (const auto& note : document.notes) {
    auto found = index.find(note.id);
    if (found != index.end() && !ordered.contains(found->first)) {
      ordered.insert(found->first);
      order.push_back(note.id);
    }
  }
  return order;
}

}  // namespace ondrel::render::markdown
