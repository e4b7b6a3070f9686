/*
 * Turns a chart part into model blocks. A non-blank title becomes a bold paragraph. Each c:ser
 * under the root is read into a ChartSeries holding its name and the cached texts of its
 * categories and values. These become a data table: a header row with the category axis title in
 * the corner followed by one column per series, then one row per category.
 */
#include "formats/drawingml/chart.h"

#include "formats/drawingml/text_helpers.h"
#include "model/table_builder.h"
#include "package/xml_query.h"
#include "shared/core/number_text.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::drawingml {

using package::XmlElement;

namespace {

// Any field stays empty when the series lacks the matching c:tx, c:cat or c:val child.
struct ChartSeries {
  std::string name;
  std::vector<std::string> categories;
  std::vector<std::string> values;
};

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// The cached texts of a series' categories or values. Writers store numbers with every digit
// of the binary value ("4.4000000000000004"); they show as General shows them.
std::vector<std::string> cached_texts(const XmlElement& data) {
  // Texts that do not parse as numbers stay as stored. Without a numeric cache or literal anywhere
  // under data, nothing is reformatted.
  std::vector<std::string> texts = collect_descendant_texts(data, chart_ns, "v");
  if (!package::find_descendant(data, chart_ns, "numCache") && !package::find_descendant(data, chart_ns, "numLit")) {
    return texts;
  }
  for (auto& text : texts) {
    if (auto number = parse_number_text(text)) text = general_number_text(*number);
  }
  return texts;
}

ChartSeries read_series(const XmlElement& ser) {
  ChartSeries series;
  if (const XmlElement* tx = package::child(ser, chart_ns, "tx")) {
    if (const XmlElement* v = package::find_descendant(*tx, chart_ns, "v")) {
      // The name is the first c:v found under c:tx, cleaned.
      series.name = clean_text(package::text_content(*v));
    }
  }
  if (const XmlElement* cat = package::child(ser, chart_ns, "cat")) {
    series.categories = cached_texts(*cat);
  }
  if (const XmlElement* val = package::child(ser, chart_ns, "val")) {
    series.values = cached_texts(*val);
  }
  return series;
}

}  // namespace

// Joins the texts of all non-blank a:p paragraphs with single spaces, so paragraphs "Sales", "  "
// and "Q1" give "Sales Q1". With no non-blank paragraph it falls back to the title's whole text
// content.
std::string chart_title_text(const XmlElement& title) {
  std::string joined;
  bool any = false;
  for (const auto* paragraph : matching_descendants(title, main_ns, "p")) {
    std::string text = package::text_content(*paragraph);
    if (blank(text)) continue;
    if (any) joined += ' ';
    joined += text;
    any = true;
  }
  if (any) return joined;
  return package::text_content(title);
}

std::vector<model::Block> read_chart_part(const XmlElement& root) {
  std::vector<model::Block> blocks;
  // The title is whatever c:title find_descendant returns anywhere under the root. A title that is
  // blank after cleaning adds no block.
  if (const XmlElement* title = package::find_descendant(root, chart_ns, "title")) {
    std::string text = clean_text(chart_title_text(*title));
    if (!blank(text)) {
      model::Style bold;
      bold.bold = true;
      blocks.push_back(model::Block::paragraph({model::Inline::text(std::move(text), bold)}));
    }
  }
  std::vector<ChartSeries> series;
  std::vector<std::string> categories;
  for (const auto* ser : matching_descendants(root, chart_ns, "ser")) {
    series.push_back(read_series(*ser));
    // Only the first series that has categories supplies the row labels; categories of later
    // series are never read.
    if (categories.empty() && !series.back().categories.empty()) categories = series.back().categories;
  }
  // Without series or categories the result is the title paragraph alone, or nothing.
  if (series.empty() || categories.empty()) return blocks;

  std::string corner;
  if (const XmlElement* axis = package::find_descendant(root, chart_ns, "catAx")) {
    // The corner cell stays empty unless the category axis has a title.
    if (const XmlElement* title = package::child(*axis, chart_ns, "title")) corner = clean_text(chart_title_text(*title));
  }
  std::vector<std::vector<model::Cell>> rows;
  std::vector<std::string> header{corner};
  for (const auto& s : series) header.push_back(s.name);
  rows.emplace_back();
  text_cells_from_strings(header, rows.back());
  for (std::size_t i = 0; i < categories.size(); ++i) {
    std::vector<std::string> texts{categories[i]};
    // Series shorter than the category list are padded with empty cells, so every row has
    // series.size() + 1 cells. With three categories and a two-value series, the third row gets an
    // empty cell. Values beyond the last category are dropped.
    for (const auto& s : series) texts.push_back(i < s.values.size() ? s.values[i] : std::string());
    rows.emplace_back();
    text_cells_from_strings(texts, rows.back());
  }
  auto table = model::build_table(std::move(rows), 1, model::TableKind::data);
  // When build_table returns no table, only the title block is returned.
  if (table) blocks.push_back(model::Block::table(std::move(*table)));
  return blocks;
}

}  // namespace ondrel::formats::drawingml
