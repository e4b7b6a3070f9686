/*
 * Builds cross-reference data as text appended to a PDF's bytes: classic tables with a trailer,
 * uncompressed cross-reference streams with fixed-width binary rows, and incremental updates that
 * write new objects before a classic table. Each writer collapses entries to one per object number
 * through rows_of, makes the bytes end in a line break, records where the new section begins, then
 * groups consecutive object numbers into subsections. with_update chains to the file's last
 * section through /Prev and builds its trailer through update_trailer_entries, which reuses
 * carried_trailer_entries.
 */
#include "loader/xref_section.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "loader/object_headers.h"

namespace pagewright::loader {

namespace {

// A classic entry is exactly 20 bytes.
void append_entry(std::string& out, const std::optional<size_t>& offset, uint16_t generation) {
  // Offset 1234 at generation 0 gives "0000001234 00000 n \n"; a free row ignores the generation
  // passed and writes 65535 with "f".
  if (offset) out += fmt::format("{:010} {:05} n \n", *offset, generation);
  else out += "0000000000 65535 f \n";
}

// One entry per object number; the map's order puts the lowest generation first.
std::vector<std::pair<objects::ObjId, std::optional<size_t>>> rows_of(const XrefEntries& entries) {
  std::vector<std::pair<objects::ObjId, std::optional<size_t>>> rows;
  for (const auto& [id, offset] : entries) {
    // Entries of one number sit next to each other in map order, so comparing with the last kept
    // row drops each later generation.
    if (rows.empty() || rows.back().first.number != id.number) rows.emplace_back(id, offset);
  }
  return rows;
}

std::string with_line_end(std::string bytes, size_t extra) {
  std::string out = std::move(bytes);
  out.reserve(out.size() + extra);
  // Appended text must start on its own line; a file already ending in CR or LF is left as it is.
  if (!out.ends_with('\n') && !out.ends_with('\r')) out.push_back('\n');
  return out;
}

// Stream entry fields: type (1 byte), offset or stream number (8), generation or index (4).
constexpr int kField2 = 8, kField3 = 4;

void append_field(std::string& out, uint64_t value, int width) {
  // Most significant byte first: a 4-byte field of 258 is written as 00 00 01 02.
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void append_stream_entry(std::string& out, int type, uint64_t field2, uint64_t field3) {
  out.push_back(static_cast<char>(type));
  append_field(out, field2, kField2);
  append_field(out, field3, kField3);
}

// The trailer entries the reader uses, written out again, with /Size covering every entry.
std::string update_trailer_entries(QPDFObjectHandle trailer, const XrefEntries& entries, std::optional<size_t> prev) {
  long long size = 0;
  if (auto s = trailer.getKey("/Size"); s.isInteger()) size = s.getIntValue();
  // /Size is one more than the highest number: a highest entry of 41 gives at least 42, and a
  // larger /Size in the trailer is kept.
  if (!entries.empty()) size = std::max<long long>(size, static_cast<long long>(entries.rbegin()->first.number) + 1);
  std::string out = fmt::format("/Size {}", size);
  if (prev) out += fmt::format(" /Prev {}", *prev);
  return out + carried_trailer_entries({trailer});
}

}  // namespace

std::string with_xref_section(std::string bytes, const XrefEntries& entries, std::string_view trailer_entries) {
  const auto rows = rows_of(entries);
  // About 20 bytes per row, a subsection header for roughly every four rows, the trailer text and
  // room for the fixed keywords.
  std::string out = with_line_end(std::move(bytes), rows.size() * 20 + rows.size() / 4 + trailer_entries.size() + 64);
  // Taken after the line end is added, so startxref points exactly at "xref".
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

std::string with_xref_stream(std::string bytes, const XrefEntries& entries, const CompressedEntries& compressed,
                             std::string_view carried, long long size) {
  struct Row {
    uint32_t number;
    int type;
    uint64_t field2, field3;
  };
  std::vector<Row> rows;
  for (const auto& [id, offset] : rows_of(entries))
    rows.push_back(offset ? Row{id.number, 1, *offset, id.generation} : Row{id.number, 0, 0, 65535});
  for (const auto& [number, entry] : compressed) rows.push_back({number, 2, entry.stream, entry.index});
  // Compressed numbers interleave with written ones, and grouping into /Index runs needs ascending
  // numbers.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
  // The stream takes the number after the highest listed, or 1 when nothing is listed.
  const uint32_t own = rows.empty() ? 1 : rows.back().number + 1;

  std::string out = with_line_end(std::move(bytes), (rows.size() + 1) * (1 + kField2 + kField3) + carried.size() + 256);
  const size_t own_offset = out.size();
  // The stream lists itself, at the offset its header is about to take; added after the sort, it
  // stays last.
  rows.push_back({own, 1, own_offset, 0});
  std::string index, data;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i + 1;
    while (j < rows.size() && rows[j].number == rows[j - 1].number + 1) ++j;
    // /Index holds "first count" pairs separated by spaces, such as "0 3 7 2".
    index += fmt::format("{}{} {}", index.empty() ? "" : " ", rows[i].number, j - i);
    for (size_t k = i; k < j; ++k) append_stream_entry(data, rows[k].type, rows[k].field2, rows[k].field3);
    i = j;
  }
  // /Size is at least own + 1 so it covers the stream itself; the data has no filter, so /Length
  // is its raw byte count.
  out += fmt::format("{} 0 obj\n<< /Type /XRef /Size {} /W [1 {} {}] /Index [{}] /Length {}{} >>\nstream\n", own,
                     std::max<long long>(size, static_cast<long long>(own) + 1), kField2, kField3, index, data.size(),
                     carried);
  out += data;
  out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", own_offset);
  return out;
}

std::string with_update(std::string_view bytes, QPDFObjectHandle trailer, XrefEntries entries,
                        const std::map<uint32_t, std::string>& objects) {
  // The file's current startxref becomes /Prev, so the reader falls back to the older sections for
  // every object not listed here.
  const std::optional<size_t> prev = startxref_offset(bytes);
  size_t extra = 0;
  for (const auto& [number, text] : objects) extra += text.size() + 32;
  std::string out = with_line_end(std::string(bytes), extra);
  for (const auto& [number, text] : objects) {
    // Taken before the header is written, so the offset points at "N 0 obj"; it replaces any entry
    // for that number at generation 0.
    entries[objects::ObjId{number, 0}] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", number, text);
  }
  return with_xref_section(std::move(out), entries, update_trailer_entries(trailer, entries, prev));
}

std::string carried_trailer_entries(const std::vector<QPDFObjectHandle>& newest_first) {
  std::string out;
  for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
    for (QPDFObjectHandle dict : newest_first) {
      QPDFObjectHandle value = dict.getKey(key);
      // Skips a key that is absent or directly null; an indirect reference is written even when it
      // resolves to null.
      if (!value.isIndirect() && value.isNull()) continue;
      out += fmt::format(" {} {}", key, value.unparse());
      // The first dictionary holding the key wins, so the newest trailer's value stands.
      break;
    }
  }
  return out;
}

}  // namespace pagewright::loader
