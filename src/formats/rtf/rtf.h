#pragma once
// The RTF reader.

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::rtf {

Result<model::Document> read_rtf(ByteView data);

}  // namespace ondrel::formats::rtf
