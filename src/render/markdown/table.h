#pragma once
// Pipe tables: one line per row, every cell flattened to one line ("<br>" between its parts),
// spans written as empty cells, always a header and a delimiter line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

// Absent when the table has no rows or no position holds text or is covered.
std::optional<std::string> render_table(const model::Table& table, const RenderContext& ctx);
std::string render_cell_text(const std::vector<model::Block>& blocks, const RenderContext& ctx);

// The pipe table of a table whose cells are all plain texts spanning 1 x 1, written without
// the table in memory: the caller offers every row once to measure(), then the same rows again
// to write(). The result is what render_table gives for that table. A table too large to hold
// as a model (a CSV file of millions of rows) then costs little more than its text.
class PlainTableWriter {
 public:
  // Returns how many of the row's cells count (0 when it shows nothing).
  std::size_t measure(std::span<const std::string_view> cells);
  // After the last measure(): room for the whole text is taken here, once.
  void start(bool header);
  void write(std::span<const std::string_view> cells);
  // Absent when no cell shows anything.
  std::optional<std::string> finish();

 private:
  std::string out_;
  std::string scratch_;
  std::uint64_t rows_ = 0;        // measured so far
  std::uint64_t rows_shown_ = 0;  // up to the last row with a cell that shows something
  std::uint64_t columns_ = 0;
  std::uint64_t size_ = 0;  // of the rows up to rows_shown_, each "\n" and its cells without padding
  std::uint64_t used_ = 0;  // cells counted in those rows
  std::uint64_t pending_size_ = 0;
  std::uint64_t pending_used_ = 0;
  bool header_ = false;
  std::uint64_t written_ = 0;
};

}  // namespace ondrel::render::markdown
