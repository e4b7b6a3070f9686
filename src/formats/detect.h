#pragma once
// Deciding a document's format: from its content first (signatures, then the parts or streams
// inside ZIP and OLE containers), from the file-name extension as the fallback. Detection
// never fails; a problem met while looking only means that step gives no answer.

#include <optional>
#include <string_view>

#include "formats/input_format.h"
#include "shared/core/bytes.h"

namespace ondrel {

std::optional<InputFormat> detect_format(ByteView bytes);
// The extension without its dot, ASCII case-insensitive.
std::optional<InputFormat> format_for_extension(std::string_view extension);
// Media types of OpenDocument and EPUB packages ("-template" suffix accepted).
std::optional<InputFormat> format_for_mime_type(std::string_view media_type);
// Namespace of an OOXML package's main document element.
std::optional<InputFormat> format_for_namespace(std::optional<std::string_view> uri);

}  // namespace ondrel
