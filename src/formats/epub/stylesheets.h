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
  // Every chapter gets its own copy of the rules it links; a large sheet linked by thousands
  // of chapters is refused with ResourceLimit rather than copied and indexed without end.
  static constexpr std::uint64_t max_rules_per_book = 20'000'000;

  explicit StylesheetCache(package::Archive& archive, std::uint64_t max_rules = max_rules_per_book)
      : archive_(archive), max_rules_(max_rules) {}

  // Counts rules given to chapters against the book's budget.
  Result<void> charge_rules(std::uint64_t count);

  // The rules of the sheet part, none when it is absent; only resource limits fail.
  Result<const std::vector<html::CssRule>*> rules_of(const std::string& part);

 private:
  package::Archive& archive_;
  std::map<std::string, std::optional<std::vector<html::CssRule>>, std::less<>> sheets_;
  std::uint64_t rules_handed_out_ = 0;
  std::uint64_t max_rules_;
};

Result<std::vector<html::CssRule>> chapter_css_rules(const package::XmlDocument& chapter, std::string_view chapter_part,
                                                     StylesheetCache& cache);

}  // namespace ondrel::formats::epub
