/*
 * Maps anchor ids in the document to the Markdown slugs that internal links should point at, and
 * returns an empty map when no link targets an anchor. A first walk over body and notes collects
 * every anchor-kind link target. A second walk gives every body heading a slug from one shared
 * registry, so later duplicates get suffixes in body order, and aliases the heading's own anchor
 * and any anchor inlines inside it to that slug. A last walk gives each remaining linked anchor
 * inline its own unique slug, marked for emission.
 */
#include <unordered_set>

#include "model/plain_text.h"
#include "render/markdown/inline.h"
#include "render/markdown/slug.h"
#include "render/markdown/walk.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using model::Block;
using model::Inline;

// Body blocks first, then the blocks of every note.
template <class Visit>
void walk_document(const model::Document& document, Visit&& visit) {
  walk_blocks(document.blocks, visit);
  for (const auto& note : document.notes) walk_blocks(note.blocks, visit);
}

void register_alias(std::unordered_map<std::string, AnchorAlias>& map, const std::string& slug, const std::string& id) {
  // try_emplace keeps the first alias for an id, so when two headings claim one id the earlier
  // heading wins.
  map.try_emplace(id, AnchorAlias{slug, false});
}

}  // namespace

std::unordered_map<std::string, AnchorAlias> build_anchor_aliases(const model::Document& document) {
  std::unordered_map<std::string, AnchorAlias> aliases;

  std::unordered_set<std::string> linked;
  walk_document(document, [&](const Block& block) {
    if (const auto* content = block_content(block)) {
      walk_inlines(*content, [&](const Inline& i) {
        const auto* link = i.get_if<Inline::Link>();
        if (link && link->target.kind == model::LinkTarget::Kind::anchor) linked.insert(link->target.value);
      });
    }
  });

  // Aliases serve internal links only: without any, nothing would ever read them.
  if (linked.empty()) return aliases;

  // Every heading takes its slug, linked or not, so suffixes follow the body's order.
  AnchorRegistry registry;
  walk_blocks(document.blocks, [&](const Block& block) {
    const auto* heading = block.get_if<Block::Heading>();
    if (!heading) return;
    std::string plain = model::inlines_plain_text(heading->content);
    std::string candidate = heading_slug(utf8::trim_white_space(plain));
    // A heading whose text yields no slug still needs a target, so it falls back to a fixed word
    // and then goes through the same uniqueness step as any other slug.
    if (candidate.empty()) candidate = "section";
    std::string slug = make_unique_anchor(registry, candidate);
    if (heading->anchor) register_alias(aliases, slug, *heading->anchor);
    walk_inlines(heading->content, [&](const Inline& i) {
      if (const auto* anchor = i.get_if<Inline::Anchor>()) register_alias(aliases, slug, anchor->anchor);
    });
  });

  // This runs after all headings have taken their slugs, so a standalone anchor can never take a
  // heading's plain slug.
  walk_document(document, [&](const Block& block) {
    const auto* content = block_content(block);
    if (!content) return;
    walk_inlines(*content, [&](const Inline& i) {
      const auto* anchor = i.get_if<Inline::Anchor>();
      // Anchors that no link targets, or that a heading already claimed, are skipped; the contains
      // check also makes a repeated anchor id keep its first slug.
      if (!anchor || !linked.contains(anchor->anchor) || aliases.contains(anchor->anchor)) return;
      std::string slug = make_unique_anchor(registry, anchor_slug(anchor->anchor));
      // emit is true because nothing else in the output would create this target, unlike a
      // heading.
      aliases.emplace(anchor->anchor, AnchorAlias{std::move(slug), true});
    });
  });
  return aliases;
}

}  // namespace ondrel::render::markdown
