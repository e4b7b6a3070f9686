/*
 * Helpers that turn tables, lists and inline runs into plain strings for the model's text
 * measures. Cell and list texts are collected in document order. math_only_texts gives back the
 * formula texts only when nothing else of substance stands beside them.
 */
#include "shared/text_measures.h"

#include "model/plain_text.h"
#include "shared/core/utf8.h"

namespace ondrel {

// A fold step: slots with a cell add that cell's text length, and covered slots leave the total
// unchanged.
std::uint64_t slot_text_len(std::uint64_t total, const model::CellSlot& slot) {
  if (const auto* cell = slot.cell()) return total + model::cell_text_len(*cell);
  return total;
}

std::vector<std::string> table_cell_texts(const model::Table& table) {
  std::vector<std::string> out;
  for (const auto& row : table.grid) {
    for (const auto& slot : row) {
      // Slots for which slot_plain_text returns no text are skipped, so a spanning cell appears
      // once.
      if (auto text = model::slot_plain_text(slot)) out.push_back(std::move(*text));
    }
  }
  return out;
}

std::vector<std::string> list_item_texts(const model::List& list) {
  std::vector<std::string> out;
  for (const auto& item : list.items) {
    // One entry per block, not per item, so blocks without text still add an empty string.
    for (const auto& block : item.blocks) out.push_back(model::block_plain_text(block));
  }
  return out;
}

std::optional<std::vector<std::string>> math_only_texts(const std::vector<model::Inline>& inlines) {
  std::vector<std::string> out;
  for (const auto& i : inlines) {
    if (const auto* math = i.get_if<model::Inline::Math>()) {
      out.push_back(math->text);
    } else if (i.kind() == model::InlineKind::line_break) {
      // Line breaks and text that is only white space are ignored. Any other inline kind makes the
      // result empty.
      continue;
    } else if (const auto* text = i.get_if<model::Inline::Text>();
               text && utf8::trim_white_space(text->text).empty()) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  // An empty input gives an empty list, not std::nullopt.
  return out;
}

}  // namespace ondrel
