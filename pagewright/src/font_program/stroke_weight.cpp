#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "font_program/face.h"
#include FT_OUTLINE_H

namespace pagewright::font_program {

namespace {

// Rendered at this many pixels to the em, a regular text face's stems are 14 to 20 pixels wide.
constexpr FT_UInt kPixelsPerEm = 200;
// A subset holds the letters a page shows; a few dozen glyphs measure a face.
constexpr FT_Long kMaxGlyphs = 64;
// A letter fits in a few ems; a larger outline (a damaged or hostile program) is not rendered.
constexpr FT_Pos kMaxGlyphPixels = 4 * kPixelsPerEm;
// A few glyphs (a bullet, a dingbat, a rule) say nothing about a face's weight.
constexpr size_t kMinGlyphs = 8;

// Adds the top `count` bits of `bits` to the row's runs, a stretch of set or clear bits at a
// time: most of a glyph's box is blank or solid ink.
void add_bits(uint8_t bits, unsigned count, uint32_t& run, std::vector<uint32_t>& runs) {
  while (count > 0) {
    const unsigned ones = std::min<unsigned>(static_cast<unsigned>(std::countl_one(bits)), count);
    run += ones;
    count -= ones;
    if (count == 0) return;
    bits = static_cast<uint8_t>(bits << ones);
    if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
    const unsigned zeros = std::min<unsigned>(static_cast<unsigned>(std::countl_zero(bits)), count);
    count -= zeros;
    bits = static_cast<uint8_t>(bits << zeros);
  }
}

// The lengths of the runs of set pixels in each row of a one-bit bitmap.
void collect_runs(const FT_Bitmap& bitmap, std::vector<uint32_t>& runs) {
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch <= 0) return;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* bits = bitmap.buffer + static_cast<size_t>(row) * static_cast<size_t>(bitmap.pitch);
    uint32_t run = 0;
    const unsigned whole_bytes = bitmap.width / 8;
    for (unsigned byte = 0; byte < whole_bytes; ++byte) add_bits(bits[byte], 8, run, runs);
    if (const unsigned rest = bitmap.width % 8) add_bits(bits[whole_bytes], rest, run, runs);
    if (run > 0) runs.push_back(run);
  }
}

}  // namespace

std::optional<float> stroke_weight(FT_Face face) {
  if (!face || !FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm) != 0) return std::nullopt;
  std::vector<uint32_t> runs;
  size_t inked = 0;
  const FT_Long glyphs = std::min<FT_Long>(face->num_glyphs, kMaxGlyphs + 1);
  for (FT_Long gid = 1; gid < glyphs; ++gid) {
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) !=
            0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      continue;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);  // in 26.6 pixels
    if ((box.xMax - box.xMin) / 64 > kMaxGlyphPixels || (box.yMax - box.yMin) / 64 > kMaxGlyphPixels) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) continue;
    const size_t before = runs.size();
    collect_runs(face->glyph->bitmap, runs);
    if (runs.size() > before) ++inked;
  }
  if (inked < kMinGlyphs) return std::nullopt;
  auto middle = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2);
  std::nth_element(runs.begin(), middle, runs.end());
  return static_cast<float>(*middle) / static_cast<float>(kPixelsPerEm);
}

}  // namespace pagewright::font_program
