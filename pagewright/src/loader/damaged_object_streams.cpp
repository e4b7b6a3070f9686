#include "loader/damaged_object_streams.h"

#include <map>

#include "loader/limits.h"
#include "loader/object_headers.h"
#include "loader/object_stream_index.h"
#include "loader/objects.h"
#include "loader/xref_section.h"

namespace pagewright::loader {

namespace {

// Whether the text is one whole object: it parses on its own, without the mending the parser
// warns of (text after the damage mostly parses that way, if at all). The last object ends
// where the data stops: a number or a name cut short there still parses, so only an object
// that closes itself is known whole. The text is checked, not rewritten: the scratch document
// has none of the objects it refers to.
bool is_whole_object(QPDF& scratch, std::string_view text, bool ends_the_data) {
  const size_t warnings = scratch.numWarnings();
  try {
    QPDFObjectHandle object = QPDFObjectHandle::parse(&scratch, std::string(text));
    if (scratch.numWarnings() != warnings || object.isNull()) return false;
    return !ends_the_data || object.isDictionary() || object.isArray() || object.isString();
  } catch (const std::exception&) {
    return false;
  }
}

// Whether the parsed table looks for object `number` in stream `container` at `index`: a table
// that damage garbled lists numbers the file keeps elsewhere.
bool kept_there(const std::map<QPDFObjGen, QPDFXRefEntry>& table, uint32_t number, int container, size_t index) {
  auto entry = table.find(QPDFObjGen(static_cast<int>(number), 0));
  return entry != table.end() && entry->second.getType() == 2 && entry->second.getObjStreamNumber() == container &&
         static_cast<size_t>(entry->second.getObjStreamIndex()) == index;
}

}  // namespace

std::vector<int> damaged_object_streams(QPDF& parsed, std::string_view bytes, const std::set<size_t>& damaged) {
  std::vector<int> found;
  if (damaged.empty() || parsed.isEncrypted()) return found;
  const auto& table = parsed.getXRefTable();
  std::set<int> containers;
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 2) containers.insert(entry.getObjStreamNumber());
  }
  for (int number : containers) {
    auto own = table.find(QPDFObjGen(number, 0));
    if (own == table.end() || own->second.getType() != 1 || own->second.getOffset() < 0) continue;
    auto opening = object_opening_at(bytes, static_cast<size_t>(own->second.getOffset()));
    if (opening && damaged.contains(opening->header)) found.push_back(number);
  }
  return found;
}

std::optional<std::string> with_objects_read_before_damage(std::string_view bytes, QPDF& parsed,
                                                           const std::vector<int>& streams) {
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  const auto& table = parsed.getXRefTable();
  std::map<int, std::vector<uint32_t>> kept;  // stream -> the objects the table keeps in it
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 2 && og.getObj() > 0)
      kept[entry.getObjStreamNumber()].push_back(static_cast<uint32_t>(og.getObj()));
  }
  std::map<uint32_t, std::string> read;
  XrefEntries lost;  // those read are written out over their entries here
  bool any_damaged = false;
  // What the copy takes on: each stream is within the cap, but a file may hold many.
  size_t budget = limits::max_decoded_stream_bytes;
  for (int number : streams) {
    QPDFObjectHandle stream = parsed.getObject(number, 0);
    if (!stream.isStream()) continue;
    std::string data;
    // Whole when the reader reads it after all (the check before parsing read a wrong /Length).
    if (objects::read_stream_until_damage(stream, data, false) == objects::StreamRead::Ok) continue;
    any_damaged = true;
    for (uint32_t object : kept[number]) lost[objects::ObjId{object, 0}] = std::nullopt;
    const std::vector<StreamedObject> listed = object_stream_index(stream.getDict(), data);
    for (size_t k = 0; k < listed.size(); ++k) {
      const bool last = k + 1 == listed.size();
      const uint64_t start = listed[k].start, end = last ? data.size() : listed[k + 1].start;
      if (start >= end || end > data.size() || end - start > budget) continue;
      if (!kept_there(table, listed[k].number, number, k)) continue;
      const std::string_view text = std::string_view(data).substr(start, end - start);
      if (!is_whole_object(scratch, text, last)) continue;
      read[listed[k].number] = text;
      budget -= text.size();
    }
  }
  if (!any_damaged) return std::nullopt;
  return with_update(bytes, parsed.getTrailer(), std::move(lost), read);
}

}  // namespace pagewright::loader
