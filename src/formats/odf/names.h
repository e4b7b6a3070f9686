#pragma once
// Namespace URIs of the OpenDocument vocabularies the reader looks at, and the element test
// every walk uses: elements are matched by namespace URI and local name, never by prefix.

#include <string_view>

#include "package/xml.h"

namespace ondrel::formats::odf {

inline constexpr std::string_view office_ns = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view manifest_ns = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
inline constexpr std::string_view draw_ns = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
inline constexpr std::string_view presentation_ns = "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";
inline constexpr std::string_view text_ns = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view table_ns = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr std::string_view style_ns = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
inline constexpr std::string_view fo_ns = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
inline constexpr std::string_view svg_ns = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
inline constexpr std::string_view form_ns = "urn:oasis:names:tc:opendocument:xmlns:form:1.0";
inline constexpr std::string_view xlink_ns = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view mathml_ns = "http://www.w3.org/1998/Math/MathML";
inline constexpr std::string_view xml_ns = "http://www.w3.org/XML/1998/namespace";

inline constexpr std::string_view text_log_target = "ondrel::formats::odf::text";
inline constexpr std::string_view table_log_target = "ondrel::formats::odf::table";

inline bool in_namespace(const package::XmlElement& element, std::string_view ns) {
  return element.ns && *element.ns == ns;
}

inline bool is_element(const package::XmlElement& element, std::string_view ns, std::string_view name) {
  return element.name == name && in_namespace(element, ns);
}

}  // namespace ondrel::formats::odf
