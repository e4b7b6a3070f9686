/*
 * Tests the page images attached by the paper search and read tools. Images listed in a paper's
 * manifest for the pages of accepted passages are attached as file paths, at most three per call.
 * Names or paper ids that could leave the images folder, or that name non-images or unusable
 * files, are never taken. Without vision the images are dropped and a notice is counted once per
 * call. PageImageTest adds, on top of the shared paper-tool fixture, a helper for expected paths
 * and options that count drop notices.
 */
#include "fake_rag/fake_rag.h"
#include "runtime/file.h"
#include "tool/builtin/test_fixture.h"

namespace quillary::tool::builtin {
namespace {

namespace fs = std::filesystem;
using fake_rag::FakeRagService;
using fake_rag::PageImage;

class PageImageTest : public PaperToolTest {
 protected:
  // Builds the path an attached image is expected to have: images root, then paper, then name.
  std::string image(const std::string& paper, const std::string& name) const {
    return (images_root() / paper / name).string();
  }
  int drops = 0;
  // Turns on image injection with the given vision flag and counts each drop notice in drops.
  std::vector<ToolOption> vision(bool ok) {
    return {WithImageInjection(images_root(), ok), WithVisionDropNotify([this] { ++drops; })};
  }
};

TEST_F(PageImageTest, ImagesOfThePassagesPagesAreAttached) {
  ASSERT_TRUE(FakeRagService::write_page_images(images_root(), "p1",
                                                {{2, "p2-a.png", "png"}, {3, "p3.jpg", "jpg"}, {2, "p2-b.PNG", "png"}}));
  service.set_search_results({hit("p1:0", "p1", "a", 2), hit("p1:1", "p1", "b", 3), hit("p1:2", "p1", "c", 2)});
  auto result = run(*search_tool({"p1"}, 0, 0, 0, vision(true)), R"({"query":"q"})");
  // Order follows passages first, then manifest order. The page 2 passage yields p2-a and p2-b,
  // the page 3 passage yields p3.jpg, and the third passage adds nothing because both page 2 paths
  // are already taken. The upper-case PNG extension is accepted.
  EXPECT_EQ(result.images, (std::vector<std::string>{image("p1", "p2-a.png"), image("p1", "p2-b.PNG"),
                                                      image("p1", "p3.jpg")}));
  // The count note must sit directly before the closing summary of the result.
  EXPECT_NE(result.content.find("(命中片段所在页含图 3 张,已随本结果附上。)\n\n本轮已收录"), std::string::npos)
      << result.content;
  EXPECT_EQ(drops, 0);
}

TEST_F(PageImageTest, AtMostThreePerCall) {
  ASSERT_TRUE(FakeRagService::write_page_images(
      images_root(), "p1", {{1, "a.png", "x"}, {1, "b.png", "x"}, {1, "c.png", "x"}, {1, "d.png", "x"}}));
  rag::Paper p;
  p.paper_id = "p1";
  service.add_paper(p, {stored_chunk("p1:0", "a", 1), stored_chunk("p1:1", "b", 1)});
  // Both passages are on page 1, which has four images, so the cap of three stops collection after
  // the first passage. "{}" is enough because only one paper is selected.
  auto result = run(*read_tool({"p1"}, 0, 0, vision(true)), "{}");
  EXPECT_EQ(result.images.size(), 3u);
  EXPECT_NE(result.content.find("\n(读取片段所在页含图 3 张,已随本结果附上。)\n\n本轮已收录"), std::string::npos)
      << result.content;
}

TEST_F(PageImageTest, UnsafeOrUnusableNamesAreNeverTaken) {
  // Files outside the paper's folder that a crafted name could reach.
  ASSERT_TRUE(runtime::write_file_atomic(dir / "secret.png", "x"));
  ASSERT_TRUE(runtime::write_file_atomic(images_root() / "other.png", "x"));
  ASSERT_TRUE(runtime::write_file_atomic(dir / "notes.txt", "x"));
  ASSERT_TRUE(FakeRagService::write_page_images(images_root(), "p1",
                                                {{1, "../../secret.png", "", false},
                                                 {1, "..\\other.png", "", false},
                                                 {1, "..", "", false},
                                                 {1, "", "", false},
                                                 {1, "missing.png", "", false},
                                                 {1, "notes.txt", "text"},
                                                 {1, "link.png", "", false}}));
  // The link passes the check on names but resolves to secret.png outside the images folder, so
  // the check after resolving links rejects it.
  fs::create_symlink(dir / "secret.png", images_root() / "p1" / "link.png");
  service.set_search_results({hit("p1:0", "p1", "a", 1)});
  auto result = run(*search_tool({"p1"}, 0, 0, 0, vision(true)), R"({"query":"q"})");
  // The message is streamed only when the check fails, that is, when the list is non-empty, so
  // front() is safe to call there.
  EXPECT_TRUE(result.images.empty()) << result.images.front();
  EXPECT_EQ(result.content.find("含图"), std::string::npos);
}

TEST_F(PageImageTest, UnsafePaperIdsFindNoManifest) {
  // A manifest one level up, next to the images folder, and one in a sibling folder.
  ASSERT_TRUE(FakeRagService::write_page_images(dir, "outside", {{1, "x.png", "x"}}));
  ASSERT_TRUE(runtime::write_file_atomic(dir / "manifest.json", R"({"images":[{"page":1,"name":"secret.png"}]})"));
  ASSERT_TRUE(runtime::write_file_atomic(dir / "secret.png", "x"));
  // Each id fails the name check: ".." and "." are dot segments, two ids contain "/", one has a
  // drive colon, and the three-byte string keeps an embedded NUL, a control character.
  for (std::string id : std::vector<std::string>{"..", "../outside", "p1/../../outside", "C:outside", ".", std::string("a\0b", 3)}) {
    service.set_search_results({hit(id + ":0", id, "a", 1)});
    collector->Reset();
    auto result = run(*search_tool({id}, 0, 0, 0, vision(true)), R"({"query":"q"})");
    // An unsafe id only means no images; the search itself still succeeds.
    EXPECT_FALSE(result.is_error);
    EXPECT_TRUE(result.images.empty()) << id;
  }
}

TEST_F(PageImageTest, BrokenManifestAndPagelessPassagesGiveNoImages) {
  fs::create_directories(images_root() / "p1");
  // A manifest that cannot be decoded counts as one without images.
  ASSERT_TRUE(runtime::write_file_atomic(images_root() / "p1" / "manifest.json", "{broken"));
  ASSERT_TRUE(FakeRagService::write_page_images(images_root(), "p2", {{0, "zero.png", "x"}}));
  // The p2 passage is on page 0, so it is skipped even though the manifest lists a page 0 image.
  service.set_search_results({hit("p1:0", "p1", "a", 1), hit("p2:0", "p2", "b", 0)});
  auto result = run(*search_tool({"p1", "p2"}, 0, 0, 0, vision(true)), R"({"query":"q"})");
  EXPECT_FALSE(result.is_error);
  EXPECT_TRUE(result.images.empty());
}

TEST_F(PageImageTest, WithoutVisionNothingIsAttachedAndTheDropIsToldPerCall) {
  ASSERT_TRUE(FakeRagService::write_page_images(images_root(), "p1", {{1, "a.png", "x"}, {2, "b.png", "x"}}));
  service.set_search_results({hit("p1:0", "p1", "a", 1), hit("p1:1", "p1", "b", 2)});
  auto tool = search_tool({"p1"}, 0, 0, 0, vision(false));
  auto result = run(*tool, R"({"query":"q"})");
  EXPECT_TRUE(result.images.empty());
  EXPECT_EQ(result.content.find("含图"), std::string::npos);
  // The notice comes once for a call that found images, not once per image.
  EXPECT_EQ(drops, 1);
  // Without Reset, the second run's passages would be skipped as known chunks, and images are only
  // looked up for accepted passages.
  collector->Reset();
  run(*tool, R"({"query":"q"})");
  EXPECT_EQ(drops, 2);

  service.set_search_results({hit("p9:0", "p9", "a", 1)});
  run(*tool, R"({"query":"q"})");
  // p9 has no manifest, so nothing is found and no notice is sent.
  EXPECT_EQ(drops, 2) << "no images found, no notice";
}

TEST_F(PageImageTest, NoImagesRootNoLookup) {
  ASSERT_TRUE(FakeRagService::write_page_images(images_root(), "p1", {{1, "a.png", "x"}}));
  service.set_search_results({hit("p1:0", "p1", "a", 1)});
  // No image option is passed, so there is no images root and the lookup returns early even though
  // the manifest exists.
  auto result = run(*search_tool({"p1"}), R"({"query":"q"})");
  EXPECT_TRUE(result.images.empty());
}

}  // namespace
}  // namespace quillary::tool::builtin
