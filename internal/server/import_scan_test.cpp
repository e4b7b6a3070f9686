/*
 * Feeds the scanner byte chunks under a fake clock and collects each breadcrumb and failure it
 * emits into vectors for comparison.
 */
#include "server/import_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillary::server {
namespace {

using namespace std::chrono_literals;

struct Crumb {
  std::string action;
  bool ok;
  std::chrono::nanoseconds elapsed;
  bool operator==(const Crumb&) const = default;
};
struct Failure {
  std::string code, message;
  bool operator==(const Failure&) const = default;
};

class ScannerTest : public ::testing::Test {
 protected:
  // Only the clock's address is taken here. The clock is first read on feed, after every member is
  // built.
  ImportFrameScanner scanner{[this](const std::string& c, const std::string& m) { failures.push_back({c, m}); },
                             [this](const std::string& a, bool ok, std::chrono::nanoseconds e) {
                               crumbs.push_back({a, ok, e});
                             },
                             &clock};
  runtime::FakeClock clock;
  std::vector<Crumb> crumbs;
  std::vector<Failure> failures;
};

// Trace: parse at 0s gives a crumb with 0s. The repeat at 2s is ignored. embed at 3s shows 3s.
// "Has Space" and the 25-character name both become import_stage with 0s. The data after
// import_complete and the comment line give nothing.
TEST_F(ScannerTest, StageChangesBecomeCrumbsWithTheTimeSinceTheLastChange) {
  scanner.feed("event: progress\ndata: {\"stage\":\"parse\"}\n\n");
  clock.advance(2s);
  scanner.feed("data: {\"stage\":\"parse\"}\n\n");
  clock.advance(1s);
  // Split across writes: scanned once, when its line feed arrives.
  scanner.feed("data: {\"stage\":\"em");
  // Only parse so far: the split line waits for its line feed.
  EXPECT_EQ(crumbs.size(), 1u);
  scanner.feed("bed\"}\n\n");
  scanner.feed("data: {\"stage\":\"Has Space\"}\ndata: {\"stage\":\"abcdefghijklmnopqrstuvwxy\"}\n");
  scanner.feed("event: import_complete\ndata: {\"stage\":\"done\"}\n: comment\n\n");
  EXPECT_EQ(crumbs, (std::vector<Crumb>{{"import_parse", true, 0s},
                                        {"import_embed", true, 3s},
                                        {"import_stage", true, 0s},
                                        {"import_stage", true, 0s}}));
  EXPECT_TRUE(failures.empty());
}

// The retry gives import_retry with zero time. Both final failures show 5s since parse. Without an
// error text the code doubles as the message, and without a code "import_failed" is used. Non-JSON
// data is ignored.
TEST_F(ScannerTest, OnlyAFailureWithoutRetryIsReported) {
  scanner.feed("data: {\"stage\":\"parse\"}\n");
  clock.advance(5s);
  scanner.feed("data: {\"stage\":\"failed\",\"retry_attempt\":2,\"error_code\":\"ocr_timeout\"}\n");
  scanner.feed("data: {\"stage\":\"failed\",\"retry_attempt\":0,\"error_code\":\"ocr_timeout\"}\n");
  scanner.feed("data: {\"stage\":\"failed\",\"error\":\"disk full\"}\n");
  scanner.feed("data: not json\n");
  EXPECT_EQ(crumbs, (std::vector<Crumb>{{"import_parse", true, 0s},
                                        {"import_retry", true, 0s},
                                        {"import_failed", false, 5s},
                                        {"import_failed", false, 5s}}));
  EXPECT_EQ(failures, (std::vector<Failure>{{"ocr_timeout", "ocr_timeout"}, {"import_failed", "disk full"}}));
}

TEST_F(ScannerTest, ALineOverTheCapIsDropped) {
  // Valid JSON all along (trailing blanks), so only the cap keeps it from being read.
  scanner.feed("data: {\"stage\":\"parse\"}" + std::string(ImportFrameScanner::kMaxLineBytes, ' '));
  scanner.feed("\n");
  EXPECT_TRUE(crumbs.empty());
  // About 1 KiB stays under the cap, and trailing blanks still parse as JSON.
  scanner.feed("data: {\"stage\":\"embed\"}" + std::string(1000, ' ') + "\n");
  EXPECT_EQ(crumbs, (std::vector<Crumb>{{"import_embed", true, 0s}}));
}

}  // namespace
}  // namespace quillary::server
