/*
 * Tests unpacking and downloading against temporary folders and a fake HTTP server. The fixture
 * builds archives with testsupport::buildPackage and either writes them to disk or serves them.
 * Served archives come with a manifest whose checksum and size match, unless the test overrides
 * them. The cases cover refused entry names and links, written modes, the entry and byte caps, the
 * size and checksum checks before unpacking, errors of the source, the line's marker, progress for
 * an unknown size, the download cap, redirects, and the forms that resolveLocation accepts.
 */
#include "update/http_get.h"
#include "update/package.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_update/fake_update.h"
#include "temp_dir/temp_dir.h"
#include "update/test_tree.h"

namespace quillary::update {
namespace {
using namespace testing;
using testsupport::PackageEntry;
using Kind = PackageEntry::Kind;

// A background context, with no deadline and no cancellation.
const runtime::Context kBg = runtime::Context::background();

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = temp_.path(); }

  // n_ is shared with served(), so every archive and every served path in one test gets a new
  // name.
  fs::path archive(const std::vector<PackageEntry>& entries) {
    auto p = root_ / ("pkg" + std::to_string(n_++) + ".zip");
    writeFile(p, testsupport::buildPackage(entries));
    return p;
  }

  // A manifest for bytes served by the fake server.
  Manifest served(const std::string& bytes, std::int64_t size = -1) {
    // The served path uses the same counter, so a new call never replaces bytes an earlier
    // manifest points at.
    std::string path = "/pkg" + std::to_string(n_++) + ".zip";
    server_.serve(path, bytes);
    Manifest m;
    m.version = "1.0.0";
    m.url = server_.base_url() + path;
    m.sha256 = testsupport::sha256Hex(bytes);
    // The default of -1 means the real length. Any value passed explicitly, including 0 for
    // "unknown", is kept as given.
    m.size = size < 0 ? static_cast<std::int64_t>(bytes.size()) : size;
    return m;
  }

  testsupport::TempDir temp_{"update-test"};
  fs::path root_;
  int n_ = 0;
  testsupport::FakeUpdateServer server_;
  // Default caps; single tests lower a field of their own copy.
  PackageLimits limits_;
};

// Each bad entry sits between two good ones. after.txt is expected to be absent, which shows that
// unpacking stops at the first refused entry instead of skipping it.
TEST_F(PackageTest, UnzipRefusesEntriesThatLeaveTheFolder) {
  struct Case {
    std::string name;
    Kind kind;
    std::string error;
  } cases[] = {
      {"../evil.txt", Kind::File, R"(update: zip 非法路径 "../evil.txt")"},
      {"/abs/evil.txt", Kind::File, R"(update: zip 非法路径 "/abs/evil.txt")"},
      {"..data/x", Kind::File, R"(update: zip 非法路径 "..data/x")"},
      {"a/../../evil.txt", Kind::File, R"(update: zip 非法路径 "a/../../evil.txt")"},
      {"a\\..\\..\\evil.txt", Kind::File, R"(update: zip 非法路径 "a\\..\\..\\evil.txt")"},
      {"link", Kind::Symlink, R"(update: zip 含链接或特殊文件 "link")"},
  };
  // "..data/x" is refused for its prefix alone, and the backslash case only after backslashes have
  // become separators.
  for (const auto& c : cases) {
    auto zip = archive({{"ok.txt", "fine"}, {c.name, "../../etc", 0644, c.kind}, {"after.txt", "x"}});
    fs::path out = root_ / "stage" / "out";
    // Each case starts with the stage folder gone, so files from an earlier case cannot satisfy
    // the checks.
    fs::remove_all(root_ / "stage");
    auto r = unzip(zip, out, limits_);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
    EXPECT_FALSE(fs::exists(root_ / "stage" / "evil.txt"));
    EXPECT_FALSE(fs::exists(out / "after.txt"));
  }
}

// Modes come only from the execute bits. 04775 has them and gives 0755, 0666 has none and gives
// 0644, and the 0700 folder becomes 0755.
TEST_F(PackageTest, UnzipWritesPlainModesAndFolders) {
  auto zip = archive({{"bin/", "", 0700, Kind::Dir},
                      {"bin/run", "#!/bin/sh\n", 04775},
                      {"data/readme.txt", "r", 0666},
                      {"win\\style\\a.css", "css", 0644}});
  fs::path out = root_ / "out";
  ASSERT_TRUE(unzip(zip, out, limits_).has_value());
  EXPECT_EQ(modeOf(out / "bin" / "run"), 0755u);
  EXPECT_EQ(modeOf(out / "data" / "readme.txt"), 0644u);
  EXPECT_EQ(modeOf(out / "bin"), 0755u);
  // A backslash-separated name unpacks into nested folders.
  EXPECT_EQ(readFile(out / "win" / "style" / "a.css"), "css");
}

// Two entries of 600 bytes reach 1200 during the second one, which is past the cap of 1000.
TEST_F(PackageTest, UnzipStopsAtTheCaps) {
  limits_.maxUnpackedBytes = 1000;
  auto big = archive({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}});
  auto r = unzip(big, root_ / "out1", limits_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 解压超过上限 1000 字节");

  // Reset to the defaults, so that only the entry cap can trip. Three entries against a cap of 2
  // are refused by the count alone.
  limits_ = {};
  limits_.maxEntries = 2;
  auto many = archive({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  r = unzip(many, root_ / "out2", limits_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: zip 条目过多: 3");
}

// The staging folder already holds "previous", which each failing download below must leave in
// place.
TEST_F(PackageTest, DownloadChecksSizeAndChecksumBeforeUnpacking) {
  std::string pkg = testsupport::buildPackage({{"index.html", "<html>"}});
  fs::path dir = root_ / "staging" / "app-line-web";
  writeFile(dir / "index.html", "previous");

  // A stated size 10 bytes too large; the error names both the wanted and the received size.
  Manifest bigger = served(pkg, static_cast<std::int64_t>(pkg.size()) + 10);
  auto r = downloadAndUnzip(kBg, bigger, dir, "index.html", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), fmt::format("update: 大小不符 want {} got {}: update: 校验失败", pkg.size() + 10, pkg.size()));

  Manifest smaller = served(pkg, 10);
  r = downloadAndUnzip(kBg, smaller, dir, "index.html", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  // Only the prefix is checked, because the received size is not fixed in this case.
  EXPECT_TRUE(r.error().message().starts_with("update: 大小不符 want 10 got ")) << r.error().message();

  Manifest upper = served(pkg);
  std::string lower = upper.sha256;
  // The checksum is compared exactly, so the upper-case form of the right digest is refused.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r = downloadAndUnzip(kBg, upper, dir, "index.html", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), fmt::format("update: sha256 不符 want {} got {}: update: 校验失败", upper.sha256, lower));

  Manifest noSum = served(pkg);
  // An empty checksum is refused as well.
  noSum.sha256.clear();
  EXPECT_FALSE(downloadAndUnzip(kBg, noSum, dir, "index.html", limits_, nullptr).has_value());

  // Failures leave the earlier staging folder and no part file.
  EXPECT_EQ(readFile(dir / "index.html"), "previous");
  EXPECT_FALSE(fs::exists(dir.string() + ".zip.part"));
}

TEST_F(PackageTest, DownloadErrorsOfTheSource) {
  fs::path dir = root_ / "staging" / "app-line-rag";
  Manifest missing;
  missing.url = server_.base_url() + "/nothing.zip";
  auto r = downloadAndUnzip(kBg, missing, dir, "", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载 HTTP 404");

  Manifest plain;
  plain.url = "http://example.com/pkg.zip";
  r = downloadAndUnzip(kBg, plain, dir, "", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载失败: update: 仅允许 https 地址: http://example.com/pkg.zip");

  Manifest local;
  local.url = "file://" + (root_ / "absent.zip").string();
  r = downloadAndUnzip(kBg, local, dir, "", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("update: 打开本地产物: ")) << r.error().message();
}

// An archive without rag-service is refused after unpacking. The old staging file survives, and
// the temporary ".unpack" folder is removed.
TEST_F(PackageTest, AcceptedOnlyWithTheLineMarker) {
  std::string pkg = testsupport::buildPackage({{"other.txt", "x"}});
  fs::path dir = root_ / "staging" / "app-line-rag";
  writeFile(dir / "rag-service", "old service", 0755);
  auto r = downloadAndUnzip(kBg, served(pkg), dir, "rag-service", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 包不完整: 缺少 rag-service");
  EXPECT_EQ(readFile(dir / "rag-service"), "old service");
  EXPECT_FALSE(fs::exists(dir.string() + ".unpack"));
}

// With size 0 and a local file, the download still reports a real total and ends at 100%. The
// unpack report carries no total, so the lambda maps it to -1.
TEST_F(PackageTest, LocalPackageWithUnknownSizeReportsRealPercentages) {
  std::string pkg = testsupport::buildPackage({{"system_prompt.md", std::string(600 * 1024, 'p')}});
  // Stored entries keep the archive large enough for several chunks.
  writeFile(root_ / "local.zip", pkg);
  Manifest m;
  m.url = "file://" + (root_ / "local.zip").string();
  m.sha256 = testsupport::sha256Hex(pkg);
  m.size = 0;
  std::vector<std::pair<std::string, std::int64_t>> seen;
  auto report = [&](std::string_view stage, std::int64_t done, std::int64_t total) {
    seen.emplace_back(std::string(stage), total > 0 ? done * 100 / total : -1);
  };
  fs::path dir = root_ / "staging" / "app-line-tuning";
  ASSERT_TRUE(downloadAndUnzip(kBg, m, dir, "system_prompt.md", limits_, report).has_value());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), (std::pair<std::string, std::int64_t>{"unpack", -1}));
  EXPECT_EQ(seen[seen.size() - 2], (std::pair<std::string, std::int64_t>{"download", 100}));
  EXPECT_EQ(readFile(dir / "system_prompt.md").size(), 600u * 1024);
}

// Over HTTP an unknown size stays 0 in every download report, and the download succeeds without a
// size check.
TEST_F(PackageTest, UnknownSizeOverHttpSkipsTheSizeCheck) {
  std::string pkg = testsupport::buildPackage({{"index.html", "<html>"}});
  Manifest m = served(pkg, 0);
  std::vector<std::int64_t> totals;
  auto report = [&](std::string_view stage, std::int64_t, std::int64_t total) {
    if (stage == "download") totals.push_back(total);
  };
  fs::path dir = root_ / "staging" / "app-line-web";
  ASSERT_TRUE(downloadAndUnzip(kBg, m, dir, "index.html", limits_, report).has_value());
  ASSERT_FALSE(totals.empty());
  for (auto t : totals) EXPECT_EQ(t, 0);
  EXPECT_EQ(readFile(dir / "index.html"), "<html>");
}

// With no stated size, only the cap stops a body of 5000 bytes at 100.
TEST_F(PackageTest, DownloadStopsAtTheCapWhenTheSizeIsUnknown) {
  limits_.maxDownloadBytes = 100;
  Manifest m = served(std::string(5000, 'z'), 0);
  auto r = downloadAndUnzip(kBg, m, root_ / "staging" / "x", "", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载超过上限 100 字节");
}

}  // namespace
}  // namespace quillary::update

namespace quillary::update {
namespace {

// A path-absolute Location is resolved against the server. A redirect to plain http is refused
// like a direct address. A loop stops after 10 redirects: 11 hits, the first request plus 10
// follows.
TEST_F(PackageTest, RedirectsAreFollowedOnlyWithinTheUrlRule) {
  std::string pkg = testsupport::buildPackage({{"index.html", "<html>"}});
  Manifest m = served(pkg);
  std::string real = m.url.substr(server_.base_url().size());
  server_.redirect("/moved.zip", real);  // a path-absolute Location
  m.url = server_.base_url() + "/moved.zip";
  fs::path dir = root_ / "staging" / "app-line-web";
  ASSERT_TRUE(downloadAndUnzip(kBg, m, dir, "index.html", limits_, nullptr).has_value());
  EXPECT_EQ(readFile(dir / "index.html"), "<html>");

  server_.redirect("/away.zip", "http://example.com/pkg.zip");
  m.url = server_.base_url() + "/away.zip";
  auto r = downloadAndUnzip(kBg, m, dir, "index.html", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载失败: update: 仅允许 https 地址: http://example.com/pkg.zip");

  server_.redirect("/loop.zip", "/loop.zip");
  m.url = server_.base_url() + "/loop.zip";
  r = downloadAndUnzip(kBg, m, dir, "index.html", limits_, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载失败: stopped after 10 redirects");
  EXPECT_EQ(server_.hits("/loop.zip"), 11);
}

// An absolute Location replaces the whole address. A path-absolute one keeps the scheme, host and
// port, "//host" keeps the scheme, and a relative one replaces the last path segment.
TEST(ResolveLocationTest, Forms) {
  EXPECT_EQ(resolveLocation("https://a.example/ql/app.json", "https://cdn.example/x"), "https://cdn.example/x");
  EXPECT_EQ(resolveLocation("https://a.example:8443/ql/app.json", "/m/app.json"), "https://a.example:8443/m/app.json");
  EXPECT_EQ(resolveLocation("https://a.example/ql/app.json", "//cdn.example/x"), "https://cdn.example/x");
  EXPECT_EQ(resolveLocation("https://a.example/ql/app.json", "v2.json"), "https://a.example/ql/v2.json");
}

}  // namespace
}  // namespace quillary::update
