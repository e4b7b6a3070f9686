#pragma once
// Clean-up of the finished Markdown text: dot leaders, spaced hyphens, isolated page
// numbers, bare URLs, runs of spaces and blank lines. Every pass is one walk over the text.

#include <string>
#include <string_view>

#include "markdown/options.h"

namespace pagewright::markdown {

std::string postprocess_markdown(std::string markdown, const MarkdownOptions& options);
// "12", "- 3 -", "Page 4 of 9", "page12", "Page 5 Introduction".
bool is_page_number_line(std::string_view text);

// The single passes, in the order postprocess_markdown runs them.
// Glyphs that decoded to no known character (private-use values) are left out.
std::string drop_private_use(std::string_view text);
std::string collapse_dot_runs(std::string_view text);
std::string join_spaced_hyphens(std::string_view text);
std::string drop_page_number_lines(std::string_view text);
std::string link_bare_urls(std::string_view text);

}  // namespace pagewright::markdown
