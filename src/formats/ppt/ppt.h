#pragma once
// The PPT reader's entry.

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::ppt {

Result<model::Document> read_ppt(ByteView data);

}  // namespace ondrel::formats::ppt
