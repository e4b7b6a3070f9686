/*
 * Rebuilds a cross-reference table from a scan of the object headers in a file's bytes, and
 * handles a file cut off inside its last object. with_table_rebuilt appends a classic section
 * listing each scanned object's offset, a /Size and entries carried from the trailers, and records
 * the object streams. After a reader has parsed that copy, with_compressed_objects swaps the
 * section for a cross-reference stream that also lists the objects kept inside those streams.
 * last_whole_revision and open_stream_keyword look backward from the end for an object or stream
 * left unclosed.
 */
#include "loader/table_rebuild.h"

#include <algorithm>

#include "loader/loose_dictionaries.h"
#include "loader/object_stream_index.h"
#include "loader/objects.h"
#include "loader/structure_streams.h"

namespace pagewright::loader {

namespace {

// "stream" at `at` as the keyword that opens a stream's data: after a dictionary's ">>" and
// before an end of line.
bool opens_stream(std::string_view bytes, size_t at) {
  const size_t after = at + 6;
  // The keyword must be followed by CR, LF or the end of the data, and must have ">>" before it
  // past any whitespace; "endstream" fails because "end" stands before it.
  if (after < bytes.size() && bytes[after] != '\r' && bytes[after] != '\n') return false;
  size_t before = at;
  while (before > 0 && is_whitespace(bytes[before - 1])) --before;
  return before >= 2 && bytes.substr(before - 2, 2) == ">>";
}

// The trailers and cross-reference stream dictionaries, the newest (last in the file) first.
std::vector<QPDFObjectHandle> trailer_dictionaries(std::string_view bytes, const ObjectScan& scan,
                                                   LooseDictionaries& dictionaries) {
  std::vector<std::pair<size_t, QPDFObjectHandle>> found;
  for (size_t trailer : scan.trailers) {
    if (auto dict = dictionaries.at(trailer)) found.emplace_back(trailer, dict->dict);
  }
  for (const NamedStream& stream : named_streams(bytes, dictionaries, "XRef"))
    found.emplace_back(stream.opening.header, stream.dictionary.dict);
  // Sorted by offset, largest first; the sort is stable, so entries at one offset keep the order
  // they were collected in.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<QPDFObjectHandle> newest_first;
  for (auto& [at, dict] : found) newest_first.push_back(dict);
  return newest_first;
}

// Walking back from the file's end over `keyword` ("obj", "stream"): what `opens` finds at the
// first place it accepts, unless the keyword's closing twin ("endobj", "endstream") comes first.
template <typename Opens>
auto last_unclosed(std::string_view bytes, std::string_view keyword, Opens&& opens) -> decltype(opens(size_t{})) {
  for (size_t at = find_before(bytes, keyword, bytes.size()); at != std::string_view::npos;
       at = find_before(bytes, keyword, at)) {
    // Reaching an "endobj" or "endstream" first means the last object or stream is closed. Hits
    // that `opens` rejects, such as "obj" inside other data, are passed over.
    if (at >= 3 && bytes.substr(at - 3, 3) == "end") return std::nullopt;
    if (auto found = opens(at)) return found;
  }
  return std::nullopt;
}

// The last object's header, when no "endobj" closes it: the object a cut left incomplete.
std::optional<ObjectOpening> cut_object(std::string_view bytes) {
  return last_unclosed(bytes, "obj", [&](size_t at) { return object_opening_ending_at(bytes, at); });
}

// An earlier header of the same object, the nearest before `before`.
std::optional<size_t> earlier_header(std::string_view bytes, objects::ObjId id, size_t before) {
  for (size_t at = find_before(bytes, "obj", before); at != std::string_view::npos; at = find_before(bytes, "obj", at)) {
    if (auto opening = object_opening_ending_at(bytes, at); opening && opening->id == id) return opening->header;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> last_whole_revision(std::string_view bytes) {
  auto cut = cut_object(bytes);
  if (!cut) return std::nullopt;
  LooseDictionaries dictionaries(bytes);
  // A cut cross-reference stream yields no revision.
  if (auto dict = dictionaries.at(cut->value); dict && objects::is_name(dict->dict.getKey("/Type"), "XRef"))
    return std::nullopt;
  // The revision ends at the last "%%EOF" at or before the cut header, plus the CR and LF bytes
  // after it, never running past the header.
  const size_t eof = bytes.rfind("%%EOF", cut->header);
  if (eof == std::string_view::npos) return std::nullopt;
  size_t end = eof + 5;
  while (end < cut->header && (bytes[end] == '\r' || bytes[end] == '\n')) ++end;
  return bytes.substr(0, end);
}

std::optional<size_t> open_stream_keyword(std::string_view bytes) {
  return last_unclosed(bytes, "stream",
                       [&](size_t at) { return opens_stream(bytes, at) ? std::optional(at) : std::nullopt; });
}

std::optional<RebuiltTable> with_table_rebuilt(std::string_view bytes) {
  const ObjectScan scan = scan_object_headers(bytes);
  if (scan.objects.empty()) return std::nullopt;
  LooseDictionaries dictionaries(bytes);
  RebuiltTable table;
  const std::vector<QPDFObjectHandle> trailers = trailer_dictionaries(bytes, scan, dictionaries);
  table.carried = carried_trailer_entries(trailers);
  for (QPDFObjectHandle trailer : trailers) {
    // The largest /Size any trailer gives; for example, trailers giving 30 and 45 make 45.
    if (QPDFObjectHandle size = trailer.getKey("/Size"); size.isInteger()) table.size = std::max(table.size, size.getIntValue());
  }
  for (const NamedStream& stream : named_streams(bytes, dictionaries, "ObjStm")) {
    // Only the version of the object that the table lists.
    auto listed = scan.objects.find(stream.opening.id);
    // A rewritten object has several headers, and only the stream at the offset the scan keeps for
    // that id counts as an object stream.
    if (listed != scan.objects.end() && listed->second == stream.opening.header)
      table.object_streams.push_back(stream.opening);
  }
  for (const auto& [id, offset] : scan.objects) table.entries[id] = offset;
  // /Size covers the last entry's object; entries up to object 41 make it at least 42.
  if (!table.entries.empty())
    table.size = std::max<long long>(table.size, static_cast<long long>(table.entries.rbegin()->first.number) + 1);

  std::string file(bytes);
  if (auto cut = cut_object(bytes)) {
    // When the cut object has a whole earlier copy, the table points there. Otherwise the stream
    // gets kCutStreamEnding only when an opened stream keyword lies after the cut header.
    if (auto whole = earlier_header(bytes, cut->id, cut->header)) {
      // A copy the cut left incomplete gives way to the whole one before it.
      table.entries[cut->id] = *whole;
    } else if (auto open = open_stream_keyword(bytes); open && *open > cut->header) {
      file += kCutStreamEnding;
      table.cut_stream = cut->id;
    }
  }
  // file_end marks where the appended section begins, so with_compressed_objects can cut the
  // section off and write a stream in its place.
  table.file_end = file.size();
  table.bytes = with_xref_section(std::move(file), table.entries, "/Size " + std::to_string(table.size) + table.carried);
  return table;
}

std::string with_compressed_objects(const RebuiltTable& table, QPDF& parsed) {
  CompressedEntries compressed;
  std::map<uint32_t, size_t> kept_at;  // object number -> its stream's header
  for (const ObjectOpening& opening : table.object_streams) {
    QPDFObjectHandle stream = parsed.getObject(static_cast<int>(opening.id.number), opening.id.generation);
    std::string data;
    // A stream that won't read is skipped, and its objects keep whatever plain entries the table
    // had.
    if (!stream.isStream() || objects::read_stream(stream, data, false) != objects::StreamRead::Ok) continue;
    const std::vector<StreamedObject> listed = object_stream_index(stream.getDict(), data);
    for (size_t index = 0; index < listed.size(); ++index) {
      // An object listed by several streams ends up with the last one in table.object_streams
      // order.
      compressed[listed[index].number] = {opening.id.number, static_cast<uint32_t>(index)};
      kept_at[listed[index].number] = opening.header;
    }
  }
  XrefEntries entries = table.entries;
  // Object streams stay at their file offsets even when another stream's index lists their number.
  for (const ObjectOpening& opening : table.object_streams) compressed.erase(opening.id.number);
  for (auto it = compressed.begin(); it != compressed.end();) {
    auto written = entries.lower_bound(objects::ObjId{it->first, 0});
    bool later_written = false;
    for (auto w = written; w != entries.end() && w->first.number == it->first; ++w)
      later_written = later_written || (w->second && *w->second > kept_at[it->first]);
    if (later_written) {
      it = compressed.erase(it);
      continue;
    }
    while (written != entries.end() && written->first.number == it->first) written = entries.erase(written);
    ++it;
  }
  long long size = table.size;
  // /Size also covers the highest object number kept in a stream.
  if (!compressed.empty()) size = std::max<long long>(size, static_cast<long long>(compressed.rbegin()->first) + 1);
  return with_xref_stream(table.bytes.substr(0, table.file_end), entries, compressed, table.carried,
                          size);
}

}  // namespace pagewright::loader
