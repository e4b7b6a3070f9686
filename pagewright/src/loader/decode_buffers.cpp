#include <algorithm>
#include <climits>

#include "loader/objects.h"

namespace pagewright::objects {

namespace {

bool is_predicted_filter(Handle filter) {
  return is_name(filter, "FlateDecode") || is_name(filter, "Fl") || is_name(filter, "LZWDecode") ||
         is_name(filter, "LZW");
}

// The two row buffers a predictor keeps while it decodes (saturating at `cap`), as the
// parameters ask for them: /Columns 4294967295 in a 600-byte file asks for a gigabyte.
uint64_t predictor_buffers(Handle parms, uint64_t cap) {
  auto dict = deref_dict(parms);
  if (!dict) return 0;
  auto predictor = integer_resolved(dict->getKey("/Predictor"));
  if (!predictor || *predictor < 2) return 0;
  // The filter reads each as a 32-bit int, so clamping there loses nothing and keeps the
  // product below 2^93.
  auto factor = [&](const char* key, int64_t absent) {
    return std::min<int64_t>(integer_resolved(dict->getKey(key)).value_or(absent), INT32_MAX);
  };
  const int64_t columns = factor("/Columns", 1), colors = factor("/Colors", 1), bits = factor("/BitsPerComponent", 8);
  if (columns <= 0 || colors <= 0 || bits <= 0) return 0;  // the filter refuses these itself
  const unsigned __int128 row = (static_cast<unsigned __int128>(columns) * static_cast<uint64_t>(colors) *
                                     static_cast<uint64_t>(bits) + 7) / 8;
  const unsigned __int128 both = 2 * (row + 1);
  return both >= cap ? cap : static_cast<uint64_t>(both);
}

}  // namespace

uint64_t decoding_buffer_bytes(Handle dict, uint64_t cap) {
  std::vector<Handle> filters;
  Handle filter = resolve(dict.getKey("/Filter"));
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) filters.push_back(resolve(filter.getArrayItem(i)));
  } else {
    filters.push_back(filter);
  }
  Handle parms = resolve(dict.getKey("/DecodeParms"));
  uint64_t total = 0;
  for (size_t i = 0; i < filters.size() && total < cap; ++i) {
    if (!is_predicted_filter(filters[i])) continue;
    // One dictionary serves every filter; an array gives each its own.
    Handle own = parms.isArray() ? parms.getArrayItem(static_cast<int>(i)) : parms;
    total += predictor_buffers(own, cap - total);
  }
  return std::min(total, cap);
}

}  // namespace pagewright::objects
