/*
 * Holds the namespace URIs that element and attribute namespaces are compared against, for example
 * is_w in numbering.cpp checking an element's namespace against w_ns, and the log target names
 * that the reader's warnings are filed under.
 */
#pragma once
// Namespace URIs and relationship types the DOCX reader matches (transitional forms; the XML
// reader maps strict-conformance URIs onto them).

#include <string_view>

namespace ondrel::formats::docx {

inline constexpr std::string_view w_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view m_ns = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr std::string_view r_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view wp_ns = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view a_ns = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view c_ns = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view dgm_ns = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline constexpr std::string_view o_ns = "urn:schemas-microsoft-com:office:office";
inline constexpr std::string_view v_ns = "urn:schemas-microsoft-com:vml";

// Tests pick captured warnings by these exact strings; the numbering tests spell out
// "ondrel::formats::docx::numbering" literally, so renaming a target changes what they find.
inline constexpr std::string_view log_target = "ondrel::formats::docx";
inline constexpr std::string_view content_log_target = "ondrel::formats::docx::content";
// Used for numbering-resolution warnings: an indirection cycle, or an instance whose abstract
// definition is unknown.
inline constexpr std::string_view numbering_log_target = "ondrel::formats::docx::numbering";

}  // namespace ondrel::formats::docx
