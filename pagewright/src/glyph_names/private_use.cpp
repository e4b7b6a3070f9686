// The glyph list gives some glyph names values in the private-use area: small capitals,
// old-style figures, the pieces of large delimiters. Text must not carry those values; most
// stand for an ordinary character.
#include <array>
#include <string>
#include <unordered_map>

#include "glyph_names/glyph_list_data.h"
#include "glyph_names/glyph_names.h"

namespace pagewright::glyph_names {

namespace {

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

struct Piece {
  char32_t private_value;
  char32_t standard;
};

// Pieces that large delimiters, integrals and arrows are built from, and names whose base
// is no glyph name ("registersans").
constexpr Piece kPieces[] = {
    {0xF8E6, 0x23D0}, {0xF8E7, 0x23AF}, {0xF8EB, 0x239B}, {0xF8EC, 0x239C}, {0xF8ED, 0x239D}, {0xF8EE, 0x23A1},
    {0xF8EF, 0x23A2}, {0xF8F0, 0x23A3}, {0xF8F1, 0x23A7}, {0xF8F2, 0x23A8}, {0xF8F3, 0x23A9}, {0xF8F4, 0x23AA},
    {0xF8F5, 0x23AE}, {0xF8F6, 0x239E}, {0xF8F7, 0x239F}, {0xF8F8, 0x23A0}, {0xF8F9, 0x23A4}, {0xF8FA, 0x23A5},
    {0xF8FB, 0x23A6}, {0xF8FC, 0x23AB}, {0xF8FD, 0x23AC}, {0xF8FE, 0x23AD}, {0xF6BE, 0x0237}, {0xF8E8, 0x00AE},
    {0xF6DA, 0x00AE},
};

// Variants named as a base glyph and a suffix ("Asmall", "oneoldstyle", "copyrightsans").
constexpr std::string_view kVariantSuffixes[] = {"small", "oldstyle", "superior", "inferior", "sans", "serif", "fitted"};

// A small capital reads as its lower-case letter.
char32_t lower_case_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c == 0x0141 || c == 0x0152 || c == 0x0160 || c == 0x017D) return c + 1;
  if (c == 0x0178) return 0xFF;
  return c;
}

std::unordered_map<char32_t, char32_t> build_table() {
  std::unordered_map<char32_t, char32_t> out;
  for (const Piece& p : kPieces) out.emplace(p.private_value, p.standard);
  for (size_t i = 0; i < kGlyphListSize; ++i) {
    const GlyphListEntry& entry = kGlyphList[i];
    if (!is_private_use(entry.value) || out.contains(entry.value)) continue;
    std::string_view name = entry.name;
    for (std::string_view suffix : kVariantSuffixes) {
      if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
      auto base = glyph_name_to_unicode(std::string(name.substr(0, name.size() - suffix.size())));
      if (base && !is_private_use(*base)) out.emplace(entry.value, suffix == "small" ? lower_case_letter(*base) : *base);
      break;
    }
  }
  return out;
}

}  // namespace

std::optional<char32_t> standard_for_private_use(char32_t c) {
  if (!is_private_use(c)) return std::nullopt;
  static const std::unordered_map<char32_t, char32_t> table = build_table();
  if (auto it = table.find(c); it != table.end()) return it->second;
  return std::nullopt;
}

}  // namespace pagewright::glyph_names
