#pragma once
// The built-in Adobe-Korea1 CID-to-Unicode table, sorted by CID.

#include <cstddef>
#include <cstdint>

namespace pagewright::tounicode {

struct Korea1Pair {
  uint16_t cid;
  uint16_t code_point;
};

extern const Korea1Pair kKorea1Pairs[];
extern const size_t kKorea1PairCount;

}  // namespace pagewright::tounicode
