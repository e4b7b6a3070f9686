#pragma once
// The CSS rules of one chapter: its style elements and linked style sheets in document
// order. A sheet linked by many chapters is read and parsed once per book.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package/xml.h"
#include "shared/core/convert_error.h"
#include "shared/html/css.h"

namespace ondrel::package {
class Archive;
}

namespace ondrel::formats::epub {

class StylesheetCache {
 public:
  explicit StylesheetCache(package::Archive& archive) : archive_(archive) {}

  // The rules of the sheet part, none when it is absent; only resource limits fail.
  Result<const std::vector<html::CssRule>*> rules_of(const std::string& part);

 private:
  package::Archive& archive_;
  std::map<std::string, std::optional<std::vector<html::CssRule>>, std::less<>> sheets_;
};

Result<std::vector<html::CssRule>> chapter_css_rules(const package::XmlDocument& chapter, std::string_view chapter_part,
                                                     StylesheetCache& cache);

}  // namespace ondrel::formats::epub
