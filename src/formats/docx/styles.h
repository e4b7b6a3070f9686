#pragma once
// The styles part: style ids with their basedOn parents, the document's default character
// formatting, and the on/off reading of WordprocessingML toggle properties.

#include <string_view>

#include "model/document.h"
#include "package/xml.h"
#include "shared/chain.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::docx {

struct DocxStyles {
  StyleTable styles;
  model::Style default_style;
};

enum class OnOff : std::uint8_t { unset, on, off };

struct DirectToggles {
  OnOff bold = OnOff::unset;
  OnOff italic = OnOff::unset;
  OnOff strike = OnOff::unset;
};

// Never fails; a missing root gives no styles and an all-false default.
DocxStyles read_docx_styles(const package::XmlElement* styles_root);
OnOff on_off_property(const package::XmlElement& element, std::string_view local_name);
DirectToggles read_run_toggles(const package::XmlElement& rpr);
// The toggles a character style contributes along its basedOn chain.
Result<RunToggles> resolve_run_style(const DocxStyles& styles, std::string_view style_id);

// One optional "+", then decimal digits within the type's range.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::uint64_t max);

}  // namespace ondrel::formats::docx
