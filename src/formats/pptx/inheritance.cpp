/*
 * Works out the effective list-level properties for a paragraph by merging inherited styles in a
 * fixed order: presentation default, master text style, master placeholder, layout placeholder,
 * then the shape's own list style. It also builds the placeholder tables that the master and
 * layout lookups match against. Later merges override earlier ones wherever they set a value.
 */
#include <algorithm>

#include "formats/pptx/context.h"
#include "formats/pptx/names.h"
#include "package/xml_query.h"

namespace ondrel::formats::pptx {

LevelProps resolve_level_props(const SlideContext& context, const std::optional<PlaceholderRef>& placeholder,
                               const ListStyle& shape_style, unsigned level) {
  // Levels deeper than the table are clamped to the last entry. Example: level 12 uses index 8.
  unsigned i = std::min(level, list_style_levels - 1);
  LevelProps props = context.state->presentation_style[i];
  if (context.master) {
    if (placeholder) {
      // A title or ctrTitle placeholder inherits the master's title style, and every other
      // placeholder type inherits its body style. Shapes without a placeholder inherit the
      // master's other style instead.
      const ListStyle& style = is_title_type(placeholder->type) ? context.master->title_style : context.master->body_style;
      props = merge_level_props(props, style[i]);
      if (const Placeholder* entry = match_placeholder(context.master->placeholders, *placeholder)) {
        props = merge_level_props(props, entry->list_style[i]);
      }
    } else {
      props = merge_level_props(props, context.master->other_style[i]);
    }
  }
  // Layout styles apply only to placeholder shapes.
  if (placeholder && context.layout) {
    if (const Placeholder* entry = match_placeholder(context.layout->placeholders, *placeholder)) {
      props = merge_level_props(props, entry->list_style[i]);
    }
  }
  return merge_level_props(props, shape_style[i]);
}

// Entries are kept in document order, which matters because match_placeholder returns the first
// entry that fits. A placeholder shape without a txBody still gets an entry, with all levels
// unset.
std::vector<Placeholder> collect_placeholders(const package::XmlElement& tree) {
  std::vector<Placeholder> out;
  for (const auto& node : package::descendants(tree)) {
    const package::XmlElement* shape = node.element();
    if (!shape || !shape->ns || *shape->ns != p_ns || shape->name != "sp") continue;
    auto ref = placeholder_of(*shape);
    if (!ref) continue;
    Placeholder entry{*ref, {}};
    if (const package::XmlElement* body = package::child(*shape, p_ns, "txBody")) {
      entry.list_style = read_list_style(package::child(*body, a_ns, "lstStyle"));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ondrel::formats::pptx
