#include "render/markdown/table.h"

#include <algorithm>
#include <sys/mman.h>
#include <cstring>
#include <limits>
#include <utility>

#include "model/list_nesting.h"
#include "render/markdown/flat_text.h"
#include "render/markdown/inline.h"
#include "render/markdown/render.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using model::Block;

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

void render_cell_block(const Block& block, const RenderContext& ctx, std::vector<std::string>& pieces);
std::string cell_text(const model::Cell& cell, const RenderContext& ctx);

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

void render_cell_list(const model::List& list, const RenderContext& ctx, std::vector<std::string>& pieces) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const auto& item = list.items[i];
    std::vector<std::string> inner;
    for (const auto& b : item.blocks) render_cell_block(b, ctx, inner);
    if (inner.empty()) continue;
    std::string marker;
    if (item.marker_label) {
      marker = escape_plain_label(*item.marker_label, RenderMode::table_cell) + " ";
    } else if (list.marker == model::ListMarker::bullet) {
      marker = "\u2022 ";
    } else {
      std::uint64_t ordinal = list.start > max - i ? max : list.start + i;
      marker = model::marker_text(list.marker, ordinal) + " ";
    }
    pieces.push_back(marker + join(inner, " "));
  }
}

void render_cell_block(const Block& block, const RenderContext& ctx, std::vector<std::string>& pieces) {
  const auto kind = block.kind();
  if ((kind == model::BlockKind::list || kind == model::BlockKind::block_quote || kind == model::BlockKind::table) &&
      NestingGuard::too_deep()) {
    if (auto flat = flat_text(block, RenderMode::table_cell)) pieces.push_back(std::move(*flat));
    return;
  }
  NestingGuard guard;
  switch (kind) {
    case model::BlockKind::heading: {
      std::string text = render_inlines(block.get_if<Block::Heading>()->content, RenderMode::table_cell, false, ctx);
      std::string_view trimmed = utf8::trim_white_space(text);
      if (!trimmed.empty()) pieces.push_back("**" + std::string(trimmed) + "**");
      break;
    }
    case model::BlockKind::paragraph: {
      std::string text = render_inlines(block.get_if<Block::Paragraph>()->content, RenderMode::table_cell, false, ctx);
      if (!blank(text)) pieces.push_back(std::move(text));
      break;
    }
    case model::BlockKind::list: render_cell_list(block.get_if<Block::ListBlock>()->list, ctx, pieces); break;
    case model::BlockKind::table: {
      for (const auto& row : block.get_if<Block::TableBlock>()->table.grid) {
        std::vector<std::string> texts;
        bool any = false;
        for (const auto& slot : row) {
          const auto* cell = slot.cell();
          texts.push_back(cell ? cell_text(*cell, ctx) : std::string());
          any = any || !texts.back().empty();
        }
        if (any) pieces.push_back(join(texts, " / "));
      }
      break;
    }
    case model::BlockKind::block_quote:
      for (const auto& b : block.get_if<Block::BlockQuote>()->blocks) render_cell_block(b, ctx, pieces);
      break;
    case model::BlockKind::code_block: {
      std::string_view code = utf8::trim_white_space(block.get_if<Block::CodeBlock>()->text);
      if (!code.empty()) pieces.push_back(render_code_span(code, RenderMode::table_cell));
      break;
    }
    case model::BlockKind::rule: break;
    case model::BlockKind::math: {
      const std::string& latex = block.get_if<Block::Math>()->text;
      if (!blank(latex)) pieces.push_back(render_inline_math(latex, RenderMode::table_cell));
      break;
    }
  }
}

// Makes out[from, end) the one-line form of a cell: split at line feeds, each line trimmed,
// empty lines dropped, the rest joined with "<br>".
void finish_cell_line(std::string& out, std::size_t from) {
  std::string_view written = std::string_view(out).substr(from);
  if (written.find('\n') == std::string_view::npos) {
    std::string_view trimmed = utf8::trim_white_space(written);
    if (trimmed.size() == written.size()) return;
    const auto lead = static_cast<std::size_t>(trimmed.data() - written.data());
    const std::size_t length = trimmed.size();
    if (lead) out.erase(from, lead);
    out.resize(from + length);
    return;
  }
  const std::string joined(written);
  out.resize(from);
  bool first = true;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('\n', start);
    if (end == std::string::npos) end = joined.size();
    std::string_view line = utf8::trim_white_space(std::string_view(joined).substr(start, end - start));
    if (!line.empty()) {
      if (!first) out += "<br>";
      first = false;
      out += line;
    }
    start = end + 1;
  }
}

// A plain cell's text as render_inlines writes one lone text inline of the default style.
void append_plain_cell(std::string_view text, std::string& out) {
  if (text.empty()) return;
  EscapeOptions options;
  options.at_line_start = true;
  escape_markdown_into(text, RenderMode::table_cell, options, scan_text_closers(text), out);
}

// A cell's blocks as one text, before it is made one line.
void append_blocks_text(const std::vector<Block>& blocks, const RenderContext& ctx, std::string& out) {
  // The common cell: one paragraph.
  if (blocks.size() == 1 && blocks[0].kind() == model::BlockKind::paragraph) {
    out += render_inlines(blocks[0].get_if<Block::Paragraph>()->content, RenderMode::table_cell, false, ctx);
    return;
  }
  std::vector<std::string> pieces;
  for (const auto& b : blocks) render_cell_block(b, ctx, pieces);
  out += join(pieces, "<br>");
}

// Most plain cells are written as they stand, trimmed: nothing to escape and no line feed (a
// line feed is one of the bytes escaping looks at).
std::optional<std::string_view> plain_cell_as_is(std::string_view text) {
  EscapeOptions options;
  options.at_line_start = true;
  if (!escapes_to_itself(text, RenderMode::table_cell, options)) return std::nullopt;
  return utf8::trim_white_space(text);
}

// A plain cell made one line.
void append_plain_cell_line(std::string_view text, std::string& out) {
  if (auto as_is = plain_cell_as_is(text)) {
    out += *as_is;
    return;
  }
  const std::size_t from = out.size();
  append_plain_cell(text, out);
  finish_cell_line(out, from);
}

void append_cell_text(const model::Cell& cell, const RenderContext& ctx, std::string& out) {
  if (cell.is_plain()) return append_plain_cell_line(cell.text, out);
  const std::size_t from = out.size();
  append_blocks_text(cell.blocks, ctx, out);
  finish_cell_line(out, from);
}

std::string cell_text(const model::Cell& cell, const RenderContext& ctx) {
  std::string out;
  append_cell_text(cell, ctx, out);
  return out;
}

// Where one written row ends in the output, and how many of its cells count (one past the
// last cell with text or covered).
struct WrittenRow {
  std::size_t end;
  std::size_t used;
};

constexpr std::string_view empty_cell = "  |";
constexpr std::string_view delimiter_cell = " --- |";

void put(std::string& out, std::size_t at, std::string_view text) { std::memcpy(out.data() + at, text.data(), text.size()); }

// Room for a text of tens of megabytes: its pages are taken as huge pages where the system
// offers them on request, since first touching millions of small pages can cost more than
// writing the text (notably in virtual machines).
void reserve_large(std::string& out, std::size_t size) {
  out.reserve(size);
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (begin + out.capacity()) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Stands in for the output where only the length of what would be written matters.
struct LengthCounter {
  std::size_t length = 0;
  LengthCounter& operator+=(std::string_view text) {
    length += text.size();
    return *this;
  }
  LengthCounter& operator+=(char) {
    ++length;
    return *this;
  }
  std::size_t size() const { return length; }
  void resize(std::size_t size) { length = size; }
};

// Writes "\n|" and " text |" for each of `count` cells; `append_cell(c, out)` writes cell c and
// tells whether it counts. The cells after the last one that counts are taken back. Returns
// how many cells count.
template <class Out, class AppendCell>
std::size_t append_row(Out& out, std::size_t count, AppendCell&& append_cell) {
  // Single characters: appending them costs no call, which tells in a table of short cells.
  out += '\n';
  out += '|';
  std::size_t keep = out.size();
  std::size_t used = 0;
  for (std::size_t c = 0; c < count; ++c) {
    out += ' ';
    const bool counts = append_cell(c, out);
    out += ' ';
    out += '|';
    if (counts) {
      keep = out.size();
      used = c + 1;
    }
  }
  out.resize(keep);
  return used;
}

// A plain cell as one line: the cell itself, trimmed, where nothing needs escaping, else its
// escaped form written into `scratch`.
std::string_view plain_cell_shown(std::string_view text, std::string& scratch) {
  if (auto as_is = plain_cell_as_is(text)) return *as_is;
  scratch.clear();
  append_plain_cell_line(text, scratch);
  return scratch;
}

template <class Out>
std::size_t append_plain_row(Out& out, std::span<const std::string_view> cells, std::string& scratch) {
  return append_row(out, cells.size(), [&](std::size_t c, Out& text) {
    const std::string_view shown = plain_cell_shown(cells[c], scratch);
    text += shown;
    return !shown.empty();
  });
}

template <class Out>
void append_delimiter_line(Out& out, std::size_t columns) {
  out += '\n';
  out += '|';
  for (std::size_t c = 0; c < columns; ++c) out += delimiter_cell;
}

template <class Out>
void append_padding(Out& out, std::size_t cells) {
  for (std::size_t c = 0; c < cells; ++c) out += empty_cell;
}

// Moves the written rows to their final places, back to front so that nothing is overwritten
// before it has moved, and pads each to `columns` cells; the header and delimiter lines go in
// front. Rows are stored as "\n|..." without their trailing empty cells.
void lay_out_rows(std::string& out, const std::vector<WrittenRow>& rows, std::size_t columns, bool header) {
  auto padding = [columns](const WrittenRow& row) { return (columns - row.used) * empty_cell.size(); };
  std::size_t first_body = header ? 1 : 0;
  std::size_t head_size = header ? rows[0].end - 1 + padding(rows[0]) : 1 + columns * empty_cell.size();
  std::size_t front = head_size + 2 + columns * delimiter_cell.size();
  std::size_t total = front;
  for (std::size_t r = first_body; r < rows.size(); ++r) {
    const std::size_t start = r == 0 ? 0 : rows[r - 1].end;
    total += rows[r].end - start + padding(rows[r]);
  }
  // The layout only adds bytes: every row moves towards the end.
  out.resize(total);
  std::size_t to = total;
  for (std::size_t r = rows.size(); r-- > first_body;) {
    const std::size_t start = r == 0 ? 0 : rows[r - 1].end;
    for (std::size_t p = padding(rows[r]); p > 0; p -= empty_cell.size()) {
      to -= empty_cell.size();
      put(out, to, empty_cell);
    }
    const std::size_t length = rows[r].end - start;
    to -= length;
    if (to != start) std::memmove(out.data() + to, out.data() + start, length);
  }
  // Now `to` == front: the header and delimiter lines fill [0, front).
  std::size_t at = 0;
  if (header) {
    const std::size_t length = rows[0].end - 1;
    std::memmove(out.data(), out.data() + 1, length);
    at = length;
    for (std::size_t p = padding(rows[0]); p > 0; p -= empty_cell.size(), at += empty_cell.size()) put(out, at, empty_cell);
  } else {
    out[at++] = '|';
    for (std::size_t c = 0; c < columns; ++c, at += empty_cell.size()) put(out, at, empty_cell);
  }
  put(out, at, "\n|");
  at += 2;
  for (std::size_t c = 0; c < columns; ++c, at += delimiter_cell.size()) put(out, at, delimiter_cell);
}

}  // namespace

std::string render_cell_text(const std::vector<Block>& blocks, const RenderContext& ctx) {
  std::string out;
  append_blocks_text(blocks, ctx, out);
  finish_cell_line(out, 0);
  return out;
}

// Rows are written straight into the result as they are rendered; only where each row ends
// and how many of its cells count is kept, and the header, delimiter and padding are settled
// once the widest row is known.
std::optional<std::string> render_table(const model::Table& table, const RenderContext& ctx) {
  if (table.grid.empty()) return std::nullopt;
  std::string out;
  std::vector<WrittenRow> rows;
  rows.reserve(table.grid.size());
  constexpr std::size_t sample_rows = 16;
  for (const auto& row : table.grid) {
    if (rows.size() == sample_rows) {
      // The first rows tell how large the whole table will be; a guess from a few large rows
      // is held to a bound, and the text grows as usual past it.
      constexpr std::size_t largest_guess = std::size_t{128} << 20;
      const std::size_t per_row = out.size() / sample_rows + 1;
      const std::size_t rows_left = table.grid.size() - sample_rows;
      const std::size_t more = per_row > largest_guess / (rows_left + 1) ? largest_guess : rows_left * per_row * 5 / 4;
      reserve_large(out, out.size() + std::min(more, largest_guess));
    }
    const std::size_t used = append_row(out, row.size(), [&](std::size_t c, std::string& text) {
      const auto* cell = row[c].cell();
      if (!cell) return true;  // a covered slot counts
      const std::size_t from = text.size();
      append_cell_text(*cell, ctx, text);
      return text.size() != from;
    });
    rows.push_back({out.size(), used});
  }
  while (rows.size() > 1 && rows.back().used == 0) rows.pop_back();
  out.resize(rows.back().end);
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.used);
  if (columns == 0) return std::nullopt;
  lay_out_rows(out, rows, columns, table.header_rows != 0);
  return out;
}

std::size_t PlainTableWriter::measure(std::span<const std::string_view> cells) {
  LengthCounter counter;
  const std::size_t used = append_plain_row(counter, cells, scratch_);
  ++rows_;
  pending_size_ += counter.size();
  pending_used_ += used;
  if (used == 0) return 0;
  // Rows that show nothing count only once a later row shows something.
  rows_shown_ = rows_;
  size_ += pending_size_;
  used_ += pending_used_;
  pending_size_ = pending_used_ = 0;
  columns_ = std::max<std::uint64_t>(columns_, used);
  return used;
}

void PlainTableWriter::start(bool header) {
  header_ = header;
  if (columns_ == 0) return;
  const std::uint64_t padded = 3 * (rows_shown_ * columns_ - used_);
  std::uint64_t total = size_ + padded + 2 + columns_ * delimiter_cell.size();
  // With a header its row loses the leading "\n"; without one an empty header goes first.
  if (header) {
    total -= 1;
  } else {
    total += 1 + columns_ * empty_cell.size();
  }
  // One more byte of room: the document's final line feed is added without another allocation.
  reserve_large(out_, static_cast<std::size_t>(total + 1));
  if (!header) {
    out_ += '|';
    append_padding(out_, columns_);
    append_delimiter_line(out_, columns_);
  }
}

void PlainTableWriter::write(std::span<const std::string_view> cells) {
  if (columns_ == 0 || written_ >= rows_shown_) return;
  ++written_;
  const std::size_t used = append_plain_row(out_, cells, scratch_);
  append_padding(out_, columns_ - used);
  if (header_ && written_ == 1) {
    out_.erase(0, 1);  // the header row starts the text, without the line feed rows begin with
    append_delimiter_line(out_, columns_);
  }
}

std::optional<std::string> PlainTableWriter::finish() {
  if (columns_ == 0) return std::nullopt;
  return std::move(out_);
}

}  // namespace ondrel::render::markdown
