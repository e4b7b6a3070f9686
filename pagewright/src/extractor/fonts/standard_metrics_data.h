/*
 * Declares the built-in width and encoding tables with extern linkage; each array comes with its
 * own size constant, the only bound the lookup code has.
 */
#pragma once
#include <cstddef>
#include <cstdint>

namespace pagewright::fonts {

// table_width's binary search needs each table ordered by ascending unicode.
struct WidthEntry {
  uint32_t unicode;
  uint32_t width;
};
struct CodeEntry {
  uint32_t code;
  uint32_t unicode;
};

extern const WidthEntry kCourier[], kHelvetica[], kHelveticaBold[], kTimesRoman[], kTimesBold[], kTimesItalic[],
    kTimesBoldItalic[], kSymbolWidths[], kZapfDingbatsWidths[];
extern const size_t kCourierSize, kHelveticaSize, kHelveticaBoldSize, kTimesRomanSize, kTimesBoldSize,
    kTimesItalicSize, kTimesBoldItalicSize, kSymbolWidthsSize, kZapfDingbatsWidthsSize;
extern const CodeEntry kSymbolEncoding[], kZapfDingbatsEncoding[];
extern const size_t kSymbolEncodingSize, kZapfDingbatsEncodingSize;

}  // namespace pagewright::fonts
