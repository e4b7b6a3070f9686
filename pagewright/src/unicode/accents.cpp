#include "unicode/accents.h"

#include <unicode/normalizer2.h>

#include "unicode/chars.h"

namespace pagewright::unicode {

char32_t combining_accent(char32_t c) {
  switch (c) {
    case U'`': case 0x02CB: return 0x0300;
    case 0x00B4: case 0x02CA: return 0x0301;
    case U'^': case 0x02C6: return 0x0302;
    case U'~': case 0x02DC: return 0x0303;
    case 0x00AF: case 0x02C9: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: return 0x0308;
    case 0x02DA: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x02C7: return 0x030C;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    // Marks TeX draws as glyphs of their own over a letter: the arrow of \vec and the
    // circle of its copyright sign (which stays "c⃝": the circle was drawn around a letter).
    case 0x20D7: case 0x20DD: return c;
    default: return 0;
  }
}

std::string with_accent(char32_t base, char32_t mark) {
  const bool below = mark == 0x0327 || mark == 0x0328;
  if (!below && base == 0x0131) base = U'i';
  if (!below && base == 0x0237) base = U'j';
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    UChar32 composed = nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(mark));
    if (composed >= 0) {
      append_utf8(out, static_cast<char32_t>(composed));
      return out;
    }
  }
  append_utf8(out, base);
  append_utf8(out, mark);
  return out;
}

}  // namespace pagewright::unicode
