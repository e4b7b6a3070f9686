// The announcement and first-run routes: caching and expiry, and the first-run marker.

#include <fstream>

#include "announcements/announcements.h"
#include "server/account_test_support.h"

namespace quillary::server {
namespace {

TEST_F(AccountServerTest, AnnouncementsNeedLoginAreCachedAndExpire) {
  auto now = clock_.now();
  // Times are written as local RFC3339 offsets from the fake clock: item 1 ends in 60s and item 2
  // starts in 5h. Item 3's ends_at, "soon", does not parse.
  auto in = [&](std::chrono::seconds d) { return announcements::rfc3339Local(now + d); };
  fake_.answer("GET /api/v1/announcements", 200,
               R"({"announcements":[{"id":1,"title":"a","body":"x","ends_at":")" + in(std::chrono::seconds(60)) +
                   R"("},{"id":2,"title":"b","body":"y","starts_at":")" + in(std::chrono::hours(5)) +
                   R"("},{"id":3,"title":"c","body":"z","ends_at":"soon"}]})");
  auto h = start();
  auto out = call(h, "GET", "/api/announcements");
  EXPECT_EQ(out.body, (runtime::Json{{"announcements", runtime::Json::array()}}));
  // Without a saved login nothing is fetched at all.
  EXPECT_TRUE(fake_.requests().empty());

  store_->Save("tok", "ann");
  out = call(h, "GET", "/api/announcements");
  // All three are served: the one that starts later and the one with an unparseable end are both
  // kept.
  ASSERT_EQ(out.body["announcements"].size(), 3u);
  // Item 1 had no starts_at in the feed, so none appears in its JSON.
  EXPECT_FALSE(out.body["announcements"][0].contains("starts_at"));
  EXPECT_EQ(fake_.requests("GET /api/v1/announcements").at(0).authorization, "Bearer tok");

  // Past its end the first one goes, without a new fetch.
  clock_.advance(std::chrono::seconds(61));
  out = call(h, "GET", "/api/announcements");
  ASSERT_EQ(out.body["announcements"].size(), 2u);
  EXPECT_EQ(out.body["announcements"][0]["id"], 2);
  // 61s plus 28min is 29m01s, still inside the cache, so the count stays at one fetch.
  clock_.advance(std::chrono::minutes(28));
  call(h, "GET", "/api/announcements");
  EXPECT_EQ(fake_.requests("GET /api/v1/announcements").size(), 1u);

  // After 30 minutes a failed refetch still serves the old cache, and retries next time.
  clock_.advance(std::chrono::minutes(1));
  fake_.answer("GET /api/v1/announcements", 500, "{}");
  out = call(h, "GET", "/api/announcements");
  EXPECT_EQ(out.body["announcements"].size(), 2u);
  call(h, "GET", "/api/announcements");
  // Three fetches: the first, the failed refetch, and the retry, because a failure does not renew
  // the cache.
  EXPECT_EQ(fake_.requests("GET /api/v1/announcements").size(), 3u);
}

// In these cases first run is needed when there is no marker and the version parses as x.y.z, or
// when the version's major is above the marker's. A marker that does not parse also counts as
// needing it.
TEST_F(AccountServerTest, FirstRunIsDueOncePerMajorVersion) {
  auto marker = dir_ / "firstrun.json";
  struct Case {
    const char* markerVersion;  // nullptr: no marker
    const char* version;
    bool needed;
  } cases[] = {{nullptr, "1.0.0", true},     {nullptr, "DeV", false},        {nullptr, "1.0", false},
               {"1.9.0", "2.0.0", true},     {"1.9.0", "1.10.0", false},      {"3.0.0", "2.5.0", false},
               {"2.1.0-beta", "2.9.0", false}, {"garbage", "2.0.0", true}};
  for (const auto& c : cases) {
    std::filesystem::remove(marker);
    // The marker is rewritten for each case, or removed for nullptr, so no case sees the one
    // before it.
    if (c.markerVersion) std::ofstream(marker) << R"({"version":")" << c.markerVersion << R"("})";
    EXPECT_EQ(announcements::FirstRunNeeded(c.version, marker), c.needed) << (c.markerVersion ? c.markerVersion : "-") << " " << c.version;
  }
  std::filesystem::remove(marker);
  std::ofstream(marker) << "{broken";
  EXPECT_TRUE(announcements::FirstRunNeeded("1.0.0", marker));

  // The "v" prefix is accepted, and the written marker records major 2.
  version_ = "v2.3.4";
  auto h = start();
  std::filesystem::remove(marker);
  EXPECT_EQ(call(h, "GET", "/api/firstrun").body, (runtime::Json{{"needed", true}, {"version", "v2.3.4"}}));
  EXPECT_EQ(call(h, "POST", "/api/firstrun/done").body, (runtime::Json{{"ok", true}}));
  EXPECT_EQ(call(h, "GET", "/api/firstrun").body["needed"], false);
  auto written = runtime::parse_json(runtime::read_file(marker).value());
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["version"], "v2.3.4");
  EXPECT_EQ((*written)["major"], 2);
  EXPECT_TRUE(announcements::parseRFC3339((*written)["welcomed_at"].get<std::string>()));

  // A marker that cannot be written answers 500.
  std::filesystem::remove(marker);
  // A directory with content now stands at the marker path, so writing the file must fail.
  std::filesystem::create_directories(marker / "sub");
  auto fail = call(h, "POST", "/api/firstrun/done");
  EXPECT_EQ(fail.status, 500);
  EXPECT_TRUE(fail.body["error"].get<std::string>().starts_with("firstrun: 写标记: ")) << fail.body.dump();
}

}  // namespace
}  // namespace quillary::server
