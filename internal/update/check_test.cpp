/*
 * Tests `Manager::CheckNow` against a local fake update server. `publish` builds a package and
 * serves it next to a manifest whose sha256 and size match it. Each test sets some line URLs, runs
 * a check and calls `Wait()` for the download tasks it spawns. It then inspects `Status()`,
 * `statusJson`, staged files, server hit counts and the ready callbacks. Cases cover newer and
 * equal versions, the per-line applied baseline, manifest and download failures, and a check that
 * finds the operation lock already held.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "fake_update/fake_update.h"
#include "runtime/json.h"
#include "temp_dir/temp_dir.h"
#include "update/manager.h"
#include "update/status_json.h"
#include "update/test_tree.h"

namespace quillary::update {
namespace {
using namespace testing;
using testsupport::PackageEntry;

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    m_.AppDir = root_ / "app";
    m_.StateDir = root_ / "state";
    m_.Current = "v1.0.0";
  }

  // Serves a manifest and its package for `line`; returns the manifest URL.
  std::string publish(const std::string& line, const std::string& version, const std::vector<PackageEntry>& entries,
                      const std::string& extra = "") {
    // The package's bytes are both served and hashed, so the manifest's sha256 and size always
    // match what is downloaded.
    std::string pkg = testsupport::buildPackage(entries);
    server_.serve("/ql/" + line + ".zip", pkg);
    // `extra` is pasted raw inside the JSON object, so it must start with a comma, as in
    // `,"min_app":"1.1.0"`.
    server_.serve("/ql/" + line + ".json",
                  fmt::format(R"({{"version":"{}","url":"{}/ql/{}.zip","sha256":"{}","size":{},"notes":"n-{}"{}}})",
                              version, server_.base_url(), line, testsupport::sha256Hex(pkg), pkg.size(), line, extra));
    return server_.base_url() + "/ql/" + line + ".json";
  }

  testsupport::TempDir temp_{"update-test"};
  fs::path root_;
  testsupport::FakeUpdateServer server_;
  Manager m_;
};

// All four URLs are set, but the held lock limits this run to manifest fetches and status.
TEST_F(CheckTest, ChecksAllFourLinesAgainstTheServer) {
  m_.AppManifestURL = publish("app", "v1.1.0", {{"quillary", "new exe", 0755}},
                              R"(,"intro":{"line":"更快","tags":["a","b"]})");
  m_.RagManifestURL = publish("rag", "1.0.0", {{"rag-service", "svc", 0755}});
  m_.WebManifestURL = publish("web", "1.2.0", {{"index.html", "web"}}, R"(,"min_app":"1.1.0","extra":1)");
  m_.TuningManifestURL = publish("tuning", "1.0.1", {{"system_prompt.md", "prompt"}});
  ASSERT_TRUE(m_.tryLock());  // keeps this check to the manifests
  m_.CheckNow(runtime::Context::background());
  m_.Wait();
  m_.unlock();
  for (const char* line : {"app", "rag", "web", "tuning"}) {
    EXPECT_EQ(server_.hits(std::string("/ql/") + line + ".json"), 1) << line;
  }
  auto s = m_.Status();
  // State is empty because `fromManifest` sets no state and the download task returned at once on
  // the held lock.
  EXPECT_EQ(s.app.state, "");
  EXPECT_TRUE(s.app.available);
  EXPECT_EQ(s.app.version, "v1.1.0");
  EXPECT_EQ(s.app.notes, "n-app");
  ASSERT_TRUE(s.app.intro.has_value());
  EXPECT_EQ(s.app.intro->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.rag.state, "");  // the same version as the program: nothing to fetch
  EXPECT_FALSE(s.rag.available);
  // `can_apply` follows only the app line's "ready" state.
  EXPECT_FALSE(s.can_apply);

  // `Status()` fills only app and rag, which is why the JSON below has no web or tuning keys.
  auto j = statusJson(s);
  EXPECT_EQ(j["current"], "v1.0.0");
  EXPECT_EQ(j["app"]["intro"]["line"], "更快");
  EXPECT_FALSE(j.contains("web"));
  EXPECT_FALSE(j.contains("tuning"));
  EXPECT_TRUE(j.contains("last_check_at"));
  EXPECT_FALSE(j["rag"].contains("err"));
  EXPECT_FALSE(j["rag"].contains("progress"));
  EXPECT_FALSE(j["rag"].contains("intro"));
}

TEST_F(CheckTest, ANewerLineIsStagedAndItsReadyHookCalled) {
  std::mutex mu;
  std::vector<std::string> ready;
  m_.onRagReady = [&](const std::string& v) { std::lock_guard l(mu); ready.push_back("rag " + v); };
  m_.onWebReady = [&](const std::string& v, const std::string& min) { std::lock_guard l(mu); ready.push_back("web " + v + " " + min); };
  m_.onTuningReady = [&](const std::string& v) { std::lock_guard l(mu); ready.push_back("tuning " + v); };
  struct Case {
    std::string line;
    std::string version;
    PackageEntry entry;
    std::string extra;
    std::string hook;
  } cases[] = {
      {"app", "v1.1.0", {"quillary", "new exe", 0755}, "", ""},
      {"rag", "1.0.1", {"rag-service", "svc", 0755}, "", "rag 1.0.1"},
      {"web", "1.2.0", {"index.html", "web"}, R"(,"min_app":"1.1.0")", "web 1.2.0 1.1.0"},
      {"tuning", "1.0.1", {"system_prompt.md", "prompt"}, "", "tuning 1.0.1"},
  };
  for (const auto& c : cases) {
    // Only one line has a URL per round. An unset URL makes `CheckNow` skip that line, so earlier
    // results survive.
    m_.AppManifestURL = m_.RagManifestURL = m_.WebManifestURL = m_.TuningManifestURL = "";
    std::string url = publish(c.line, c.version, {c.entry}, c.extra);
    (c.line == "app" ? m_.AppManifestURL : c.line == "rag" ? m_.RagManifestURL : c.line == "web" ? m_.WebManifestURL : m_.TuningManifestURL) = url;
    ready.clear();
    m_.CheckNow(runtime::Context::background());
    m_.Wait();
    EXPECT_EQ(readFile(m_.stagingDir(c.line) / c.entry.name), c.entry.data) << c.line;
    // The app line has no ready hook, so its round expects an empty list.
    EXPECT_EQ(ready, c.hook.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.hook}) << c.line;
  }
  // Later checks had no app URL: an unconfigured line keeps its state.
  EXPECT_EQ(m_.Status().app.state, "ready");
  EXPECT_TRUE(m_.Status().can_apply);
  // The part archive beside the staging folder is gone after a successful download.
  EXPECT_FALSE(fs::exists(m_.stagingDir("rag").string() + ".zip.part"));
}

TEST_F(CheckTest, OtherLinesCompareWithTheVersionLastAppliedToThem) {
  // Equal to the applied version, so nothing is newer and the zip is never requested.
  m_.RagManifestURL = publish("rag", "2.0.0", {{"rag-service", "svc", 0755}});
  m_.markApplied("rag", "2.0.0");
  m_.CheckNow(runtime::Context::background());
  m_.Wait();
  EXPECT_FALSE(m_.Status().rag.available);
  EXPECT_EQ(server_.hits("/ql/rag.zip"), 0);

  // An applied 1.5.0 is below the manifest's 2.0.0, so the next check downloads and stages it.
  m_.markApplied("rag", "1.5.0");
  m_.CheckNow(runtime::Context::background());
  m_.Wait();
  EXPECT_EQ(m_.Status().rag.state, "ready");
}

// Matched with `starts_with` because the parse error continues with the parser's own detail.
TEST_F(CheckTest, ManifestFailuresEndInTheLineError) {
  struct Case {
    std::string url;
    std::string err;
  } cases[] = {
      {server_.base_url() + "/missing.json", "update: manifest HTTP 404"},
      {server_.base_url() + "/bad.json", "update: manifest 解析失败: "},
      {"http://example.com/ql/app.json", "update: manifest 不可达: update: 仅允许 https 地址: http://example.com/ql/app.json"},
      {"ftp://127.0.0.1/app.json", "update: manifest 不可达: update: 仅允许 https 地址"},
  };
  // Valid JSON but `version` is a number, so the manifest fails to parse rather than to load.
  server_.serve("/bad.json", R"({"version": 3})");
  for (const auto& c : cases) {
    // The plain-HTTP host is not loopback and is refused. ftp is refused even on 127.0.0.1.
    m_.AppManifestURL = c.url;
    m_.CheckNow(runtime::Context::background());
    m_.Wait();
    auto s = m_.Status();
    EXPECT_EQ(s.app.state, "error") << c.url;
    EXPECT_TRUE(s.app.err.starts_with(c.err)) << s.app.err;
    EXPECT_FALSE(s.app.available);
  }
}

TEST_F(CheckTest, ADownloadThatFindsTheLockHeldLeavesTheLineAvailable) {
  m_.AppManifestURL = publish("app", "v2.0.0", {{"quillary", "x", 0755}});
  ASSERT_TRUE(m_.tryLock());
  // `Busy()` only probes the flag: it takes it and gives it back when free.
  EXPECT_TRUE(m_.Busy());
  m_.CheckNow(runtime::Context::background());
  m_.Wait();
  auto s = m_.Status();
  EXPECT_EQ(s.app.state, "");
  EXPECT_TRUE(s.app.available);
  EXPECT_TRUE(s.app.err.empty());
  // The manifest was read, but the archive was never requested while the lock was held.
  EXPECT_EQ(server_.hits("/ql/app.zip"), 0);
  m_.unlock();
  EXPECT_FALSE(m_.Busy());
}

TEST_F(CheckTest, BeforeAnyCheckLinesAreIdleAndNoCheckTimeIsShown) {
  auto s = m_.Status();
  EXPECT_EQ(s.app.state, "idle");
  EXPECT_EQ(s.rag.state, "idle");
  EXPECT_FALSE(statusJson(s).contains("last_check_at"));
  // With no URLs every line is skipped, so no task starts and no `Wait()` is needed.
  m_.CheckNow(runtime::Context::background());  // no URLs: lines stay idle
  EXPECT_EQ(m_.Status().app.state, "idle");
}

TEST_F(CheckTest, AFailedDownloadIsTheLineError) {
  // The zip path is not served and the manifest has no size, so the download itself answers 404.
  server_.serve("/ql/app.json", fmt::format(R"({{"version":"v3.0.0","url":"{}/ql/none.zip","sha256":"00"}})", server_.base_url()));
  m_.AppManifestURL = server_.base_url() + "/ql/app.json";
  m_.CheckNow(runtime::Context::background());
  m_.Wait();
  auto s = m_.Status();
  EXPECT_EQ(s.app.state, "error");
  EXPECT_EQ(s.app.err, "update: 下载 HTTP 404");
  // The error status is rebuilt from the manifest with `available` true. It does not keep the -1
  // progress set while downloading.
  EXPECT_TRUE(s.app.available);
  EXPECT_EQ(s.app.progress, 0);
  EXPECT_FALSE(s.can_apply);
}

}  // namespace
}  // namespace quillary::update
