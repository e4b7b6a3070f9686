/*
 * Places the tables the strict finder reports over one band as blocks of the page, after rejecting
 * those that are the labels of a chart, a drawing, a picture or an included graphic, or that look
 * like two or three columns of running prose beside a chart. place_strict_tables drives the work:
 * each detected table goes through chart_table_hypothesis (only on a chart-split page left
 * undivided), then lies_on_chart_marks and is_figure_or_formula. A table that survives all of them
 * adds its items' prose indices to the shared consumed set through consume_table_items, and its
 * block from table_block goes under its page in the shared block map. Most rejections are written
 * to the debug log under one target.
 */
#include "markdown/strict_tables.h"

#include <fmt/format.h>

#include "log/log.h"
#include "markdown/figure_tables.h"
#include "tables/chart_marks.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The log target under which every rejection and decision of this file is written.
constexpr std::string_view kTarget = "pagewright::markdown";

// A cell's trimmed text with its word and character counts, for the header test of
// chart_table_hypothesis.
struct CellText {
  std::string_view text;  // trimmed
  size_t words = 0;
  size_t chars = 0;
};

CellText cell(std::string_view raw) {
  CellText c;
  c.text = unicode::trim(raw);
  c.words = count_words(c.text);
  c.chars = unicode::char_count(c.text);
  return c;
}

// Prose needs at least 28 non-space characters, five or more words, and letters making up at least
// three fifths of the non-space characters. E.g. 30 non-space characters need 18 letters, since 5
// * 18 = 90 >= 3 * 30.
bool is_long_prose(std::string_view text) {
  size_t non_space = 0, alphabetic = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t ch = unicode::next_char(text, pos);
    if (unicode::is_white_space(ch)) continue;
    ++non_space;
    if (unicode::is_letter(ch)) ++alphabetic;
  }
  return non_space >= 28 && count_words(text) >= 5 && 5 * alphabetic >= 3 * non_space;
}

// Code points that close a quotation or a bracket: double quote, apostrophe, ')', ']' and the
// right double quotation mark.
bool is_closing(char32_t c) { return c == 0x22 || c == 0x27 || c == 0x29 || c == 0x5D || c == 0x201D; }

// The upper text stops mid-sentence and the lower one goes on in lower case.
bool continues(std::string_view upper, std::string_view lower) {
  // Closing quotes and brackets are stripped first, so `the "model"` ends on 'l' and may continue,
  // while `ends."` ends on the period and does not. After that, the first letter of the lower text
  // decides: "the results of" above "the survey" counts. A lower text with no letter gives false.
  std::u32string chars = unicode::to_u32(upper);
  while (!chars.empty() && is_closing(chars.back())) chars.pop_back();
  // A text made only of closing marks does not continue.
  if (chars.empty()) return false;
  char32_t last = chars.back();
  if (last == '!' || last == '.' || last == ':' || last == ';' || last == '?') return false;
  size_t pos = 0;
  while (pos < lower.size()) {
    char32_t c = unicode::next_char(lower, pos);
    if (unicode::is_letter(c)) return unicode::is_lowercase(c);
  }
  return false;
}

}  // namespace

// y comes from the first row position, y_min from the last and x from the first column. With no
// rows y and y_min are 0, and with no columns x is 0 and x_max keeps PlacedBlock's default.
PlacedBlock table_block(const DetectedTable& table, const TableDetectors& detectors,
                        const std::optional<ChartSplit>& chart_split) {
  PlacedBlock block;
  block.markdown = detectors.to_markdown(table);
  block.chart_split = chart_split;
  block.y = table.row_positions.empty() ? 0.0f : table.row_positions.front();
  block.y_min = table.row_positions.empty() ? 0.0f : table.row_positions.back();
  block.x = table.column_positions.empty() ? 0.0f : table.column_positions.front();
  if (!table.column_positions.empty()) block.x_max = table.column_positions.back();
  return block;
}

// The indices go into a set, so an item named twice, or by two tables, is consumed once.
void consume_table_items(const DetectedTable& table, std::span<const size_t> list, std::span<const size_t> region,
                         std::span<const PageEntry> entries, std::unordered_set<size_t>& consumed) {
  for (size_t k : table.item_indices) {
    if (k >= list.size()) continue;
    size_t r = list[k];
    if (r >= region.size()) continue;
    size_t p = region[r];
    if (p < entries.size()) consumed.insert(entries[p].prose_index);
  }
}

bool lies_on_chart_marks(const DetectedTable& table, std::span<const TextItem> items, std::span<const PdfRect> rects,
                         std::span<const PdfLine> lines, std::span<const layout::CornerBox> images, float body_size,
                         uint32_t page) {
  // The table's own items, gathered by index; an index past the band's items is skipped.
  std::vector<TextItem> own;
  own.reserve(table.item_indices.size());
  for (size_t k : table.item_indices) {
    if (k < items.size()) own.push_back(items[k]);
  }
  // Labels set on photographs: the table's items lie on two pictures or more, half of them on
  // some picture. (A table on one picture is set on a background.)
  std::vector<bool> on_picture(images.size(), false);
  // Counts the items that lie on at least one picture, while on_picture records which pictures
  // carry any item.
  size_t on_pictures = 0;
  for (const TextItem& item : own) {
    // The item's horizontal centre is tested, with a negative width taken as zero, and its y alone
    // is tested vertically, against the picture's x0..x1 and y0..y1.
    const float cx = item.x + std::fmax(item.width, 0.0f) * 0.5f;
    bool on_any = false;
    for (size_t b = 0; b < images.size(); ++b) {
      if (cx >= images[b].x0 && cx <= images[b].x1 && item.y >= images[b].y0 && item.y <= images[b].y1)
        on_picture[b] = on_any = true;
    }
    if (on_any) ++on_pictures;
  }
  const auto pictures = static_cast<size_t>(std::count(on_picture.begin(), on_picture.end(), true));
  // The text of a graphic included as a form (a figure's labels, a formula set as a picture) on
  // a page that shows text of its own around it.
  const auto in_forms =
      static_cast<size_t>(std::count_if(own.begin(), own.end(), [](const TextItem& i) { return i.in_form; }));
  // Counts every item of the band outside a form, the table's own items included.
  const auto around =
      static_cast<size_t>(std::count_if(items.begin(), items.end(), [](const TextItem& i) { return !i.in_form; }));
  // An included graphic: at least four fifths of the table's items come from a form, and the band
  // holds at least twice as many non-form items as the table has items. E.g. 10 items with 8 in
  // forms and 20 non-form items around are rejected.
  if (!own.empty() && 5 * in_forms >= 4 * own.size() && around >= 2 * own.size()) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("page {}: rejected {}x{} table of an included graphic", page, table.row_positions.size(),
                             table.column_positions.size()));
    return true;
  }
  // On photographs: two or more pictures carry items, and at least half the table's items lie on
  // some picture. E.g. 6 items with 3 on pictures spread over 2 pictures are rejected.
  if (!own.empty() && pictures >= 2 && 2 * on_pictures >= own.size()) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("page {}: rejected {}x{} table on a picture", page, table.row_positions.size(),
                             table.column_positions.size()));
    return true;
  }
  // Otherwise the chart test of the tables library decides, on the table's own items and the
  // band's rectangles and lines.
  if (!tables::lies_on_a_chart(own, rects, lines, body_size)) return false;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("page {}: rejected {}x{} table on a chart's marks", page, table.row_positions.size(),
                           table.column_positions.size()));
  return true;
}

bool lies_on_drawing(const DetectedTable& table, std::span<const TextItem> items, std::span<const PdfLine> lines,
                     float body_size, uint32_t page, bool ticks_too) {
  // With no lines there is nothing to lie on, so the table is kept without gathering its items.
  if (lines.empty()) return false;
  std::vector<TextItem> own;
  own.reserve(table.item_indices.size());
  for (size_t k : table.item_indices) {
    if (k < items.size()) own.push_back(items[k]);
  }
  if (!tables::lies_on_a_drawing(own, lines, body_size, ticks_too)) return false;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("page {}: rejected {}x{} table over a drawing", page, table.row_positions.size(),
                           table.column_positions.size()));
  return true;
}

void place_strict_tables(const StrictTableBand& band, std::span<const TextItem> items,
                         std::span<const size_t> positions) {
  // A band of fewer than six items is not searched for tables at all.
  if (items.size() < 6) return;
  // The parallel-prose test runs only on a page that has a chart split and was not divided into
  // regions.
  const bool gate = band.chart_split_present && !band.was_split;
  for (const DetectedTable& table : band.detectors->strict(items, band.body_size, false, band.page_width)) {
    if (gate && chart_table_hypothesis(table)) {
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTarget,
                   fmt::format("page {}: rejected {}x{} parallel-prose table hypothesis", band.page,
                               table.row_positions.size(), table.column_positions.size()));
      continue;
    }
    // A rejected table consumes nothing and gets no block, so its items stay open.
    if (lies_on_chart_marks(table, items, band.rects, band.lines, band.images, band.body_size, band.page) ||
        is_figure_or_formula(table, items, band.drawing, band.body_size, band.page))
      continue;
    // `positions` maps the table's item indices to band positions, and band_positions maps those
    // to page entries. The block then goes under band.page, whose list operator[] creates when
    // absent.
    consume_table_items(table, positions, band.band_positions, band.page_entries, *band.consumed);
    (*band.placed)[band.page].push_back(table_block(table, *band.detectors, band.chart_split));
  }
}

// Trace of "2.1. Results of the Survey": the number "2.1." loses its dots and gives two parts; the
// rest has four words; its first letter 'R' is upper case, so the result is true. A plain "3" is
// accepted as one part.
bool is_section_heading_cell(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty()) return false;
  std::vector<std::string_view> words = split_words(t);
  if (words.size() < 2) return false;
  std::string_view number = words.front();
  // rest is cut before the trailing dots are removed, so the cut covers them.
  std::string_view rest = unicode::trim(t.substr(number.size()));
  while (!number.empty() && number.back() == '.') number.remove_suffix(1);
  size_t parts = 0;
  for (size_t start = 0;;) {
    size_t dot = number.find('.', start);
    std::string_view part = number.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part, as in "2..1" or a word of dots only, refuses the cell.
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts > 4 || count_words(rest) < 3) return false;
  size_t pos = 0;
  while (pos < rest.size()) {
    char32_t c = unicode::next_char(rest, pos);
    if (!unicode::is_alphabetic(c)) continue;
    // Only the first alphabetic character decides: an ASCII one must be A to Z, one below U+00C0
    // is refused, and any later one goes to the Unicode upper-case test.
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    if (c < 0xC0) return false;
    return unicode::is_uppercase(c);
  }
  return false;
}

// Two or three columns, at least three rows and not an index are needed before any cell is
// examined; the counts below then decide.
bool chart_table_hypothesis(const DetectedTable& table) {
  const size_t columns = table.column_positions.size();
  if (table.is_index || columns < 2 || columns > 3 || table.row_positions.size() < 3) return false;
  const auto& rows = table.cells;
  bool section_heading = false;
  for (const auto& row : rows) {
    for (const std::string& text : row) section_heading = section_heading || is_section_heading_cell(text);
  }
  // Only the first row with a non-empty cell is judged. It is header-like with at least two
  // non-empty cells, each of at most four words and under 29 characters.
  bool header_like = false;
  for (const auto& row : rows) {
    std::vector<CellText> non_empty;
    for (const std::string& text : row) {
      CellText c = cell(text);
      if (!c.text.empty()) non_empty.push_back(c);
    }
    if (non_empty.empty()) continue;
    header_like = non_empty.size() >= 2 && std::all_of(non_empty.begin(), non_empty.end(),
                                                       [](const CellText& c) { return c.words <= 4 && c.chars < 29; });
    break;
  }
  // A row with two or more long-prose cells counts as parallel prose, and rows of empty cells only
  // are left out of non_empty_rows.
  size_t non_empty = 0, long_prose = 0, parallel_rows = 0, non_empty_rows = 0;
  for (const auto& row : rows) {
    size_t row_long = 0, row_non_empty = 0;
    for (const std::string& text : row) {
      std::string_view t = unicode::trim(text);
      if (t.empty()) continue;
      ++row_non_empty;
      if (is_long_prose(t)) ++row_long;
    }
    non_empty += row_non_empty;
    long_prose += row_long;
    if (row_long >= 2) ++parallel_rows;
    if (row_non_empty > 0) ++non_empty_rows;
  }
  size_t fragments = 0;
  // A fragment is a pair of cells, one above the other in a column, where the upper runs on into
  // the lower; marked notes each column holding one. A cell missing from a short row reads as
  // empty.
  std::vector<bool> marked(columns, false);
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      std::string_view upper = c < rows[r].size() ? unicode::trim(rows[r][c]) : std::string_view();
      std::string_view lower = c < rows[r + 1].size() ? unicode::trim(rows[r + 1][c]) : std::string_view();
      if (upper.empty() || lower.empty() || !continues(upper, lower)) continue;
      ++fragments;
      marked[c] = true;
    }
  }
  size_t continuation_columns = static_cast<size_t>(std::count(marked.begin(), marked.end(), true));
  // When at least two rows are parallel and they make at least half the non-empty rows, three
  // fragments suffice. Otherwise one parallel row, a section-heading cell and three fragments are
  // needed.
  bool shape = parallel_rows >= 2 && 2 * parallel_rows >= non_empty_rows
                   ? fragments >= 3
                   : parallel_rows >= 1 && section_heading && fragments >= 3;
  // Rejection needs at least five non-empty cells, no header-like first row, at least four
  // long-prose cells making three fifths of the non-empty ones, some empty cell in the grid, the
  // shape above and fragments in two columns or more. E.g. 7 filled cells of a 4x2 grid with 5
  // long-prose ones pass the counts, since 25 >= 21.
  bool reject = non_empty >= 5 && !header_like && long_prose >= 4 && non_empty < rows.size() * columns &&
                5 * long_prose >= 3 * non_empty && shape && continuation_columns >= 2;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("chart table hypothesis: {}x{}, non_empty={}, long_prose={}, parallel_rows={}/{}, "
                           "section_heading={}, continuation_fragments={}, continuation_columns={}, reject={}",
                           table.row_positions.size(), columns, non_empty, long_prose, parallel_rows, non_empty_rows,
                           section_heading, fragments, continuation_columns, reject));
  return reject;
}

}  // namespace pagewright::markdown
