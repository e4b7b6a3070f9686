// The stored form of the session record.
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;

// Each case must marshal to exactly the given text and parse back to an equal record. The third
// case shows that missing times are written as the zero instant and read back as absent.
TEST(Meta, StoredFormRoundTrips) {
  struct Case {
    const char* name;
    SessionMeta meta;
    std::string json;
  } cases[] = {
      {"new record",
       {.id = "s1", .created_at = at("2026-03-01T08:00:00Z"), .updated_at = at("2026-03-01T08:00:00.123456789Z"), .version = 2},
       R"({"id":"s1","title":"","pinned":false,"created_at":"2026-03-01T08:00:00Z",)"
       R"("updated_at":"2026-03-01T08:00:00.123456789Z","version":2})"},
      {"every member",
       {.id = "s2",
        .title = "a<b>&c \"q\"",
        .pinned = true,
        .created_at = at("2026-03-01T08:00:00.1Z"),
        .updated_at = at("2026-03-01T08:00:00.12Z"),
        .archived_at = at("2026-03-02T00:00:00.5Z"),
        .version = 2,
        .active_leaf_id = "0011223344556677",
        .lanes = {{"z", {"l2", ""}}, {"a", {"l1", "an"}}, {"empty", {}}},
        .model = "m",
        .channel = "c",
        .effort = "high"},
       R"({"id":"s2","title":"a\u003cb\u003e\u0026c \"q\"","pinned":true,"created_at":"2026-03-01T08:00:00.1Z",)"
       R"("updated_at":"2026-03-01T08:00:00.12Z","archived_at":"2026-03-02T00:00:00.5Z","version":2,)"
       R"("active_leaf_id":"0011223344556677","lanes":{"a":{"leaf":"l1","anchor":"an"},"empty":{},"z":{"leaf":"l2"}},)"
       R"("model":"m","channel":"c","effort":"high"})"},
      {"hand-made record without times",
       {.id = "s3"},
       R"({"id":"s3","title":"","pinned":false,"created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(marshal_meta(c.meta), c.json);
    auto back = parse_meta(c.json);
    ASSERT_TRUE(back) << back.error().message();
    // This equality needs the parsed time to keep the full fraction, for example .123456789 in the
    // first case.
    EXPECT_EQ(*back, c.meta);
  }
}

TEST(Meta, ReadsOtherZonesAndIgnoresUnknownKeys) {
  // 16:00 at +08:00 is 08:00 UTC. The unknown "future" key is skipped, and the null pinned leaves
  // pinned false.
  auto meta = parse_meta(R"({"id":"s","created_at":"2026-03-01T16:00:00+08:00","future":{"x":[1]},"pinned":null})");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->created_at, at("2026-03-01T08:00:00Z"));
  // Re-marshalling drops the unknown key, writes the time in UTC and fills the missing updated_at
  // with the zero instant.
  EXPECT_EQ(marshal_meta(*meta),
            R"({"id":"s","title":"","pinned":false,"created_at":"2026-03-01T08:00:00Z","updated_at":"0001-01-01T00:00:00Z"})");
}

TEST(Meta, RejectsWhatIsNotARecord) {
  // Each input fails for a different reason: "" and "{" are not JSON, [] and null are not objects,
  // "yes" and 5 have the wrong type, "yesterday" is not a time, year 9999 is out of range, lanes
  // is an array, and lane "a" is a string.
  for (const char* text : {"", "{", "[]", "null", R"({"pinned":"yes"})", R"({"title":5})",
                           R"({"created_at":"yesterday"})", R"({"updated_at":"9999-01-01T00:00:00Z"})",
                           R"({"lanes":[]})", R"({"lanes":{"a":"b"}})"}) {
    EXPECT_FALSE(parse_meta(text)) << text;
  }
}

}  // namespace
}  // namespace quillary::session
