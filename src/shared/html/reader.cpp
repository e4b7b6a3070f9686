/*
 * Walks an XHTML element tree and turns it into model blocks, using a context that holds finished
 * blocks and a pending run of inlines. `convert_html_element` visits children in order: text is
 * whitespace-collapsed into pending, and `convert_element` asks the CSS cascade for hidden state
 * and emphasis before dispatching on the tag. Block elements flush pending into a paragraph first.
 * Nested content is converted in a fresh inner context by `element_blocks` and folded back into
 * inlines by `blocks_as_inlines` where needed. The pending run's trailing whitespace, with
 * `at_block_start` as fallback, decides whether new text drops its leading spaces; errors from the
 * cascade, image resolution, lists or tables stop the walk and are returned.
 */
#include <array>

#include "model/plain_text.h"
#include "package/xml_query.h"
#include "shared/blockstyle.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"
#include "shared/html/context.h"

namespace ondrel::html {

using package::XmlElement;

namespace {

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

bool is_block_container(std::string_view name) {
  return is_one_of(name, {"li", "dl", "dt", "dd", "div", "nav", "main", "body", "aside", "header", "footer", "figure",
                          "center", "section", "article", "details", "summary", "figcaption"});
}

// Gives 1 to 6 for "h1" to "h6" and 0 for anything else, so "h7" or "header" is not a heading.
int heading_level(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
  return 0;
}

// `convert_container` uses this to tell a container with block children from one holding only
// inline content.
bool is_block_element(std::string_view name) {
  return is_block_container(name) || heading_level(name) != 0 ||
         is_one_of(name, {"p", "ul", "ol", "hr", "pre", "table", "blockquote"});
}

bool is_on(TriState value) { return value == TriState::on; }

// Only `on` counts; both `unset` and `off` give false.
model::Style text_style(const StyleState& state) {
  return {is_on(state.bold), is_on(state.italic), is_on(state.strike), is_on(state.code)};
}

// Scans backward for the last deciding inline. Empty text and anchors are skipped, and a line
// break counts as whitespace. A link with blank content is skipped; otherwise the link's own
// content decides, with false as its fallback. Any other kind counts as non-space. If nothing
// decides, `fallback` is returned, so at a block start leading space is dropped.
bool ends_with_whitespace(const std::vector<model::Inline>& inlines, bool fallback) {
  for (auto it = inlines.rbegin(); it != inlines.rend(); ++it) {
    switch (it->kind()) {
      case model::InlineKind::text: {
        const std::string& text = it->get_if<model::Inline::Text>()->text;
        if (text.empty()) continue;
        // Step back to the start of the last code point.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        return utf8::is_white_space(utf8::next(text, pos));
      }
      case model::InlineKind::anchor: continue;
      case model::InlineKind::line_break: return true;
      case model::InlineKind::link: {
        const auto& content = it->get_if<model::Inline::Link>()->content;
        bool blank = true;
        for (const auto& i : content) blank = blank && model::inline_is_blank(i);
        if (blank) continue;
        return ends_with_whitespace(content, false);
      }
      default: return false;
    }
  }
  return fallback;
}

// An anchor alone is enough, so link targets survive even in an otherwise blank paragraph.
bool worth_a_paragraph(const std::vector<model::Inline>& inlines) {
  for (const auto& i : inlines) {
    if (!model::inline_is_blank(i) || i.kind() == model::InlineKind::anchor) return true;
  }
  return false;
}

// Pushes the id of any element, then the `name` of an `a`, each through the resolver, skipping
// empty values. They go to pending, so they attach to the paragraph that follows.
void push_element_anchors(HtmlContext& context, const XmlElement& element) {
  if (auto id = html_attr(element, "id"); id && !id->empty()) {
    context.pending.push_back(model::Inline::anchor(context.resolver->anchor_id(*id)));
  }
  if (element.name == "a") {
    if (auto name = html_attr(element, "name"); name && !name->empty()) {
      context.pending.push_back(model::Inline::anchor(context.resolver->anchor_id(*name)));
    }
  }
}

// clean_text then collapse_whitespace, done in one pass for the common case of printable ASCII
// with ASCII line ends and tabs.
std::string collapsed_text(std::string_view raw) {
  // Fast path: a run of spaces, CR, LF or tabs becomes one space, so "a \n b" gives "a b". Any
  // other byte (a control character, DEL or non-ASCII) drops the partial result and runs the full
  // `clean_text` and `collapse_whitespace` on the whole input.
  std::string out;
  out.reserve(raw.size());
  bool in_space = false;
  for (char c : raw) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!in_space) out += ' ';
      in_space = true;
    } else if (c > 0x20 && c < 0x7F) {
      out += c;
      in_space = false;
    } else {
      return collapse_whitespace(clean_text(raw));
    }
  }
  return out;
}

// Leading spaces are dropped when pending already ends in whitespace or the block has just
// started. Text made only of spaces then adds nothing.
void convert_text(HtmlContext& context, std::string_view raw, const StyleState& state) {
  std::string text = collapsed_text(raw);
  if (text.empty()) return;
  if (ends_with_whitespace(context.pending, context.at_block_start)) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return;
    text.erase(0, first);
  }
  context.pending.push_back(model::Inline::text(std::move(text), text_style(state)));
}

// Tags can only switch emphasis on. A CSS value that is declared, on or off, overrides both the
// tag and the inherited state, so CSS can switch bold off inside a `b`.
StyleState element_state(const XmlElement& element, const StyleState& inherited, const CssProperties& css) {
  StyleState tag = inherited;
  const std::string_view name = element.name;
  if (is_one_of(name, {"b", "strong"})) tag.bold = TriState::on;
  if (is_one_of(name, {"i", "em", "cite", "dfn", "var"})) tag.italic = TriState::on;
  if (is_one_of(name, {"s", "strike", "del"})) tag.strike = TriState::on;
  if (is_one_of(name, {"code", "kbd", "samp", "tt"})) tag.code = TriState::on;
  auto pick = [](TriState declared, TriState fallback) { return declared != TriState::unset ? declared : fallback; };
  return {pick(css.bold, tag.bold), pick(css.italic, tag.italic), pick(css.strike, tag.strike),
          pick(css.code, tag.code)};
}

// Pending text is flushed first. The paragraph's own anchors are taken out to lead its content,
// and the body is then converted in a separate context at block start.
Result<void> convert_paragraph(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  flush_paragraph(context);
  push_element_anchors(context, element);
  std::vector<model::Inline> content = std::move(context.pending);
  context.pending.clear();
  auto blocks = element_blocks(context, element, state, true);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  // A paragraph holding nothing but a display formula (as writers wrap them) stays a formula.
  if (content.empty() && blocks->size() == 1 && blocks->front().kind() == model::BlockKind::math) {
    context.blocks.push_back(std::move(blocks->front()));
    return {};
  }
  // Several inner blocks join into one paragraph with line breaks between them.
  for (auto& i : blocks_as_inlines(std::move(*blocks))) content.push_back(std::move(i));
  if (worth_a_paragraph(content)) context.blocks.push_back(model::Block::paragraph(std::move(content)));
  return {};
}

Result<void> convert_heading(HtmlContext& context, const XmlElement& element, const StyleState& state, int level) {
  flush_paragraph(context);
  auto content = element_inlines(context, element, state, true);
  if (!content) return std::unexpected(std::move(content.error()));
  // The heading's own emphasis is implied by being a heading; keep only what differs inside.
  clear_emphasis(*content, text_style(state));
  std::optional<std::string> anchor;
  // Unlike `push_element_anchors`, an empty id here still goes through `anchor_id`.
  if (auto id = html_attr(element, "id")) anchor = context.resolver->anchor_id(*id);
  bool has_text = false;
  for (const auto& i : *content) has_text = has_text || !model::inline_is_blank(i);
  if (has_text) {
    context.blocks.push_back(model::Block::heading(static_cast<std::uint8_t>(level), std::move(*content), anchor));
    return {};
  }
  // A blank heading becomes a paragraph of its anchors, its own id first, so links to it still
  // land somewhere.
  std::vector<model::Inline> anchors;
  if (anchor) anchors.push_back(model::Inline::anchor(std::move(*anchor)));
  for (auto& i : *content) {
    if (i.kind() == model::InlineKind::anchor) anchors.push_back(std::move(i));
  }
  if (!anchors.empty()) context.blocks.push_back(model::Block::paragraph(std::move(anchors)));
  return {};
}

// Keeps the raw text content uncollapsed, so line breaks and indentation survive; a `pre` holding
// only whitespace emits nothing.
void convert_code_block(HtmlContext& context, const XmlElement& element) {
  flush_paragraph(context);
  std::string text = package::text_content(element);
  if (utf8::trim_white_space(text).empty()) return;
  context.blocks.push_back(model::Block::code_block(std::move(text)));
}

// Only `display="block"` makes a separate block, after flushing; any other value leaves the
// formula inline in pending. A formula whose LaTeX is empty is dropped.
void convert_formula(HtmlContext& context, const XmlElement& element) {
  std::string latex = formula_latex(element);
  if (latex.empty()) return;
  if (html_attr(element, "display") == "block") {
    flush_paragraph(context);
    context.blocks.push_back(model::Block::math(std::move(latex)));
  } else {
    context.pending.push_back(model::Inline::math(std::move(latex)));
  }
}

// A quote with no converted content emits nothing.
Result<void> convert_block_quote(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  flush_paragraph(context);
  auto blocks = element_blocks(context, element, state, true);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  if (!blocks->empty()) context.blocks.push_back(model::Block::block_quote(std::move(*blocks)));
  return {};
}

// Content is converted in the same context, so pending text and style carry through. An
// inline-only container flushes before pushing its anchors, so they lead its own paragraph. A
// container with block children pushes its anchors before flushing, so they close the preceding
// paragraph. Both branches flush at the end so following text cannot join the container's content.
Result<void> convert_container(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  bool has_block_child = false;
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element(); child && is_block_element(child->name)) {
      has_block_child = true;
      break;
    }
  }
  if (!has_block_child) {
    // A block container holding only inline content is still a block of its own: poem lines
    // and the terms and descriptions of a definition list stay apart.
    flush_paragraph(context);
    push_element_anchors(context, element);
    if (auto done = convert_html_element(context, element, state); !done) return done;
    flush_paragraph(context);
    return {};
  }
  push_element_anchors(context, element);
  flush_paragraph(context);
  if (auto done = convert_html_element(context, element, state); !done) return done;
  flush_paragraph(context);
  return {};
}

// The href is resolved before the content is converted. The inner conversion starts from the
// current whitespace state, so a space at the start of the link is dropped when pending already
// ends in one.
Result<void> convert_link(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  std::optional<model::LinkTarget> target;
  if (auto href = html_attr(element, "href")) target = context.resolver->resolve_link(*href);
  auto content = element_inlines(context, element, state, ends_with_whitespace(context.pending, context.at_block_start));
  if (!content) return std::unexpected(std::move(content.error()));
  // With no target, the content is spliced in as plain inlines.
  if (!target) {
    for (auto& i : *content) context.pending.push_back(std::move(i));
  } else {
    context.pending.push_back(model::Inline::link(std::move(*content), std::move(*target)));
  }
  return {};
}

// `src` is tried, then `href`; without either, the resolver is called with an empty source. A
// resolver error aborts the conversion. An unresolved image is kept as unavailable only when its
// alt text is not blank.
Result<void> convert_image(HtmlContext& context, const XmlElement& element) {
  std::string alt = clean_text(html_attr(element, "alt").value_or(""));
  auto source_text = html_attr(element, "src");
  if (!source_text) source_text = html_attr(element, "href");  // SVG image elements
  auto source = context.resolver->resolve_image(source_text.value_or(""));
  if (!source) return std::unexpected(std::move(source.error()));
  if (!*source) {
    if (utf8::trim_white_space(alt).empty()) return {};
    context.pending.push_back(model::Inline::image(std::move(alt), model::ImageSource::unavailable()));
    return {};
  }
  context.pending.push_back(model::Inline::image(std::move(alt), std::move(**source)));
  return {};
}

// A CSS-hidden element is skipped along with its text and anchors. Specific block tags are checked
// before `is_block_container`, and the test for dropped tags comes before inline handling.
Result<void> convert_element(HtmlContext& context, const XmlElement& element, const StyleState& inherited) {
  const std::string_view name = element.name;
  auto css = context.cascade->properties(name, html_attr(element, "class"), html_attr(element, "style"));
  if (!css) return std::unexpected(std::move(css.error()));
  if (css->hidden == TriState::on) return {};
  const StyleState state = element_state(element, inherited, *css);

  if (name == "p") return convert_paragraph(context, element, state);
  if (const int level = heading_level(name)) return convert_heading(context, element, state, level);
  if (name == "ul" || name == "ol") {
    flush_paragraph(context);
    return convert_list(context, element, state);
  }
  if (name == "hr") {
    flush_paragraph(context);
    context.blocks.push_back(model::Block::rule());
    return {};
  }
  if (name == "pre") {
    convert_code_block(context, element);
    return {};
  }
  if (name == "math") {
    convert_formula(context, element);
    return {};
  }
  if (name == "table") {
    flush_paragraph(context);
    return convert_table(context, element, state);
  }
  if (name == "blockquote") return convert_block_quote(context, element, state);
  if (is_block_container(name)) return convert_container(context, element, state);
  // These subtrees are dropped together with their text.
  if (is_one_of(name, {"head", "style", "script", "template", "noscript"})) return {};
  push_element_anchors(context, element);
  if (name == "a") return convert_link(context, element, state);
  if (name == "br") {
    context.pending.push_back(model::Inline::line_break());
    return {};
  }
  if (name == "img" || name == "image") return convert_image(context, element);
  // Other elements, such as `span` or `b`, are converted in place with their computed style.
  return convert_html_element(context, element, state);
}

}  // namespace

std::optional<std::string_view> html_attr(const XmlElement& element, std::string_view name) {
  return package::attr_any_ns(element, name);
}

// Anchor-only content still makes a paragraph, while blank content is discarded. `at_block_start`
// is reset even when nothing was pending.
void flush_paragraph(HtmlContext& context) {
  if (!context.pending.empty()) {
    std::vector<model::Inline> inlines = std::move(context.pending);
    context.pending.clear();
    if (worth_a_paragraph(inlines)) context.blocks.push_back(model::Block::paragraph(std::move(inlines)));
  }
  context.at_block_start = true;
}

// Children are processed in document order, and the first error stops the walk.
Result<void> convert_html_element(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element()) {
      if (auto done = convert_element(context, *child, state); !done) return done;
    } else {
      convert_text(context, node.text(), state);
    }
  }
  return {};
}

// The fresh context shares the cascade and resolver but not the blocks or pending run, so nothing
// leaks into the caller's paragraph. The final flush turns trailing inline content into a
// paragraph.
Result<std::vector<model::Block>> element_blocks(const HtmlContext& context, const XmlElement& element,
                                                 const StyleState& state, bool at_block_start) {
  HtmlContext inner{{}, {}, context.cascade, context.resolver, at_block_start};
  if (auto done = convert_html_element(inner, element, state); !done) return std::unexpected(std::move(done.error()));
  flush_paragraph(inner);
  return std::move(inner.blocks);
}

// A lone paragraph is returned unchanged. Otherwise blocks are separated by line breaks: paragraph
// and heading content is spliced in, a formula stays inline math, and any other block becomes its
// collapsed plain text. An empty input gives no inlines.
std::vector<model::Inline> blocks_as_inlines(std::vector<model::Block> blocks) {
  if (blocks.size() == 1) {
    if (auto* paragraph = blocks.front().get_if<model::Block::Paragraph>()) return std::move(paragraph->content);
  }
  std::vector<model::Inline> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out.push_back(model::Inline::line_break());
    auto& block = blocks[i];
    if (auto* paragraph = block.get_if<model::Block::Paragraph>()) {
      for (auto& inline_ : paragraph->content) out.push_back(std::move(inline_));
    } else if (auto* heading = block.get_if<model::Block::Heading>()) {
      for (auto& inline_ : heading->content) out.push_back(std::move(inline_));
    } else if (auto* math = block.get_if<model::Block::Math>()) {
      // A formula stays a formula, not its LaTeX as literal text.
      out.push_back(model::Inline::math(std::move(math->text)));
    } else {
      out.push_back(model::Inline::text(collapse_whitespace(model::block_plain_text(block))));
    }
  }
  return out;
}

Result<std::vector<model::Inline>> element_inlines(const HtmlContext& context, const XmlElement& element,
                                                   const StyleState& state, bool at_block_start) {
  auto blocks = element_blocks(context, element, state, at_block_start);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  return blocks_as_inlines(std::move(*blocks));
}

// The cascade lives only for this call, and the walk starts from a default StyleState with
// `at_block_start` set.
Result<std::vector<model::Block>> html_to_blocks(const XmlElement& element, const std::vector<CssRule>& rules,
                                                 HtmlResolver& resolver) {
  CssCascade cascade(rules);
  HtmlContext context{{}, {}, &cascade, &resolver, true};
  if (auto done = convert_html_element(context, element, StyleState{}); !done) {
    return std::unexpected(std::move(done.error()));
  }
  flush_paragraph(context);
  return std::move(context.blocks);
}

}  // namespace ondrel::html
