#pragma once
// The input formats of the library and the names Python uses for them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ondrel {

enum class InputFormat : std::uint8_t { doc, docx, odt, pdf, ppt, pptx, rtf, epub, xlsx, ods, odp, csv };

inline constexpr std::array<InputFormat, 12> all_input_formats = {
    InputFormat::doc,  InputFormat::docx, InputFormat::odt,  InputFormat::pdf,
    InputFormat::ppt,  InputFormat::pptx, InputFormat::rtf,  InputFormat::epub,
    InputFormat::xlsx, InputFormat::ods,  InputFormat::odp,  InputFormat::csv};

std::string_view format_name(InputFormat format);
// Exact, case-sensitive.
std::optional<InputFormat> format_from_name(std::string_view name);

}  // namespace ondrel
