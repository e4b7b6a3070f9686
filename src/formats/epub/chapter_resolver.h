#pragma once
// How one chapter's links, pictures and element ids map into the book: links to other
// chapters become anchors qualified by the chapter's part name, pictures inside the package
// become assets.

#include <set>
#include <string>

#include "shared/assets.h"
#include "shared/html/html.h"

namespace ondrel::package {
class Archive;
}

namespace ondrel::formats::epub {

class ChapterResolver : public html::HtmlResolver {
 public:
  ChapterResolver(std::string chapter_part, package::Archive& archive, AssetStore& assets,
                  const std::set<std::string, std::less<>>& chapters)
      : chapter_part_(std::move(chapter_part)), archive_(archive), assets_(assets), chapters_(chapters) {}

  std::optional<model::LinkTarget> resolve_link(std::string_view href) override;
  Result<std::optional<model::ImageSource>> resolve_image(std::string_view source) override;
  std::string anchor_id(std::string_view id) override;

 private:
  std::string chapter_part_;
  package::Archive& archive_;
  AssetStore& assets_;
  const std::set<std::string, std::less<>>& chapters_;
};

}  // namespace ondrel::formats::epub
