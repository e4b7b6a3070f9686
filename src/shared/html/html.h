#pragma once
// XHTML element trees to model blocks. The reader knows nothing of packages or paths: every
// link target, image source and anchor id goes through the caller's HtmlResolver.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "package/xml.h"
#include "shared/core/convert_error.h"
#include "shared/html/css.h"

namespace ondrel::html {

class HtmlResolver {
 public:
  virtual ~HtmlResolver() = default;
  // For every shown `a` element with an href, before its content; none means "no link".
  virtual std::optional<model::LinkTarget> resolve_link(std::string_view href) = 0;
  // For every shown img/image element, also without a source; none means "cannot be shown".
  // An error aborts the whole conversion.
  virtual Result<std::optional<model::ImageSource>> resolve_image(std::string_view source) = 0;
  // For every anchor emitted and every heading id.
  virtual std::string anchor_id(std::string_view id) = 0;
};

// Converts the children of `element` (its own tag, attributes and CSS are not looked at).
Result<std::vector<model::Block>> html_to_blocks(const package::XmlElement& element, const std::vector<CssRule>& rules,
                                                 HtmlResolver& resolver);

}  // namespace ondrel::html
