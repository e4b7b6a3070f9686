#include "loader/structure_streams.h"

#include <algorithm>

#include "loader/limits.h"
#include "loader/loose_dictionaries.h"
#include "loader/object_headers.h"
#include "loader/objects.h"

namespace pagewright::loader {

namespace {

// How far before a /Type the header of its object may stand.
constexpr size_t kMaxDictionaryReach = 4096;

// The object whose header stands last before `at` (within reach), and where its value starts.
struct Opening {
  objects::ObjId id;
  size_t value = 0;
};

// Looking no farther back than `floor`, the previous name's place: each byte is looked at once
// however many names a file holds.
std::optional<Opening> opening_before(std::string_view bytes, size_t at, size_t floor) {
  const size_t from = std::max(at > kMaxDictionaryReach ? at - kMaxDictionaryReach : 0, floor);
  const std::string_view reach = bytes.substr(from, at - from);
  for (size_t obj = reach.rfind("obj"); obj != std::string_view::npos;
       obj = obj == 0 ? std::string_view::npos : reach.rfind("obj", obj - 1)) {
    // The header's two numbers stand just before the keyword.
    size_t start = obj;
    for (int word = 0; word < 2; ++word) {
      while (start > 0 && std::string_view(" \t\r\n\f").find(reach[start - 1]) != std::string_view::npos) --start;
      while (start > 0 && reach[start - 1] >= '0' && reach[start - 1] <= '9') --start;
    }
    if (auto id = object_header_at(bytes, from + start)) return Opening{*id, from + obj + 3};
  }
  return std::nullopt;
}

bool names_a_structure_stream(std::string_view bytes, size_t at, std::string_view name) {
  const size_t end = at + name.size();
  return end >= bytes.size() || std::string_view(" \t\r\n\f/<>[]()%").find(bytes[end]) != std::string_view::npos;
}

}  // namespace

std::optional<objects::ObjId> oversized_structure_stream(std::string_view bytes) {
  LooseDictionaries dictionaries(bytes);
  for (std::string_view type : {"/XRef", "/ObjStm"}) {
    size_t floor = 0;
    for (size_t at = bytes.find(type); at != std::string_view::npos; floor = at, at = bytes.find(type, at + 1)) {
      if (!names_a_structure_stream(bytes, at, type)) continue;
      auto opening = opening_before(bytes, at, floor);
      if (!opening) continue;
      auto dict = dictionaries.at(opening->value);
      if (dictionaries.exhausted()) return std::nullopt;
      if (!dict || !objects::is_name(dict->getKey("/Type"), type.substr(1))) continue;
      if (objects::decoding_buffer_bytes(*dict, limits::max_decoded_stream_bytes) >= limits::max_decoded_stream_bytes)
        return opening->id;
    }
  }
  return std::nullopt;
}

}  // namespace pagewright::loader
