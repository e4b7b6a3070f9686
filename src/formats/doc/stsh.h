#pragma once
// The stylesheet: each style resolved along its base chain into what the text conversion uses.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "formats/doc/sprm.h"
#include "model/document.h"
#include "shared/blockstyle.h"
#include "shared/core/bytes.h"

namespace ondrel::formats::doc {

struct DocStyle {
  ParagraphProps paragraph;
  model::Style character;
  std::optional<std::uint8_t> heading_level;
  BlockStyle block_style = BlockStyle::none;
};

using StyleMap = std::unordered_map<std::uint16_t, DocStyle>;

// Never fails: a damaged stylesheet gives fewer styles.
StyleMap read_stylesheet(ByteView word_document, ByteView table_stream);

}  // namespace ondrel::formats::doc
