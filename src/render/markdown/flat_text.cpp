/*
 * Writes a block tree as one line of escaped plain text without recursing, and keeps the
 * per-thread depth count that tells the renderer when to fall back to it. flat_text walks the
 * blocks with an explicit stack and joins every non-blank piece with single spaces. It then turns
 * control characters into spaces and escapes the whole as one text standing at a line start.
 * NestingGuard raises the count for its lifetime, and too_deep compares the count with
 * max_render_nesting.
 */
#include "render/markdown/flat_text.h"

#include "model/plain_text.h"
#include "render/markdown/escape.h"
#include "render/markdown/walk.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {
// Per thread, so renders running on different threads keep separate depths; guards scoped in
// nested calls undo their increments in reverse order.
thread_local int nesting = 0;
}  // namespace

NestingGuard::NestingGuard() { ++nesting; }
NestingGuard::~NestingGuard() { --nesting; }
bool NestingGuard::too_deep() { return nesting >= max_render_nesting; }

std::optional<std::string> flat_text(const model::Block& block, RenderMode mode) {
  std::string text;
  // Blank pieces are skipped, so pieces "a", "  ", "b" join as "a b", never with a doubled
  // separator.
  auto add = [&text](std::string_view part) {
    if (utf8::trim_white_space(part).empty()) return;
    if (!text.empty()) text += ' ';
    text += part;
  };
  // A plain cell's text stands on the stack in place of its paragraph.
  struct Entry {
    const model::Block* block;
    const std::string* plain;
  };
  // An entry carries either a block or, when plain is set, a plain cell's text, which is checked
  // first.
  std::vector<Entry> stack{{&block, nullptr}};
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    if (entry.plain) {
      add(*entry.plain);
      continue;
    }
    const model::Block* b = entry.block;
    if (const auto* content = block_content(*b)) {
      add(model::inlines_plain_text(*content));
    } else if (const auto* code = b->get_if<model::Block::CodeBlock>()) {
      add(code->text);
    } else if (const auto* math = b->get_if<model::Block::Math>()) {
      add(math->text);
    } else if (const auto* list = b->get_if<model::Block::ListBlock>()) {
      // Children are pushed back to front, so the first block of the first item pops first and the
      // text keeps document order.
      for (auto item = list->list.items.rbegin(); item != list->list.items.rend(); ++item) {
        for (auto it = item->blocks.rbegin(); it != item->blocks.rend(); ++it) stack.push_back({&*it, nullptr});
      }
    } else if (const auto* quote = b->get_if<model::Block::BlockQuote>()) {
      for (auto it = quote->blocks.rbegin(); it != quote->blocks.rend(); ++it) stack.push_back({&*it, nullptr});
    } else if (const auto* table = b->get_if<model::Block::TableBlock>()) {
      for (auto row = table->table.grid.rbegin(); row != table->table.grid.rend(); ++row) {
        for (auto slot = row->rbegin(); slot != row->rend(); ++slot) {
          // Slots without a cell add nothing; a plain cell contributes its text directly instead
          // of its blocks.
          const auto* cell = slot->cell();
          if (cell && cell->is_plain()) {
            stack.push_back({nullptr, &cell->text});
          } else if (cell) {
            for (auto it = cell->blocks.rbegin(); it != cell->blocks.rend(); ++it) stack.push_back({&*it, nullptr});
          }
        }
      }
    }
  }
  // Every piece was blank (or there were none), so nothing is written.
  if (text.empty()) return std::nullopt;
  std::string flat = replace_control_chars(text);
  EscapeOptions options;
  // The flat text stands in for a whole paragraph or cell line, so it starts a line.
  options.at_line_start = true;
  return escape_markdown(flat, mode, options);
}

}  // namespace ondrel::render::markdown
