#include "loader/xref_section.h"

#include <fmt/format.h>

#include <vector>

namespace pagewright::loader {

namespace {

// A classic entry is exactly 20 bytes.
void append_entry(std::string& out, const std::optional<size_t>& offset, uint16_t generation) {
  if (offset) out += fmt::format("{:010} {:05} n \n", *offset, generation);
  else out += "0000000000 65535 f \n";
}

}  // namespace

std::string with_xref_section(std::string_view bytes, const XrefEntries& entries, std::string_view trailer_entries) {
  // One entry per object number; the map's order puts the lowest generation first.
  std::vector<std::pair<objects::ObjId, std::optional<size_t>>> rows;
  for (const auto& [id, offset] : entries) {
    if (rows.empty() || rows.back().first.number != id.number) rows.emplace_back(id, offset);
  }
  std::string out;
  out.reserve(bytes.size() + rows.size() * 20 + rows.size() / 4 + trailer_entries.size() + 64);
  out.append(bytes);
  if (!out.ends_with('\n') && !out.ends_with('\r')) out.push_back('\n');
  const size_t xref_offset = out.size();
  out += "xref\n";
  for (size_t i = 0; i < rows.size();) {
    size_t j = i + 1;
    while (j < rows.size() && rows[j].first.number == rows[j - 1].first.number + 1) ++j;
    out += fmt::format("{} {}\n", rows[i].first.number, j - i);
    for (size_t k = i; k < j; ++k) append_entry(out, rows[k].second, rows[k].first.generation);
    i = j;
  }
  out += fmt::format("trailer\n<< {} >>\nstartxref\n{}\n%%EOF\n", trailer_entries, xref_offset);
  return out;
}

}  // namespace pagewright::loader
