// Binary workbooks (XLSB): the workbook part, shared strings and styles, then every listed
// sheet's BIFF12 records into a cell store and a table.

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "formats/sheet/biff12_records.h"
#include "formats/sheet/biff_records.h"
#include "formats/sheet/sheet_grid.h"
#include "formats/sheet/workbook.h"
#include "formats/sheet/xls_parts.h"
#include "formats/sheet/xlsb_parts.h"
#include "package/archive.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "shared/core/log.h"
#include "shared/core/text.h"

namespace ondrel::formats::sheet {

namespace {

namespace rt {
constexpr std::uint16_t wb_prop = 153, bundle_sh = 156, sst_item = 19, fmt = 44, xf = 47, begin_cell_xfs = 617,
                        end_cell_xfs = 618, row_hdr = 0, cell_rk = 2, cell_error = 3, cell_bool = 4, cell_real = 5,
                        cell_st = 6, cell_isst = 7, fmla_string = 8, fmla_num = 9, fmla_bool = 10, fmla_error = 11,
                        cell_rstring = 62, col_info = 60, merge_cell = 176;
}

// Evaluates expr once into var_result and returns its error from the enclosing function when there
// is no value; otherwise it moves the value into var. Because it declares var_result, each var
// name can be used only once per scope.
#define TRY_ASSIGN(var, expr)                                  \
  auto var##_result = (expr);                                  \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

// Holds what the workbook part yields: the date1904 flag and, in record order, the sheets that are
// kept along with the relationship id that is resolved later in read_xlsb.
struct WorkbookInfo {
  bool date1904 = false;
  struct Sheet {
    std::string name;
    std::string rel_id;
  };
  std::vector<Sheet> sheets;
};

// Walks records until read_biff12_record reports the end (an empty optional) and then returns the
// info. Unknown record types are passed over, but any read or field error fails the whole workbook
// with that error.
Result<WorkbookInfo> read_workbook_part(ByteView bytes) {
  WorkbookInfo info;
  Biff12Reader reader{bytes};
  while (true) {
    TRY_ASSIGN(record, read_biff12_record(reader));
    if (!record) return info;
    const ByteView p = record->payload;
    if (record->type == rt::wb_prop) {
      // The property record must hold at least four bytes, although only the low bit of its first
      // byte is used, as the 1904 flag.
      if (p.size() < 4) return std::unexpected(truncated_payload());
      info.date1904 = (p[0] & 1) != 0;
    } else if (record->type == rt::bundle_sh) {
      // The sheet record is read as a 32-bit state, a 32-bit tab id, then either four 0xFF bytes
      // or a wide-string relationship id, and then the wide-string name.
      PayloadCursor cursor(p);
      TRY_ASSIGN(state, cursor.u32());
      TRY_ASSIGN(tab_id, cursor.u32());
      (void)tab_id;
      std::optional<std::string> rel_id;
      // Four 0xFF bytes at offset 8 mean the sheet has no relationship id, so the cursor restarts
      // at byte 12 past them and rel_id stays empty.
      if (p.size() >= 12 && p[8] == 0xFF && p[9] == 0xFF && p[10] == 0xFF && p[11] == 0xFF) {
        cursor = PayloadCursor(p, 12);
      } else {
        TRY_ASSIGN(id, cursor.wide_string());
        rel_id = std::move(id);
      }
      TRY_ASSIGN(raw_name, cursor.wide_string());
      std::string name = clean_text(raw_name);
      // States 1 and 2 are dropped only after the name has been parsed, so a malformed record for
      // such a sheet still fails the read. The test's state 1 sheet is left out of the output.
      if (state == 1 || state == 2) continue;
      // A sheet that has no relationship id is logged and skipped rather than failing the
      // workbook.
      if (!rel_id) {
        log::warn(xlsb_log_target, "skipping sheet {} with no worksheet relationship", name);
        continue;
      }
      info.sheets.push_back({std::move(name), std::move(*rel_id)});
    }
  }
}

// Cell records take their row from the latest accepted row header, so row is empty before the
// first header and again after an out-of-range one.
struct SheetReadState {
  SheetCells cells;
  std::optional<std::uint32_t> row;
};

// Row headers, column info and merges change the sheet layout, cell records store display text,
// and all other types are ignored. The caller drops the whole sheet on a returned error unless
// that error is a ResourceLimit.
Result<void> read_sheet_record(const Biff12Record& record, SheetReadState& sheet, const XlsbBook& book,
                               RepeatedText& repeated) {
  const ByteView p = record.payload;
  switch (record.type) {
    case rt::row_hdr: {
      PayloadCursor cursor(p);
      TRY_ASSIGN(row, cursor.u32());
      // A row past 0xFFFFF (the last of 1,048,576 rows) clears the current row, so following cells
      // are skipped until a valid header arrives; the test's row 1,048,576 shows this.
      if (row > 0xFFFFF) {
        sheet.row.reset();
        return {};
      }
      // The size check comes after the row test, so a short header with an out-of-range row is
      // still accepted as a reset.
      if (p.size() < 12) return std::unexpected(truncated_payload());
      sheet.row = row;
      // Bit 0x10 of byte 11 marks a hidden row, and row_header(1, true) in the tests sets exactly
      // that bit.
      if (p[11] & 0x10) sheet.cells.hidden_rows.insert(row);
      return {};
    }
    case rt::col_info: {
      // Eighteen bytes cover both 32-bit bounds and the 16-bit flags at offset 16. Checking the
      // size first is what lets the two u32 results be dereferenced without testing them.
      if (p.size() < 18) return std::unexpected(truncated_payload());
      PayloadCursor cursor(p);
      const std::uint32_t first = *cursor.u32(), last = *cursor.u32();
      const std::uint16_t flags = static_cast<std::uint16_t>(p[16] | (p[17] << 8));
      // Only ranges with flag bit 0 set, a first column no greater than 16383 and first no greater
      // than last are kept. Last is clamped, so the test's 3..20000 becomes 3..16383.
      if (first <= 0x3FFF && first <= last && (flags & 1)) {
        sheet.cells.hidden_column_ranges.emplace_back(first, std::min<std::uint32_t>(last, 16383));
      }
      return {};
    }
    case rt::merge_cell: {
      if (p.size() < 16) return std::unexpected(truncated_payload());
      PayloadCursor cursor(p);
      // The fields are read as first row, last row, first column, last column. Each pair is
      // ordered, so the test's reversed columns 1-0 still give columns 0..1.
      const std::uint32_t ra = *cursor.u32(), rb = *cursor.u32(), ca = *cursor.u32(), cb = *cursor.u32();
      const std::uint32_t r0 = std::min(ra, rb), r1 = std::max(ra, rb), c0 = std::min(ca, cb), c1 = std::max(ca, cb);
      // A region reaching past row 1,048,575 or column 16,383 is logged at debug level and ignored
      // instead of failing the sheet.
      if (r1 > 1'048'575 || c1 > 16'383) {
        log::debug(xlsb_log_target, "skipping out-of-bounds merge region");
        return {};
      }
      // A one-cell region spans nothing and is not stored; the test checks that it logs nothing.
      if (r0 == r1 && c0 == c1) return {};
      sheet.cells.merges.push_back(MergeRegion{r0, c0, r1, c1});
      return {};
    }
    default: break;
  }
  // Cell records are types 2 through 11 plus the rich-string type. Each one starts with eight
  // bytes holding the column and the style, followed by its value.
  const bool cell_record = (record.type >= rt::cell_rk && record.type <= rt::fmla_error) || record.type == rt::cell_rstring;
  if (!cell_record) return {};
  if (p.size() < 8) return std::unexpected(truncated_payload());
  // A cell that comes before any row header, or after an out-of-range one, has no row and is
  // skipped.
  if (!sheet.row) {
    log::debug(xlsb_log_target, "skipping cell record before any row header");
    return {};
  }
  PayloadCursor header(p);
  const std::uint32_t column = *header.u32();
  // Only the low 24 bits of the second word index the style slot.
  const std::uint32_t style = *header.u32() & 0xFFFFFF;
  // Columns at or beyond sheet_columns are dropped without a log message.
  if (column >= sheet_columns) return {};
  static const NumberFormatSlot general;
  // A style index past the loaded slots falls back to a default slot; this covers every index when
  // the styles part is absent or skipped. In the test, style 99 renders 1 as plain 1.
  const NumberFormatSlot& slot = style < book.slots.size() ? book.slots[style] : general;
  const std::uint32_t row = *sheet.row;
  // store writes raw text, while store_shown stores formatted text from RepeatedText or passes on
  // its error, which can be a budget ResourceLimit that stops the whole workbook.
  auto store = [&](std::string text) { set_cell_text(sheet.cells, row, column, std::move(text)); };
  auto store_shown = [&](Result<std::string> text) -> Result<void> {
    if (!text) return std::unexpected(std::move(text.error()));
    store(std::move(*text));
    return {};
  };
  auto store_number = [&](double number) { return store_shown(repeated.number_cell(slot, number, book.date1904)); };
  auto store_text = [&](std::string_view text) { return store_shown(repeated.text_cell(slot, text)); };
  // Values start at byte 8, after the column and style words.
  PayloadCursor value(p, 8);
  switch (record.type) {
    case rt::cell_rk: {
      TRY_ASSIGN(rk, value.u32());
      // rk_number turns the packed word into a double, which is then formatted like any other
      // number; the test's 402 comes out as 100.
      return store_number(rk_number(rk));
    }
    case rt::cell_error:
    case rt::fmla_error: {
      TRY_ASSIGN(code, value.u8());
      // Codes that biff_error_text knows become their text (the test's 0x2A gives #N/A). Unknown
      // codes leave the cell empty and log at debug level.
      if (auto text = biff_error_text(code)) {
        store(std::string(*text));
      } else {
        log::debug(xlsb_log_target, "unknown error cell code {:#04x}", code);
      }
      break;
    }
    case rt::cell_bool:
    case rt::fmla_bool: {
      TRY_ASSIGN(flag, value.u8());
      // Only 0 and 1 store anything; any other byte leaves the cell empty, as the test's value 2
      // shows.
      if (flag == 0) store("FALSE");
      if (flag == 1) store("TRUE");
      break;
    }
    case rt::cell_real:
    case rt::fmla_num: {
      TRY_ASSIGN(number, value.f64());
      return store_number(number);
    }
    case rt::cell_st:
    case rt::fmla_string: {
      TRY_ASSIGN(text, value.wide_string());
      return store_text(clean_text(text));
    }
    case rt::cell_isst: {
      TRY_ASSIGN(index, value.u32());
      // An in-range index goes through shared_string_cell, which charges repeated copies to the
      // text budget. An out-of-range index, such as the test's 7 against two strings, only leaves
      // the cell empty.
      if (index < book.shared_strings.size()) {
        return store_shown(repeated.shared_string_cell(index, book.shared_strings[index], slot));
      }
      log::debug(xlsb_log_target, "shared string index {} out of range", index);
      break;
    }
    case rt::cell_rstring: {
      // The leading flags byte of a rich string is read past, and only its plain text is kept.
      TRY_ASSIGN(flags, value.u8());
      (void)flags;
      TRY_ASSIGN(text, value.wide_string());
      return store_text(clean_text(text));
    }
    default: break;
  }
  return {};
}

// Matches only the two Malformed details the reader gives when bytes run out mid-header or
// mid-payload. The match is on the exact text, so rewording those messages changes which sheets
// keep their partial cells.
bool is_truncated_tail(const ConvertError& error) {
  const auto* m = error.get_if<Malformed>();
  return m && (m->detail == "truncated record header" || m->detail == "record payload runs past the part");
}

// For example, xl/workbook.bin gives xl/_rels/workbook.bin.rels, and a part with no slash gives
// _rels/<part>.rels.
std::string rels_path_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// Reads an optional secondary part and parses it; a parse error other than a resource
// limit leaves the part out with a warning.
template <class Parse>
Result<void> read_secondary(package::Archive& archive, const std::string& part, Parse&& parse) {
  // An archive read failure is passed up. An absent part is not an error and leaves the book field
  // at its default.
  auto bytes = package::read_optional_part(archive, part);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return {};
  auto parsed = parse(ByteView(***bytes));
  if (parsed) return {};
  // A resource limit ends the whole conversion, while any other parse error only drops this part.
  if (parsed.error().template is<ResourceLimit>()) return std::unexpected(parsed.error());
  log::warn(xlsb_log_target, "skipping corrupt part {}: {}", part, parsed.error().message());
  return {};
}

}  // namespace

// Applies each record in order to one SheetReadState until the reader reports the end. Errors are
// sorted three ways: limits propagate, a cut-off tail keeps the cells gathered so far, and
// anything else makes the sheet unreadable.
Result<std::optional<SheetCells>> read_xlsb_sheet(ByteView bytes, const XlsbBook& book, std::string_view sheet_name,
                                                  RepeatedText& repeated) {
  SheetReadState sheet;
  Biff12Reader reader{bytes};
  while (true) {
    auto record = read_biff12_record(reader);
    if (!record) {
      // A ResourceLimit from the reader is checked before truncation, so it always propagates.
      if (record.error().is<ResourceLimit>()) return std::unexpected(record.error());
      if (is_truncated_tail(record.error())) {
        // A cut-off last record loses only itself, as in the older binary format.
        log::warn(xlsb_log_target, "sheet {} ends mid-record at byte {}; output may be partial", sheet_name,
                  reader.position);
        break;
      }
      // An empty optional marks the sheet unreadable, and read_xlsb counts it toward its check
      // that every sheet failed.
      log::warn(xlsb_log_target, "skipping unreadable sheet {}: {}", sheet_name, record.error().message());
      return std::optional<SheetCells>();
    }
    if (!*record) break;
    // A record error never keeps partial cells, unlike a cut-off tail.
    if (auto r = read_sheet_record(**record, sheet, book, repeated); !r) {
      if (r.error().is<ResourceLimit>()) return std::unexpected(r.error());
      log::warn(xlsb_log_target, "skipping unreadable sheet {}: {}", sheet_name, r.error().message());
      return std::optional<SheetCells>();
    }
  }
  return std::optional<SheetCells>(std::move(sheet.cells));
}

// Items are appended in record order, so a string's position is the index that cell_isst records
// use. Each payload's first byte is skipped before the wide string, and one malformed item fails
// the whole part.
Result<std::vector<std::string>> read_xlsb_shared_strings(ByteView bytes) {
  std::vector<std::string> strings;
  Biff12Reader reader{bytes};
  while (true) {
    TRY_ASSIGN(record, read_biff12_record(reader));
    if (!record) return strings;
    if (record->type != rt::sst_item) continue;
    if (record->payload.empty()) return std::unexpected(truncated_payload());
    PayloadCursor cursor(record->payload, 1);
    TRY_ASSIGN(text, cursor.wide_string());
    strings.push_back(clean_text(text));
  }
}

// Custom codes are keyed by id. Each xf inside the cell-XF block contributes the 16-bit format id
// at bytes 2-3, so a slot's index is its position in that block, while xf records outside the
// block are not counted. resolve_format_slots then pairs the ids with the codes.
Result<std::vector<NumberFormatSlot>> read_xlsb_styles(ByteView bytes) {
  std::map<std::uint32_t, std::string> codes;
  std::vector<std::uint32_t> ids;
  bool in_cell_xfs = false;
  Biff12Reader reader{bytes};
  while (true) {
    TRY_ASSIGN(record, read_biff12_record(reader));
    if (!record) break;
    PayloadCursor cursor(record->payload);
    if (record->type == rt::fmt) {
      TRY_ASSIGN(id, cursor.u16());
      TRY_ASSIGN(code, cursor.wide_string());
      // When an id repeats, the last code wins.
      codes[id] = std::move(code);
    } else if (record->type == rt::begin_cell_xfs) {
      in_cell_xfs = true;
    } else if (record->type == rt::end_cell_xfs) {
      in_cell_xfs = false;
    } else if (record->type == rt::xf && in_cell_xfs) {
      if (record->payload.size() < 4) return std::unexpected(truncated_payload());
      ids.push_back(static_cast<std::uint32_t>(record->payload[2] | (record->payload[3] << 8)));
    }
  }
  return resolve_format_slots(ids, codes);
}

// Reads the workbook part and resolves each kept sheet to a part path. It then loads shared
// strings and styles into one XlsbBook before any sheet is read, since cells index into both, and
// appends each sheet's table in workbook order.
Result<model::Document> read_xlsb(package::Archive& archive, const std::string& main_part) {
  auto main_bytes = package::read_entry(archive, main_part);
  if (!main_bytes) return std::unexpected(main_bytes.error());
  if (!*main_bytes) return std::unexpected(ConvertError(MissingPart{main_part}));
  TRY_ASSIGN(info, read_workbook_part(ByteView(***main_bytes)));
  // Only info is needed after parsing, so the workbook bytes are let go here.
  main_bytes->reset();

  auto rels = package::read_relationships(archive, rels_path_of(main_part));
  if (!rels) return std::unexpected(rels.error());

  struct SheetEntry {
    std::string name;
    std::string part;
  };
  std::vector<SheetEntry> sheets;
  for (auto& sheet : info.sheets) {
    const package::Relationship* rel = rels->find(sheet.rel_id);
    // A missing or external relationship skips the sheet with the same warning used when the sheet
    // has no id at all.
    if (!rel || rel->external) {
      log::warn(xlsb_log_target, "skipping sheet {} with no worksheet relationship", sheet.name);
      continue;
    }
    auto target = package::resolve_part_reference(main_part, rel->target);
    if (!target) {
      log::warn(xlsb_log_target, "skipping sheet {} with unresolvable target: {}", sheet.name, target.error());
      continue;
    }
    sheets.push_back({std::move(sheet.name), target->path});
  }

  XlsbBook book;
  book.date1904 = info.date1904;
  const std::string strings_part = find_workbook_part(*rels, main_part, shared_strings_rel_type, "sharedStrings.bin");
  if (auto r = read_secondary(archive, strings_part,
                              [&](ByteView bytes) -> Result<void> {
                                TRY_ASSIGN(strings, read_xlsb_shared_strings(bytes));
                                book.shared_strings = std::move(strings);
                                return {};
                              });
      !r) {
    return std::unexpected(r.error());
  }
  const std::string styles_part = find_workbook_part(*rels, main_part, styles_rel_type, "styles.bin");
  if (auto r = read_secondary(archive, styles_part,
                              [&](ByteView bytes) -> Result<void> {
                                TRY_ASSIGN(slots, read_xlsb_styles(bytes));
                                book.slots = std::move(slots);
                                return {};
                              });
      !r) {
    return std::unexpected(r.error());
  }

  model::Document document;
  // grid_slots_used and repeated are shared across sheets, so the grid and text budgets cover the
  // whole workbook rather than each sheet.
  std::uint64_t grid_slots_used = 0;
  RepeatedText repeated;
  std::size_t unreadable = 0;
  // A sheet part listed twice is read once; its store is copied for the second listing.
  std::map<std::string, std::optional<SheetCells>> read_sheets;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const SheetEntry& sheet = sheets[i];
    auto cached = read_sheets.find(sheet.part);
    if (cached == read_sheets.end()) {
      std::optional<SheetCells> cells;
      auto bytes = package::read_optional_part(archive, sheet.part);
      if (!bytes) return std::unexpected(bytes.error());
      if (!*bytes) {
        log::warn(xlsb_log_target, "skipping unreadable sheet {}", sheet.name);
      } else {
        TRY_ASSIGN(read, read_xlsb_sheet(ByteView(***bytes), book, sheet.name, repeated));
        cells = std::move(read);
        if (cells) {
          // Checkboxes are read only for a sheet whose records were read successfully.
          if (auto boxes = read_sheet_checkboxes(archive, sheet.part, *cells); !boxes) return std::unexpected(boxes.error());
        }
        package::forget_entry(archive, sheet.part);
      }
      // An absent or unreadable part is cached as empty, so a later listing of it counts as
      // unreadable without being read again.
      cached = read_sheets.emplace(sheet.part, std::move(cells)).first;
    }
    if (!cached->second) {
      ++unreadable;
      continue;
    }
    // When the same part is listed again later, its text is charged to the budget once more and
    // the cells are copied. The last listing moves them out.
    const bool used_later = std::any_of(sheets.begin() + static_cast<std::ptrdiff_t>(i) + 1, sheets.end(),
                                        [&](const SheetEntry& later) { return later.part == sheet.part; });
    if (used_later) {
      if (auto charged = repeated.charge_sheet_again(*cached->second); !charged) return std::unexpected(charged.error());
    }
    SheetCells cells = used_later ? *cached->second : std::move(*cached->second);
    auto table = build_sheet_grid(std::move(cells), grid_slots_used);
    if (!table) return std::unexpected(table.error());
    append_sheet_blocks(document.blocks, std::move(*table), sheet.name, sheets.size() > 1);
  }
  // The workbook fails only when it had sheets and none could be read; with no sheets listed, an
  // empty document is returned.
  if (!sheets.empty() && unreadable == sheets.size()) {
    return std::unexpected(malformed("no sheet in the workbook could be read"));
  }
  return document;
}

}  // namespace ondrel::formats::sheet
