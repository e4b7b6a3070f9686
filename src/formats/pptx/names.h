#pragma once
// Namespace URIs the PPTX reader matches (transitional forms; the XML reader maps the strict
// ones onto them) and its log target.

#include <string_view>

namespace ondrel::formats::pptx {

inline constexpr std::string_view p_ns = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view a_ns = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view r_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view c_ns = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view dgm_ns = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline constexpr std::string_view a14_ns = "http://schemas.microsoft.com/office/drawing/2010/main";
inline constexpr std::string_view m_ns = "http://schemas.openxmlformats.org/officeDocument/2006/math";

inline constexpr std::string_view rel_prefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline constexpr std::string_view log_target = "ondrel::formats::pptx";

}  // namespace ondrel::formats::pptx
