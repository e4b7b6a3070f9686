/*
 * Decides whether a grid of cell texts reads as an index or a table of contents, and make_table
 * stores that verdict in a DetectedTable. looks_like_index runs its tests in a fixed order. A grid
 * where most rows hold figures is rejected first. Then any one of these suffices: leader-dotted
 * entry rows, inline leaders, section numbers beside a column of pages, or a final column of
 * rising page numbers. Page numbers are either at most four ASCII digits or a lowercase-canonical
 * roman numeral, built from i, v, x, l and c only.
 */
#include "tables/index_shape.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tables/cell_text.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

using unicode::trim;

// Decodes the text one character at a time. Empty text counts as true.
bool only_dots_and_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (c != '.' && !unicode::is_white_space(c)) return false;
  }
  return true;
}

// «12», «A-12», «IV-3», or a list «12, 15, 103».
bool is_page_reference_cell(std::string_view cell) {
  std::string_view t = trim(cell);
  if (t.empty()) return false;
  bool has_digit = false;
  bool simple = true;
  // The simple form allows only digits, '-' and ASCII capitals, and needs at least one digit, so
  // «IV-3» passes and «A-» does not.
  for (char c : t) {
    if (is_ascii_digit_byte(c)) {
      has_digit = true;
    } else if (c != '-' && !(c >= 'A' && c <= 'Z')) {
      simple = false;
      break;
    }
  }
  if (simple && has_digit) return true;
  // Otherwise the cell must be a list split on «, » in which each piece is 1 to 4 digits. «12,15»
  // fails, and a trailing «, » leaves an empty piece, which fails.
  size_t start = 0;
  while (true) {
    size_t sep = t.find(", ", start);
    std::string_view piece = t.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (piece.empty() || piece.size() > 4 || !is_all_ascii_digits(piece)) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

bool is_pure_leader_cell(std::string_view t) {
  size_t dots = static_cast<size_t>(std::count(t.begin(), t.end(), '.'));
  // Needs at least three dots making up more than half the bytes, with nothing else but white
  // space. «. . .» passes: 3 dots against a length of 5.
  return dots >= 3 && dots > t.size() / 2 && only_dots_and_space(t);
}

// «Introduction .....»: text, one space, then a run of at least three dots.
bool ends_with_spaced_leader(std::string_view t) {
  t = unicode::trim_end(t);
  if (t.empty() || t.back() != '.') return false;
  size_t run_start = t.find_last_not_of('.');
  // For «Intro .....», the last non-dot is the space, so run = 5 and the check passes. A cell made
  // only of dots leaves run_start at npos and is rejected.
  size_t run = run_start == std::string_view::npos ? t.size() : t.size() - run_start - 1;
  if (run < 3 || run_start == std::string_view::npos) return false;
  return t[run_start] == ' ' && has_letter(t.substr(0, run_start));
}

bool is_entry_row(const std::vector<std::string>& row) {
  if (std::none_of(row.begin(), row.end(), [](const std::string& c) { return is_page_reference_cell(c); })) {
    return false;
  }
  // Some cell must be a page reference. In addition, either a pure leader cell follows a cell with
  // a letter, or a cell ends in a spaced leader. A leader cell with no letter before it is passed
  // over.
  for (size_t i = 0; i < row.size(); ++i) {
    std::string_view t = trim(row[i]);
    if (is_pure_leader_cell(t)) {
      if (i > 0 && std::any_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(i),
                               [](const std::string& c) { return has_letter(c); })) {
        return true;
      }
      continue;
    }
    if (ends_with_spaced_leader(t)) return true;
  }
  return false;
}

bool entries_with_leaders(const CellRows& rows) {
  // looks_like_index rejects an empty grid first, so rows.size() is at least 1 here. At least 30%
  // of rows must be entries.
  size_t entries = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), is_entry_row));
  return static_cast<float>(entries) / static_cast<float>(rows.size()) >= 0.3f;
}

// «1.2», «3.10.4», «2.1.»; not «1», «1.» or «1..2».
bool starts_with_section_number(std::string_view text) {
  std::string_view word = first_word(text);
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  size_t pieces = dotted_number_pieces(word);
  return pieces >= 2 && pieces <= 6;
}

bool every_word_is_digits(std::string_view text) {
  bool all = true;
  for_each_word(text, [&](std::string_view w) { all = all && is_all_ascii_digits(w); });
  return all;
}

// Test C: rows that begin with dotted section numbers and a last column of page numbers.
bool section_numbers_with_pages(const CellRows& rows, size_t c0) {
  size_t numbered = 0;
  for (const auto& row : rows) {
    auto first = std::find_if(row.begin(), row.end(), [](const std::string& c) { return !trim(c).empty(); });
    if (first != row.end() && starts_with_section_number(trim(*first))) ++numbered;
  }
  size_t page_col = c0 - 1;
  size_t filled = 0;
  size_t numeric = 0;
  for (const auto& row : rows) {
    if (row.size() <= page_col) continue;
    std::string_view t = trim(row[page_col]);
    if (t.empty()) continue;
    ++filled;
    if (every_word_is_digits(t)) ++numeric;
  }
  float n = static_cast<float>(rows.size());
  return filled >= 3 && static_cast<float>(numbered) / n >= 0.6f &&
         static_cast<float>(numeric) / static_cast<float>(filled) >= 0.7f;
}

// Test D: a last column of page numbers beside text entries.
bool number_column(const CellRows& rows, size_t c0) {
  size_t n = rows.size();
  // Applies only to grids of 2 or 3 columns and at least 5 rows. rows[0] has c0 cells, so
  // rows[0][k] exists.
  if (c0 < 2 || n < 5 || c0 > 3) return false;
  size_t k = c0 - 1;
  if (!parse_page_number(rows[0][k])) return false;
  size_t filled = 0;
  std::vector<uint32_t> values;
  for (const auto& row : rows) {
    if (row.size() <= k || trim(row[k]).empty()) continue;
    ++filled;
    if (auto v = parse_page_number(row[k])) values.push_back(*v);
  }
  // With 5 filled cells, at least 3.5, so 4, must parse as page numbers.
  if (filled < 4 || static_cast<float>(values.size()) < 0.7f * static_cast<float>(filled)) return false;
  size_t labelled = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const auto& row) { return !row.empty() && has_letter(row[0]); }));
  if (static_cast<float>(labelled) < 0.6f * static_cast<float>(n)) return false;
  if (values.size() < 2) return false;
  // Page numbers must mostly rise: with 5 values, at least 2.8 of the 4 neighbouring pairs, so 3,
  // must not go down.
  if (static_cast<float>(count_non_decreasing_pairs(values)) < 0.7f * static_cast<float>(values.size() - 1)) {
    return false;
  }
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  uint64_t range = static_cast<uint64_t>(*hi) - *lo;
  // Values {3, 7, 12} span 10 numbers for 3 values, so gaps show real page references and the test
  // passes. A repeated value also passes.
  if (range + 1 != values.size()) return true;
  std::sort(values.begin(), values.end());
  if (std::adjacent_find(values.begin(), values.end()) != values.end()) return true;
  // Exactly the numbers lo..hi, each once: a numbered list unless the entries read like titles.
  AlphaWordCount words = first_cell_alpha_words(rows);
  // Values that are exactly 1..n each once are accepted only when first cells average at least 1.8
  // alphabetic words, as titles do.
  return words.rows > 0 && static_cast<float>(words.words) / static_cast<float>(words.rows) >= 1.8f;
}

// A cell of figures: «291,099», «18.7», «*–0.5», «*****», or a statistical mark such as «(X)».
bool is_figure_cell(std::string_view cell) {
  std::string_view t = trim(cell);
  // These statistical marks are tested before the letter check, which would reject them.
  if (t == "(X)" || t == "(NA)" || t == "(S)" || t == "(Z)") return true;
  if (t.empty() || has_letter(t)) return false;
  // Needs no letter and at least one digit or '*'.
  return std::any_of(t.begin(), t.end(), [](char c) { return is_ascii_digit_byte(c) || c == '*'; });
}

// Most rows hold three figures or more: a statistical table, whose row labels may lead to
// their figures with dots, not an index or a table of contents.
bool rows_of_figures(const CellRows& rows) {
  const auto wide = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
    return std::count_if(row.begin(), row.end(), [](const std::string& c) { return is_figure_cell(c); }) >= 3;
  }));
  // Counts rows with at least three figure cells. With 4 rows, 2 such rows meet 2 × 2 >= 4.
  return 2 * wide >= rows.size();
}

uint32_t roman_value(char c) {
  // Only lowercase letters carry a value; parse_roman_numeral folds capitals before it looks
  // values up.
  switch (c) {
    case 'i':
      return 1;
    case 'v':
      return 5;
    case 'x':
      return 10;
    case 'l':
      return 50;
    case 'c':
      return 100;
    default:
      return 0;
  }
}

// Writes one decimal digit with the given letters. For example, 7 with x, l, c gives «lxx», 9
// gives «xc», and 4 gives «xl».
void append_digit(std::string& out, uint32_t digit, char one, char five, char ten) {
  if (digit == 9) {
    out += one;
    out += ten;
  } else if (digit >= 5) {
    out += five;
    out.append(digit - 5, one);
  } else if (digit == 4) {
    out += one;
    out += five;
  } else {
    out.append(digit, one);
  }
}

}  // namespace

DetectedTable make_table(std::vector<float> column_positions, std::vector<float> row_positions, CellRows cells,
                         std::vector<std::size_t> item_indices) {
  DetectedTable table;
  // looks_like_index reads the cells before they are moved into the table.
  table.is_index = looks_like_index(cells);
  table.column_positions = std::move(column_positions);
  table.row_positions = std::move(row_positions);
  table.cells = std::move(cells);
  table.item_indices = std::move(item_indices);
  return table;
}

bool looks_like_index(const CellRows& rows) {
  if (rows.empty()) return false;
  // The figures test runs first, so a statistical table with dot leaders is never taken for an
  // index.
  if (rows_of_figures(rows)) return false;
  if (entries_with_leaders(rows)) return true;
  if (has_inline_leaders(rows)) return true;
  size_t c0 = rows[0].size();
  if (rows.size() >= 4 && c0 >= 2 && section_numbers_with_pages(rows, c0)) return true;
  return number_column(rows, c0);
}

bool has_inline_leaders(const CellRows& rows) {
  size_t non_empty = 0;
  size_t leadered = 0;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      std::string_view t = trim(cell);
      if (t.empty()) continue;
      ++non_empty;
      // Accepts «Preface ... 12»: the dots must start the cell or follow a space, and a space must
      // follow them. After that comes page text of digits, '$', ',', '-', '.' or spaces with at
      // least one digit. Text before the dots needs a letter unless it is blank.
      size_t m = t.find("...");
      if (m == std::string_view::npos) continue;
      size_t after = t.find_first_not_of('.', m + 3);
      std::string_view rest = after == std::string_view::npos ? std::string_view{} : t.substr(after);
      if (m > 0 && t[m - 1] != ' ') continue;
      if (rest.empty() || rest.front() != ' ') continue;
      std::string_view page = trim(rest);
      if (page.empty() || page.find_first_not_of("0123456789 $,-.") != std::string_view::npos) continue;
      if (std::none_of(page.begin(), page.end(), is_ascii_digit_byte)) continue;
      std::string_view before = t.substr(0, m);
      if (m > 0 && !has_letter(before) && !trim(before).empty()) continue;
      ++leadered;
    }
  }
  // Needs at least 4 non-empty cells, and a quarter of them leadered.
  return non_empty >= 4 && static_cast<float>(leadered) / static_cast<float>(non_empty) >= 0.25f;
}

std::optional<uint32_t> parse_page_number(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  // Up to four digits are read as decimal, so «0» yields 0. A longer run of digits goes to the
  // roman parser, which rejects it.
  if (t.size() <= 4 && is_all_ascii_digits(t)) {
    uint32_t value = 0;
    for (char c : t) value = value * 10 + static_cast<uint32_t>(c - '0');
    return value;
  }
  return parse_roman_numeral(t);
}

std::optional<uint32_t> parse_roman_numeral(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty() || t.size() > 8) return std::nullopt;
  std::string lower(t);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (roman_value(c) == 0) return std::nullopt;
  }
  // Signed: a numeral such as «vvvx» sums below zero and must not wrap around.
  int64_t sum = 0;
  uint32_t running_max = 0;
  // Scanning from the right, a letter smaller than any seen so far is subtracted. For «xiv»: +5,
  // then −1 gives 4, then +10 gives 14.
  for (auto it = lower.rbegin(); it != lower.rend(); ++it) {
    uint32_t v = roman_value(*it);
    if (v < running_max) {
      sum -= v;
    } else {
      sum += v;
    }
    running_max = std::max(running_max, v);
  }
  // Below 1 there is nothing to write back; eight letters stay below 1000.
  if (sum < 1) return std::nullopt;
  uint32_t value = static_cast<uint32_t>(sum);
  std::string canonical(value / 100, 'c');
  append_digit(canonical, value / 10 % 10, 'x', 'l', 'c');
  append_digit(canonical, value % 10, 'i', 'v', 'x');
  // The sum is written back in canonical form and must equal the input, so «iiii», which sums to 4
  // but is written «iv», is rejected.
  if (canonical != lower) return std::nullopt;
  return value;
}

AlphaWordCount first_cell_alpha_words(const CellRows& rows) {
  // Only first cells holding a letter count, both for words and for rows.
  AlphaWordCount count;
  for (const auto& row : rows) {
    if (row.empty() || !has_letter(row[0])) continue;
    count.words += count_alpha_words(row[0]);
    ++count.rows;
  }
  return count;
}

uint64_t count_non_decreasing_pairs(std::span<const uint32_t> values) {
  // Counts neighbouring pairs whose later value is not smaller. Fewer than two values give 0.
  uint64_t count = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] >= values[i - 1]) ++count;
  }
  return count;
}

}  // namespace pagewright::tables
