#pragma once
// What a piece of the model says without its formatting, and how much text it weighs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace ondrel::model {

bool inline_is_blank(const Inline& inline_);
void append_plain_text(const std::vector<Inline>& inlines, std::string& out);
std::string inlines_plain_text(const std::vector<Inline>& inlines);
std::string block_plain_text(const Block& block);
// Absent for a covered slot; the cell's block texts joined with " " otherwise.
std::optional<std::string> slot_plain_text(const CellSlot& slot);
void append_cell_plain_text(const Cell& cell, std::string& out);
// Byte weight of the text (link targets, anchor and note ids counted; separators not).
std::uint64_t blocks_text_len(const std::vector<Block>& blocks);
std::uint64_t inlines_text_len(const std::vector<Inline>& inlines);
std::uint64_t cell_text_len(const Cell& cell);

}  // namespace ondrel::model
