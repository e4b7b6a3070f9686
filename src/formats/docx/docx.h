#pragma once
// The DOCX (WordprocessingML) reader.

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::docx {

Result<model::Document> read_docx(ByteView data);

}  // namespace ondrel::formats::docx
