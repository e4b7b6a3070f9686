// Reading session.jsonl value by value, the torn last line, and where appends start.
#include "session/message_log.h"
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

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
    auto log = decode_log(c.data);
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_EQ(log->messages.size(), c.messages);
    EXPECT_EQ(log->torn_at, c.torn_at);
  }
}

TEST(MessageLog, AnyOtherUndecodableValueFailsTheRead) {
  for (const char* data : {"{\"role\":\"user\"}\nnot json\n{\"role\":\"user\"}\n",
                           "{\"role\":\"user\"}\n{\"role\":5}\n",  // decodes as JSON, not as a message
                           "{\"role\":\"assi\n",                   // a line break follows: not an append cut short
                           "[1]\n", "}\n{\"role\":\"user\"}\n"}) {
    auto log = decode_log(data);
    ASSERT_FALSE(log) << data;
    EXPECT_TRUE(log.error().message().starts_with("session.jsonl: value at byte ")) << log.error().message();
  }
  std::string deep(100000, '[');
  EXPECT_FALSE(decode_log(deep + "\n"));
  EXPECT_TRUE(decode_log(deep));  // the same, unterminated on the last line, reads as torn
}

TEST(MessageLog, AppendStartsOnAFreshLine) {
  TempDir tmp;
  auto path = tmp.path() / "session.jsonl";
  write_text(path, R"({"role":"user","id":"a"})");  // a complete value whose break never arrived
  std::vector<Message> batch{msg("assistant", "b", "b", "a")};
  auto counter = [n = 0]() mutable { return "id" + std::to_string(++n); };
  auto mark = append_log(path, batch, std::nullopt, counter);
  ASSERT_TRUE(mark) << mark.error().message();
  std::string text = read_text(path);
  EXPECT_TRUE(text.starts_with("{\"role\":\"user\",\"id\":\"a\"}\n{\"role\":\"assistant\"")) << text;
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
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f << "#";
  }
  std::vector<std::string> known_ids{"a"};
  std::vector<Message> batch{msg("assistant", "b", "b", "a")};
  auto next_id = [] { return std::string("x"); };
  ASSERT_TRUE(append_log(path, batch, KnownEntries{*log->mark, known_ids}, next_id));

  // A mark of another file means a full read, which finds the damage.
  LogMark stale = *log->mark;
  stale.inode += 1;
  std::vector<Message> more{msg("user", "c", "c", "b")};
  EXPECT_FALSE(append_log(path, more, KnownEntries{stale, known_ids}, next_id));
}

}  // namespace
}  // namespace quillary::session
