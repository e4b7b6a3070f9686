#include "render/markdown/table.h"

#include <limits>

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
          texts.push_back(cell ? render_cell_text(cell->blocks, ctx) : std::string());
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

struct RenderedCell {
  std::string text;
  bool covered = false;
  bool content() const { return covered || !text.empty(); }
};

void write_row(const std::vector<RenderedCell>& row, std::string& out) {
  out += '|';
  for (const auto& cell : row) {
    out += ' ';
    out += cell.text;
    out += " |";
  }
}

}  // namespace

std::string render_cell_text(const std::vector<Block>& blocks, const RenderContext& ctx) {
  // The common cell: one paragraph on one line.
  if (blocks.size() == 1) {
    if (const auto* paragraph = blocks[0].get_if<Block::Paragraph>()) {
      std::string text = render_inlines(paragraph->content, RenderMode::table_cell, false, ctx);
      if (text.find('\n') == std::string::npos) {
        std::string_view trimmed = utf8::trim_white_space(text);
        if (trimmed.size() == text.size()) return text;
        return std::string(trimmed);
      }
    }
  }
  std::vector<std::string> pieces;
  for (const auto& b : blocks) render_cell_block(b, ctx, pieces);
  std::string joined = join(pieces, "<br>");
  std::string out;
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
  return out;
}

std::optional<std::string> render_table(const model::Table& table, const RenderContext& ctx) {
  if (table.grid.empty()) return std::nullopt;
  std::size_t width = 0;
  for (const auto& row : table.grid) width = std::max(width, row.size());

  std::vector<std::vector<RenderedCell>> rows;
  rows.reserve(table.grid.size());
  for (const auto& row : table.grid) {
    std::vector<RenderedCell> rendered;
    rendered.reserve(width);
    for (const auto& slot : row) {
      if (const auto* cell = slot.cell()) rendered.push_back({render_cell_text(cell->blocks, ctx), false});
      else rendered.push_back({{}, true});
    }
    rendered.resize(width);
    rows.push_back(std::move(rendered));
  }
  auto row_has_content = [](const std::vector<RenderedCell>& row) {
    for (const auto& c : row) {
      if (c.content()) return true;
    }
    return false;
  };
  while (rows.size() > 1 && !row_has_content(rows.back())) rows.pop_back();

  std::size_t columns = 0;
  for (const auto& row : rows) {
    for (std::size_t c = row.size(); c > columns; --c) {
      if (row[c - 1].content()) {
        columns = c;
        break;
      }
    }
  }
  if (columns == 0) return std::nullopt;
  for (auto& row : rows) row.resize(columns);

  std::vector<RenderedCell> header;
  std::size_t body_start = 0;
  if (table.header_rows != 0) {
    header = std::move(rows.front());
    body_start = 1;
  } else {
    header.resize(columns);
  }
  std::size_t size = 16 + 6 * columns;
  for (const auto& cell : header) size += cell.text.size() + 3;
  for (const auto& row : rows) {
    size += 2;
    for (const auto& cell : row) size += cell.text.size() + 3;
  }
  std::string out;
  out.reserve(size);
  write_row(header, out);
  out += "\n|";
  for (std::size_t c = 0; c < columns; ++c) out += " --- |";
  for (std::size_t r = body_start; r < rows.size(); ++r) {
    out += '\n';
    write_row(rows[r], out);
  }
  return out;
}

}  // namespace ondrel::render::markdown
