#include "loader/structure_streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "loader/bounded_input.h"
#include "loader/loose_dictionaries.h"
#include "loader/object_headers.h"
#include "loader/objects.h"

namespace pagewright::loader {

namespace {

// How far before a /Type the header of its object may stand.
constexpr size_t kMaxDictionaryReach = 4096;
// Sections followed from "startxref": far more than incremental updates make.
constexpr size_t kMaxSections = 4096;

// The object whose header stands last before `at` (within reach), looking no farther back than
// `floor`, the previous name's place: each byte is looked at once however many names a file holds.
std::optional<ObjectOpening> opening_before(std::string_view bytes, size_t at, size_t floor) {
  const size_t from = std::max(at > kMaxDictionaryReach ? at - kMaxDictionaryReach : 0, floor);
  const std::string_view reach = bytes.substr(from, at - from);
  for (size_t obj = find_before(reach, "obj", reach.size()); obj != std::string_view::npos;
       obj = find_before(reach, "obj", obj)) {
    if (auto opening = object_opening_ending_at(bytes, from + obj, from)) return opening;
  }
  return std::nullopt;
}

// Past the cap by the parameters alone, or else by the data `stream` gives (read only when
// the parameters pass). `damaged` is set when the filters fail within the cap.
template <typename Stream>
std::optional<OversizedStream> over_cap(objects::ObjId id, QPDFObjectHandle dict, Stream&& stream, uint64_t cap,
                                        bool* damaged = nullptr) {
  if (objects::decoding_buffer_bytes(dict, cap) >= cap) return OversizedStream{id, true, cap};
  std::optional<QPDFObjectHandle> data = stream();
  if (!data) return std::nullopt;
  switch (objects::decoded_size(*data, cap)) {
    case objects::DecodedSize::PastCap:
      return OversizedStream{id, false, cap};
    case objects::DecodedSize::Damaged:
      if (damaged) *damaged = true;
      break;
    case objects::DecodedSize::Within:
      break;
  }
  return std::nullopt;
}

bool ends_name(std::string_view bytes, size_t end) {
  return end >= bytes.size() || std::string_view(" \t\r\n\f/<>[]()%").find(bytes[end]) != std::string_view::npos;
}

}  // namespace

std::vector<NamedStream> named_streams(std::string_view bytes, LooseDictionaries& dictionaries, std::string_view type) {
  std::vector<NamedStream> found;
  std::string name = "/";
  name += type;
  size_t floor = 0;
  for (size_t at = bytes.find(name); at != std::string_view::npos; floor = at, at = bytes.find(name, at + 1)) {
    if (!ends_name(bytes, at + name.size())) continue;
    auto opening = opening_before(bytes, at, floor);
    if (!opening) continue;
    auto dict = dictionaries.at(opening->value);
    if (dictionaries.exhausted()) break;
    if (!dict || !objects::is_name(dict->dict.getKey("/Type"), type)) continue;
    // Each object once, however many of its values hold the name.
    if (!found.empty() && found.back().opening.header == opening->header) continue;
    found.push_back({*opening, *dict});
  }
  return found;
}

namespace {

class StreamCheck {
 public:
  StreamCheck(std::string_view bytes, uint64_t cap) : bytes_(bytes), dictionaries_(bytes), cap_(cap) {}

  // Every stream checked so far, each found within the cap.
  CheckedStreams take_checked() { return std::move(checked_); }

  std::optional<OversizedStream> named(std::string_view type) {
    for (const NamedStream& stream : named_streams(bytes_, dictionaries_, type)) {
      if (auto over = check(stream.opening, stream.dictionary)) return over;
    }
    return std::nullopt;
  }

  // The sections the reader reads: at "startxref", then at each one's /Prev and /XRefStm.
  std::optional<OversizedStream> chain() {
    std::vector<size_t> todo;
    if (auto start = startxref_offset(bytes_)) todo.push_back(*start);
    std::set<size_t> seen;
    uint64_t searched = 0;
    const uint64_t budget = read_budget(bytes_.size());
    while (!todo.empty() && seen.size() < kMaxSections && !dictionaries_.exhausted()) {
      const size_t at = todo.back();
      todo.pop_back();
      if (at >= bytes_.size() || !seen.insert(at).second) continue;
      std::optional<LooseDictionary> dict;
      if (auto opening = object_opening_at(bytes_, at)) {
        dict = dictionaries_.at(opening->value);
        if (!dict) continue;
        if (objects::is_name(dict->dict.getKey("/Type"), "XRef")) {
          if (auto over = check(*opening, *dict)) return over;
        }
      } else if (size_t table = table_keyword_at(at); table != std::string_view::npos) {
        const size_t trailer = bytes_.find("trailer", table);
        searched += (trailer == std::string_view::npos ? bytes_.size() : trailer) - table;
        if (searched > budget) break;
        if (trailer != std::string_view::npos) dict = dictionaries_.at(trailer + 7);
      }
      if (!dict) continue;
      for (const char* key : {"/Prev", "/XRefStm"}) {
        QPDFObjectHandle value = dict->dict.getKey(key);
        if (value.isInteger() && value.getIntValue() >= 0) todo.push_back(static_cast<size_t>(value.getIntValue()));
      }
    }
    return std::nullopt;
  }

 private:
  // Where a classic table's keyword stands at `at`, after blanks; npos when none does.
  size_t table_keyword_at(size_t at) const {
    while (at < bytes_.size() && is_whitespace(bytes_[at])) ++at;
    return bytes_.substr(at, 4) == "xref" ? at : std::string_view::npos;
  }

  std::optional<OversizedStream> check(const ObjectOpening& opening, const LooseDictionary& dict) {
    if (!checked_.within_cap.insert(opening.header).second) return std::nullopt;
    bool damaged = false;
    auto over = over_cap(opening.id, dict.dict, [&] { return dictionaries_.stream_after(dict); }, cap_, &damaged);
    if (damaged) checked_.damaged.insert(opening.header);
    return over;
  }

  std::string_view bytes_;
  LooseDictionaries dictionaries_;
  uint64_t cap_;
  CheckedStreams checked_;
};

}  // namespace

std::optional<OversizedStream> oversized_structure_stream(std::string_view bytes, uint64_t cap, CheckedStreams* passed) {
  StreamCheck check(bytes, cap);
  for (std::string_view type : {"XRef", "ObjStm"}) {
    if (auto over = check.named(type)) return over;
  }
  if (auto over = check.chain()) return over;
  if (passed) *passed = check.take_checked();
  return std::nullopt;
}

std::optional<OversizedStream> oversized_object_stream(QPDF& parsed, std::string_view bytes,
                                                       const CheckedStreams& passed, uint64_t cap) {
  const bool encrypted = parsed.isEncrypted();
  // Streams listed by their offset first: reading one listed inside another stream reads that
  // other one, which must be checked before.
  std::set<int> in_file, in_streams;
  const auto& table = parsed.getXRefTable();
  for (const auto& [og, entry] : table) {
    if (entry.getType() != 2) continue;
    const int container = entry.getObjStreamNumber();
    auto own = table.find(QPDFObjGen(container, 0));
    (own != table.end() && own->second.getType() == 2 ? in_streams : in_file).insert(container);
  }
  for (const std::set<int>* containers : {&in_file, &in_streams}) {
    for (int number : *containers) {
      if (auto own = table.find(QPDFObjGen(number, 0)); !encrypted && own != table.end() && own->second.getType() == 1) {
        auto opening = object_opening_at(bytes, static_cast<size_t>(own->second.getOffset()));
        if (opening && passed.within_cap.contains(opening->header)) continue;
      }
      QPDFObjectHandle stream = parsed.getObject(number, 0);
      if (!stream.isStream()) continue;
      const objects::ObjId id{static_cast<uint32_t>(number), 0};
      if (auto over = over_cap(id, stream.getDict(), [&] { return std::optional(stream); }, cap)) return over;
    }
  }
  return std::nullopt;
}

PdfError oversized_stream_error(const OversizedStream& stream) {
  if (stream.by_parameters)
    return PdfError::parse(fmt::format("damaged file: the decoding parameters of object {} ask for more than {} bytes",
                                       stream.id.number, stream.cap));
  return PdfError::parse(fmt::format("damaged file: the data of object {} decodes to more than {} bytes",
                                     stream.id.number, stream.cap));
}

}  // namespace pagewright::loader
