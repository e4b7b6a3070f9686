#pragma once
// The one-byte encoding of a simple font (named base encoding plus Differences), which
// the object-model reader does not provide.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pagewright::fonts {

class FontEncoding {
 public:
  explicit FontEncoding(const std::array<char32_t, 256>& table) : table_(table) {}
  // Each byte through the table; codes the encoding leaves undefined give U+FFFD.
  std::optional<std::string> decode(std::string_view bytes) const;
  char32_t at(uint8_t code) const { return table_[code]; }

 private:
  std::array<char32_t, 256> table_;
};

enum class BaseEncoding { Standard, WinAnsi, MacRoman, MacExpert, PdfDoc };
std::optional<BaseEncoding> base_encoding_by_name(std::string_view name);
std::array<char32_t, 256> base_encoding_table(BaseEncoding which);

}  // namespace pagewright::fonts
