// Streaming scan of a worksheet part: tags, attributes, character and entity references,
// comments, processing instructions and CDATA, with namespace prefixes resolved so that only
// SpreadsheetML elements in their expected places count.

#include <fmt/format.h>

#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsx_sheet.h"
#include "formats/sheet/xlsx_values.h"
#include "package/xml_decode.h"
#include "shared/core/limits.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_main_ns = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool is_name_char(char c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/' || c == '=' || c == '<');
}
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
      if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && value != 0) {
        cp = value;
      } else if (ok) {
        cp = utf8::replacement;
      }
    }
    if (!cp) {
      out.append(text.substr(amp, semi - amp + 1));
    } else {
      utf8::append(out, *cp);
    }
    i = semi + 1;
  }
}

struct Attribute {
  std::string_view qname;
  std::string value;  // decoded
};

enum class Kind : std::uint8_t {
  other, worksheet, cols, col, sheet_data, row, cell, value, inline_string, item_t, run, run_t, merge_cells, merge_cell
};

struct Frame {
  Kind kind;
  std::string_view qname;
  std::size_t namespace_mark;
};

struct Namespace {
  std::string_view prefix;
  std::string uri;
};

class SheetScanner {
 public:
  SheetScanner(std::string_view text, const XlsxBook& book) : text_(text), book_(book) {}

  Result<std::optional<SheetCells>> run();

 private:
  std::optional<std::string_view> resolve(std::string_view qname) const {
    const std::size_t colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
      if (it->prefix == prefix) return std::string_view(it->uri);
    }
    return std::nullopt;
  }
  static std::string_view local(std::string_view qname) {
    const std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  }
  std::string_view attribute(std::string_view name) const {
    for (const auto& a : attributes_) {
      if (a.qname == name) return a.value;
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

  std::string_view text_;
  const XlsxBook& book_;
  std::vector<Namespace> namespaces_;
  std::vector<Frame> stack_;
  std::vector<Attribute> attributes_;
  SheetCells cells_;
  bool saw_root_ = false;
  bool is_worksheet_ = false;

  std::uint64_t next_row_ = 0;
  std::optional<std::uint32_t> row_;  // none for a row beyond the sheet
  std::uint64_t next_column_ = 0;

  // The cell being read.
  bool cell_valid_ = false;
  std::uint32_t cell_row_ = 0, cell_column_ = 0;
  std::uint64_t cell_style_ = 0;
  std::string cell_type_;
  std::string value_;
  std::string inline_text_;
  bool seen_value_ = false, seen_inline_ = false, in_first_value_ = false, in_first_inline_ = false;
  bool run_took_t_ = false;
  int collect_depth_ = 0;  // > 0 while text goes to value_ or inline_text_
  std::string* collect_into_ = nullptr;
};

Kind SheetScanner::classify(std::string_view qname, Kind parent) const {
  auto ns = resolve(qname);
  if (!ns || (*ns != main_ns && *ns != strict_main_ns)) return Kind::other;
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

void SheetScanner::start(Kind kind) {
  switch (kind) {
    case Kind::merge_cell: {
      const std::string_view ref = attribute("ref");
      if (!has_attribute("ref")) return;
      {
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
        cells_.merges.push_back(MergeRegion{std::min(a->row, b->row), std::min(a->column, b->column),
                                            std::max(a->row, b->row), std::max(a->column, b->column)});
        return;
      }
    }
    case Kind::col: {
      if (!parse_bool_attribute(attribute("hidden"))) return;
      auto min = parse_u32(attribute("min"));
      auto max = parse_u32(attribute("max"));
      if (!min || !max || *min < 1 || *min > *max) return;
      cells_.hidden_column_ranges.emplace_back(*min - 1, std::min<std::uint32_t>(*max - 1, sheet_columns - 1));
      return;
    }
    case Kind::row: {
      auto r = parse_u32(attribute("r"));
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
      cell_valid_ = false;
      if (!row_) return;
      std::uint64_t row = *row_;
      std::uint64_t column = next_column_;
      if (has_attribute("r")) {
        auto parsed = parse_cell_ref(attribute("r"));
        if (!parsed) return;
        row = parsed->row;
        column = parsed->column;
      }
      next_column_ = column + 1;
      if (row >= sheet_rows || column >= sheet_columns) return;
      cell_valid_ = true;
      cell_row_ = static_cast<std::uint32_t>(row);
      cell_column_ = static_cast<std::uint32_t>(column);
      cell_style_ = parse_u64(attribute("s")).value_or(0);
      cell_type_ = has_attribute("t") ? std::string(attribute("t")) : std::string("n");
      value_.clear();
      inline_text_.clear();
      seen_value_ = seen_inline_ = false;
      return;
    }
    case Kind::value:
      in_first_value_ = !seen_value_;
      seen_value_ = true;
      return;
    case Kind::inline_string:
      in_first_inline_ = !seen_inline_;
      seen_inline_ = true;
      return;
    case Kind::run:
      run_took_t_ = false;
      return;
    default: return;
  }
}

void SheetScanner::end(Kind kind) {
  switch (kind) {
    case Kind::value: in_first_value_ = false; return;
    case Kind::inline_string: in_first_inline_ = false; return;
    case Kind::run_t: run_took_t_ = true; return;
    case Kind::cell: {
      if (!cell_valid_) return;
      cell_valid_ = false;
      static const NumberFormatSlot general;
      const NumberFormatSlot& slot = cell_style_ < book_.slots.size() ? book_.slots[cell_style_] : general;
      set_cell_text(cells_, cell_row_, cell_column_, xlsx_cell_text(cell_type_, value_, inline_text_, slot, book_));
      return;
    }
    default: return;
  }
}

Result<std::optional<SheetCells>> SheetScanner::run() {
  std::size_t i = 0;
  const std::size_t n = text_.size();
  while (i < n) {
    if (text_[i] != '<') {
      std::size_t lt = text_.find('<', i);
      if (lt == std::string_view::npos) lt = n;
      text(text_.substr(i, lt - i), false);
      i = lt;
      continue;
    }
    if (text_.compare(i, 4, "<!--") == 0) {
      const std::size_t close = text_.find("-->", i + 4);
      i = close == std::string_view::npos ? n : close + 3;
      continue;
    }
    if (text_.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t close = text_.find("]]>", i + 9);
      const std::size_t stop = close == std::string_view::npos ? n : close;
      text(text_.substr(i + 9, stop - i - 9), true);
      i = close == std::string_view::npos ? n : close + 3;
      continue;
    }
    if (text_.compare(i, 2, "<?") == 0) {
      const std::size_t close = text_.find("?>", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    if (text_.compare(i, 2, "<!") == 0) {
      // A document type declaration, with any internal subset: skipped, never expanded.
      int brackets = 0;
      std::size_t j = i + 2;
      for (; j < n; ++j) {
        if (text_[j] == '[') ++brackets;
        if (text_[j] == ']') --brackets;
        if (text_[j] == '>' && brackets <= 0) break;
      }
      i = j < n ? j + 1 : n;
      continue;
    }
    if (text_.compare(i, 2, "</") == 0) {
      std::size_t j = i + 2;
      while (j < n && is_name_char(text_[j])) ++j;
      const std::string_view qname = text_.substr(i + 2, j - i - 2);
      const std::size_t close = text_.find('>', j);
      i = close == std::string_view::npos ? n : close + 1;
      // Mismatched end tags close the elements opened inside the one they name.
      std::size_t match = stack_.size();
      while (match > 0 && stack_[match - 1].qname != qname) --match;
      if (match == 0) continue;
      while (stack_.size() >= match) {
        const Frame frame = stack_.back();
        stack_.pop_back();
        end(frame.kind);
        if (collect_depth_ > 0) --collect_depth_;
        namespaces_.resize(frame.namespace_mark);
      }
      continue;
    }
    // A start tag.
    std::size_t j = i + 1;
    while (j < n && is_name_char(text_[j])) ++j;
    const std::string_view qname = text_.substr(i + 1, j - i - 1);
    attributes_.clear();
    const std::size_t namespace_mark = namespaces_.size();
    bool self_closing = false;
    while (j < n) {
      while (j < n && is_space(text_[j])) ++j;
      if (j >= n) break;
      if (text_[j] == '>') {
        ++j;
        break;
      }
      if (text_[j] == '/') {
        self_closing = true;
        ++j;
        continue;
      }
      std::size_t name_end = j;
      while (name_end < n && is_name_char(text_[name_end])) ++name_end;
      if (name_end == j) {
        ++j;
        continue;
      }
      const std::string_view name = text_.substr(j, name_end - j);
      j = name_end;
      while (j < n && is_space(text_[j])) ++j;
      std::string value;
      if (j < n && text_[j] == '=') {
        ++j;
        while (j < n && is_space(text_[j])) ++j;
        if (j < n && (text_[j] == '"' || text_[j] == '\'')) {
          const char quote = text_[j];
          const std::size_t close = text_.find(quote, j + 1);
          const std::size_t stop = close == std::string_view::npos ? n : close;
          append_decoded(value, text_.substr(j + 1, stop - j - 1));
          j = close == std::string_view::npos ? n : close + 1;
        }
      }
      if (name == "xmlns") {
        namespaces_.push_back({{}, value});
      } else if (name.starts_with("xmlns:")) {
        namespaces_.push_back({name.substr(6), value});
      } else {
        attributes_.push_back({name, std::move(value)});
      }
    }
    i = j;
    if (qname.empty()) continue;
    if (stack_.size() >= limits::max_xml_depth) {
      return std::unexpected(
          resource_limit(Limit::max_xml_depth, fmt::format("element nesting exceeds {}", limits::max_xml_depth)));
    }
    Kind kind = Kind::other;
    if (!saw_root_) {
      saw_root_ = true;
      auto ns = resolve(qname);
      is_worksheet_ = ns && (*ns == main_ns || *ns == strict_main_ns) && local(qname) == "worksheet";
      if (!is_worksheet_) return std::optional<SheetCells>();
      kind = Kind::worksheet;
    } else if (!stack_.empty()) {
      kind = classify(qname, stack_.back().kind);
    }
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
    if (self_closing) {
      stack_.pop_back();
      end(kind);
      if (collect_depth_ > 0) --collect_depth_;
      namespaces_.resize(namespace_mark);
    }
  }
  if (!is_worksheet_) return std::optional<SheetCells>();
  return std::optional<SheetCells>(std::move(cells_));
}

void SheetScanner::text(std::string_view raw, bool decoded) {
  if (collect_depth_ == 0 || !collect_into_) return;
  if (decoded) {
    collect_into_->append(raw);
  } else {
    append_decoded(*collect_into_, raw);
  }
}

}  // namespace

std::string xlsx_cell_text(std::string_view type, std::string_view value, std::string_view inline_text,
                           const NumberFormatSlot& slot, const XlsxBook& book) {
  if (type == "inlineStr") return format_text_cell(slot, clean_text(inline_text));
  if (type == "str") return format_text_cell(slot, clean_text(value));
  if (type == "d" || type == "e") return clean_text(value);
  const std::string_view trimmed = utf8::trim_white_space(value);
  if (type == "b") {
    if (trimmed == "true" || trimmed == "1") return "TRUE";
    if (trimmed == "false" || trimmed == "0") return "FALSE";
    return {};
  }
  if (type == "s") {
    auto index = parse_u64(trimmed);
    if (index && *index < book.shared_strings.size()) return format_text_cell(slot, book.shared_strings[*index]);
    log::debug(xlsx_log_target, "shared string index {} out of range", value);
    return {};
  }
  if (trimmed.empty()) return {};
  auto number = parse_cell_number(trimmed);
  if (!number) {
    log::debug(xlsx_log_target, "unparseable numeric cell value {}", trimmed);
    return {};
  }
  return format_number_cell(slot, *number, book.date1904);
}

Result<std::optional<SheetCells>> read_xlsx_sheet(std::string_view part_bytes, const XlsxBook& book) {
  const package::DecodedXml decoded = package::decode_xml_bytes(part_bytes);
  return SheetScanner(decoded.text, book).run();
}

}  // namespace ondrel::formats::sheet
