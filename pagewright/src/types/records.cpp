/*
 * Holds the link accessor of ItemKind and the width estimate used for items without a measured
 * advance.
 */
#include "types/records.h"

namespace pagewright {

namespace {
size_t count_chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}
}  // namespace

const std::string& ItemKind::link_url() const {
  static const std::string empty;
  if (const auto* link = std::get_if<ItemKindLink>(&value_)) return link->url;
  return empty;
}

float item_extent_width(const TextItem& item) {
  if (item.width > 0) return item.width;
  // Characters are counted by UTF-8 lead bytes, so "abc" at size 10 gives 3 × 10 × 0.5 = 15.
  return static_cast<float>(count_chars(item.text)) * item.font_size * 0.5f;
}

}  // namespace pagewright
