#pragma once
// Heading levels over the whole document once every heading is known: numbered titles nest
// by their numbering, and unnumbered titles set like numbered ones take their level.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "markdown/line_tests.h"

namespace pagewright::markdown {

struct WrittenTitle {
  int level = 1;
  std::optional<TitleNumber> number;
  // How the title is set: dominant size (tenths), weight, capitals.
  int size_key = 0;
  bool bold = false;
  bool capitals = false;
  // A level that stands (a tagged heading level).
  bool fixed = false;
  // The depth of the title's bookmark (0 at the top of the list).
  std::optional<int> outline_depth;
};

// Each title's level after nesting: "2.1" one below "2", "A.1" one below "A", a letter one
// below a Roman numeral ("IV." then "A."), all numbered depths from the level of the first
// depth's titles.
std::vector<int> nested_levels(std::span<const WrittenTitle> titles);

}  // namespace pagewright::markdown
