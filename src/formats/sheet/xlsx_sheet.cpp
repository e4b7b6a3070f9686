// Streaming scan of a worksheet part: tags, attributes, character and entity references,
// comments, processing instructions and CDATA, with namespace prefixes resolved so that only
// SpreadsheetML elements in their expected places count.

#include <array>

#include <fmt/format.h>

#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsx_sheet.h"
#include "formats/sheet/xlsx_values.h"
#include "package/xml.h"
#include "package/xml_decode.h"
#include "shared/core/limits.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

// Either URI marks the SpreadsheetML main namespace for the scanner.
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_main_ns = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Bytes that end a name: whitespace, '>', '/', '=' and '<'. Every other byte, non-ASCII included,
// counts as a name character, so names are not otherwise checked.
constexpr auto name_stops = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view(" \t\n\r>/=<")) table[c] = true;
  return table;
}();

bool is_name_char(char c) { return !name_stops[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends text with its character and predefined entity references resolved; unknown
// references stay as written.
void append_decoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      return;
    }
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp);
    // A '&' with no ';' within 12 bytes is kept literally and scanning resumes just after it, so
    // "AT&T" stays as written and a stray '&' never pulls in distant text.
    if (semi == std::string_view::npos || semi - amp > 12) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    std::optional<char32_t> cp;
    if (name == "lt") cp = U'<';
    else if (name == "gt") cp = U'>';
    else if (name == "amp") cp = U'&';
    else if (name == "quot") cp = U'"';
    else if (name == "apos") cp = U'\'';
    else if (name.size() > 1 && name[0] == '#') {
      // The loop stops once value passes 0x10FFFF, before it multiplies again, so value × 16 + 15
      // always fits in 32 bits.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                  : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0 || value > 0x10FFFF) {
          ok = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      // NUL, the surrogates D800–DFFF and values above 0x10FFFF become utf8::replacement.
      // Malformed digits, as in "&#12a;" or "&#x;", leave ok false and the reference is kept as
      // written.
      if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && value != 0) {
        cp = value;
      } else if (ok) {
        cp = utf8::replacement;
      }
    }
    // Unknown named references such as "&nbsp;" are copied through with their ';'.
    if (!cp) {
      out.append(text.substr(amp, semi - amp + 1));
    } else {
      utf8::append(out, *cp);
    }
    i = semi + 1;
  }
}

// An attribute's value is a view of the text, or, when it held references, of the scanner's
// buffer of decoded values (valid until the next tag).
struct Attribute {
  std::string_view qname;
  std::string_view raw;
  // An offset and a size rather than a view, because decoded_ can reallocate as later attributes
  // of the same tag are appended.
  std::size_t decoded_at = 0;
  std::size_t decoded_size = 0;
  bool decoded = false;
};

// The SpreadsheetML elements the scanner acts on. other covers everything else, including anything
// nested inside an other element.
enum class Kind : std::uint8_t {
  other, worksheet, cols, col, sheet_data, row, cell, value, inline_string, item_t, run, run_t, merge_cells, merge_cell
};

// qname is matched against end tags. namespace_mark is the size namespaces_ had before this tag's
// declarations, and it is restored when the element closes.
struct Frame {
  Kind kind;
  std::string_view qname;
  std::size_t namespace_mark;
};

// One namespace declaration in scope; prefix is empty for a default xmlns.
struct Namespace {
  std::string_view prefix;
  bool spreadsheet;  // the SpreadsheetML main namespace, in either form
};

// Reads one worksheet part in a single left-to-right pass, building cells_ as it goes. run is
// called once per scanner.
class SheetScanner {
 public:
  SheetScanner(std::string_view text, const XlsxBook& book, RepeatedText& repeated)
      : text_(text), book_(book), repeated_(repeated) {}

  Result<std::optional<SheetCells>> run();

 private:
  // Whether the element's prefix is bound to SpreadsheetML (an unbound prefix is not).
  bool in_spreadsheet_ns(std::string_view qname) const {
    const std::size_t colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    // Searches from the innermost declaration outward, so the nearest binding wins. xmlns=""
    // pushes a non-SpreadsheetML default, which unbinds the unprefixed names below it.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
      if (it->prefix == prefix) return it->spreadsheet;
    }
    return false;
  }
  static std::string_view local(std::string_view qname) {
    const std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  }
  // Looks up by full qname, prefix included, and the first match wins. An absent attribute gives
  // an empty view; has_attribute tells absent from empty.
  std::string_view attribute(std::string_view name) const {
    for (const auto& a : attributes_) {
      if (a.qname == name) return a.decoded ? std::string_view(decoded_).substr(a.decoded_at, a.decoded_size) : a.raw;
    }
    return {};
  }
  bool has_attribute(std::string_view name) const {
    for (const auto& a : attributes_) {
      if (a.qname == name) return true;
    }
    return false;
  }

  Kind classify(std::string_view qname, Kind parent) const;
  void start(Kind kind);
  void end(Kind kind);
  void text(std::string_view raw, bool decoded);
  bool scan_plain_cell(std::size_t& pos);
  bool begin_cell(std::optional<std::string_view> ref, std::string_view style);
  void store_cell(std::string_view type, std::string_view value, std::string_view inline_text);
  // Sets failure_ when text shown again spends the workbook's budget.
  std::string cell_text(std::string_view type, std::string_view value, std::string_view inline_text,
                        const NumberFormatSlot& slot);
  // The text, or none with failure_ set.
  std::string shown(Result<std::string> text);

  // Every qname, prefix and raw view points into this text, so it must outlive run.
  std::string_view text_;
  const XlsxBook& book_;
  RepeatedText& repeated_;
  std::optional<ConvertError> failure_;  // ends the scan
  std::vector<Namespace> namespaces_;
  std::vector<Frame> stack_;
  std::vector<Attribute> attributes_;
  std::string decoded_;  // attribute values with references resolved, for the current tag
  SheetCells cells_;
  // saw_root_ is set by the first start tag; is_worksheet_ records whether that tag was a
  // SpreadsheetML worksheet.
  bool saw_root_ = false;
  bool is_worksheet_ = false;
  bool repaired_ = false;  // an end tag closed other elements than the innermost open one

  // The 0-based index that the next row without a usable r takes.
  std::uint64_t next_row_ = 0;
  std::optional<std::uint32_t> row_;  // none for a row beyond the sheet
  // The 0-based column that the next cell without an r takes.
  std::uint64_t next_column_ = 0;

  // The cell being read.
  bool cell_valid_ = false;
  std::uint32_t cell_row_ = 0, cell_column_ = 0;
  // The cell's s index: 0 when s is absent or unparseable.
  std::uint64_t cell_style_ = 0;
  std::string cell_type_;
  std::string value_;
  std::string inline_text_;
  // seen_* mark that the cell already had a v or an is, so only the first counts; in_first_* are
  // true while inside that first one.
  bool seen_value_ = false, seen_inline_ = false, in_first_value_ = false, in_first_inline_ = false;
  // Set once the current run's first t has closed, so later t siblings of the same run are not
  // collected.
  bool run_took_t_ = false;
  int collect_depth_ = 0;  // > 0 while text goes to value_ or inline_text_
  // value_ or inline_text_, whichever the current collection fills.
  std::string* collect_into_ = nullptr;
};

Kind SheetScanner::classify(std::string_view qname, Kind parent) const {
  // Only children of these kinds can be recognised, so an element inside an unknown element is
  // other even if its name matches; a sheetData directly under a row, for instance, is other.
  switch (parent) {
    case Kind::worksheet:
    case Kind::cols:
    case Kind::sheet_data:
    case Kind::row:
    case Kind::cell:
    case Kind::inline_string:
    case Kind::run:
    case Kind::merge_cells: break;
    default: return Kind::other;  // nothing below these counts
  }
  // The name must also be in SpreadsheetML; a prefixed x:c under a row counts when x is bound to
  // the main namespace.
  if (!in_spreadsheet_ns(qname)) return Kind::other;
  const std::string_view name = local(qname);
  switch (parent) {
    case Kind::worksheet:
      if (name == "cols") return Kind::cols;
      if (name == "sheetData") return Kind::sheet_data;
      if (name == "mergeCells") return Kind::merge_cells;
      return Kind::other;
    case Kind::cols: return name == "col" ? Kind::col : Kind::other;
    case Kind::sheet_data: return name == "row" ? Kind::row : Kind::other;
    case Kind::row: return name == "c" ? Kind::cell : Kind::other;
    case Kind::cell:
      if (name == "v") return Kind::value;
      if (name == "is") return Kind::inline_string;
      return Kind::other;
    case Kind::inline_string:
      if (name == "t") return Kind::item_t;
      if (name == "r") return Kind::run;
      return Kind::other;
    case Kind::run: return name == "t" ? Kind::run_t : Kind::other;
    case Kind::merge_cells: return name == "mergeCell" ? Kind::merge_cell : Kind::other;
    default: return Kind::other;
  }
}

// Acts on the tag's attributes, which are valid only until the next tag starts.
void SheetScanner::start(Kind kind) {
  switch (kind) {
    case Kind::merge_cell: {
      const std::string_view ref = attribute("ref");
      if (!has_attribute("ref")) return;
      {
        // A ref without ':' makes both corners the same cell, which is dropped below. "A1:" gives
        // an empty second half, which parse_cell_ref rejects.
        const std::size_t colon = ref.find(':');
        const std::string_view first = utf8::trim_white_space(ref.substr(0, colon));
        const std::string_view second =
            colon == std::string_view::npos ? first : utf8::trim_white_space(ref.substr(colon + 1));
        auto a = parse_cell_ref(first);
        auto b = parse_cell_ref(second);
        if (!a || !b) {
          log::debug(xlsx_log_target, "skipping unparseable merge reference");
          return;
        }
        if (a->row == b->row && a->column == b->column) return;
        // Corners are put in order, so "B2:A1" becomes rows 0–1 and columns 0–1.
        cells_.merges.push_back(MergeRegion{std::min(a->row, b->row), std::min(a->column, b->column),
                                            std::max(a->row, b->row), std::max(a->column, b->column)});
        return;
      }
    }
    case Kind::col: {
      // Only hidden columns are recorded. The 1-based inclusive min and max become 0-based, and
      // only max is clamped: min=3, max=99999 gives (2, sheet_columns−1).
      if (!parse_bool_attribute(attribute("hidden"))) return;
      auto min = parse_u32(attribute("min"));
      auto max = parse_u32(attribute("max"));
      if (!min || !max || *min < 1 || *min > *max) return;
      cells_.hidden_column_ranges.emplace_back(*min - 1, std::min<std::uint32_t>(*max - 1, sheet_columns - 1));
      return;
    }
    case Kind::row: {
      auto r = parse_u32(attribute("r"));
      // A missing, unparseable or zero r takes next_row_; after r='3' (index 2), a row without r
      // gets index 3. A row beyond the sheet clears row_, so its cells are ignored, and the
      // counters are not advanced.
      const std::uint64_t index = (r && *r != 0) ? *r - 1 : next_row_;
      if (index >= sheet_rows) {
        row_.reset();
        return;
      }
      row_ = static_cast<std::uint32_t>(index);
      if (parse_bool_attribute(attribute("hidden"))) cells_.hidden_rows.insert(*row_);
      next_row_ = index + 1;
      next_column_ = 0;
      return;
    }
    case Kind::cell: {
      // A present r is always treated as a reference, even when empty; only a missing r places the
      // cell after the last one.
      const auto ref = has_attribute("r") ? std::optional(attribute("r")) : std::nullopt;
      if (!begin_cell(ref, attribute("s"))) return;
      // Without t, the cell is a number, "n".
      cell_type_ = has_attribute("t") ? std::string(attribute("t")) : std::string("n");
      value_.clear();
      inline_text_.clear();
      seen_value_ = seen_inline_ = false;
      return;
    }
    case Kind::value:
      // Only the first v of a cell is marked as first.
      in_first_value_ = !seen_value_;
      seen_value_ = true;
      return;
    case Kind::inline_string:
      in_first_inline_ = !seen_inline_;
      seen_inline_ = true;
      return;
    case Kind::run:
      // Reset for each run, so each r gives its own first t.
      run_took_t_ = false;
      return;
    default: return;
  }
}

// Places a cell by its reference, or after the row's last cell without one. False (and the
// cell ignored) outside a row, with a bad reference, or beyond the sheet's bounds.
bool SheetScanner::begin_cell(std::optional<std::string_view> ref, std::string_view style) {
  cell_valid_ = false;
  if (!row_) return false;
  // A reference's row overrides the current row, so A7 inside row 5 is placed in row 7.
  std::uint64_t row = *row_;
  std::uint64_t column = next_column_;
  if (ref) {
    auto parsed = parse_cell_ref(*ref);
    if (!parsed) return false;
    row = parsed->row;
    column = parsed->column;
  }
  // Advanced even when the cell falls outside the sheet, but not after an unparseable reference,
  // which returns above. After C4, the next cell without r goes to D4.
  next_column_ = column + 1;
  if (row >= sheet_rows || column >= sheet_columns) return false;
  cell_valid_ = true;
  cell_row_ = static_cast<std::uint32_t>(row);
  cell_column_ = static_cast<std::uint32_t>(column);
  // An absent or unparseable s uses xf 0.
  cell_style_ = parse_u64(style).value_or(0);
  return true;
}

void SheetScanner::end(Kind kind) {
  switch (kind) {
    case Kind::value: in_first_value_ = false; return;
    case Kind::inline_string: in_first_inline_ = false; return;
    // Closing a run's t stops any later t in that run from being collected.
    case Kind::run_t: run_took_t_ = true; return;
    // A cell is stored only when it closes, after all its children have been read.
    case Kind::cell: store_cell(cell_type_, value_, inline_text_); return;
    default: return;
  }
}

// The display text of one cell from its type attribute, the text of its first v child and
// the string item text of its first is child.
std::string SheetScanner::cell_text(std::string_view type, std::string_view value, std::string_view inline_text,
                                    const NumberFormatSlot& slot) {
  // Inline and str text pass through the repeated-text budget and the cell's format; d and e are
  // shown as written, with no format and no charge.
  if (type == "inlineStr") return shown(repeated_.text_cell(slot, clean_text(inline_text)));
  if (type == "str") return shown(repeated_.text_cell(slot, clean_text(value)));
  if (type == "d" || type == "e") return clean_text(value);
  const std::string_view trimmed = utf8::trim_white_space(value);
  // The trimmed value true/1 or false/0 gives TRUE or FALSE; anything else leaves the cell blank.
  if (type == "b") {
    if (trimmed == "true" || trimmed == "1") return "TRUE";
    if (trimmed == "false" || trimmed == "0") return "FALSE";
    return {};
  }
  if (type == "s") {
    // An unparseable or out-of-range index gives a blank cell and a debug message.
    auto index = parse_u64(trimmed);
    if (index && *index < book_.shared_strings.size()) {
      return shown(repeated_.shared_string_cell(*index, book_.shared_strings[*index], slot));
    }
    log::debug(xlsx_log_target, "shared string index {} out of range", value);
    return {};
  }
  // A blank number cell stays blank; otherwise the value is parsed and formatted through the slot,
  // honouring the workbook's 1904 setting.
  if (trimmed.empty()) return {};
  auto number = parse_cell_number(trimmed);
  if (!number) {
    log::debug(xlsx_log_target, "unparseable numeric cell value {}", trimmed);
    return {};
  }
  return shown(repeated_.number_cell(slot, *number, book_.date1904));
}

std::string SheetScanner::shown(Result<std::string> text) {
  // run checks failure_ on each pass of its loop, so the scan stops after the current tag.
  if (!text) {
    failure_ = std::move(text.error());
    return {};
  }
  return std::move(*text);
}

void SheetScanner::store_cell(std::string_view type, std::string_view value, std::string_view inline_text) {
  // Clears cell_valid_, so a cell is stored at most once.
  if (!cell_valid_) return;
  cell_valid_ = false;
  static const NumberFormatSlot general;
  // A style index past cellXfs, or a workbook without styles, uses a default-constructed slot.
  const NumberFormatSlot& slot = cell_style_ < book_.slots.size() ? book_.slots[cell_style_] : general;
  set_cell_text(cells_, cell_row_, cell_column_, cell_text(type, value, inline_text, slot));
}

// Nearly every cell of a large sheet is <c r=".." s=".." t=".."><v>..</v></c>, unprefixed and
// without references. Such a cell is read here in one pass, with the same effect as the
// general scan below; anything else (other spacing, prefixes, namespace declarations,
// references, inline strings, comments) leaves `pos` alone and goes the general way.
bool SheetScanner::scan_plain_cell(std::size_t& pos) {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  std::size_t i = pos;
  // Only directly inside a row, and only when the text starts "<c " or "<c>"; "<col" or "<x:c" go
  // the general way.
  if (stack_.empty() || stack_.back().kind != Kind::row || i + 2 >= n || t[i + 1] != 'c' ||
      (t[i + 2] != ' ' && t[i + 2] != '>')) {
    return false;
  }
  // The cell and its value go two levels below the row.
  if (stack_.size() + 2 > limits::max_xml_depth || !in_spreadsheet_ns("c")) return false;
  i += 2;
  std::string_view ref, style, type;
  bool has_ref = false, has_style = false, has_type = false;
  while (true) {
    while (i < n && t[i] == ' ') ++i;
    if (i >= n) return false;
    if (t[i] == '>') {
      ++i;
      break;
    }
    const std::size_t name_start = i;
    while (i < n && is_name_char(t[i])) ++i;
    const std::string_view name = t.substr(name_start, i - name_start);
    // xmlns attributes would change namespace scope, so they send the tag the general way; so does
    // a self-closing "<c .../>", whose '/' gives an empty name.
    if (name.empty() || name.starts_with("xmlns") || i + 1 >= n || t[i] != '=' || (t[i + 1] != '"' && t[i + 1] != '\'')) {
      return false;
    }
    const char quote = t[i + 1];
    const std::size_t value_start = i + 2;
    i = value_start;
    while (i < n && t[i] != quote) {
      // A reference would need decoding, which only the general scan does.
      if (t[i] == '&') return false;
      ++i;
    }
    if (i >= n) return false;
    const std::string_view value = t.substr(value_start, i - value_start);
    ++i;
    // The first of repeated attributes counts, as in the general scan.
    if (name == "r" && !has_ref) {
      ref = value;
      has_ref = true;
    } else if (name == "s" && !has_style) {
      style = value;
      has_style = true;
    } else if (name == "t" && !has_type) {
      type = value;
      has_type = true;
    }
  }
  // "<v>" must follow the '>' directly and "</v></c>" must follow the value directly; "<v>1</v>
  // </c>" falls back.
  if (t.compare(i, 3, "<v>") != 0) return false;
  const std::size_t value_start = i + 3;
  const std::size_t lt = t.find('<', value_start);
  if (lt == std::string_view::npos || t.compare(lt, 8, "</v></c>") != 0) return false;
  const std::string_view value = t.substr(value_start, lt - value_start);
  if (value.find('&') != std::string_view::npos) return false;
  // pos moves before begin_cell, so a cell outside the sheet is still consumed (true) but not
  // stored.
  pos = lt + 8;

  if (!begin_cell(has_ref ? std::optional(ref) : std::nullopt, style)) return true;
  // Leaves the cell state as the general path would after such a cell.
  seen_value_ = true;
  seen_inline_ = in_first_value_ = in_first_inline_ = false;
  store_cell(has_type ? type : std::string_view("n"), value, {});
  return true;
}

// Text between tags goes to text(); tags update stack_, namespaces_ and the cell state; the loop
// ends at the first failure_.
Result<std::optional<SheetCells>> SheetScanner::run() {
  std::size_t i = 0;
  const std::size_t n = text_.size();
  while (i < n && !failure_) {
    if (text_[i] != '<') {
      std::size_t lt = text_.find('<', i);
      if (lt == std::string_view::npos) lt = n;
      // Text outside a v or t is dropped inside text().
      text(text_.substr(i, lt - i), false);
      i = lt;
      continue;
    }
    // Start tags are nearly everything; only "<!" and "<?" need their longer prefixes looked at.
    const char second = i + 1 < n ? text_[i + 1] : '\0';
    if (second == '!' && text_.compare(i, 4, "<!--") == 0) {
      const std::size_t close = text_.find("-->", i + 4);
      // An unterminated comment consumes the rest of the part.
      i = close == std::string_view::npos ? n : close + 3;
      continue;
    }
    if (second == '!' && text_.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t close = text_.find("]]>", i + 9);
      const std::size_t stop = close == std::string_view::npos ? n : close;
      // CDATA content is passed as already decoded; an unterminated section runs to the end of the
      // part.
      text(text_.substr(i + 9, stop - i - 9), true);
      i = close == std::string_view::npos ? n : close + 3;
      continue;
    }
    if (second == '?') {
      const std::size_t close = text_.find("?>", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    if (second == '!') {
      // A document type declaration, with any internal subset: skipped, never expanded.
      int brackets = 0;
      std::size_t j = i + 2;
      for (; j < n; ++j) {
        // Counting brackets keeps a '>' inside an internal subset from ending the declaration
        // early.
        if (text_[j] == '[') ++brackets;
        if (text_[j] == ']') --brackets;
        if (text_[j] == '>' && brackets <= 0) break;
      }
      i = j < n ? j + 1 : n;
      continue;
    }
    if (second == '/') {
      std::size_t j = i + 2;
      while (j < n && is_name_char(text_[j])) ++j;
      const std::string_view qname = text_.substr(i + 2, j - i - 2);
      while (j < n && text_[j] != '>') ++j;
      i = j < n ? j + 1 : n;
      // Mismatched end tags close the elements opened inside the one they name.
      if (stack_.empty() || stack_.back().qname != qname) repaired_ = true;
      std::size_t match = stack_.size();
      while (match > 0 && stack_[match - 1].qname != qname) --match;
      if (match == 0) continue;
      // Each popped frame runs end() and restores its namespace scope, innermost first.
      while (stack_.size() >= match) {
        const Frame frame = stack_.back();
        stack_.pop_back();
        end(frame.kind);
        if (collect_depth_ > 0) --collect_depth_;
        namespaces_.resize(frame.namespace_mark);
      }
      continue;
    }
    // The fast path is tried only once the tag is known to be a start tag.
    if (scan_plain_cell(i)) continue;
    // A start tag.
    std::size_t j = i + 1;
    while (j < n && is_name_char(text_[j])) ++j;
    // "<" followed by a stop byte gives an empty qname: the tag is consumed but ignored below.
    const std::string_view qname = text_.substr(i + 1, j - i - 1);
    // Reset for each tag, so views from the previous tag's decoded values end here.
    attributes_.clear();
    decoded_.clear();
    const std::size_t namespace_mark = namespaces_.size();
    bool self_closing = false;
    while (j < n) {
      while (j < n && is_space(text_[j])) ++j;
      if (j >= n) break;
      if (text_[j] == '>') {
        ++j;
        break;
      }
      // A '/' anywhere among the attributes marks the tag self-closing.
      if (text_[j] == '/') {
        self_closing = true;
        ++j;
        continue;
      }
      std::size_t name_end = j;
      while (name_end < n && is_name_char(text_[name_end])) ++name_end;
      // Stray bytes such as a lone '=' or '<' are skipped one at a time.
      if (name_end == j) {
        ++j;
        continue;
      }
      const std::string_view name = text_.substr(j, name_end - j);
      j = name_end;
      while (j < n && is_space(text_[j])) ++j;
      // An attribute without '=' or a quoted value keeps an empty raw.
      Attribute attribute{name};
      if (j < n && text_[j] == '=') {
        ++j;
        while (j < n && is_space(text_[j])) ++j;
        if (j < n && (text_[j] == '"' || text_[j] == '\'')) {
          // Values are short: a plain loop, noting references on the way, beats two searches.
          const char quote = text_[j];
          std::size_t stop = j + 1;
          bool references = false;
          for (; stop < n && text_[stop] != quote; ++stop) references = references || text_[stop] == '&';
          // An unterminated quote takes the value to the end of the part.
          const std::size_t close = stop < n ? stop : std::string_view::npos;
          attribute.raw = text_.substr(j + 1, stop - j - 1);
          if (references) {
            attribute.decoded = true;
            attribute.decoded_at = decoded_.size();
            append_decoded(decoded_, attribute.raw);
            attribute.decoded_size = decoded_.size() - attribute.decoded_at;
          }
          j = close == std::string_view::npos ? n : close + 1;
        }
      }
      // Declarations go to namespaces_, not attributes_, and are in scope before the element's own
      // name is classified, so <x:worksheet xmlns:x='…main'> is recognised.
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        const std::string_view uri = attribute.decoded
                                         ? std::string_view(decoded_).substr(attribute.decoded_at, attribute.decoded_size)
                                         : attribute.raw;
        namespaces_.push_back({name == "xmlns" ? std::string_view() : name.substr(6), uri == main_ns || uri == strict_main_ns});
      } else {
        attributes_.push_back(attribute);
      }
    }
    i = j;
    if (qname.empty()) continue;
    // Checked before pushing, so nesting deeper than the limit fails the whole sheet read with a
    // resource-limit error.
    if (stack_.size() >= limits::max_xml_depth) {
      return std::unexpected(
          resource_limit(Limit::max_xml_depth, fmt::format("element nesting exceeds {}", limits::max_xml_depth)));
    }
    Kind kind = Kind::other;
    // The first element decides: anything other than a SpreadsheetML worksheet returns an empty
    // optional at once, and the reader counts that sheet as unreadable.
    if (!saw_root_) {
      saw_root_ = true;
      is_worksheet_ = in_spreadsheet_ns(qname) && local(qname) == "worksheet";
      if (!is_worksheet_) return std::optional<SheetCells>();
      kind = Kind::worksheet;
    } else if (!stack_.empty()) {
      kind = classify(qname, stack_.back().kind);
    }
    // Collection starts at the first v of a valid cell, at a t of its first is, or at the first t
    // of each run in that is. Nested elements only deepen collect_depth_, so their text is
    // collected too.
    if (kind == Kind::value && !seen_value_ && cell_valid_) {
      collect_into_ = &value_;
      collect_depth_ = 1;
    } else if (kind == Kind::item_t && in_first_inline_ && cell_valid_) {
      collect_into_ = &inline_text_;
      collect_depth_ = 1;
    } else if (kind == Kind::run_t && in_first_inline_ && cell_valid_ && !run_took_t_) {
      collect_into_ = &inline_text_;
      collect_depth_ = 1;
    } else if (collect_depth_ > 0) {
      ++collect_depth_;
    }
    stack_.push_back({kind, qname, namespace_mark});
    start(kind);
    // A self-closing element starts and ends at once, so an empty <c/> is stored with an empty
    // value.
    if (self_closing) {
      stack_.pop_back();
      end(kind);
      if (collect_depth_ > 0) --collect_depth_;
      namespaces_.resize(namespace_mark);
    }
  }
  // A budget failure wins over any cells already read.
  if (failure_) return std::unexpected(std::move(*failure_));
  // An empty part, or one with no start tag, never sets a root and is unreadable.
  if (!is_worksheet_) return std::optional<SheetCells>();
  // A part cut short keeps the cells read so far; the warning makes the loss visible.
  if (repaired_ || !stack_.empty()) package::warn_recovered_xml();
  return std::optional<SheetCells>(std::move(cells_));
}

void SheetScanner::text(std::string_view raw, bool decoded) {
  // Nothing is kept unless a v or t collection is open.
  if (collect_depth_ == 0 || !collect_into_) return;
  // decoded is true for CDATA, which carries no references.
  if (decoded) {
    collect_into_->append(raw);
  } else {
    append_decoded(*collect_into_, raw);
  }
}

}  // namespace

Result<std::optional<SheetCells>> read_xlsx_sheet(std::string_view part_bytes, const XlsxBook& book,
                                                  RepeatedText& repeated) {
  // decoded owns the text that the scanner's views point into, and it lives until run returns.
  const package::DecodedXml decoded = package::decode_xml_bytes(part_bytes);
  return SheetScanner(decoded.text, book, repeated).run();
}

}  // namespace ondrel::formats::sheet
