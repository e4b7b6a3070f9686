#pragma once
// Inline content -> Markdown: styled runs regrouped into emphasis spans, literal text escaped
// with what follows it in view, internal links resolved through the anchor map.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

std::string render_inlines(const std::vector<model::Inline>& inlines, RenderMode mode, bool in_link,
                           const RenderContext& ctx);

std::string render_code_span(std::string_view text, RenderMode mode);
std::string render_inline_math(std::string_view latex, RenderMode mode);
// A literal marker label: control characters folded, escaped as text that starts a line (in
// block mode) and is followed by further syntax.
std::string escape_plain_label(std::string_view text, RenderMode mode);
// The URL written as the text of a link whose own text is blank.
std::string url_as_link_text(std::string_view url, RenderMode mode);

bool contains_backtick(const model::Inline& inline_);

std::unordered_map<std::string, AnchorAlias> build_anchor_aliases(const model::Document& document);

}  // namespace ondrel::render::markdown
