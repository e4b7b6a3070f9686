// The bundle's pieces: image re-encoding, the session's images within budget, the codecs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "feedback/bundle.h"
#include "feedback/test_images.h"

namespace quillary::feedback {
namespace {

using testing::bombPNG;
using testing::tinyPNG;

// The JPEG start-of-image marker shows the re-encode succeeded. The pixel bomb is refused by the
// pixel limit rather than decoded. A bitmap-looking header is refused because only PNG, JPEG and
// GIF are taken. Empty input is refused too.
TEST(ReencodeJPEG, RefusesUnknownFormatsAndPixelBombs) {
  auto jpeg = reencodeJPEG(tinyPNG(8, 8, 100));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_FALSE(reencodeJPEG(bombPNG()));
  EXPECT_FALSE(reencodeJPEG("BM not a picture we take"));
  EXPECT_FALSE(reencodeJPEG(""));
}

// Each image decodes to 100 bytes, so the two together (200) exceed the 150-byte budget. Only the
// older one has to go for the newer one to fit.
TEST(StripSessionImages, OverBudgetDropsOldestFirst) {
  std::string a = "data:image/x-a;base64," + base64Encode(std::string(100, 'a'));
  std::string b = "data:image/x-b;base64," + base64Encode(std::string(100, 'b'));
  // The trailing line that is not JSON does not stop the images on the first line from being
  // handled.
  std::string text = nlohmann::json{{"images", {a, b}}}.dump() + "\nnot json\n";
  auto out = stripSessionImages(text, {}, 150);
  ASSERT_EQ(out.candidates.size(), 2u);
  EXPECT_TRUE(out.candidates[0].Dropped);
  EXPECT_FALSE(out.candidates[1].Dropped);
  EXPECT_NE(out.text.find("[图片未随包:超出限额,从最旧丢弃]"), std::string::npos);
  // The kept image is referenced by file; its made-up media type gets the "bin" extension.
  EXPECT_NE(out.text.find("images/img-0002.bin"), std::string::npos);
  EXPECT_EQ(out.notes.back(), "对话图片 1 张:超出 0MB 限额,从最旧丢弃");
}

// "ab\ncd\nef" with limit 4 starts at index 4, which is mid-line, so the cut moves past the next
// newline to "ef". With limit 5 it starts right after a newline and keeps "cd\nef". With no
// newline ahead ("abcdef"), the cut stays mid-line.
TEST(FeedbackCodecs, TailBase64AndExt) {
  EXPECT_EQ(tailAligned("ab\ncd\nef", 4).text, "ef");
  EXPECT_EQ(tailAligned("ab\ncd\nef", 5).text, "cd\nef");
  EXPECT_TRUE(tailAligned("ab\ncd\nef", 5).truncated);
  EXPECT_FALSE(tailAligned("abc", 3).truncated);
  EXPECT_EQ(tailAligned("abcdef", 2).text, "ef");
  for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)}) EXPECT_EQ(base64Decode(base64Encode(s)), s);
  // Each is refused: length not a multiple of four, padding before the last two places, a
  // character after padding, a space, and padding first.
  for (const char* bad : {"a", "a===", "ab=c", "ab c", "=aaa"}) EXPECT_FALSE(base64Decode(bad)) << bad;
  EXPECT_EQ(imageExt("image/WEBP"), "webp");
  EXPECT_EQ(imageExt("image/svg+xml"), "bin");
  EXPECT_EQ(imageExt("image/"), "bin");
  // A fingerprint is the length, a colon and the last 16 bytes; shorter input is kept whole.
  EXPECT_EQ(imageFingerprint("short"), "5:short");
  EXPECT_EQ(imageFingerprint(std::string(20, 'x') + "0123456789abcdef"), "36:0123456789abcdef");
}

}  // namespace
}  // namespace quillary::feedback
