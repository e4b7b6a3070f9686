// Fuzzes the readers of CMaps and font programs on the same bytes: binary and text CMaps,
// CID CMaps, and the maps recovered from TrueType, OpenType and CFF programs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "font_program/program_maps.h"
#include "tounicode/bcmap.h"
#include "tounicode/cid_cmap.h"
#include "tounicode/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace pagewright;
  (void)tounicode::read_bcmap(bytes);
  (void)tounicode::parse_cid_cmap(bytes);
  (void)tounicode::parse_tounicode_cmap(bytes);
  font_program::FreeType freetype;
  (void)font_program::truetype_cmap_fallback(freetype, bytes);
  (void)font_program::font_program_code_map(freetype, bytes);
  return 0;
}
