// Reading session.jsonl value by value, the torn last line, and where appends start.
#include "session/message_log.h"
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

// No case here counts as skipped. torn_at is set only when an undecodable final line has no break:
// 16 is where the second line starts, after a 15-byte value and its newline.
TEST(MessageLog, DecodesValuesAndDropsOnlyATornLastLine) {
  struct Case {
    const char* name;
    std::string data;
    size_t messages;
    std::optional<std::uint64_t> torn_at;
  } cases[] = {
      {"empty", "", 0, std::nullopt},
      {"blank lines", "\n\n{\"role\":\"user\"}\n\n \t\r\n{\"role\":\"tool\"}\n", 2, std::nullopt},
      {"last line without break", "{\"role\":\"user\"}\n{\"role\":\"tool\"}", 2, std::nullopt},
      {"null value", "null\n", 1, std::nullopt},
      {"cut inside a string", "{\"role\":\"user\"}\n{\"role\":\"assi", 1, 16},
      {"cut after a key", "{\"role\":\"user\"}\n{\"role\"", 1, 16},
      {"cut inside an escape", "{\"role\":\"user\"}\n{\"content\":\"a\\", 1, 16},
      {"cut scalar", "{\"role\":\"user\"}\ntru", 1, 16},
      {"cut after a good value on the same line", "{\"role\":\"user\"} {\"ro", 1, 16},
      {"braces inside strings do not count", "{\"content\":\"}{][\\\"\"}\n", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The default base is 0, so the offsets reported are file offsets.
    auto log = decode_log(c.data);
    EXPECT_EQ(log.messages.size(), c.messages);
    EXPECT_EQ(log.torn_at, c.torn_at);
    // A torn line is reported only through torn_at, never as a skip.
    EXPECT_EQ(log.skipped_count, 0u);
  }
}

// A bad value followed by a line break is skipped, not torn. The offset recorded is where the bad
// value starts.
TEST(MessageLog, AnyOtherUndecodableValueIsSkippedWithTheRestOfItsLine) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> roles;  // of the values read, in order
    std::vector<std::uint64_t> skipped_at;
  } cases[] = {
      {"not json between records", "{\"role\":\"user\"}\nnot json\n{\"role\":\"tool\"}\n", {"user", "tool"}, {16}},
      {"json but no message", "{\"role\":\"user\"}\n{\"role\":5}\n", {"user"}, {16}},
      // A line break follows: not an append cut short.
      {"cut line with a break", "{\"role\":\"assi\n{\"role\":\"tool\"}\n", {"tool"}, {0}},
      {"array", "[1]\n", {}, {0}},
      {"stray closing brace", "}\n{\"role\":\"user\"}\n", {"user"}, {0}},
      {"bad byte inside a string", "{\"role\":\"user\"}\n{\"role\":\"\xff\"}\n{\"role\":\"tool\"}", {"user", "tool"}, {16}},
      {"garbage after a good value", "{\"role\":\"user\"} #x {\"role\":\"user\"}\n{\"role\":\"tool\"}\n", {"user", "tool"}, {16}},
      {"nested too deeply", std::string(100000, '[') + "\n{\"role\":\"user\"}\n", {"user"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = decode_log(c.data);
    std::vector<std::string> roles;
    for (const auto& m : log.messages) roles.push_back(m.role);
    EXPECT_EQ(roles, c.roles);
    std::vector<std::uint64_t> at;
    for (const auto& s : log.skipped) at.push_back(s.offset);
    EXPECT_EQ(at, c.skipped_at);
    // Each case has fewer skips than kMaxSkippedDescribed, so the described list and the count
    // agree.
    EXPECT_EQ(log.skipped_count, c.skipped_at.size());
    EXPECT_FALSE(log.torn_at);
  }
  // The same deep value, unterminated on the last line, reads as torn.
  EXPECT_TRUE(decode_log(std::string(100000, '[')).torn_at);
}

TEST(MessageLog, ReadNamesTheLinesOfSkippedRecordsAndDescribesOnlySoMany) {
  TempDir tmp;
  auto path = tmp.path() / "session.jsonl";
  std::string data = "{\"role\":\"user\",\"id\":\"a\"}\n\n#\n";
  for (size_t i = 0; i < kMaxSkippedDescribed + 5; ++i) data += "{\"role\":7}\n";
  data += "{\"role\":\"tool\",\"id\":\"b\"}\n";
  write_text(path, data);
  auto log = read_log(path);
  ASSERT_TRUE(log) << log.error().message();
  ASSERT_EQ(log->messages.size(), 2u);
  EXPECT_EQ(log->messages[1].id, "b");
  EXPECT_EQ(log->skipped_count, kMaxSkippedDescribed + 6);
  ASSERT_EQ(log->skipped.size(), kMaxSkippedDescribed);
  EXPECT_EQ(log->skipped[0].line, 3u);
  EXPECT_EQ(log->skipped[1].line, 4u);
  // Reading never rewrites the file: skipped lines stay exactly where they were.
  EXPECT_EQ(read_text(path), data);
}

TEST(MessageLog, AppendStartsOnAFreshLine) {
  TempDir tmp;
  auto path = tmp.path() / "session.jsonl";
  write_text(path, R"({"role":"user","id":"a"})");  // a complete value whose break never arrived
  std::vector<Message> batch{msg("assistant", "b", "b", "a")};
  // The counter is used only for a message that lacks an id; the batch message already carries id
  // b with parent a.
  auto counter = [n = 0]() mutable { return "id" + std::to_string(++n); };
  auto mark = append_log(path, batch, std::nullopt, counter);
  ASSERT_TRUE(mark) << mark.error().message();
  std::string text = read_text(path);
  EXPECT_TRUE(text.starts_with("{\"role\":\"user\",\"id\":\"a\"}\n{\"role\":\"assistant\"")) << text;
  // The append's mark includes the final line break it wrote, so it equals the file length.
  EXPECT_EQ(mark->end, text.size());
  auto log = read_log(path);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->messages.size(), 2u);
  EXPECT_EQ(log->mark->inode, mark->inode);
  EXPECT_EQ(log->mark->end, text.size() - 1);  // behind the last value, before its line break
}

TEST(MessageLog, AppendReadsOnlyWhatFollowsTheCallersMark) {
  TempDir tmp;
  auto path = tmp.path() / "session.jsonl";
  write_text(path, "{\"role\":\"user\",\"id\":\"a\"}\n");
  auto log = read_log(path);
  ASSERT_TRUE(log && log->mark);
  // Bytes before the mark are the caller's business: spoil them to show they are not read again.
  {
    // Overwriting the first byte with '#' would make record a undecodable on any full read.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f << "#";
  }
  std::vector<std::string> known_ids{"a"};
  std::vector<Message> batch{msg("assistant", "b", "b", "a")};
  auto next_id = [] { return std::string("x"); };
  // This succeeds because parent a comes from known_ids and only the bytes after the mark are
  // decoded.
  ASSERT_TRUE(append_log(path, batch, KnownEntries{*log->mark, known_ids}, next_id));

  // A mark of another file means a full read, which finds the spoiled record gone.
  LogMark stale = *log->mark;
  // A different inode makes the mark unusable and forces a full read. The spoiled record no longer
  // yields id a there, so parent a dangles.
  stale.inode += 1;
  std::vector<Message> more{msg("user", "c", "c", "a")};
  auto refused = append_log(path, more, KnownEntries{stale, known_ids}, next_id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(kDanglingParentCode));
}

}  // namespace
}  // namespace quillary::session
