/*
 * Reads a stream dictionary's /Filter and /DecodeParms, pairing each filter with its parameters,
 * for two uses. decoding_buffer_bytes estimates the row buffers the predicted filters would
 * allocate. filter_chain builds the steps of a decode chain. Filters are recognised by full and
 * abbreviated names. An unrecognised filter makes filter_chain give none, while
 * decoding_buffer_bytes simply does not count it.
 */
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
  // Parameters that are not a dictionary ask for no predictor, hence no buffers.
  if (!dict) return 0;
  auto predictor = integer_resolved(dict->getKey("/Predictor"));
  // A /Predictor that is absent or 1 means no rows are buffered.
  if (!predictor || *predictor < 2) return 0;
  // The filter reads each as a 32-bit int, so clamping there loses nothing and keeps the
  // product below 2^93.
  auto factor = [&](const char* key, int64_t absent) {
    return std::min<int64_t>(integer_resolved(dict->getKey(key)).value_or(absent), INT32_MAX);
  };
  const int64_t columns = factor("/Columns", 1), colors = factor("/Colors", 1), bits = factor("/BitsPerComponent", 8);
  if (columns <= 0 || colors <= 0 || bits <= 0) return 0;  // the filter refuses these itself
  // The row is rounded up to whole bytes: 5 columns, 3 colours and 8 bits give (120 + 7) / 8 = 15
  // bytes, and the two buffers with one extra byte each give 32.
  const unsigned __int128 row = (static_cast<unsigned __int128>(columns) * static_cast<uint64_t>(colors) *
                                     static_cast<uint64_t>(bits) + 7) / 8;
  const unsigned __int128 both = 2 * (row + 1);
  return both >= cap ? cap : static_cast<uint64_t>(both);
}

// The stream's filters with the parameters of each: one dictionary serves every filter, an
// array gives each its own.
std::vector<std::pair<Handle, Handle>> filters_with_parms(Handle dict) {
  std::vector<Handle> filters;
  // A single filter becomes a list of one; an absent /Filter gives no filters and so no work.
  Handle filter = resolve(dict.getKey("/Filter"));
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) filters.push_back(resolve(filter.getArrayItem(i)));
  } else if (!filter.isNull()) {
    filters.push_back(filter);
  }
  Handle parms = resolve(dict.getKey("/DecodeParms"));
  std::vector<std::pair<Handle, Handle>> out;
  for (size_t i = 0; i < filters.size(); ++i)
    out.emplace_back(filters[i], parms.isArray() ? resolve(parms.getArrayItem(static_cast<int>(i))) : parms);
  return out;
}

std::optional<loader::StreamFilter::Kind> filter_kind(Handle filter) {
  using Kind = loader::StreamFilter::Kind;
  if (is_name(filter, "FlateDecode") || is_name(filter, "Fl")) return Kind::Flate;
  if (is_name(filter, "LZWDecode") || is_name(filter, "LZW")) return Kind::Lzw;
  if (is_name(filter, "ASCIIHexDecode") || is_name(filter, "AHx")) return Kind::AsciiHex;
  if (is_name(filter, "ASCII85Decode") || is_name(filter, "A85")) return Kind::Ascii85;
  if (is_name(filter, "RunLengthDecode") || is_name(filter, "RL")) return Kind::RunLength;
  return std::nullopt;
}

}  // namespace

uint64_t decoding_buffer_bytes(Handle dict, uint64_t cap) {
  uint64_t total = 0;
  for (const auto& [filter, parms] : filters_with_parms(dict)) {
    // Each filter gets only what is left of the cap, so the sum reaches the cap and stops there.
    if (total >= cap) break;
    if (is_predicted_filter(filter)) total += predictor_buffers(parms, cap - total);
  }
  return std::min(total, cap);
}

std::optional<std::vector<loader::StreamFilter>> filter_chain(Handle dict) {
  std::vector<loader::StreamFilter> chain;
  for (const auto& [filter, parms] : filters_with_parms(dict)) {
    auto kind = filter_kind(filter);
    if (!kind) return std::nullopt;
    loader::StreamFilter step;
    step.kind = *kind;
    // Parameters are read only for Flate and LZW. Other filters, and predicted ones without a
    // parameter dictionary, keep the step's defaults.
    if (auto own = deref_dict(parms); own && is_predicted_filter(filter)) {
      auto value = [&](const char* key, int absent) {
        // Clamping before the cast keeps out-of-range values at the int limits instead of wrapping
        // them.
        return static_cast<int>(std::clamp<int64_t>(integer_resolved(own->getKey(key)).value_or(absent), INT32_MIN, INT32_MAX));
      };
      step.predictor = value("/Predictor", 1);
      step.colors = value("/Colors", 1);
      step.bits_per_component = value("/BitsPerComponent", 8);
      step.columns = value("/Columns", 1);
      step.early_change = value("/EarlyChange", 1);
      // Predictors 1, 2 and 10 to 15 are accepted. From 2 up, every factor must be positive, so
      // /Predictor 12 with /Columns 0 gives no chain.
      const bool known = step.predictor == 1 || step.predictor == 2 || (step.predictor >= 10 && step.predictor <= 15);
      if (!known || (step.predictor >= 2 && (step.colors <= 0 || step.columns <= 0 || step.bits_per_component <= 0)))
        return std::nullopt;
    }
    chain.push_back(step);
  }
  return chain;
}

}  // namespace pagewright::objects
