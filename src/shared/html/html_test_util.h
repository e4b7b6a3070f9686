/*
 * Test helper for converting XHTML snippets: `convert` wraps a body fragment in an XHTML document,
 * parses it, finds `body`, parses the optional CSS into rules and runs `html_to_blocks` with a
 * fresh RecordingResolver. It returns the result together with the resolver's call log. Each
 * resolver method appends a prefixed entry before answering, so the log shows the order in which
 * links, images and anchors were resolved. `Converted::markdown` renders successful blocks for
 * comparison with expected Markdown.
 */
#pragma once
// Converting XHTML snippets in tests: a resolver that records its calls and renders targets
// predictably, and a helper that parses a body and converts it.

#include <string>
#include <vector>

#include "package/xml.h"
#include "package/xml_query.h"
#include "render/markdown/render.h"
#include "shared/html/html.h"

namespace ondrel::html::test {

class RecordingResolver : public HtmlResolver {
 public:
  std::vector<std::string> calls;

  // "none" gives no link. A "#" href becomes an anchor target with a "c" prefix, so "#x" yields
  // "c#x", the same string `anchor_id("x")` returns, and links meet their anchors in rendered
  // output.
  std::optional<model::LinkTarget> resolve_link(std::string_view href) override {
    calls.push_back("link:" + std::string(href));
    if (href == "none") return std::nullopt;
    if (href.starts_with('#')) return model::LinkTarget{model::LinkTarget::Kind::anchor, "c" + std::string(href)};
    return model::LinkTarget{model::LinkTarget::Kind::external, std::string(href)};
  }
  // "fail" produces a resource-limit error that aborts the conversion; an empty or "missing"
  // source gives no image; any other source becomes an external image.
  Result<std::optional<model::ImageSource>> resolve_image(std::string_view source) override {
    calls.push_back("image:" + std::string(source));
    if (source == "fail") return std::unexpected(resource_limit(Limit::max_asset_total_bytes, "too many pictures"));
    if (source.empty() || source == "missing") return std::nullopt;
    return model::ImageSource::external(std::string(source));
  }
  std::string anchor_id(std::string_view id) override {
    calls.push_back("anchor:" + std::string(id));
    return "c#" + std::string(id);
  }
};

struct Converted {
  Result<std::vector<model::Block>> blocks;
  std::vector<std::string> calls;

  // Dereferences `blocks`, so call it only after checking that the conversion succeeded.
  std::string markdown() const {
    model::Document document;
    document.blocks = *blocks;
    return render::markdown::render_markdown(document);
  }
};

// A parse failure comes back as the error with an empty call log, because no resolver has run yet.
inline Converted convert(std::string_view body, std::string_view css = "") {
  std::string xml = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + std::string(body) + "</body></html>";
  auto document = package::parse_xml(as_bytes(xml));
  if (!document) return {std::unexpected(document.error()), {}};
  const package::XmlElement* body_element = package::child(*document->document_element(), "http://www.w3.org/1999/xhtml", "body");
  std::vector<CssRule> rules;
  parse_css_rules(css, rules);
  RecordingResolver resolver;
  auto blocks = html_to_blocks(*body_element, rules, resolver);
  return {std::move(blocks), std::move(resolver.calls)};
}

}  // namespace ondrel::html::test
