#pragma once
// Code-to-text maps recovered from embedded TrueType, OpenType and CFF font programs.

#include <memory>
#include <optional>
#include <string_view>

#include "tounicode/cmap.h"

namespace pagewright::font_program {

// One font-parser library, made on first use and shared by every program parsed while it
// lives (one per conversion).
class FreeType {
 public:
  FreeType();
  ~FreeType();
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Programs above this size are not parsed.
inline constexpr size_t kMaxProgramBytes = 64u << 20;

// Glyph id -> character from the program's Unicode and symbol cmap subtables, else its
// glyph names; two-byte codes, no ranges. None when nothing maps.
std::optional<tounicode::ToUnicodeCMap> truetype_cmap_fallback(FreeType& freetype, std::string_view program);
// One-byte code -> text for a simple font: the program's Mac Roman, symbol or Unicode
// subtable, else the own encoding of a Type 1 or CFF program, else glyph ids below 256 as
// codes.
std::optional<tounicode::ToUnicodeCMap> font_program_code_map(FreeType& freetype, std::string_view program);
// One-byte code -> text through the own encoding of a Type 1 or bare CFF program (glyph
// names through the glyph list; ligatures, "a.sc" and "f_f_i" forms understood). None for
// sfnt and CID-keyed programs and programs whose encoding names no known glyph.
std::optional<tounicode::ToUnicodeCMap> builtin_encoding_code_map(FreeType& freetype, std::string_view program);

}  // namespace pagewright::font_program
