#pragma once
// The switches of the Markdown generation. A default record holds the values the conversion
// core runs with.

#include <optional>

namespace pagewright {

struct MarkdownOptions {
  // Replaces the body size measured from the items when present.
  std::optional<float> body_font_size;
  // Post-processing: "Intro.....5" becomes "Intro ... 5".
  bool collapse_dot_leaders = false;
  bool detect_headings = true;
  bool detect_lists = true;
  bool detect_code = true;
  // Post-processing: isolated page-number lines go.
  bool remove_page_numbers = true;
  // Post-processing: bare URLs become links.
  bool linkify_urls = true;
  // Post-processing: "well - known" becomes "well-known".
  bool fix_hyphenation = true;
  bool mark_bold = true;
  bool mark_italic = true;
  // Underline and strike-through as <u> and <s>.
  bool mark_decorations = true;
  // Image items become "![Image: ...](image)" blocks; otherwise images leave no text.
  bool image_placeholders = false;
  // Carried for callers; link items never reach the Markdown.
  bool keep_links = true;
  // "<!-- Page N -->" before each page's text.
  bool page_markers = false;
  bool strip_running_headers = true;
  // The document's bookmarks count as evidence for headings; without them the headings are
  // found from the pages alone.
  bool use_outline = true;
};

}  // namespace pagewright
