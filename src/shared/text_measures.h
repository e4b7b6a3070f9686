#pragma once
// Table and list steps of the model's plain-text measures, and the formula-only test for
// paragraphs that readers turn into display math.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace ondrel {

std::uint64_t slot_text_len(std::uint64_t total, const model::CellSlot& slot);
std::vector<std::string> table_cell_texts(const model::Table& table);
std::vector<std::string> list_item_texts(const model::List& list);
// The LaTeX texts when the inlines hold nothing but formulas, line breaks and blank text.
std::optional<std::vector<std::string>> math_only_texts(const std::vector<model::Inline>& inlines);

}  // namespace ondrel
