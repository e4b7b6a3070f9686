#pragma once
// The text of the pieces: UTF-16 pieces and 8-bit pieces in the document's code page, each
// character with its file position, CP and piece.

#include <cstdint>
#include <vector>

#include "formats/doc/context.h"

namespace ondrel::formats::doc {

// The ICU name of the code page of compressed pieces for a language id.
const char* code_page_for_language(std::uint16_t lid);

// Overlapping pieces could decode the same bytes again and again: past this many characters
// the conversion stops with ResourceLimit.
inline constexpr std::uint64_t max_decoded_chars = limits::max_expansion_text_bytes / 4;

Result<void> decode_pieces(ByteView word_document, const std::vector<Piece>& pieces, std::uint64_t total,
                           const char* code_page, DocContext& context,
                           std::uint64_t max_chars = max_decoded_chars);

}  // namespace ondrel::formats::doc
