#pragma once
// Chapters are XHTML, whose DTD defines the HTML named character references (&nbsp;,
// &eacute;, &mdash; ...). The XML reader never reads a DTD, so those references are replaced
// by their characters before the chapter is parsed.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::formats::epub {

// The character of an XHTML named reference (name without "&" and ";"), or none.
std::optional<char32_t> xhtml_entity(std::string_view name);

// The chapter text with every XHTML named reference outside comments and CDATA sections
// replaced by its character in UTF-8; none when nothing needed replacing or the text is not
// UTF-8 (a UTF-16 chapter, or one declaring another encoding, is left as it is). Never longer
// than the input.
std::optional<std::string> resolve_xhtml_entities(std::string_view text);

}  // namespace ondrel::formats::epub
