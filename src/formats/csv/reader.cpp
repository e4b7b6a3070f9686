#include <algorithm>
#include <map>
#include <span>

#include "formats/backends.h"
#include "formats/csv/csv.h"
#include "formats/csv/records.h"
#include "model/table_builder.h"
#include "render/markdown/table.h"
#include "shared/core/limits.h"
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

// A field's cell text: the field itself when cleaning would not change it (printable ASCII,
// as most cells are), else its cleaned copy in `scratch`.
std::string_view cell_text(std::string_view field, std::string& scratch) {
  if (printable_ascii(field)) return field;
  scratch = clean_text(field);
  return scratch;
}

// The cell texts of one record, valid until the next record is taken.
class RecordCells {
 public:
  // `printable`: the record reader saw only printable ASCII, which cleaning leaves as it is.
  std::span<const std::string_view> take(const std::vector<std::string_view>& fields, bool printable) {
    if (printable) return fields;
    if (scratch_.size() < fields.size()) scratch_.resize(fields.size());
    texts_.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) texts_.push_back(cell_text(fields[i], scratch_[i]));
    return texts_;
  }

 private:
  std::vector<std::string> scratch_;
  std::vector<std::string_view> texts_;
};

// What the table builder refuses: the padding of short rows up to the widest would be output
// too, and a few very wide records must not multiply every other row.
ConvertError too_much_padding() {
  return resource_limit(Limit::max_expansion, "table span expansion exceeds the content budget");
}

// The rows header inference looks at.
constexpr std::size_t header_sample_rows = 51;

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
  std::string decoded;
  const std::string_view text = csv_text(data, decoded);
  const char delimiter = sniff_delimiter(text);
  std::vector<std::string_view> fields;
  std::uint64_t record_count = 0;
  for (RecordReader counter(text, delimiter); counter.next(fields);) ++record_count;
  model::Document document;
  if (record_count == 0) return document;
  // The table builder's 1 x 1 placements, row by row, without an intermediate copy of the rows.
  model::TableBuilder builder;
  builder.reserve_rows(record_count);
  RecordCells cells;
  for (RecordReader reader(text, delimiter); reader.next(fields);) {
    builder.start_row(fields.size());
    for (std::string_view cell : cells.take(fields, reader.printable())) {
      if (auto placed = builder.push_plain_cell(std::string(cell)); !placed) return std::unexpected(std::move(placed.error()));
    }
  }
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(std::move(table.error()));
  if (table->grid.empty()) return document;  // only blank rows
  table->header_rows = infer_header_rows(table->grid, 0);
  document.blocks.push_back(model::Block::table(std::move(*table)));
  return document;
}

// Two passes over the records: the first learns the table's shape (the rows up to the last
// that shows something, the widest of them, the rows header inference looks at) and measures
// the text; the second writes it.
Result<std::string> csv_to_markdown(ByteView data) {
  std::string decoded;
  const std::string_view text = csv_text(data, decoded);
  const char delimiter = sniff_delimiter(text);
  std::vector<std::string_view> fields;
  RecordCells cells;
  render::markdown::PlainTableWriter writer;
  std::uint64_t rows = 0, width = 0, slots = 0;
  std::uint64_t kept_rows = 0, kept_width = 0, kept_slots = 0;
  std::vector<std::vector<model::CellSlot>> sample;
  for (RecordReader reader(text, delimiter); reader.next(fields);) {
    const auto texts = cells.take(fields, reader.printable());
    ++rows;
    width = std::max<std::uint64_t>(width, texts.size());
    slots += texts.size();
    if (sample.size() < header_sample_rows) {
      auto& row = sample.emplace_back();
      row.reserve(texts.size());
      for (std::string_view cell : texts) row.push_back(model::CellSlot::origin(model::Cell::plain(std::string(cell))));
    }
    if (writer.measure(texts) > 0) {
      kept_rows = rows;
      kept_width = width;
      kept_slots = slots;
    }
  }
  if (kept_rows == 0) return std::string();
  if (kept_rows * kept_width - kept_slots > limits::max_expansion) return std::unexpected(too_much_padding());
  if (sample.size() > kept_rows) sample.resize(kept_rows);
  writer.start(infer_header_rows(sample, 0) != 0);
  sample.clear();
  for (RecordReader reader(text, delimiter); reader.next(fields);) writer.write(cells.take(fields, reader.printable()));
  std::optional<std::string> table = writer.finish();
  if (!table) return std::string();
  table->push_back('\n');
  return std::move(*table);
}

}  // namespace ondrel::formats::csv

namespace ondrel {

Result<model::Document> read_csv(ByteView bytes) { return formats::csv::read_csv(bytes); }
Result<std::string> csv_to_markdown(ByteView bytes) { return formats::csv::csv_to_markdown(bytes); }

}  // namespace ondrel
