#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/file.h"
#include "runtime/format.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace quillary::runtime {
namespace {

using namespace std::chrono_literals;

struct Status {
  int code;
};

TEST(Error, WrapKeepsCodeAndPayloadReachable) {
  Error base = Error::coded("not_found", "no such file");
  Error wrapped = base.wrap("read settings").wrap("config");
  EXPECT_EQ(wrapped.message(), "config: read settings: no such file");
  EXPECT_TRUE(wrapped.is("not_found"));
  EXPECT_FALSE(wrapped.is("other"));

  Error status = Error::with_payload(Status{429}, "too many requests").wrap("openai");
  ASSERT_NE(status.as<Status>(), nullptr);
  EXPECT_EQ(status.as<Status>()->code, 429);
  EXPECT_EQ(wrapped.as<Status>(), nullptr);
}

TEST(Context, CancelReachesChildrenNotParents) {
  Context root;
  Context child = root.with_cancel();
  Context grandchild = child.with_cancel();
  int calls = 0;
  auto reg = grandchild.on_cancel([&] { ++calls; });
  child.cancel();
  EXPECT_FALSE(root.done());
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(grandchild.err());
  EXPECT_TRUE(grandchild.err()->is(kCanceledCode));
  // A child of an ended context starts ended.
  EXPECT_TRUE(child.with_cancel().done());
}

TEST(Context, DeadlineEndsContextAndInherits) {
  Context past = Context().with_deadline(std::chrono::steady_clock::now() - 1s);
  EXPECT_TRUE(past.done());
  EXPECT_TRUE(past.err()->is(kDeadlineCode));
  Context parent = Context().with_timeout(1h);
  Context child = parent.with_timeout(2h);
  EXPECT_EQ(child.deadline(), parent.deadline());
  EXPECT_FALSE(child.done());
}

TEST(Context, WaitWakesOnCancelFromAnotherThread) {
  Context ctx = Context().with_cancel();
  std::jthread canceller([&] { ctx.cancel(); });
  EXPECT_TRUE(ctx.wait_for(1h));
}

TEST(Context, DroppedRegistrationIsNotCalled) {
  Context ctx = Context().with_cancel();
  int calls = 0;
  { auto reg = ctx.on_cancel([&] { ++calls; }); }
  ctx.cancel();
  EXPECT_EQ(calls, 0);
}

TEST(FakeClock, SleepAdvancesAndRecords) {
  FakeClock clock;
  auto start = clock.now();
  Context ctx;
  EXPECT_TRUE(clock.sleep(ctx, 2s));
  EXPECT_EQ(clock.now() - start, 2s);
  ASSERT_EQ(clock.sleeps().size(), 1u);
  Context ended = ctx.with_cancel();
  ended.cancel();
  EXPECT_FALSE(clock.sleep(ended, 1s));
}

TEST(Format, Quote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\t\""},
      {"\x01", "\"\\x01\""},
      {"中文", "\"中文\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(Format, DisplayUrlNeverShowsCredentials) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://user:pass@api.example/v1/models", "https://api.example/v1/models"},
      {"http://user:p%40ss@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://a@b@host:1/x@y", "http://host:1/x@y"},
      {"https://token@host/path?key=secret#frag", "https://host/path"},
      {"//user:pass@host/p", "//host/p"},
      {"user:pass@host/p", "host/p"},
      {"http://[::1]:9/v1", "http://[::1]:9/v1"},
      {"https://api.example/v1/", "https://api.example/v1/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_url(c.in), c.out) << c.in;
}

TEST(Format, ListAndDuration) {
  EXPECT_EQ(format_list({"a", "b", "c"}), "[a b c]");
  EXPECT_EQ(format_list({}), "[]");
  struct Case {
    std::chrono::nanoseconds d;
    std::string out;
  } cases[] = {
      {0ns, "0s"},       {90s, "1m30s"},     {1h, "1h0m0s"},      {1500ms, "1.5s"},
      {250ms, "250ms"},  {1500us, "1.5ms"},  {12ns, "12ns"},      {-2s, "-2s"},
      {3723s, "1h2m3s"}, {2us, "2\u00b5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.d), c.out);
}

TEST(Format, Rfc3339RoundTrip) {
  using namespace std::chrono;
  auto t = sys_days{2024y / 3 / 5} + 7h + 8min + 9s + 120ms;
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(t), true), "2024-03-05T07:08:09.12Z");
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(sys_days{2024y / 3 / 5}), true),
            "2024-03-05T00:00:00Z");
  auto parsed = parse_rfc3339("2024-03-05T09:08:09.12+02:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, time_point_cast<system_clock::duration>(t));
  EXPECT_FALSE(parse_rfc3339("2024-03-05 garbage"));
  EXPECT_FALSE(parse_rfc3339("2024-13-05T00:00:00Z"));
  // Outside what a nanosecond clock holds: refused rather than wrapped.
  EXPECT_FALSE(parse_rfc3339("9999-01-01T00:00:00Z"));
  EXPECT_FALSE(parse_rfc3339("0001-01-01T00:00:00Z"));
  EXPECT_TRUE(parse_rfc3339("2200-01-01T00:00:00Z"));
}

TEST(Json, ApiOutputEscapesHtmlAndRepairsUtf8) {
  Json v = {{"t", "<b>&\xff"}};
  EXPECT_EQ(to_api_json(v), "{\"t\":\"\\u003cb\\u003e\\u0026\xef\xbf\xbd\"}");
  OrderedJson o;
  o["z"] = 1;
  o["a"] = 2;
  EXPECT_EQ(to_api_json(o), "{\"z\":1,\"a\":2}");
  auto bad = parse_json("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is("json_syntax"));
  EXPECT_EQ(value_or<int>(parse_json("{\"a\":\"x\"}").value(), "a", 7), 7);
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Json, RefusesNestingAndValueCountsPastTheLimitsBeforeParsing) {
  struct Case {
    std::string text;
    JsonLimits limits;
    const char* refused;  // the error code, or null when it parses
  } cases[] = {
      {nested(kMaxJsonDepth), {}, nullptr},
      {nested(kMaxJsonDepth + 1), {}, "json_too_deep"},
      {nested(100'000), {}, "json_too_deep"},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", {}, "json_too_deep"},
      // Brackets inside strings, also after an escaped quote, do not nest.
      {"[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", {}, nullptr},
      {"[1,2,3]", {.max_values = 3}, nullptr},
      {"[1,2,3,4]", {.max_values = 3}, "json_too_many_values"},
      {"[\"a,b,c,d\"]", {.max_values = 1}, nullptr},
      {"{\"a\":{},\"b\":{}}", {.max_values = 3}, "json_too_many_values"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text, c.limits);
    auto ordered = parse_ordered_json(c.text, c.limits);
    if (!c.refused) {
      ASSERT_TRUE(parsed) << c.text.substr(0, 60) << ": " << parsed.error().message();
      ASSERT_TRUE(ordered) << c.text.substr(0, 60);
      // What passed can be written out again, however deep it goes.
      EXPECT_EQ(parsed->dump(), Json::parse(c.text).dump());
      continue;
    }
    ASSERT_FALSE(parsed) << c.text.substr(0, 60);
    EXPECT_TRUE(parsed.error().is(c.refused)) << c.text.substr(0, 60) << ": " << parsed.error().message();
    ASSERT_FALSE(ordered);
    EXPECT_TRUE(ordered.error().is(c.refused));
  }
}

TEST(Json, ShapeCheckGivesTheSameVerdictFedByteByByte) {
  // An escape split from its quote, and a string that ends in a later piece.
  const std::string text = "{\"k\\\"[[\":" + nested(kMaxJsonDepth) + ",\"z\":[" + "]}";
  JsonShapeCheck whole;
  EXPECT_EQ(whole.feed(text), JsonShapeCheck::Verdict::TooDeep);
  JsonShapeCheck pieces;
  for (char c : text) pieces.feed(std::string_view(&c, 1));
  EXPECT_EQ(pieces.verdict(), JsonShapeCheck::Verdict::TooDeep);

  JsonShapeCheck fits;
  for (char c : nested(kMaxJsonDepth)) fits.feed(std::string_view(&c, 1));
  EXPECT_EQ(fits.verdict(), JsonShapeCheck::Verdict::Fits);

  EXPECT_EQ(json_limits_for(64 << 10).max_values, 2048u);
  EXPECT_EQ(json_limits_for(100).max_values, 1024u);
}

TEST(File, AtomicWriteSetsModeAndReplaces) {
  auto dir = std::filesystem::temp_directory_path() / ("rt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "settings.toml";
  ASSERT_TRUE(write_file_atomic(path, "old", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
  ASSERT_TRUE(write_file_atomic(path, "new", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
  EXPECT_EQ(read_file(path).value(), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A write into a missing folder fails and leaves nothing behind.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", "data"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  auto too_big = read_file(path, 2);
  ASSERT_FALSE(too_big);
  EXPECT_TRUE(too_big.error().is(kTooLargeCode));
  EXPECT_TRUE(read_file(dir / "none").error().is(kNotFoundCode));
  EXPECT_FALSE(read_file(dir));
  std::filesystem::remove_all(dir);
}

TEST(Log, LineFormatQuotesWhereNeeded) {
  EXPECT_EQ(format_log_line("T", LogLevel::Warn, "retry later", {{"attempt", "2"}, {"err", "a=b"}, {"e", ""}}),
            "time=T level=WARN msg=\"retry later\" attempt=2 err=\"a=b\" e=\"\"\n");
  auto sink = std::make_shared<CaptureSink>();
  Logger log(sink);
  log.debug("hidden");
  log.with({kv("session", "s1")}).info("ok", {kv("n", 3), kv("d", std::chrono::nanoseconds(90s))});
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=INFO msg=ok session=s1 n=3 d=1m30s\n"), std::string::npos);
}

}  // namespace
}  // namespace quillary::runtime
