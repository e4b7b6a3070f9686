/*
 * Implements the HTML resolver hooks for one EPUB chapter. Fragment-only links, links into other
 * spine chapters and element ids all become anchors of the form "part#fragment". Anything with a
 * URI scheme stays external. Images inside the package are read from the archive and registered in
 * the shared asset store.
 */
#include "formats/epub/chapter_resolver.h"

#include "package/archive.h"
#include "package/part_reference.h"
#include "shared/uri.h"

namespace ondrel::formats::epub {

namespace {

// qualified_anchor("OPS/a.xhtml", "x") gives "OPS/a.xhtml#x". An empty fragment gives just the
// part name.
std::string qualified_anchor(std::string_view part, std::string_view fragment) {
  std::string out(part);
  if (!fragment.empty()) {
    out += '#';
    out += fragment;
  }
  return out;
}

}  // namespace

std::optional<model::LinkTarget> ChapterResolver::resolve_link(std::string_view href) {
  using Kind = model::LinkTarget::Kind;
  if (href.empty()) return std::nullopt;
  if (href.starts_with('#')) {
    // The fragment is percent-decoded before qualification, so "#a%20b" becomes "<chapter part>#a
    // b".
    return model::LinkTarget{Kind::anchor, qualified_anchor(chapter_part_, package::percent_decode(href.substr(1)))};
  }
  if (has_uri_scheme(href)) return model::LinkTarget{Kind::external, std::string(href)};
  auto resolved = package::resolve_part_reference(chapter_part_, href);
  // Only targets that are spine chapters become anchors. An unresolvable reference, or one into a
  // part that is not a chapter, is kept verbatim as a relative link.
  if (resolved && chapters_.contains(resolved->path)) {
    return model::LinkTarget{Kind::anchor, qualified_anchor(resolved->path, resolved->fragment.value_or(""))};
  }
  return model::LinkTarget{Kind::relative, std::string(href)};
}

Result<std::optional<model::ImageSource>> ChapterResolver::resolve_image(std::string_view source) {
  if (source.empty()) return std::nullopt;
  if (has_uri_scheme(source)) return model::ImageSource::external(std::string(source));
  auto resolved = package::resolve_part_reference(chapter_part_, source);
  // Unresolvable or absent images yield no image, while archive read errors abort the chapter. The
  // media type is guessed from the part name alone.
  if (!resolved) return std::nullopt;
  auto bytes = package::read_optional_part(archive_, resolved->path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  auto id = assets_.add_asset(std::string(media_type_from_name(resolved->path)), resolved->path, ***bytes);
  if (!id) return std::unexpected(std::move(id.error()));
  return model::ImageSource::asset(*id);
}

// Element ids are qualified the same way as link targets, so a link "other.xhtml#x" meets the id
// "x" declared in that chapter.
std::string ChapterResolver::anchor_id(std::string_view id) { return qualified_anchor(chapter_part_, id); }

}  // namespace ondrel::formats::epub
