// Excel 97-2003 workbooks: the globals substream (character set, date system, formats, sheet
// list, shared strings), then each visible worksheet substream into a cell store and a table.

#include <bit>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "formats/sheet/biff_records.h"
#include "formats/sheet/repeated_text.h"
#include "formats/sheet/sheet_grid.h"
#include "formats/sheet/workbook.h"
#include "formats/sheet/xls_parts.h"
#include "package/ole.h"
#include "package/xml_decode.h"
#include "shared/core/log.h"
#include "shared/core/text.h"

namespace ondrel::formats::sheet {

namespace {

namespace rt {
constexpr std::uint16_t bof = 0x0809, eof = 0x000A, format = 0x041E, date1904 = 0x0022, filepass = 0x002F,
                        codepage = 0x0042, boundsheet = 0x0085, xf = 0x00E0, sst = 0x00FC, formula = 0x0006,
                        string = 0x0207, number = 0x0203, rk = 0x027E, mulrk = 0x00BD, label = 0x0204,
                        rstring = 0x00D6, labelsst = 0x00FD, boolerr = 0x0205, row = 0x0208, colinfo = 0x007D,
                        mergecells = 0x00E5, msodrawing = 0x00EC, obj = 0x005D, txo = 0x01B6;
}

std::uint16_t u16_at(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32_at(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
double f64_at(ByteView b, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[at + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

struct SheetEntry {
  std::string name;
  std::uint32_t position = 0;
  bool visible = false;
};

struct Workbook {
  ByteView stream;
  std::string_view character_set = "windows-1252";
  bool is_biff8 = false;
  bool date1904 = false;
  std::map<std::uint32_t, std::string> format_codes;
  std::vector<std::uint32_t> cell_formats;
  std::vector<NumberFormatSlot> slots;
  std::vector<SheetEntry> sheets;
  std::vector<std::string> shared_strings;
  std::uint64_t records = 0;
  std::uint64_t grid_slots_used = 0;
  RepeatedText repeated;

  const NumberFormatSlot& slot(std::uint16_t ixfe) const {
    static const NumberFormatSlot general;
    return ixfe < slots.size() ? slots[ixfe] : general;
  }
};

Result<void> read_shared_strings(Workbook& book, const BiffRecord& record, std::size_t& position) {
  auto continued = collect_continued_record(book.stream, record, book.records);
  if (!continued) return std::unexpected(continued.error());
  position = continued->next;
  std::vector<std::string> strings;
  auto reader = open_segment_reader(continued->segments, 0);
  std::uint32_t unique = 0;
  if (reader && reader->read_u32()) unique = reader->read_u32().value_or(0);
  for (std::uint32_t i = 0; reader && i < unique; ++i) {
    auto text = read_biff8_unicode_string(*reader, false, true);
    if (!text) {
      log::debug(xls_log_target, "shared string table truncated at entry {}", strings.size());
      break;
    }
    strings.push_back(clean_text(*text));
  }
  book.shared_strings = std::move(strings);
  return {};
}

// The stream position behind the globals substream.
Result<std::size_t> read_globals(Workbook& book, std::size_t position) {
  int depth = 1;
  while (true) {
    auto next = next_biff_record(book.stream, position, book.records);
    if (!next) return std::unexpected(next.error());
    if (!*next) return position;
    const BiffRecord record = **next;
    position = record.next;
    const ByteView p = record.payload;
    if (record.type == rt::eof) {
      if (depth == 1) return position;
      --depth;
      continue;
    }
    if (record.type == rt::bof) {
      ++depth;
      continue;
    }
    if (depth > 1) continue;
    switch (record.type) {
      case rt::format: {
        if (p.size() < 2) break;
        RecordSegments segments{p};
        SegmentReader reader(segments, 2);
        if (auto code = read_xl_unicode_string(book.character_set, book.is_biff8, reader, !book.is_biff8)) {
          book.format_codes[u16_at(p, 0)] = std::move(*code);
        }
        break;
      }
      case rt::date1904: book.date1904 = p.size() >= 2 && u16_at(p, 0) == 1; break;
      case rt::filepass: return std::unexpected(ConvertError(Encrypted{}));
      case rt::codepage:
        if (p.size() >= 2) book.character_set = package::encoding_of_windows_code_page(u16_at(p, 0));
        break;
      case rt::boundsheet: {
        if (p.size() < 6 || p[5] == 6) break;
        RecordSegments segments{p};
        SegmentReader reader(segments, 6);
        auto name = read_xl_unicode_string(book.character_set, book.is_biff8, reader, true);
        if (!name) break;
        book.sheets.push_back({clean_text(*name), u32_at(p, 0), (p[4] & 3) == 0});
        break;
      }
      case rt::xf:
        if (p.size() >= 4 && book.cell_formats.size() < 65536) book.cell_formats.push_back(u16_at(p, 2));
        break;
      case rt::sst:
        if (book.is_biff8) {
          if (auto r = read_shared_strings(book, record, position); !r) return std::unexpected(r.error());
        }
        break;
      default: break;
    }
  }
}

struct PendingCell {
  std::uint32_t row;
  std::uint32_t column;
  std::uint16_t ixfe;
};

struct SheetPass {
  Workbook& book;
  SheetCells cells;
  std::optional<PendingCell> pending_formula;
  std::optional<DrawingAnchor> last_anchor;
  std::optional<std::uint64_t> pending_label;

  void store(std::uint32_t row, std::uint32_t column, std::string text) { set_cell_text(cells, row, column, std::move(text)); }

  Result<void> store_shown(std::uint32_t row, std::uint32_t column, Result<std::string> text) {
    if (!text) return std::unexpected(std::move(text.error()));
    store(row, column, std::move(*text));
    return {};
  }

  Result<void> number(std::uint32_t row, std::uint32_t column, std::uint16_t ixfe, double value) {
    return store_shown(row, column, book.repeated.number_cell(book.slot(ixfe), value, book.date1904));
  }

  Result<void> text(std::uint32_t row, std::uint32_t column, std::uint16_t ixfe, std::string_view value) {
    return store_shown(row, column, book.repeated.text_cell(book.slot(ixfe), value));
  }

  Result<void> record(const BiffRecord& record, std::size_t& position);
};

Result<void> SheetPass::record(const BiffRecord& record, std::size_t& position) {
  const ByteView p = record.payload;
  const bool addressed = p.size() >= 6 && u16_at(p, 2) < 256;
  const std::uint32_t row = addressed ? u16_at(p, 0) : 0;
  const std::uint32_t column = addressed ? u16_at(p, 2) : 0;
  const std::uint16_t ixfe = addressed ? u16_at(p, 4) : 0;
  switch (record.type) {
    case rt::formula: {
      if (!addressed || p.size() < 14) break;
      if (p[12] == 0xFF && p[13] == 0xFF) {
        switch (p[6]) {
          case 0: pending_formula = PendingCell{row, column, ixfe}; break;
          case 1: store(row, column, p[8] ? "TRUE" : "FALSE"); break;
          case 2:
            if (auto error = biff_error_text(p[8])) store(row, column, std::string(*error));
            break;
          default: break;
        }
      } else {
        return number(row, column, ixfe, f64_at(p, 6));
      }
      break;
    }
    case rt::string: {
      auto continued = collect_continued_record(book.stream, record, book.records);
      if (!continued) return std::unexpected(continued.error());
      position = continued->next;
      const std::optional<PendingCell> formula = std::exchange(pending_formula, std::nullopt);
      if (formula) {
        if (auto reader = open_segment_reader(continued->segments, 0)) {
          if (auto value = read_xl_unicode_string(book.character_set, book.is_biff8, *reader, false)) {
            return text(formula->row, formula->column, formula->ixfe, clean_text(*value));
          }
        }
      }
      break;
    }
    case rt::number:
      if (addressed && p.size() >= 14) return number(row, column, ixfe, f64_at(p, 6));
      break;
    case rt::rk:
      if (addressed && p.size() >= 10) return number(row, column, ixfe, rk_number(u32_at(p, 6)));
      break;
    case rt::mulrk: {
      if (p.size() < 4) break;
      const std::uint32_t first = u16_at(p, 2);
      const std::size_t entries = p.size() >= 6 ? (p.size() - 6) / 6 : 0;
      for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 4 + 6 * i;
        const std::uint64_t col = first + i;
        if (col > 255 || at + 6 > p.size()) break;
        auto shown = number(u16_at(p, 0), static_cast<std::uint32_t>(col), u16_at(p, at), rk_number(u32_at(p, at + 2)));
        if (!shown) return shown;
      }
      break;
    }
    case rt::label:
    case rt::rstring: {
      auto continued = collect_continued_record(book.stream, record, book.records);
      if (!continued) return std::unexpected(continued.error());
      position = continued->next;
      if (!addressed) break;
      auto reader = open_segment_reader(continued->segments, 6);
      if (!reader) break;
      if (auto value = read_xl_unicode_string(book.character_set, book.is_biff8, *reader, false)) {
        return text(row, column, ixfe, clean_text(*value));
      }
      break;
    }
    case rt::labelsst: {
      if (!addressed || p.size() < 10) break;
      const std::uint32_t index = u32_at(p, 6);
      if (index < book.shared_strings.size()) {
        return store_shown(row, column,
                           book.repeated.shared_string_cell(index, book.shared_strings[index], book.slot(ixfe)));
      }
      log::debug(xls_log_target, "shared string index {} out of range", index);
      break;
    }
    case rt::boolerr: {
      if (!addressed || p.size() < 8) break;
      if (p[7] == 0) {
        store(row, column, p[6] ? "TRUE" : "FALSE");
      } else if (p[7] == 1) {
        if (auto error = biff_error_text(p[6])) store(row, column, std::string(*error));
      }
      break;
    }
    case rt::row:
      if (p.size() >= 13 && (p[12] & 0x20)) cells.hidden_rows.insert(u16_at(p, 0));
      break;
    case rt::colinfo: {
      if (p.size() < 10) break;
      const std::uint16_t first = u16_at(p, 0), last = u16_at(p, 2);
      if (first <= last && (u16_at(p, 8) & 1)) cells.hidden_column_ranges.emplace_back(first, std::min<std::uint32_t>(last, 255));
      break;
    }
    case rt::mergecells: {
      const std::size_t declared = p.size() >= 2 ? u16_at(p, 0) : 0;
      const std::size_t count = std::min(declared, p.size() >= 2 ? (p.size() - 2) / 8 : 0);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 + 8 * i;
        const std::uint16_t ra = u16_at(p, at), rb = u16_at(p, at + 2), ca = u16_at(p, at + 4), cb = u16_at(p, at + 6);
        const std::uint32_t r0 = std::min(ra, rb), r1 = std::max(ra, rb);
        const std::uint32_t c0 = std::min(ca, cb), c1 = std::max(ca, cb);
        if (c0 > 255 || (r0 == r1 && c0 == c1)) continue;
        cells.merges.push_back(MergeRegion{r0, c0, r1, std::min<std::uint32_t>(c1, 255)});
      }
      break;
    }
    case rt::msodrawing: {
      if (!book.is_biff8) break;
      auto continued = collect_continued_record(book.stream, record, book.records);
      if (!continued) return std::unexpected(continued.error());
      position = continued->next;
      if (continued->segments.size() == 1) {
        last_anchor = scan_drawing_anchor(continued->segments.front());
      } else {
        Bytes joined;
        for (ByteView segment : continued->segments) joined.insert(joined.end(), segment.begin(), segment.end());
        last_anchor = scan_drawing_anchor(joined);
      }
      pending_label.reset();
      break;
    }
    case rt::obj: {
      if (!book.is_biff8) break;
      pending_label.reset();
      auto state = checkbox_state_of_obj(p);
      if (!state) break;
      auto anchor = last_anchor;
      last_anchor.reset();
      if (!anchor || anchor->hidden || anchor->column >= 256) break;
      const std::uint64_t key = cell_key(anchor->row, anchor->column);
      cells.checkboxes[key].push_back(SheetCheckbox{{}, *state == CheckboxState::checked});
      pending_label = key;
      break;
    }
    case rt::txo: {
      auto continued = collect_continued_record(book.stream, record, book.records);
      if (!continued) return std::unexpected(continued.error());
      position = continued->next;
      if (pending_label) {
        auto& list = cells.checkboxes[*pending_label];
        if (auto label = read_txo_text(continued->segments); label && !list.empty()) list.back().label = clean_text(*label);
      }
      pending_label.reset();
      break;
    }
    default: break;
  }
  return {};
}

constexpr std::uint16_t worksheet_substream = 0x0010;

// The BOF record starting a substream at `position`, if one does.
Result<std::optional<BiffRecord>> substream_bof(Workbook& book, std::size_t position) {
  // Looked at before the record is read: a recorded position may point anywhere.
  if (position > book.stream.size() || book.stream.size() - position < 4 || u16_at(book.stream, position) != rt::bof) {
    return std::optional<BiffRecord>();
  }
  auto bof = next_biff_record(book.stream, position, book.records);
  if (!bof) return std::unexpected(bof.error());
  if (!*bof || (*bof)->type != rt::bof || (*bof)->payload.size() < 4) return std::optional<BiffRecord>();
  return bof;
}

// Where each substream behind the globals starts, in stream order.
Result<std::vector<std::size_t>> substream_starts(Workbook& book, std::size_t position) {
  std::vector<std::size_t> starts;
  int depth = 0;
  while (true) {
    auto next = next_biff_record(book.stream, position, book.records);
    if (!next) return std::unexpected(next.error());
    if (!*next) return starts;
    if ((*next)->type == rt::bof) {
      if (depth == 0) starts.push_back(position);
      ++depth;
    } else if ((*next)->type == rt::eof && depth > 0) {
      --depth;
    }
    position = (*next)->next;
  }
}

// A worksheet's cells from behind its BOF record.
Result<SheetCells> read_sheet(Workbook& book, const BiffRecord& bof) {
  SheetPass pass{book, {}, {}, {}, {}};
  std::size_t position = bof.next;
  int depth = 1;
  while (true) {
    auto next = next_biff_record(book.stream, position, book.records);
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const BiffRecord record = **next;
    position = record.next;
    if (record.type == rt::eof) {
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (record.type == rt::bof) {
      ++depth;
      continue;
    }
    if (depth > 1) continue;
    if (auto r = pass.record(record, position); !r) return std::unexpected(r.error());
  }
  return std::move(pass.cells);
}

// The workbook stream at the root: a "Workbook" or "Book" stream in a storage below it belongs
// to an embedded object.
std::optional<std::string> find_workbook_stream(const package::OleFile& file) {
  for (const char* name : {"Workbook", "Book"}) {
    if (file.has_entry(name)) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

Result<model::Document> read_xls(ByteView data) {
  auto file = package::OleFile::open(data);
  if (!file) return std::unexpected(malformed("not an OLE2 compound file: the compound file header or directory is unreadable"));
  auto stream_name = find_workbook_stream(*file);
  if (!stream_name) {
    if (package::is_encrypted_package(*file)) return std::unexpected(ConvertError(Encrypted{}));
    return std::unexpected(ConvertError(MissingPart{"Workbook"}));
  }
  auto stream = package::read_capped_stream(*file, *stream_name);
  if (!stream) return std::unexpected(stream.error());
  if (auto version = old_biff_version(*stream)) return std::unexpected(unsupported_biff(*version));

  Workbook book;
  book.stream = *stream;
  auto first = next_biff_record(book.stream, 0, book.records);
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(malformed("empty workbook stream"));
  if ((*first)->type != rt::bof) return std::unexpected(malformed("workbook stream does not start with a BOF record"));
  book.is_biff8 = (*first)->payload.size() >= 2 && u16_at((*first)->payload, 0) == 0x0600;
  auto globals_end = read_globals(book, (*first)->next);
  if (!globals_end) return std::unexpected(globals_end.error());
  book.slots = resolve_format_slots(book.cell_formats, book.format_codes);

  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (book.sheets[i].visible) visible.push_back(i);
  }
  model::Document document;
  std::size_t unreadable = 0;
  // Where the substreams really start, looked up only when a sheet's recorded position is off.
  std::optional<std::vector<std::size_t>> starts;
  // Sheets may point at one substream; each reading of it beyond the first shows its text again.
  std::set<std::size_t> positions_read;
  for (std::size_t index : visible) {
    const SheetEntry& sheet = book.sheets[index];
    std::size_t position = sheet.position;
    auto bof = substream_bof(book, position);
    if (!bof) return std::unexpected(bof.error());
    if (!*bof) {
      // Some writers record positions that miss their substreams; the sheets still come in
      // the order the globals list them.
      if (!starts) {
        auto found = substream_starts(book, *globals_end);
        if (!found) return std::unexpected(found.error());
        starts = std::move(*found);
      }
      if (index < starts->size()) {
        position = (*starts)[index];
        bof = substream_bof(book, position);
        if (!bof) return std::unexpected(bof.error());
      }
    }
    if (!*bof) {
      log::warn(xls_log_target, "skipping unreadable sheet {}", sheet.name);
      ++unreadable;
      continue;
    }
    if (const std::uint16_t kind = u16_at((*bof)->payload, 2); kind != worksheet_substream) {
      // A chart or macro sheet: read, with no cells to show.
      log::debug(xls_log_target, "sheet {} holds no cells (substream type 0x{:x})", sheet.name, kind);
      continue;
    }
    auto cells = read_sheet(book, **bof);
    if (!cells) return std::unexpected(cells.error());
    if (!positions_read.insert(position).second) {
      if (auto charged = book.repeated.charge_sheet_again(*cells); !charged) return std::unexpected(charged.error());
    }
    auto table = build_sheet_grid(std::move(*cells), book.grid_slots_used);
    if (!table) return std::unexpected(table.error());
    append_sheet_blocks(document.blocks, std::move(*table), sheet.name, visible.size() > 1);
  }
  if (!visible.empty() && unreadable == visible.size()) {
    return std::unexpected(malformed("no sheet in the workbook could be read"));
  }
  return document;
}

std::optional<std::string_view> old_biff_version(ByteView stream) {
  if (stream.size() < 4 || stream[0] != 0x09) return std::nullopt;
  switch (stream[1]) {
    case 0x00: return "Excel 2 (BIFF2)";
    case 0x02: return "Excel 3 (BIFF3)";
    case 0x04: return "Excel 4 (BIFF4)";
    default: return std::nullopt;
  }
}

ConvertError unsupported_biff(std::string_view version) {
  return unsupported(fmt::format("{} workbooks cannot be read; save the file in a later Excel format", version));
}

}  // namespace ondrel::formats::sheet
