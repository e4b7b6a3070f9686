#pragma once
// Stream data decoded as far as it decodes. A byte that storage or a transfer got wrong in the
// middle of a compressed stream makes its filter fail there; readers keep everything the
// filters gave before that point, and so do we. Only the failure path comes here: the object
// reader decodes every stream that is whole.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pagewright::loader {

struct StreamFilter {
  enum class Kind { Flate, Lzw, AsciiHex, Ascii85, RunLength };
  Kind kind = Kind::Flate;
  // Predictor parameters (Flate and LZW), as /DecodeParms gives them.
  int predictor = 1;
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
  int early_change = 1;  // LZW
};

enum class PartialDecode {
  Whole,    // every filter read its input to the end
  Damaged,  // a filter failed; `out` holds what the chain gave before the failure
  OverCap,  // a stage would pass `cap` bytes; `out` is cleared
};

// Applies `filters` in order to `raw` into `out`, each stage keeping at most `cap` bytes.
PartialDecode decode_until_damage(std::string_view raw, std::span<const StreamFilter> filters, size_t cap,
                                  std::string& out);

}  // namespace pagewright::loader
