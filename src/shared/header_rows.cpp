/*
 * Decides how many leading rows of a table grid are headers. An explicit count wins, capped to the
 * grid size. Otherwise only the first row is considered, and only if its slots are unmerged cells,
 * its width is the most common width among up to fifty body rows, and its used headers are
 * single-line, distinct, and non-blank except possibly the first. Body columns that are mostly
 * numbers, booleans or dates then vote on whether their headers look like text. Without such
 * columns, a header repeated in its column or a header longer than 64 code points rules the first
 * row out.
 */
#include "shared/header_rows.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_set>

#include "model/plain_text.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"
#include "shared/unicode_case.h"

namespace ondrel {

namespace {

std::string_view trimmed(std::string_view text) { return utf8::trim_white_space(text); }
bool is_blank(std::string_view text) { return trimmed(text).empty(); }

// Optional sign, digits, optional fraction, optional exponent: the whole text.
bool parses_as_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

std::size_t slot_count_mode(const std::vector<std::vector<model::CellSlot>>& grid, std::size_t sample_end) {
  std::map<std::size_t, std::size_t> counts;
  // Row 0 is the candidate header, so the count starts at row 1.
  for (std::size_t r = 1; r < sample_end; ++r) ++counts[grid[r].size()];
  std::size_t best = 0;
  std::size_t best_count = 0;
  for (const auto& [size, count] : counts) {
    if (count >= best_count) {  // ascending sizes: a tie goes to the larger slot count
      best = size;
      best_count = count;
    }
  }
  return best;
}

std::size_t used_width(const std::vector<std::string>& texts) {
  // Returns one past the last non-blank text, so trailing blank cells don't widen the row.
  for (std::size_t i = texts.size(); i > 0; --i) {
    if (!is_blank(texts[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string header_cell_text(const model::CellSlot& slot) {
  const auto* cell = slot.cell();
  if (!cell) return {};
  // A cell that is not plain gives its paragraphs joined by newlines. Any non-paragraph block
  // gives empty text.
  if (cell->is_plain()) return cell->text;
  std::string out;
  for (std::size_t i = 0; i < cell->blocks.size(); ++i) {
    const auto* paragraph = cell->blocks[i].get_if<model::Block::Paragraph>();
    if (!paragraph) return {};
    if (i) out += '\n';
    model::append_plain_text(paragraph->content, out);
  }
  return out;
}

std::uint64_t count_numeric_parts(std::string_view text, std::string_view separators) {
  // Only the first separator of the list found in the text is used. For "12-3/4" the '-' is
  // chosen, and the part "3/4" then fails.
  char separator = 0;
  for (char s : separators) {
    if (text.find(s) != std::string_view::npos) {
      separator = s;
      break;
    }
  }
  if (!separator) return 0;
  std::uint64_t parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Each part must be one to four ASCII digits. An empty part from a doubled, leading or
    // trailing separator fails the whole text.
    if (part.empty() || part.size() > 4) return 0;
    for (char c : part) {
      if (c < '0' || c > '9') return 0;
    }
    ++parts;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

ValueKind classify_value(std::string_view text) {
  std::string_view t = trimmed(text);
  if (t.empty()) return ValueKind::blank;
  std::string_view number = t;
  // A trailing percent sign is ignored and digit separators are removed, so "1,234.5%" classifies
  // as a number.
  if (number.back() == '%') number.remove_suffix(1);
  std::string normalized = strip_digit_separators(number);
  if (normalized.find_first_of("0123456789") != std::string::npos && parses_as_decimal(normalized)) {
    return ValueKind::number;
  }
  std::string lowered = ascii_lowercase(t);
  if (lowered == "no" || lowered == "yes" || lowered == "true" || lowered == "false") return ValueKind::boolean;

  // Splits at the first 'T' or space. Trailing Z and fractional seconds are cut from the time, so
  // "1-2-3T4:5:6.7Z" has a three-part date and a three-part time and is date_time.
  std::size_t split = t.find_first_of("T ");
  std::string_view date = split == std::string_view::npos ? t : t.substr(0, split);
  std::string_view time = split == std::string_view::npos ? std::string_view() : t.substr(split + 1);
  while (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
  time = time.substr(0, time.find('.'));
  if (count_numeric_parts(date, "-/.") == 3) {
    if (!time.empty()) {
      auto parts = count_numeric_parts(time, ":");
      if (parts != 2 && parts != 3) return ValueKind::text;
    }
    return ValueKind::date_time;
  }
  // Without a three-part date, any text after the split makes it text. Alone, "12:30" or
  // "12:30:15" counts as a time.
  if (!time.empty()) return ValueKind::text;
  auto parts = count_numeric_parts(date, ":");
  return parts == 2 || parts == 3 ? ValueKind::date_time : ValueKind::text;
}

bool has_long_header(const std::vector<std::string>& texts, std::size_t n) {
  for (std::size_t i = 0; i < n && i < texts.size(); ++i) {
    std::size_t chars = 0;
    // Counts code points by skipping UTF-8 continuation bytes.
    for (char c : texts[i]) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars > 64) return true;
  }
  return false;
}

void row_slot_texts(const std::vector<std::vector<model::CellSlot>>& rows, std::vector<std::vector<std::string>>& out) {
  for (const auto& row : rows) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const auto& slot : row) texts.push_back(header_cell_text(slot));
    out.push_back(std::move(texts));
  }
}

std::size_t used_column_count(const std::vector<std::vector<std::string>>& rows, std::size_t initial) {
  std::size_t used = initial;
  for (const auto& row : rows) used = std::max(used, used_width(row));
  return used;
}

std::vector<std::string> column_cell_texts(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    // Rows too short for the column are skipped. Values are trimmed, and blank ones are left out
    // so they don't dilute the vote.
    if (column >= row.size()) continue;
    std::string_view text = trimmed(row[column]);
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

std::uint64_t infer_header_rows(const std::vector<std::vector<model::CellSlot>>& grid, std::uint64_t explicit_count) {
  if (explicit_count > 0) return std::min<std::uint64_t>(explicit_count, grid.size());
  if (grid.size() < 2) return 0;
  for (const auto& slot : grid[0]) {
    const auto* cell = slot.cell();
    // Any covered or merged slot in the first row rules out an inferred header.
    if (!cell || cell->col_span != 1 || cell->row_span != 1) return 0;
  }
  // At most 50 body rows, rows 1 to 50, are sampled.
  const std::size_t sample_end = std::min<std::size_t>(grid.size(), 51);
  if (slot_count_mode(grid, sample_end) != grid[0].size()) return 0;

  std::vector<std::string> headers;
  for (const auto& slot : grid[0]) headers.push_back(header_cell_text(slot));
  std::vector<std::vector<std::string>> body;
  row_slot_texts({grid.begin() + 1, grid.begin() + static_cast<std::ptrdiff_t>(sample_end)}, body);

  // n is the widest used width over the header and sampled rows. A body row using more columns
  // than the header row has means no header.
  std::size_t n = used_column_count(body, used_width(headers));
  if (n == 0 || n > headers.size()) return 0;

  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& header = headers[i];
    if (is_blank(header)) {
      // A blank header is allowed only in column 0.
      if (i != 0) return 0;
      continue;
    }
    if (header.find('\n') != std::string::npos) return 0;
    // Headers must be distinct, ignoring case and outer white space.
    if (!seen.insert(unicode_lower(trimmed(header))).second) return 0;
  }

  std::size_t header_votes = 0;
  std::size_t other_votes = 0;
  bool repeat = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> values = column_cell_texts(body, i);
    if (values.empty()) continue;
    std::size_t numbers = 0, booleans = 0, dates = 0;
    for (const auto& v : values) {
      switch (classify_value(v)) {
        case ValueKind::number: ++numbers; break;
        case ValueKind::boolean: ++booleans; break;
        case ValueKind::date_time: ++dates; break;
        default: break;
      }
    }
    // mostly means at least 90 percent: of 10 values, 9 numbers qualify and 8 do not.
    auto mostly = [&](std::size_t matches) { return 10 * matches >= 9 * values.size(); };
    if (mostly(numbers) || mostly(booleans) || mostly(dates)) {
      // A typed column whose header classifies as text votes for a header row. A header that
      // itself reads as a number, boolean or date votes against.
      if (classify_value(headers[i]) == ValueKind::text) ++header_votes;
      else ++other_votes;
    } else {
      std::string header = unicode_lower(trimmed(headers[i]));
      for (const auto& v : values) {
        // In an untyped column, a header equal to one of its values, ignoring case, suggests the
        // first row is data.
        if (unicode_lower(v) == header) repeat = true;
      }
    }
  }
  // A strict majority is needed, so a tie gives no header row.
  if (header_votes + other_votes > 0) return header_votes > other_votes ? 1 : 0;
  if (repeat) return 0;
  return has_long_header(headers, n) ? 0 : 1;
}

}  // namespace ondrel
