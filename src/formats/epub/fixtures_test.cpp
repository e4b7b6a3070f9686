// The committed books convert to their committed Markdown.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/epub/epub.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

namespace ondrel::formats::epub {
namespace {

// A missing file reads as an empty string, which the callers' ASSERT_FALSE(book.empty()) reports.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Needs the TESTDATA_DIR environment variable set to the fixture directory.
std::string testdata(std::string_view name) { return std::string(std::getenv("TESTDATA_DIR")) + "/" + std::string(name); }

TEST(EpubFixtures, BooksConvertToTheirMarkdown) {
  // Each book's rendered Markdown must match its committed .md sibling byte for byte.
  for (std::string_view name : {"book_pandoc", "handmade"}) {
    const std::string book = read_file(testdata(std::string(name) + ".epub"));
    ASSERT_FALSE(book.empty()) << name;
    auto document = read_epub(as_bytes(book));
    ASSERT_TRUE(document) << name << ": " << document.error().message();
    EXPECT_EQ(render::markdown::render_markdown(*document), read_file(testdata(std::string(name) + ".md"))) << name;
  }
}

TEST(EpubFixtures, PandocBookKeepsOneAssetForTheFigureUsedTwice) {
  const std::string book = read_file(testdata("book_pandoc.epub"));
  auto document = read_epub(as_bytes(book));
  ASSERT_TRUE(document);
  // The figure referenced twice in the book must end up as exactly one asset.
  ASSERT_EQ(document->assets.size(), 1u);
  EXPECT_EQ(document->assets[0].media_type, "image/png");
  EXPECT_EQ(document->assets[0].origin_part, "EPUB/media/file0.png");
  EXPECT_TRUE(document->notes.empty());
}

TEST(EpubFixtures, HandmadeBookWarnsForEachSkippedChapter) {
  log::ScopedCapture capture;
  const std::string book = read_file(testdata("handmade.epub"));
  ASSERT_TRUE(read_epub(as_bytes(book)));
  std::vector<std::string> messages;
  for (const auto& record : capture.warnings(log_target)) messages.push_back(record.message);
  // Exactly three warnings, in order: a chapter whose percent-encoded href cannot be resolved, one
  // without a body element, and one whose part is unusable.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].starts_with("skipping chapter with unresolvable href text%2Fone.xhtml: ")) << messages[0];
  EXPECT_EQ(messages[1], "skipping chapter OPS/text/nobody.xhtml: no body element");
  EXPECT_EQ(messages[2], "skipping unusable chapter OPS/text/absent.xhtml");
}

}  // namespace
}  // namespace ondrel::formats::epub
