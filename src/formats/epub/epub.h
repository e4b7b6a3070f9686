#pragma once
// The EPUB reader: the book's title, then its spine chapters in order, each opened by an
// anchor named after the chapter's part so that links between chapters keep working.

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::epub {

inline constexpr std::string_view log_target = "ondrel::formats::epub";

Result<model::Document> read_epub(ByteView data);

}  // namespace ondrel::formats::epub
