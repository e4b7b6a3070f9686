/*
 * Decodes the text pieces into the DocContext's four parallel per-character arrays. UTF-16 pieces
 * are read as little-endian units with surrogate pairs joined. 8-bit pieces go through an ICU
 * converter one character at a time, one or two bytes wide depending on the code page's lead
 * bytes. A running CP counter spans all pieces until `total` CPs are used. Sink appends each
 * character with its file offset, CP and piece index and stops the decoding at `max_chars`.
 */
#include "formats/doc/decode.h"

#include <memory>
#include <string_view>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "formats/doc/le.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::doc {
namespace {

// Deleter for unique_ptr, so the ICU converter is closed on every return path, including errors
// from Sink.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Only these four double-byte code pages have lead bytes; the names must match exactly the strings
// code_page_for_language returns. Every other page decodes one byte per character.
bool is_lead_byte(std::string_view code_page, std::uint8_t byte) {
  if (code_page == "Shift_JIS") return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  if (code_page == "GBK" || code_page == "Big5" || code_page == "EUC-KR") return byte >= 0x81 && byte <= 0xFE;
  return false;
}

// Keeps chars, char_fcs, char_cps and char_pieces the same length by pushing to all four on each
// add.
class Sink {
 public:
  Sink(DocContext& context, std::uint64_t max_chars) : context_(context), max_chars_(max_chars) {}
  Result<void> add(char32_t c, std::uint64_t fc, std::uint64_t cp, std::size_t piece) {
    // The check comes before the push, so the arrays hold at most max_chars entries when the
    // ResourceLimit error is returned.
    if (context_.chars.size() >= max_chars_) {
      return std::unexpected(resource_limit(Limit::max_expansion_text_bytes, "decoded text of the document"));
    }
    context_.chars.push_back(c);
    // Offsets, CPs and piece indexes are stored truncated to 32 bits.
    context_.char_fcs.push_back(static_cast<std::uint32_t>(fc));
    context_.char_cps.push_back(static_cast<std::uint32_t>(cp));
    context_.char_pieces.push_back(static_cast<std::uint32_t>(piece));
    return {};
  }

 private:
  DocContext& context_;
  std::uint64_t max_chars_;
};

// Units to characters: a pair joins, a lone surrogate is U+FFFD and the unit after an
// unpaired high surrogate is decoded on its own.
template <class Emit>
Result<void> decode_units(const UChar* units, std::size_t count, Emit&& emit) {
  // emit receives the character, the index of its first unit and the number of units it used (1 or
  // 2).
  for (std::size_t k = 0; k < count; ++k) {
    const char16_t u = units[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      if (auto status = emit(c, k, 2); !status) return status;
      ++k;
      continue;
    }
    // A surrogate not paired above (a lone low one, or a high one without a following low one)
    // becomes U+FFFD. Its neighbour is decoded by the next iteration.
    if (auto status = emit((u >= 0xD800 && u <= 0xDFFF) ? utf8::replacement : char32_t{u}, k, 1); !status)
      return status;
  }
  return {};
}

}  // namespace

const char* code_page_for_language(std::uint16_t lid) {
  // Only the low ten bits of the language id choose the code page. Unlisted values fall to
  // windows-1252.
  switch (lid & 0x3FF) {
    case 0x01:
    case 0x20:
    case 0x29: return "windows-1256";
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23: return "windows-1251";
    case 0x04:
      // These four full ids select Big5; every other id with this low part selects GBK.
      return (lid == 0x0404 || lid == 0x0C04 || lid == 0x1404 || lid == 0x7C04) ? "Big5" : "GBK";
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1A:
    case 0x1B:
    case 0x24: return "windows-1250";
    case 0x08: return "windows-1253";
    case 0x0D: return "windows-1255";
    case 0x11: return "Shift_JIS";
    case 0x12: return "EUC-KR";
    case 0x1E: return "windows-874";
    case 0x1F:
    case 0x2C: return "windows-1254";
    case 0x25:
    case 0x26:
    case 0x27: return "windows-1257";
    case 0x2A: return "windows-1258";
    default: return "windows-1252";
  }
}

// `total` is the number of CPs to decode. Pieces are taken in order, and each is cut so the
// counter never passes total.
Result<void> decode_pieces(ByteView word_document, const std::vector<Piece>& pieces, std::uint64_t total,
                           const char* code_page, DocContext& context, std::uint64_t max_chars) {
  Sink sink(context, max_chars);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(code_page, &status));
  // If ICU cannot open the code page, converter stays empty and 8-bit bytes are widened one by one
  // below.
  if (U_FAILURE(status)) {
    converter.reset();
  } else {
    // Stop on bad input so it becomes U+FFFD here, not the converter's own substitute.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  std::uint64_t counter = 0;
  for (std::size_t index = 0; index < pieces.size() && counter < total; ++index) {
    const Piece& piece = pieces[index];
    // A piece whose end lies before its start counts as empty.
    const std::uint64_t length = piece.cp_end < piece.cp_start ? 0 : piece.cp_end - piece.cp_start;
    const std::uint64_t n = std::min(total - counter, length);
    if (!piece.compressed) {
      // A piece whose bytes run past the stream is skipped without advancing counter, so the next
      // piece continues at the same CP.
      if (!fits(word_document, piece.fc, 2 * n)) continue;
      std::vector<UChar> units;
      units.reserve(n);  // within the stream, checked above
      // Units are gathered first so decode_units can see the next unit when joining surrogate
      // pairs.
      for (std::uint64_t k = 0; k < n; ++k) units.push_back(le_u16(word_document, piece.fc + 2 * k));
      auto decoded = decode_units(units.data(), units.size(), [&](char32_t c, std::size_t before, std::size_t width) {
        // The file offset is two bytes per unit before the character. A surrogate pair advances
        // the CP by 2. Example: a pair at units 4–5 gets offset fc+8, and the next character's CP
        // is 2 higher.
        auto added = sink.add(c, piece.fc + 2 * std::uint64_t{before}, counter, index);
        counter += width;
        return added;
      });
      if (!decoded) return decoded;
      continue;
    }
    if (!fits(word_document, piece.fc, n)) continue;
    const ByteView bytes = word_document.subspan(piece.fc, n);
    for (std::size_t at = 0; at < bytes.size();) {
      // A lead byte in the piece's last position is decoded alone as a one-byte sequence.
      const std::size_t width = (is_lead_byte(code_page, bytes[at]) && at + 1 < bytes.size()) ? 2 : 1;
      UChar units[4];
      std::size_t produced = 0;
      if (converter) {
        // Reset before each character so a failed or incomplete sequence leaves no state for the
        // next one.
        ucnv_reset(converter.get());
        UChar* target = units;
        const char* source = reinterpret_cast<const char*>(bytes.data() + at);
        status = U_ZERO_ERROR;
        // Flush is true, so an incomplete sequence fails at once instead of waiting for more
        // input.
        ucnv_toUnicode(converter.get(), &target, units + 4, &source, source + width, nullptr, true, &status);
        produced = static_cast<std::size_t>(target - units);
        // Units produced before the failure are kept, and U+FFFD is added after them.
        if (U_FAILURE(status)) units[produced++] = 0xFFFD;
      } else {
        units[produced++] = bytes[at];  // latin-1 when no converter exists
      }
      auto decoded = decode_units(units, produced, [&](char32_t c, std::size_t, std::size_t) {
        // Every character from one byte sequence gets the sequence's start offset and the same CP.
        return sink.add(c, piece.fc + std::uint64_t{at}, counter, index);
      });
      if (!decoded) return decoded;
      // A two-byte character takes two CPs, matching its width in the piece.
      counter += width;
      at += width;
    }
  }
  return {};
}

}  // namespace ondrel::formats::doc
