#pragma once
// Predefined CID-to-Unicode maps of the Adobe character collections.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tounicode/bcmap.h"
#include "tounicode/cmap.h"

namespace pagewright::tounicode {

// "Adobe-<ordering>-UCS2.bcmap" from the CMap folder, with two-byte codes; none when
// missing, unreadable or empty.
std::optional<ToUnicodeCMap> predefined_cmap(std::string_view ordering);
// The built-in Adobe-Korea1 map (needs no folder).
ToUnicodeCMap korea1_cmap();

// Predefined maps and named encoding CMaps of one conversion: each file is read at most
// once while the cache lives. Pointers stay valid for its lifetime; null means none.
class PredefinedCMaps {
 public:
  const ToUnicodeCMap* ucs2(std::string_view ordering);
  const CidCMap* encoding(std::string_view name);

 private:
  std::map<std::string, std::optional<ToUnicodeCMap>, std::less<>> ucs2_;
  std::map<std::string, std::optional<CidCMap>, std::less<>> encodings_;
};

}  // namespace pagewright::tounicode
