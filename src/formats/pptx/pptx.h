#pragma once
// The PPTX reader's entry.

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::pptx {

Result<model::Document> read_pptx(ByteView data);

}  // namespace ondrel::formats::pptx
