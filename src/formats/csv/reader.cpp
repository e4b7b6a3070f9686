#include <map>

#include "formats/backends.h"
#include "formats/csv/csv.h"
#include "formats/csv/records.h"
#include "model/table_builder.h"
#include "shared/core/text.h"
#include "shared/header_rows.h"

namespace ondrel::formats::csv {

namespace {

constexpr char candidates[] = {',', ';', '\t', '|'};
constexpr std::size_t sniffed_records = 20;

std::uint64_t delimiter_score(std::string_view text, char delimiter) {
  RecordReader reader(text, delimiter);
  std::vector<std::string_view> fields;
  std::map<std::size_t, std::uint64_t> histogram;
  for (std::size_t n = 0; n < sniffed_records && reader.next(fields); ++n) ++histogram[fields.size()];
  std::size_t mode = 0;
  std::uint64_t frequency = 0;
  // Ascending field counts: ">=" lets the larger count win a tie.
  for (const auto& [count, seen] : histogram) {
    if (seen >= frequency) {
      mode = count;
      frequency = seen;
    }
  }
  if (mode < 2) return 0;
  return frequency * 1000 + std::min<std::size_t>(mode, 500);
}

bool printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string cell_text(std::string_view field) {
  // Printable ASCII is what clean_text would give back unchanged; most cells are.
  return printable_ascii(field) ? std::string(field) : clean_text(field);
}

ConvertError too_many_slots() {
  return resource_limit(Limit::max_expansion, "csv table has more cells than the content budget");
}

}  // namespace

char sniff_delimiter(std::string_view text) {
  char best = ',';
  std::uint64_t best_score = 0;
  for (char candidate : candidates) {
    const std::uint64_t score = delimiter_score(text, candidate);
    if (score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

Result<model::Document> read_csv(ByteView data) {
  const std::string text = decode_csv_text(data);
  const char delimiter = sniff_delimiter(text);
  std::vector<std::string_view> fields;
  // The rendered table holds rows times the widest row; a first pass refuses a table beyond the
  // budget before any cell is built.
  std::uint64_t record_count = 0;
  std::uint64_t width = 0;
  for (RecordReader counter(text, delimiter); counter.next(fields);) {
    ++record_count;
    width = std::max<std::uint64_t>(width, fields.size());
    if (width > limits::max_expansion || record_count * width > limits::max_expansion) {
      return std::unexpected(too_many_slots());
    }
  }
  model::Document document;
  if (record_count == 0) return document;
  // The table builder's 1 x 1 placements, row by row, without an intermediate copy of the rows.
  model::TableBuilder builder;
  builder.reserve_rows(record_count);
  for (RecordReader reader(text, delimiter); reader.next(fields);) {
    builder.start_row(fields.size());
    for (std::string_view field : fields) {
      if (auto placed = builder.push_plain_cell(cell_text(field)); !placed) return std::unexpected(std::move(placed.error()));
    }
  }
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(std::move(table.error()));
  if (table->grid.empty()) return document;  // only blank rows
  table->header_rows = infer_header_rows(table->grid, 0);
  document.blocks.push_back(model::Block::table(std::move(*table)));
  return document;
}

}  // namespace ondrel::formats::csv

namespace ondrel {

Result<model::Document> read_csv(ByteView bytes) { return formats::csv::read_csv(bytes); }

}  // namespace ondrel
