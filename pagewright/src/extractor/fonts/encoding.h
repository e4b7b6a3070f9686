#pragma once
// The one-byte encoding of a simple font (named base encoding plus Differences), which
// the object-model reader does not provide.

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace pagewright::fonts {

class FontEncoding {
 public:
  // `named`: the codes whose character comes from a glyph name the font gives itself (its
  // Differences, or the own encoding of its program or of a symbolic standard font) rather
  // than from a standard encoding's position.
  explicit FontEncoding(const std::array<char32_t, 256>& table, std::bitset<256> named = {})
      : table_(table), named_(named) {}
  // Each byte through the table; codes the encoding leaves undefined give U+FFFD.
  std::optional<std::string> decode(std::string_view bytes) const;
  char32_t at(uint8_t code) const { return table_[code]; }
  // The character of the glyph the font names at `code`; 0 when it names none there.
  char32_t named_at(uint8_t code) const { return named_[code] ? table_[code] : 0; }

 private:
  std::array<char32_t, 256> table_;
  std::bitset<256> named_;
};

enum class BaseEncoding { Standard, WinAnsi, MacRoman, MacExpert, PdfDoc };
std::optional<BaseEncoding> base_encoding_by_name(std::string_view name);
std::array<char32_t, 256> base_encoding_table(BaseEncoding which);

}  // namespace pagewright::fonts
