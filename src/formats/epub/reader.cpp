/*
 * Converts an EPUB book into one document model. read_epub opens the ZIP archive and finds the
 * package document through the first rootfile of META-INF/container.xml. It takes the first title
 * element as a level-one heading and turns the manifest and spine into an ordered list of unique
 * chapter parts. One Book value holds the archive, the asset store, the style sheet cache and the
 * growing block list, and every chapter reads and writes it in spine order. Read errors and
 * resource limits end the whole conversion, while a chapter that is absent, unparsable or has no
 * body is logged and skipped.
 */
#include <map>
#include <set>

#include "formats/backends.h"
#include "formats/epub/chapter_resolver.h"
#include "formats/epub/entities.h"
#include "formats/epub/epub.h"
#include "formats/epub/stylesheets.h"
#include "package/archive.h"
#include "package/part_reference.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"
#include "shared/html/html.h"

namespace ondrel::formats::epub {

using package::XmlDocument;
using package::XmlElement;

namespace {

// Fixed path of the container part; only this part is required before the package document is
// known.
constexpr std::string_view container_part = "META-INF/container.xml";

// The first element of that local name, any namespace, in a pre-order walk of the document.
const XmlElement* first_named(const XmlDocument& document, std::string_view name) {
  for (const auto& node : package::descendants(document.root())) {
    if (const XmlElement* element = node.element(); element && element->name == name) return element;
  }
  return nullptr;
}

// Looks only at direct children, unlike first_named, so a body nested deeper than html/body is not
// found.
const XmlElement* child_named(const XmlElement& parent, std::string_view name) {
  for (const auto& node : parent.children) {
    if (const XmlElement* element = node.element(); element && element->name == name) return element;
  }
  return nullptr;
}

// chapters keeps spine order without repeats; chapter_set holds the same paths for lookups by the
// chapter resolver; hits counts every itemref whose idref matched a manifest item, repeats and
// unresolvable hrefs included.
struct Spine {
  std::vector<std::string> chapters;
  std::set<std::string, std::less<>> chapter_set;
  std::uint64_t hits = 0;
};

// Two passes over the package document: the first builds an id-to-href map from every item
// element, the second walks every itemref in document order and looks it up there.
Spine read_spine(const XmlDocument& package_document, std::string_view package_part) {
  std::map<std::string, std::string, std::less<>> manifest;
  for (const auto& node : package::descendants(package_document.root())) {
    const XmlElement* item = node.element();
    if (!item || item->name != "item") continue;
    auto id = package::attr_any_ns(*item, "id");
    auto href = package::attr_any_ns(*item, "href");
    // insert_or_assign lets a later item with the same id replace the earlier one, so ids
    // a→a.xhtml then a→c.xhtml leave a mapping to c.xhtml.
    if (id && href) manifest.insert_or_assign(std::string(*id), std::string(*href));
  }
  Spine spine;
  // With no usable item no itemref can match, so the spine stays empty and hits stays zero.
  if (manifest.empty()) return spine;
  for (const auto& node : package::descendants(package_document.root())) {
    const XmlElement* itemref = node.element();
    // Any itemref anywhere in the document counts, and its linear attribute is not read.
    if (!itemref || itemref->name != "itemref") continue;
    auto idref = package::attr_any_ns(*itemref, "idref");
    if (!idref) continue;
    auto found = manifest.find(*idref);
    if (found == manifest.end()) continue;
    // Counted before the href is resolved, so a spine whose every href fails still has hits above
    // zero and makes read_epub report that no chapter could be read.
    ++spine.hits;
    // The href is taken relative to the package part, for example text/a.xhtml from OPS/book.opf
    // becomes OPS/text/a.xhtml.
    auto part = package::resolve_part_reference(package_part, found->second);
    if (!part) {
      log::warn(log_target, "skipping chapter with unresolvable href {}: {}", found->second, part.error());
      continue;
    }
    // Only the first occurrence of a path is kept, so a spine b, a, b reads b then a.
    if (spine.chapter_set.insert(part->path).second) spine.chapters.push_back(part->path);
  }
  return spine;
}

// Like parse_optional_part, with the XHTML named references resolved first.
Result<std::optional<XmlDocument>> parse_chapter(package::Archive& archive, const std::string& part) {
  // A read error is passed on, while an absent part comes back as an empty optional and the
  // chapter is skipped.
  auto bytes = package::read_optional_part(archive, part);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  // When the entity pass returns nothing, the original bytes are parsed unchanged and moved into
  // the parser.
  const auto resolved = resolve_xhtml_entities(as_chars(***bytes));
  auto tree = resolved ? package::parse_xml(as_bytes(*resolved)) : package::parse_xml(std::move(**bytes));
  if (tree) return std::optional<XmlDocument>(std::move(*tree));
  // A resource limit ends the whole book; any other parse failure only drops this chapter.
  if (tree.error().is<ResourceLimit>()) return std::unexpected(std::move(tree.error()));
  log::debug(log_target, "chapter {} does not parse: {}", part, tree.error().message());
  return std::nullopt;
}

// archive is a reference, so the archive passed in must outlive the Book; the other members
// collect output across all chapters.
struct Book {
  package::Archive& archive;
  AssetStore assets;
  StylesheetCache stylesheets;
  std::vector<model::Block> blocks;
  std::uint64_t chapters_read = 0;
};

// Returns success for a skipped chapter, so only failures that must stop the book reach read_epub.
Result<void> read_chapter(Book& book, const std::string& part, const std::set<std::string, std::less<>>& chapters) {
  auto parsed = parse_chapter(book.archive, part);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!*parsed) {
    log::warn(log_target, "skipping unusable chapter {}", part);
    return {};
  }
  // The chapter must be an html root element with a body child; either one missing skips the
  // chapter without counting it.
  const XmlElement* html_element = child_named((*parsed)->root(), "html");
  const XmlElement* body = html_element ? child_named(*html_element, "body") : nullptr;
  if (!body) {
    log::warn(log_target, "skipping chapter {}: no body element", part);
    return {};
  }
  // Style sheets are gathered before anything is added, so a resource limit here leaves no anchor
  // for this chapter in the blocks.
  auto rules = chapter_css_rules(**parsed, part, book.stylesheets);
  if (!rules) return std::unexpected(std::move(rules.error()));
  // An anchor paragraph named by the part path comes before the chapter's blocks, so a link that
  // the resolver points at the bare part path has a target.
  book.blocks.push_back(model::Block::paragraph({model::Inline::anchor(part)}));
  ChapterResolver resolver(part, book.archive, book.assets, chapters);
  auto blocks = html::html_to_blocks(*body, *rules, resolver);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  for (auto& block : *blocks) book.blocks.push_back(std::move(block));
  // Counted only after a successful conversion; read_epub compares this with spine.hits.
  ++book.chapters_read;
  return {};
}

}  // namespace

// Each part is read through the archive's own part readers, and the first error met is returned.
Result<model::Document> read_epub(ByteView data) {
  auto archive = package::open_archive(data);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto container = package::parse_required_part(*archive, container_part);
  if (!container) return std::unexpected(std::move(container.error()));
  const XmlElement* rootfile = first_named(*container, "rootfile");
  // A missing rootfile element and a rootfile without full-path give the same malformed error.
  const auto full_path = rootfile ? package::attr_any_ns(*rootfile, "full-path") : std::nullopt;
  if (!full_path) return std::unexpected(malformed_in_part(std::string(container_part), "no rootfile entry"));
  const std::string package_part(*full_path);
  auto package_document = package::parse_required_part(*archive, package_part);
  if (!package_document) return std::unexpected(std::move(package_document.error()));

  // The stylesheet cache uses its default per-book rule budget.
  Book book{*archive, {}, StylesheetCache(*archive), {}, 0};
  // first_named ignores namespaces, so a dc:title inside metadata is found; a title made only of
  // white space adds no heading.
  if (const XmlElement* title = first_named(*package_document, "title")) {
    const std::string text = package::text_content(*title);
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (!trimmed.empty()) book.blocks.push_back(model::Block::heading(1, {model::Inline::text(std::string(trimmed))}));
  }
  const Spine spine = read_spine(*package_document, package_part);
  for (const auto& chapter : spine.chapters) {
    if (auto done = read_chapter(book, chapter, spine.chapter_set); !done) return std::unexpected(std::move(done.error()));
  }
  // A book whose spine matched nothing is an empty document, but one whose matched chapters all
  // failed is an error.
  if (spine.hits > 0 && book.chapters_read == 0) return std::unexpected(malformed("no chapter in the book could be read"));

  model::Document document;
  document.blocks = std::move(book.blocks);
  // Assets added by every chapter's resolver move into the document here.
  document.assets = book.assets.take_assets();
  return document;
}

}  // namespace ondrel::formats::epub

namespace ondrel {

// Public entry point that forwards to the EPUB reader.
Result<model::Document> read_epub(ByteView bytes) { return formats::epub::read_epub(bytes); }

}  // namespace ondrel
