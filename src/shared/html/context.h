#pragma once
// The conversion state shared by the element dispatch and the list and table conversion.

#include <vector>

#include "model/document.h"
#include "package/xml.h"
#include "shared/core/convert_error.h"
#include "shared/html/css.h"
#include "shared/html/html.h"

namespace ondrel::html {

// The inherited text state.
struct StyleState {
  TriState bold = TriState::unset;
  TriState italic = TriState::unset;
  TriState strike = TriState::unset;
  TriState code = TriState::unset;
};

struct HtmlContext {
  std::vector<model::Block> blocks;
  std::vector<model::Inline> pending;
  CssCascade* cascade;  // shared by every context of one call
  HtmlResolver* resolver;
  bool at_block_start = true;
};

Result<void> convert_html_element(HtmlContext& context, const package::XmlElement& element, const StyleState& state);
Result<std::vector<model::Block>> element_blocks(const HtmlContext& context, const package::XmlElement& element,
                                                 const StyleState& state, bool at_block_start);
Result<std::vector<model::Inline>> element_inlines(const HtmlContext& context, const package::XmlElement& element,
                                                   const StyleState& state, bool at_block_start);
// A block sequence as one run of inlines: a lone paragraph's content, else the blocks joined
// by line breaks.
std::vector<model::Inline> blocks_as_inlines(std::vector<model::Block> blocks);
void flush_paragraph(HtmlContext& context);

// Lists and tables (the dispatch has flushed the pending inlines already).
Result<void> convert_list(HtmlContext& context, const package::XmlElement& element, const StyleState& state);
Result<void> convert_table(HtmlContext& context, const package::XmlElement& element, const StyleState& state);

// The LaTeX of a MathML `math` element; empty means no formula.
std::string formula_latex(const package::XmlElement& math);

// The first attribute with that local name, in any namespace.
std::optional<std::string_view> html_attr(const package::XmlElement& element, std::string_view name);

}  // namespace ondrel::html
