// Sessions whose files a crash, a full disk or a bad sector damaged: every whole record still
// shows, new turns are stored, and nothing whole on disk is rewritten.
#include "runtime/file.h"
#include "runtime/log.h"
#include "session/mend.h"
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

// Tests loading sessions whose session.jsonl or meta.json was damaged. The Damaged fixture stores
// three turns for a session, and each case then corrupts that session's files. Each case then
// checks through the manager that the session is listed, which messages the active path shows, and
// whether the bad meta.json was set aside. It also checks that new turns save, that the whole
// bytes of the log are kept, and that a second session is unchanged. Other tests check the rebuilt
// record and its log lines, messages appended after the record's last write, and how mend_loaded
// moves lane leaves.
constexpr const char* kId = "paper-1772352000500-damage";
// A second session stored next to the damaged one, used to check that repairs touch only the
// damaged folder.
constexpr const char* kOther = "paper-1772352000500-intact";

std::vector<std::string> contents(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.content);
  return out;
}

// The byte offsets at which each line of `text` starts.
std::vector<size_t> line_starts(const std::string& text) {
  // Position 0 is always included, and the loop stops one byte short, so a final newline adds no
  // start past the end; "a\nb\n" gives {0, 2}.
  std::vector<size_t> out{0};
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') out.push_back(i + 1);
  }
  return out;
}

struct Damaged : StoreFixture {
  // Three stored turns; the record names the last answer as its active leaf.
  void store(const std::string& id) {
    auto session = manager.GetOrCreate(id, "三轮");
    ASSERT_TRUE(session);
    for (int turn = 1; turn <= 3; ++turn) {
      (*session)->Add(msg("user", "q" + std::to_string(turn)));
      (*session)->Add(msg("assistant", "a" + std::to_string(turn)));
      // Saving after every turn writes the log in steps, as normal use would.
      ASSERT_TRUE(manager.Save(**session));
    }
  }
  std::vector<std::string> shown(const std::string& id) {
    auto session = manager.Get(id);
    EXPECT_TRUE(session) << session.error().message();
    return session ? contents((*session)->ActivePath()) : std::vector<std::string>{};
  }
  bool listed(const std::string& id) {
    auto list = manager.List();
    EXPECT_TRUE(list);
    return std::any_of(list->begin(), list->end(), [&](const SessionMeta& m) { return m.id == id; });
  }
  std::filesystem::path log(const std::string& id) const { return folder(id) / "session.jsonl"; }
  std::filesystem::path meta(const std::string& id) const { return folder(id) / "meta.json"; }
};

TEST_F(Damaged, EveryWholeRecordShowsAndNewTurnsAreStored) {
  using Damage = std::function<void(Damaged&)>;
  // The log ends with a newline, so the last start is the a3 record; keeping half of that line
  // leaves a torn record.
  auto cut_last_record = [](Damaged& t) {
    std::string text = read_text(t.log(kId));
    size_t last = line_starts(text).back();
    write_text(t.log(kId), text.substr(0, last + (text.size() - last) / 2));
  };
  // Cutting meta.json in half leaves JSON that cannot be parsed.
  auto cut_meta = [](Damaged& t) {
    std::string text = read_text(t.meta(kId));
    write_text(t.meta(kId), text.substr(0, text.size() / 2));
  };
  struct Case {
    const char* name;
    Damage damage;
    std::vector<std::string> shown;
    bool meta_kept;  // the damaged record set aside and rebuilt
  } cases[] = {
      {"log cut inside its last record, which the record names", cut_last_record,
       {"q1", "a1", "q2", "a2", "q3"}, false},
      {"log emptied", [](Damaged& t) { write_text(t.log(kId), ""); }, {}, false},
      {"one invalid record in the middle",
       [](Damaged& t) {
         std::string text = read_text(t.log(kId));
         // The second byte of the a1 line becomes 0xff, so that line is invalid; the expected list
         // drops a1 but keeps the messages after it.
         text[line_starts(text)[1] + 1] = '\xff';  // the second record, a1
         write_text(t.log(kId), text);
       },
       {"q1", "q2", "a2", "q3", "a3"}, false},
      {"record cut in half", cut_meta, {"q1", "a1", "q2", "a2", "q3", "a3"}, true},
      {"both files damaged",
       [&](Damaged& t) {
         cut_meta(t);
         cut_last_record(t);
       },
       {"q1", "a1", "q2", "a2", "q3"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty sessions folder, so damage from one case cannot carry into
    // the next.
    std::filesystem::remove_all(tmp.path() / "sessions");
    store(kId);
    store(kOther);
    // Copies of the other session taken before the damage, to compare after the damaged session is
    // written again.
    const std::string other_log = read_text(log(kOther));
    const std::string other_meta = read_text(meta(kOther));
    c.damage(*this);
    const std::string damaged_log = read_text(log(kId));
    const std::string damaged_meta = read_text(meta(kId));

    EXPECT_TRUE(listed(kId));
    EXPECT_EQ(shown(kId), c.shown);
    // The name the set-aside meta.json is expected to take, worked out from the meta path and the
    // fixture clock.
    const auto kept = runtime::kept_invalid_name(meta(kId), clock.now());
    EXPECT_EQ(std::filesystem::exists(kept), c.meta_kept);
    if (c.meta_kept) {
      EXPECT_EQ(read_text(kept), damaged_meta);
    }

    // The session already exists, so its title argument is not used.
    auto session = manager.GetOrCreate(kId, "ignored");
    ASSERT_TRUE(session) << session.error().message();
    (*session)->Add(msg("user", "new q"));
    (*session)->Add(msg("assistant", "new a"));
    auto saved = manager.Save(**session);
    ASSERT_TRUE(saved) << saved.error().message();
    auto expected = c.shown;
    expected.insert(expected.end(), {"new q", "new a"});
    EXPECT_EQ(shown(kId), expected);

    // The log only grew; of its old bytes only a torn last line may have gone.
    std::string now = read_text(log(kId));
    // A log ending in a newline is whole; otherwise only bytes up to the start of the torn last
    // line must survive, since that partial line may be replaced.
    size_t whole = damaged_log.empty() || damaged_log.back() == '\n' ? damaged_log.size()
                                                                      : line_starts(damaged_log).back();
    EXPECT_EQ(now.substr(0, whole), damaged_log.substr(0, whole));
    EXPECT_EQ(read_text(log(kOther)), other_log);
    EXPECT_EQ(read_text(meta(kOther)), other_meta);
  }
}

TEST_F(Damaged, RebuiltRecordComesFromTheMessagesAndTheSkipsAreNamed) {
  auto session = manager.GetOrCreate(kId, "原标题");
  ASSERT_TRUE(session);
  // The rebuilt title joins these two lines with a space, as checked below.
  Message first = msg("user", "第一个问题\n第二行");
  first.timestamp = at("2026-02-01T10:00:00Z");
  (*session)->Add(first);
  Message answer = msg("assistant", "答");
  answer.timestamp = at("2026-02-01T10:00:05Z");
  std::string leaf = (*session)->Add(answer);
  ASSERT_TRUE(manager.Save(**session));
  // The record is cut off, and a third log line with an invalid byte is appended.
  write_text(meta(kId), "{\"id\":\"paper-");
  std::ofstream(log(kId), std::ios::app) << "{\"role\":\"user\",\"content\":\"\xff\"}\n";

  auto sink = std::make_shared<runtime::CaptureSink>();
  // Log output is captured only around this load, then sent back to stderr.
  runtime::set_logger(runtime::Logger(sink));
  auto loaded = manager.Get(kId);
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));
  ASSERT_TRUE(loaded) << loaded.error().message();
  auto record = (*loaded)->Meta();
  EXPECT_EQ(record.id, kId);
  EXPECT_EQ(record.title, "第一个问题 第二行");
  EXPECT_EQ(record.created_at, at("2026-02-01T10:00:00Z"));
  EXPECT_EQ(record.updated_at, at("2026-02-01T10:00:05Z"));
  EXPECT_EQ(record.active_leaf_id, leaf);
  EXPECT_EQ(record.version, kMetaVersion);
  // A second load gives the same record, which shows the rebuilt meta.json was written and is read
  // back.
  EXPECT_EQ(manager.Get(kId).value()->Meta(), record);  // written once, read back since

  std::string lines;
  for (const auto& l : sink->lines()) lines += l + "\n";
  EXPECT_NE(lines.find("session_id=" + std::string(kId)), std::string::npos) << lines;
  // line=3 names the appended invalid line.
  EXPECT_NE(lines.find("line=3"), std::string::npos) << lines;
  EXPECT_NE(lines.find("meta.json.invalid-"), std::string::npos) << lines;
}

TEST_F(Damaged, RecordsStoredAfterTheRecordsLastWriteAreShown) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  std::string q1 = (*session)->Add(msg("user", "q1"));
  std::string a1 = (*session)->Add(msg("assistant", "a1"));
  ASSERT_TRUE(manager.Save(**session));

  // Switching to an older message is kept: nothing was stored after the record.
  ASSERT_TRUE(manager.SetBranch(kId, q1));
  EXPECT_EQ(shown(kId), (std::vector<std::string>{"q1"}));
  ASSERT_TRUE(manager.SetBranch(kId, a1));

  // A later save whose record never reached the disk (a full disk, a crash between the writes).
  clock.advance(std::chrono::minutes(1));
  std::vector<Message> lines{msg("user", "q2", "q2", a1), msg("assistant", "a2", "a2", "q2")};
  for (auto& m : lines) m.timestamp = clock.now();
  // AppendMessages writes these lines to the log without a matching record update, yet they still
  // show.
  ASSERT_TRUE(manager.AppendMessages(kId, lines));
  EXPECT_EQ(shown(kId), (std::vector<std::string>{"q1", "a1", "q2", "a2"}));
}

TEST(Mend, LaneLeafGivesWayToTheNewestRecordBelowItsAnchor) {
  std::vector<Message> messages{msg("user", "", "r"), msg("assistant", "", "x", "r"), msg("user", "", "y", "x"),
                                msg("user", "", "z", "r"), msg("assistant", "", "w", "z")};
  SessionMeta meta;
  meta.active_leaf_id = "w";
  meta.lanes["alt"] = {"gone", "x"};
  meta.lanes["lost"] = {"gone", "also-gone"};
  meta.lanes["kept"] = {"y", "x"};
  // alt's missing leaf becomes y, below its anchor x; lost, whose anchor is missing too, falls
  // back to the active leaf w; kept's leaf still exists and stays.
  auto report = mend_loaded(meta, messages);
  EXPECT_EQ(meta.lanes["alt"].leaf, "y");
  EXPECT_EQ(meta.lanes["lost"].leaf, "w");
  EXPECT_EQ(meta.lanes["kept"].leaf, "y");
  // Only lanes whose leaf changed are reported, in map order.
  EXPECT_EQ(report.moved_lanes, (std::vector<std::string>{"alt", "lost"}));
  EXPECT_FALSE(report.active_leaf_was);
  EXPECT_EQ(report.reattached, 0u);
}

}  // namespace
}  // namespace quillary::session
