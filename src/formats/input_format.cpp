/*
 * Maps each InputFormat to its lowercase name, and a name back to its format by comparing against
 * the name of every entry in all_input_formats.
 */
#include "formats/input_format.h"

namespace ondrel {

std::string_view format_name(InputFormat format) {
  switch (format) {
    case InputFormat::doc: return "doc";
    case InputFormat::docx: return "docx";
    case InputFormat::odt: return "odt";
    case InputFormat::pdf: return "pdf";
    case InputFormat::ppt: return "ppt";
    case InputFormat::pptx: return "pptx";
    case InputFormat::rtf: return "rtf";
    case InputFormat::epub: return "epub";
    case InputFormat::xlsx: return "xlsx";
    case InputFormat::ods: return "ods";
    case InputFormat::odp: return "odp";
    case InputFormat::csv: return "csv";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// Linear search, so an unknown name or one differing only in case gives nullopt.
std::optional<InputFormat> format_from_name(std::string_view name) {
  for (InputFormat f : all_input_formats) {
    if (format_name(f) == name) return f;
  }
  return std::nullopt;
}

}  // namespace ondrel
