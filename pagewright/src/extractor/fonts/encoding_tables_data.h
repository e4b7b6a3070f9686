#pragma once

namespace pagewright::fonts {

// Code -> Unicode for the named simple-font encodings; 0 where a code is undefined.
extern const char32_t kStandardEncoding[256];
extern const char32_t kWinAnsiEncoding[256];
extern const char32_t kMacRomanEncoding[256];
extern const char32_t kPdfDocEncoding[256];

}  // namespace pagewright::fonts
