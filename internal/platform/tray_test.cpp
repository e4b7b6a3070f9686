#include "platform/tray.h"

#include <gtest/gtest.h>

#include <string>

namespace quillary::platform {
namespace {

TEST(FitUnits, CutsAtCharacterBoundariesAndLeavesRoomForTheZero) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    std::size_t units;
    std::string want;
  } cases[] = {
      {"Solvantis 青简 v0.16.6", 128, "Solvantis 青简 v0.16.6"},
      {std::string(200, 'a'), 128, std::string(127, 'a')},
      {std::string(127, 'a'), 128, std::string(127, 'a')},
      {"青简青简", 4, "青简青"},
      {"ab" + emoji, 4, "ab"},  // the pair does not fit in the one unit left
      {"ab" + emoji, 5, "ab" + emoji},
      {std::string("a\0b", 3), 128, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fitUnits(c.text, c.units), c.want) << c.text << " / " << c.units;
}

}  // namespace
}  // namespace quillary::platform
