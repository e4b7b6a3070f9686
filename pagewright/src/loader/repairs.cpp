/*
 * Builds repaired copies of a file's bytes for a reader that failed to parse them. One repair
 * finishes a "%%EOF" cut after "%%EO". Another appends a "startxref" that points at the last
 * classic cross-reference table found by scanning backward. Each returns nullopt when its repair
 * does not apply, and push_repair_candidate gathers the copies so that each distinct candidate is
 * listed once.
 */
#include "loader/repairs.h"

#include <algorithm>

namespace pagewright::loader {

namespace {
bool is_ascii_ws(char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "xref" at p opens a classic table: whitespace, digits, whitespace, digits, then
// whitespace or the end of the data.
bool opens_xref_table(std::string_view d, size_t p) {
  // Any byte other than whitespace before "xref" rejects it, so the "xref" that ends "startxref"
  // never counts as a table.
  if (p > 0 && !is_ascii_ws(d[p - 1])) return false;
  size_t i = p + 4;
  if (i >= d.size() || !is_ascii_ws(d[i])) return false;
  while (i < d.size() && is_ascii_ws(d[i])) ++i;
  size_t digits = i;
  while (i < d.size() && is_digit(d[i])) ++i;
  if (i == digits || i >= d.size() || !is_ascii_ws(d[i])) return false;
  while (i < d.size() && is_ascii_ws(d[i])) ++i;
  digits = i;
  while (i < d.size() && is_digit(d[i])) ++i;
  if (i == digits) return false;
  return i == d.size() || is_ascii_ws(d[i]);
}
}  // namespace

std::optional<std::string> complete_truncated_eof(std::string_view data) {
  // Only the last 1,024 bytes are searched, and a "%%EOF" anywhere in them leaves the file as it
  // is.
  std::string_view tail = data.substr(data.size() > 1024 ? data.size() - 1024 : 0);
  if (tail.find("%%EOF") != std::string_view::npos) return std::nullopt;
  size_t end = data.size();
  while (end > 0 && is_ascii_ws(data[end - 1])) --end;
  std::string_view stripped = data.substr(0, end);
  // For example, "...%%EO \r\n" strips to "...%%EO" and becomes "...%%EOF\n", so trailing blanks
  // are dropped from the copy.
  if (stripped.size() < 4 || !stripped.ends_with("%%EO")) return std::nullopt;
  std::string out(stripped);
  out += "F\n";
  return out;
}

std::optional<std::string> append_startxref_trailer(std::string_view data) {
  if (data.size() < 4) return std::nullopt;
  size_t from = data.size();
  while (true) {
    // Searching from `from - 1` finds an "xref" starting before the previous hit, so the scan
    // walks backward and the last table wins; a table at byte 1200 makes the copy end
    // "startxref\n1200\n%%EOF\n".
    size_t p = data.rfind("xref", from == 0 ? 0 : from - 1);
    if (p == std::string_view::npos) return std::nullopt;
    if (opens_xref_table(data, p)) {
      std::string out(data);
      if (!out.ends_with('\n')) out.push_back('\n');
      out += "startxref\n" + std::to_string(p) + "\n%%EOF\n";
      return out;
    }
    if (p == 0) return std::nullopt;
    from = p;
  }
}

void push_repair_candidate(std::vector<std::string>& candidates, std::optional<std::string> copy,
                           std::string_view original) {
  if (!copy || *copy == original) return;
  if (std::find(candidates.begin(), candidates.end(), *copy) != candidates.end()) return;
  candidates.push_back(std::move(*copy));
}

}  // namespace pagewright::loader
