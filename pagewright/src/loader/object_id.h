#pragma once
// An indirect object's identifier, without the reader's headers.

#include <compare>
#include <cstdint>

namespace pagewright::objects {

struct ObjId {
  uint32_t number = 0;
  uint16_t generation = 0;
  bool operator==(const ObjId&) const = default;
  auto operator<=>(const ObjId&) const = default;
};

}  // namespace pagewright::objects
