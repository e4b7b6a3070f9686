/*
 * Checks the fallback for blank input, the 30-character cut on ASCII and on 32 ideographs, a stray
 * lead byte past the cut, and newlines turned into spaces.
 */
#include "session/title.h"

#include <gtest/gtest.h>

namespace quillary::session {
namespace {

TEST(SessionTitle, KeepsThirtyCharactersAndFallsBack) {
  EXPECT_EQ(deriveSessionTitle("\n\r\n"), "新对话");
  EXPECT_EQ(deriveSessionTitle(std::string(40, 'a')), std::string(30, 'a'));
  EXPECT_EQ(deriveSessionTitle(std::string(40, 'a') + "\xe4"), std::string(30, 'a'));
  EXPECT_EQ(deriveSessionTitle("a\nb"), "a b");
  EXPECT_EQ(deriveSessionTitle("问题一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
            "问题一二三四五六七八九十一二三四五六七八九十一二三四五六七八");
}

}  // namespace
}  // namespace quillary::session
