/*
 * Turns the document's block tree into Markdown text. render_block dispatches on a block's kind to
 * a renderer that returns nothing when the block would print empty. render_blocks and
 * render_block_texts join the results with blank lines and put an empty HTML comment between
 * adjacent lists that Markdown would merge. render_markdown first numbers notes and builds anchor
 * aliases into a RenderContext that every renderer reads, then renders the body and appends each
 * note as a footnote definition in number order. paragraph_text trims rendered inline text so that
 * line starts and ends keep their meaning.
 */
#include <algorithm>
#include <limits>

#include "model/list_nesting.h"
#include "model/plain_text.h"
#include "render/markdown/flat_text.h"
#include "render/markdown/inline.h"
#include "render/markdown/render.h"
#include "render/markdown/table.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using model::Block;

constexpr std::string_view log_target = "ondrel::render::markdown";

// Counts characters rather than bytes by counting every byte that is not a UTF-8 continuation
// byte, so a prefix holding a multibyte label still gives its width in columns.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// An odd count means the last backslash escapes whatever follows it, such as the line break.
std::size_t trailing_backslashes(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '\\') ++n;
  return n;
}

// Steps over whole code points with utf8::next, so non-ASCII white space is removed as well.
std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!utf8::is_white_space(utf8::next(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// "Item #" would lose its "#" as an ATX closing sequence.
void protect_closing_hashes(std::string& text) {
  std::size_t run = 0;
  while (run < text.size() && text[text.size() - 1 - run] == '#') ++run;
  if (run == 0) return;
  std::size_t start = text.size() - run;
  // A run of hashes only closes a heading when white space or the line start comes before it: "C#"
  // stays as it is, "Item #" becomes "Item \#", and "###" becomes "\###".
  if (start == 0 || text[start - 1] == ' ' || text[start - 1] == '\t') text.insert(start, "\\");
}

std::optional<std::string> render_heading(const Block::Heading& heading, const RenderContext& ctx) {
  std::string rendered = render_inlines(heading.content, RenderMode::heading, false, ctx);
  std::string text(utf8::trim_white_space(rendered));
  // A heading with no visible text is dropped rather than written as a bare "#" line.
  if (text.empty()) return std::nullopt;
  protect_closing_hashes(text);
  // Markdown has only six heading levels; for example, level 9 is written as "######" and level 0
  // as "#".
  int level = std::clamp<int>(heading.level, 1, 6);
  return std::string(static_cast<std::size_t>(level), '#') + " " + text;
}

std::string list_prefix(const model::List& list, const model::ListItem& item, std::uint64_t ordinal) {
  // A label on the item replaces the list's marker. It is escaped and written after a bullet, so
  // it reads as text rather than as a marker.
  if (item.marker_label) return "- " + escape_plain_label(*item.marker_label, RenderMode::block) + " ";
  switch (list.marker) {
    case model::ListMarker::bullet: return "- ";
    case model::ListMarker::decimal: return std::to_string(ordinal) + ". ";
    // Markers other than bullet and decimal cannot be written as Markdown markers, so their text
    // follows a bullet.
    default: return "- " + model::marker_text(list.marker, ordinal) + " ";
  }
}

std::optional<std::string> render_list(const model::List& list, const RenderContext& ctx) {
  if (list.items.empty()) return std::nullopt;
  bool loose = false;
  std::vector<std::string> items;
  items.reserve(list.items.size());
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const auto& item = list.items[i];
    // An item with two or more blocks needs blank lines between them, which only a loose list
    // allows, so the whole list becomes loose.
    if (item.blocks.size() >= 2) loose = true;
    // Saturates instead of overflowing: if start is the maximum value, every later item repeats
    // that number.
    std::uint64_t ordinal = list.start > max - i ? max : list.start + i;
    std::string prefix = list_prefix(list, item, ordinal);
    // Continuation lines start at the item's content column. Behind "- " the label ("IV.",
    // "1)") is the item's own text, so the column is 2 whatever the label's width: indenting
    // by the whole prefix would put nested lists four columns deeper and make them code.
    std::string indent(prefix.starts_with("- ") ? 2 : char_count(prefix), ' ');
    std::string body = render_blocks(item.blocks, ctx);
    auto lines = split_lines(body);
    std::string text = prefix;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l == 0) {
        text += lines[0];
        continue;
      }
      text += '\n';
      if (lines[l].empty()) {
        // A blank line inside an item body also makes the list loose. The blank line gets no
        // indent, so no trailing spaces are written.
        loose = true;
      } else {
        text += indent;
        text += lines[l];
      }
    }
    items.push_back(std::move(text));
  }
  std::string out;
  // A loose list separates every item with a blank line, including the items that have only one
  // line.
  const char* separator = loose ? "\n\n" : "\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::optional<std::string> render_code_block(const Block::CodeBlock& code) {
  // code_fence returns a backtick run longer than any run in the code and at least three long, so
  // the code cannot close the fence.
  std::string fence = code_fence(code.text, 3);
  // An info string with a backtick or a line break would end or break the fence line.
  std::string_view info;
  if (code.lang && code.lang->find_first_of("`\n\r") == std::string::npos) info = *code.lang;
  std::string_view text = code.text;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string out;
  // The reserve covers two fences, the info string and the two line feeds that are added.
  out.reserve(text.size() + 2 * fence.size() + info.size() + 2);
  out += fence;
  out += info;
  out += '\n';
  out += text;
  out += '\n';
  out += fence;
  return out;
}

std::optional<std::string> render_math_block(const Block::Math& math) {
  std::string_view latex = utf8::trim_white_space(math.text);
  if (latex.empty()) return std::nullopt;
  std::string out = "$$\n";
  std::size_t backslashes = 0;
  for (char c : latex) {
    // A dollar is escaped only when an even number of backslashes stands before it. "a$b" becomes
    // "a\$b", "\$" is left as it is, and "\\$" gets a third backslash.
    if (c == '$' && backslashes % 2 == 0) out += '\\';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  out += "\n$$";
  return out;
}

std::optional<std::string> render_quote(const Block::BlockQuote& quote, const RenderContext& ctx) {
  std::string body = render_blocks(quote.blocks, ctx);
  if (body.empty()) return std::nullopt;
  auto lines = quote_lines(body);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::optional<std::string> render_table_block(const model::Table& table, const RenderContext& ctx) {
  // A layout table of exactly one cell is unwrapped, and its content is written as ordinary blocks
  // instead of as a one-cell table.
  if (table.kind == model::TableKind::layout && table.grid.size() == 1 && table.grid[0].size() == 1) {
    if (const auto* cell = table.grid[0][0].cell()) {
      // Only a plain cell needs its paragraph built; other cells are rendered where they are.
      const std::vector<Block> wrapped = cell->is_plain() ? cell->wrapped_blocks() : std::vector<Block>();
      std::string body = render_blocks(cell->is_plain() ? wrapped : cell->blocks, ctx);
      if (body.empty()) return std::nullopt;
      return body;
    }
  }
  return render_table(table, ctx);
}

}  // namespace

// Splits on line feeds and drops a carriage return before each one, so CRLF text splits like LF
// text. "a\n" gives one line, empty text gives none, and "a\n\nb" keeps its empty middle line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> quote_lines(std::string_view text) {
  std::vector<std::string> out;
  // An empty line becomes a bare ">" so the quote continues without trailing spaces.
  for (auto line : split_lines(text)) out.push_back(line.empty() ? std::string(">") : "> " + std::string(line));
  return out;
}

std::string paragraph_text(std::string rendered) {
  // Most paragraphs are one line with nothing to trim.
  if (!rendered.empty() && rendered.find('\n') == std::string::npos && rendered.back() != '\\' &&
      static_cast<unsigned char>(rendered.front()) > ' ' && static_cast<unsigned char>(rendered.back()) > ' ' &&
      static_cast<unsigned char>(rendered.front()) < 0x80 && static_cast<unsigned char>(rendered.back()) < 0x80) {
    return rendered;
  }
  // Otherwise each line loses its leading white space and, unless it ends in an odd run of
  // backslashes, its trailing white space; first and last then bound the lines that hold content.
  auto raw = split_lines(rendered);
  std::vector<std::string_view> lines;
  lines.reserve(raw.size());
  std::ptrdiff_t first = -1;
  std::ptrdiff_t last = -1;
  for (auto line : raw) {
    // Leading white space: four spaces would turn the line into code.
    line = trim_start(line);
    if (trailing_backslashes(line) % 2 == 0) {
      std::string_view trimmed = utf8::trim_white_space(line);
      // The start was already trimmed, so cutting at the end of the trimmed view removes only
      // trailing white space.
      line = line.substr(0, trimmed.size() + static_cast<std::size_t>(trimmed.data() - line.data()));
    }
    std::string_view content = line.substr(0, line.size() - trailing_backslashes(line));
    // A line counts as content only if something other than white space stands before its trailing
    // backslashes. For the lines "", "a", "\" only "a" is kept.
    if (!utf8::trim_white_space(content).empty()) {
      if (first < 0) first = static_cast<std::ptrdiff_t>(lines.size());
      last = static_cast<std::ptrdiff_t>(lines.size());
    }
    lines.push_back(line);
  }
  // A paragraph with no content gives an empty string, which render_block turns into no block.
  if (first < 0) return {};
  std::string out;
  out.reserve(rendered.size());
  for (auto i = first; i <= last; ++i) {
    if (i != first) out += '\n';
    out += lines[static_cast<std::size_t>(i)];
  }
  // An odd backslash run at the very end of the paragraph loses its last backslash, so three
  // backslashes become two.
  if (trailing_backslashes(out) % 2 == 1) out.pop_back();
  return out;
}

std::optional<std::string> render_block(const Block& block, const RenderContext& ctx) {
  const auto kind = block.kind();
  if (kind == model::BlockKind::list || kind == model::BlockKind::block_quote || kind == model::BlockKind::table) {
    // When NestingGuard reports too much depth, lists, quotes and tables are written as flat text
    // rather than rendered further.
    if (NestingGuard::too_deep()) return flat_text(block, RenderMode::block);
  }
  // Every kind holds a guard while its renderer runs, including the kinds that recurse through
  // render_blocks.
  NestingGuard guard;
  switch (kind) {
    case model::BlockKind::heading: return render_heading(*block.get_if<Block::Heading>(), ctx);
    case model::BlockKind::paragraph: {
      std::string text =
          paragraph_text(render_inlines(block.get_if<Block::Paragraph>()->content, RenderMode::block, false, ctx));
      if (text.empty()) return std::nullopt;
      return text;
    }
    case model::BlockKind::list: return render_list(block.get_if<Block::ListBlock>()->list, ctx);
    case model::BlockKind::table: return render_table_block(block.get_if<Block::TableBlock>()->table, ctx);
    case model::BlockKind::block_quote: return render_quote(*block.get_if<Block::BlockQuote>(), ctx);
    case model::BlockKind::code_block: return render_code_block(*block.get_if<Block::CodeBlock>());
    // Blocks are always joined by a blank line, so "---" cannot be read as a setext underline of
    // the paragraph before it.
    case model::BlockKind::rule: return std::string("---");
    case model::BlockKind::math: return render_math_block(*block.get_if<Block::Math>());
  }
  return std::nullopt;
}

namespace {

// Two lists of the same kind with only a blank line between them read as one list in
// Markdown (the second's numbering and its start are lost); an empty comment keeps them apart.
constexpr std::string_view list_separator = "<!-- -->";

bool lists_would_join(const Block* previous, const Block& next) {
  if (!previous) return false;
  const auto* a = previous->get_if<Block::ListBlock>();
  const auto* b = next.get_if<Block::ListBlock>();
  if (!a || !b) return false;
  // Two lists join when both are bullet lists or neither is; the other marker kinds and item
  // labels are not compared.
  return (a->list.marker == model::ListMarker::bullet) == (b->list.marker == model::ListMarker::bullet);
}

}  // namespace

// Follows the same separator rule as render_blocks but keeps each block, and each separator
// comment, as its own part for render_markdown to join.
std::vector<std::string> render_block_texts(const std::vector<Block>& blocks, const RenderContext& ctx) {
  std::vector<std::string> texts;
  texts.reserve(blocks.size());
  const Block* previous = nullptr;
  for (const auto& block : blocks) {
    auto text = render_block(block, ctx);
    if (!text) continue;
    if (lists_would_join(previous, block)) texts.emplace_back(list_separator);
    texts.push_back(std::move(*text));
    // previous moves only past blocks that printed, so an empty block between two lists does not
    // keep them apart.
    previous = &block;
  }
  return texts;
}

std::string render_blocks(const std::vector<Block>& blocks, const RenderContext& ctx) {
  std::string out;
  const Block* previous = nullptr;
  for (const auto& block : blocks) {
    auto text = render_block(block, ctx);
    if (!text) continue;
    if (previous) out += "\n\n";
    // The order of output is: blank line, comment, blank line, then the second list.
    if (lists_would_join(previous, block)) {
      out += list_separator;
      out += "\n\n";
    }
    previous = &block;
    out += *text;
  }
  return out;
}

std::string render_markdown(const model::Document& document) {
  RenderContext ctx;
  auto order = note_order(document);
  // Notes are numbered from 1 in the order note_order gives. This happens before rendering because
  // references in the body read these numbers.
  for (std::size_t i = 0; i < order.size(); ++i) ctx.note_numbers.emplace(order[i], i + 1);
  // Built before any block renders, because link and anchor inlines look up their slugs here.
  ctx.anchor_aliases = build_anchor_aliases(document);

  // Parts are joined once at the end, so the (possibly large) result is allocated and
  // written exactly once.
  std::vector<std::string> parts = render_block_texts(document.blocks, ctx);

  std::vector<std::pair<std::uint64_t, const model::Note*>> numbered;
  for (const auto& note : document.notes) {
    auto found = ctx.note_numbers.find(note.id);
    // A note that note_order did not list gets no number and is not written.
    if (found != ctx.note_numbers.end()) numbered.emplace_back(found->second, &note);
  }
  // Notes that share an id get the same number. The stable sort keeps them in document order, so
  // the first of them with content is the one written.
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint64_t last_written = 0;
  for (const auto& [number, note] : numbered) {
    std::string body = render_blocks(note->blocks, ctx);
    // Empty notes are skipped before the duplicate check, so a later note with the same number and
    // some content is still written.
    if (body.empty()) continue;
    if (number == last_written) {
      log::debug(log_target, "duplicate note id {} dropped from output", note->id);
      continue;
    }
    last_written = number;
    auto lines = split_lines(body);
    std::string definition = "[^" + std::to_string(number) + "]: ";
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l) {
        definition += '\n';
        // Continuation lines are indented four spaces so they stay inside the footnote, and blank
        // lines stay bare. A body of "a\n\nb" gives "[^1]: a\n\n    b".
        if (!lines[l].empty()) definition += "    ";
      }
      definition += lines[l];
    }
    parts.push_back(std::move(definition));
  }
  std::string out;
  if (parts.size() == 1) {
    // A lone part (one large table, say) becomes the result without a copy.
    out = std::move(parts[0]);
  } else {
    std::size_t total = 0;
    // The extra two per part covers the blank-line separator, which leaves one spare pair in the
    // total.
    for (const auto& part : parts) total += part.size() + 2;
    out.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) out += "\n\n";
      out += parts[i];
    }
  }
  // An empty document gives an empty string with no final line feed.
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace ondrel::render::markdown
