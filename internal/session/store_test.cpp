// Round trips through the files: exact bytes of meta.json and session.jsonl, the two write
// paths, and what a save keeps when the record changed or vanished meanwhile.
#include "runtime/log.h"
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

// One valid id shared by the tests. Each test gets a fresh sessions folder from the fixture, so
// reusing the id carries nothing over between tests.
constexpr const char* kId = "paper-1772352000500-abcdef";

using Store = StoreFixture;

TEST_F(Store, FirstTurnWritesExactFiles) {
  auto session = manager.GetOrCreate(kId, "标题 <x> & y");
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(read_text(folder(kId) / "meta.json"),
            R"({"id":"paper-1772352000500-abcdef","title":"标题 \u003cx\u003e \u0026 y","pinned":false,)"
            R"("created_at":"2026-03-01T08:00:00.5Z","updated_at":"2026-03-01T08:00:00.5Z","version":2})");
  EXPECT_FALSE(std::filesystem::exists(folder(kId) / "session.jsonl"));

  // counting_random hands out bytes 0,1,2,… across calls, so the first id takes bytes 0–7 and the
  // second takes 8–15.
  std::string question = (*session)->Add(msg("user", "hi"));
  Message answer = msg("assistant", "hello");
  answer.model = "m1";
  std::string reply = (*session)->Add(answer);
  EXPECT_EQ(question, "0001020304050607");
  EXPECT_EQ(reply, "08090a0b0c0d0e0f");

  // Moving the clock one second lets the save move updated_at from 08:00:00.5Z to 08:00:01.5Z
  // while created_at stays.
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(manager.Save(**session));
  // Each line ends in a newline, keeps the +08:00 offset msg() gave, and gets kind "msg". The
  // reply's parent is the question's id.
  EXPECT_EQ(read_text(folder(kId) / "session.jsonl"),
            R"({"role":"user","content":"hi","timestamp":"2026-03-01T16:00:00.5+08:00",)"
            R"("id":"0001020304050607","kind":"msg"})"
            "\n"
            R"({"role":"assistant","content":"hello","timestamp":"2026-03-01T16:00:00.5+08:00","model":"m1",)"
            R"("id":"08090a0b0c0d0e0f","parent_id":"0001020304050607","kind":"msg"})"
            "\n");
  // active_leaf_id appears only after the save. The record had none and the session was not
  // rewound, so Save took the id of the last fresh message.
  EXPECT_EQ(read_text(folder(kId) / "meta.json"),
            R"({"id":"paper-1772352000500-abcdef","title":"标题 \u003cx\u003e \u0026 y","pinned":false,)"
            R"("created_at":"2026-03-01T08:00:00.5Z","updated_at":"2026-03-01T08:00:01.5Z","version":2,)"
            R"("active_leaf_id":"08090a0b0c0d0e0f"})");

  // A fresh read from disk must equal the in-memory session, with both messages counted as
  // persisted.
  auto loaded = manager.Get(kId);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->Messages(), (*session)->Messages());
  EXPECT_EQ((*loaded)->Meta(), (*session)->Meta());
  EXPECT_EQ((*loaded)->Persisted(), 2u);
}

// A save with no new messages still rewrites the record, because Save treats an empty batch as
// appended. The message file must stay byte for byte the same.
TEST_F(Store, SecondSaveAppendsOnlyNewMessagesAndMovesUpdatedAt) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "one"));
  ASSERT_TRUE(manager.Save(**session));
  std::string after_first = read_text(folder(kId) / "session.jsonl");

  clock.advance(std::chrono::minutes(1));
  ASSERT_TRUE(manager.Save(**session));
  EXPECT_EQ(read_text(folder(kId) / "session.jsonl"), after_first);
  EXPECT_EQ(manager.Get(kId).value()->Meta().updated_at, clock.now());

  (*session)->Add(msg("assistant", "two"));
  ASSERT_TRUE(manager.Save(**session));
  std::string after_third = read_text(folder(kId) / "session.jsonl");
  // The third save appends only the new line after the first save's bytes: two lines in all.
  ASSERT_TRUE(after_third.starts_with(after_first));
  EXPECT_EQ(std::count(after_third.begin(), after_third.end(), '\n'), 2);
}

// The patch calls change the stored record between Add and Save. Save reads the record again under
// the manager's mutex and copies those six fields over its own copy before writing.
TEST_F(Store, SaveKeepsRecordChangesMadeDuringTheTurn) {
  auto session = manager.GetOrCreate(kId, "old");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "q"));
  ASSERT_TRUE(manager.PatchTitle(kId, "new title"));
  ASSERT_TRUE(manager.Pin(kId, true));
  ASSERT_TRUE(manager.Archive(kId, true));
  ASSERT_TRUE(manager.PatchModel(kId, "gpt", "main", "high"));
  ASSERT_TRUE(manager.Save(**session));

  auto meta = manager.Get(kId).value()->Meta();
  EXPECT_EQ(meta.title, "new title");
  EXPECT_TRUE(meta.pinned);
  // The clock was not advanced, so the archive time equals its fixed start.
  EXPECT_EQ(meta.archived_at, clock.now());
  EXPECT_EQ(meta.model, "gpt");
  EXPECT_EQ(meta.channel, "main");
  EXPECT_EQ(meta.effort, "high");
  // Save copies the merged fields back into the live session, not only onto disk.
  EXPECT_EQ((*session)->Meta().title, "new title");
}

// The session is already on disk, so Save's first record read reports not-found after Delete. Save
// then returns success, and no folder is recreated.
TEST_F(Store, SaveOfDeletedSessionWritesNothing) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "q"));
  ASSERT_TRUE(manager.Delete(kId));
  EXPECT_TRUE(manager.Save(**session));
  EXPECT_FALSE(std::filesystem::exists(folder(kId)));
}

// Create keeps the session in memory only: not even the sessions folder exists until the first
// Save creates it.
TEST_F(Store, CreatedSessionReachesDiskWithItsFirstSave) {
  auto session = manager.Create("draft");
  ASSERT_TRUE(session);
  std::string id = (*session)->ID();
  EXPECT_TRUE(valid_session_id(id));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "sessions"));
  (*session)->Add(msg("user", "q"));
  ASSERT_TRUE(manager.Save(**session));
  auto loaded = manager.Get(id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->Meta().title, "draft");
  EXPECT_EQ((*loaded)->Messages().size(), 1u);
}

// An old record loads with version 0. The save stamps version 2, keeps the unknown "lanes" object
// and drops "extra", as the expected bytes show.
TEST_F(Store, OlderRecordWithoutVersionGainsIt) {
  write_text(folder(kId) / "meta.json",
             R"({"id":"paper-1772352000500-abcdef","title":"x","pinned":false,"created_at":"2025-01-01T00:00:00Z",)"
             R"("updated_at":"2025-01-01T00:00:00Z","lanes":{"alt":{"leaf":"b","anchor":"a"}},"extra":1})");
  auto session = manager.Get(kId);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ((*session)->Meta().version, 0);
  ASSERT_TRUE(manager.Save(**session));
  EXPECT_EQ(read_text(folder(kId) / "meta.json"),
            R"({"id":"paper-1772352000500-abcdef","title":"x","pinned":false,"created_at":"2025-01-01T00:00:00Z",)"
            R"("updated_at":"2026-03-01T08:00:00.5Z","version":2,"lanes":{"alt":{"leaf":"b","anchor":"a"}}})");
}

// Save checks the id before taking any lock or touching the disk, and quotes it in the error.
TEST_F(Store, SaveRefusesAnIdThatCouldLeaveTheFolder) {
  Session bad(SessionMeta{.id = "../escape-attempt-xx"}, {}, {}, SessionEnv{});
  auto r = manager.Save(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), R"(agent: invalid session id "../escape-attempt-xx")");
}

// An empty parent is set explicitly here. The message file and folder are made by the append
// itself.
TEST_F(Store, AppendDefaultsIdAndKindAndRefusesDanglingParent) {
  std::vector<Message> batch{msg("user", "a"), msg("assistant", "b")};
  batch[1].parent_id = "";
  ASSERT_TRUE(manager.AppendMessages(kId, batch));
  // A blank id is filled with 16 hex characters, and kind defaults to "msg".
  EXPECT_EQ(batch[0].id.size(), 16u);
  EXPECT_EQ(batch[0].kind, "msg");

  // c1 is named by d1 within the same batch. "0001020304050607" is batch[0]'s id, the first one
  // counting_random produced in this test.
  std::vector<Message> chained{msg("user", "c", "c1"), msg("assistant", "d", "d1", "c1"),
                               msg("assistant", "e", "e1", "0001020304050607")};
  ASSERT_TRUE(manager.AppendMessages(kId, chained));

  // f1's parent d1 is already stored, so its line is written before g1 fails. The file then holds
  // 2 + 3 + 1 = 6 messages.
  std::vector<Message> dangling{msg("user", "f", "f1", "d1"), msg("user", "g", "g1", "nowhere")};
  auto r = manager.AppendMessages(kId, dangling);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            R"(agent: append session paper-1772352000500-abcdef: parent "nowhere" not found (dangling parent))");
  auto log = read_log(folder(kId) / "session.jsonl");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->messages.size(), 6u);  // the line before the refused one stays
  EXPECT_EQ(log->messages.back().id, "f1");

  // An empty batch returns before any lock or disk step, so no folder appears.
  std::vector<Message> none;
  EXPECT_TRUE(manager.AppendMessages("paper-1772352000500-zzzzzz", none));
  EXPECT_FALSE(std::filesystem::exists(folder("paper-1772352000500-zzzzzz")));
}

// x1 is not among this session's messages, so Save cannot list it as a known stored parent. The
// save succeeding and the reload holding three messages show the append still finds it in the
// file.
TEST_F(Store, SaveFindsParentsAppendedByAnotherWriter) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "q", "q1"));
  ASSERT_TRUE(manager.Save(**session));
  // Another writer appends after this session's last read; the next message names its line.
  std::vector<Message> other{msg("assistant", "elsewhere", "x1", "q1")};
  ASSERT_TRUE(manager.AppendMessages(kId, other));
  (*session)->Add(msg("user", "follow-up", "q2", "x1"));
  auto r = manager.Save(**session);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(manager.Get(kId).value()->Messages().size(), 3u);
}

// Fifty messages make a file long enough for the check below to cover many stored lines.
TEST_F(Store, SaveNeitherRereadsNorRewritesWhatWasStored) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  for (int i = 0; i < 50; ++i) (*session)->Add(msg(i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
  ASSERT_TRUE(manager.Save(**session));
  auto loaded = manager.Get(kId);
  ASSERT_TRUE(loaded);
  // Spoil the stored lines behind the session's back: a save that read them again would fail
  // to decode them, one that rewrote them would repair them.
  auto path = folder(kId) / "session.jsonl";
  std::string before = read_text(path);
  {
    // Overwrites only the first byte, leaving the rest of the file as it was.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f << "#";
  }
  (*loaded)->Add(msg("user", "next"));
  auto r = manager.Save(**loaded);
  ASSERT_TRUE(r) << r.error().message();
  std::string after = read_text(path);
  // All bytes but the first must be unchanged, the '#' must survive, and the file must grow by the
  // appended line.
  EXPECT_EQ(after.substr(1, before.size() - 1), before.substr(1));
  EXPECT_EQ(after[0], '#');
  EXPECT_GT(after.size(), before.size());
}

// The partial JSON, with no closing brace or newline, stands for a line cut off mid-write.
TEST_F(Store, TornLastLineIsDroppedAndCutBeforeTheNextAppend) {
  auto session = manager.GetOrCreate(kId, "t");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "q", "q1"));
  ASSERT_TRUE(manager.Save(**session));
  std::string intact = read_text(folder(kId) / "session.jsonl");
  // A crash while the answer was written.
  std::ofstream(folder(kId) / "session.jsonl", std::ios::app) << R"({"role":"assistant","content":"hal)";

  // The logger is swapped to capture the one warning and restored before any assertion, so a
  // failing check cannot leave the capture sink in place.
  auto sink = std::make_shared<runtime::CaptureSink>();
  runtime::set_logger(runtime::Logger(sink));
  auto loaded = manager.Get(kId);
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ((*loaded)->Messages().size(), 1u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("torn last line"), std::string::npos);

  (*loaded)->Add(msg("assistant", "again", "a2"));
  // The save must cut the torn bytes before appending: the file starts with the intact part and no
  // trace of "hal" remains.
  ASSERT_TRUE(manager.Save(**loaded));
  std::string repaired = read_text(folder(kId) / "session.jsonl");
  ASSERT_TRUE(repaired.starts_with(intact));
  EXPECT_EQ(repaired.find("hal"), std::string::npos);
  auto again = manager.Get(kId);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Messages().size(), 2u);
  // The new message hangs from q1, the last intact message, not from the torn line.
  EXPECT_EQ((*again)->Messages()[1].parent_id, "q1");
}

// A directory in the record's place cannot be read, but that failure carries none of the damage
// codes, so no rebuild runs. The folder must still hold that one entry, with no new record and no
// kept copy.
TEST_F(Store, GetOrCreateNeverReplacesARecordItCannotReach) {
  // Not damaged bytes but a record out of reach, which may well be intact.
  std::filesystem::create_directories(folder(kId) / "meta.json");
  auto r = manager.GetOrCreate(kId, "t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("agent: session paper-1772352000500-abcdef: ")) << r.error().message();
  EXPECT_TRUE(std::filesystem::is_directory(folder(kId) / "meta.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder(kId)), std::filesystem::directory_iterator()), 1);
}

// A message file without a record gives an empty session. Its first message has no parent, and
// after the save the file holds the old line plus the new one.
TEST_F(Store, GetOrCreateOverMessagesWithoutRecordStartsEmpty) {
  write_text(folder(kId) / "session.jsonl",
             R"({"role":"user","content":"old","timestamp":"2026-01-01T00:00:00Z","id":"o1","kind":"msg"})"
             "\n");
  auto session = manager.GetOrCreate(kId, "fresh");
  ASSERT_TRUE(session);
  EXPECT_TRUE((*session)->Messages().empty());
  EXPECT_TRUE(std::filesystem::exists(folder(kId) / "meta.json"));
  (*session)->Add(msg("user", "new"));
  EXPECT_EQ((*session)->Messages()[0].parent_id, "");
  ASSERT_TRUE(manager.Save(**session));
  EXPECT_EQ(manager.Get(kId).value()->Messages().size(), 2u);
}

// The record holds only the id. The message file mixes empty lines, a CRLF line and two JSON
// values on one line; both values are read, and the leaf falls on the last one.
TEST_F(Store, BlankLinesAndSeveralValuesPerLineRead) {
  write_text(folder(kId) / "meta.json", R"({"id":"paper-1772352000500-abcdef"})");
  write_text(folder(kId) / "session.jsonl",
             "\n\n{\"role\":\"user\",\"id\":\"a\"}  {\"role\":\"assistant\",\"id\":\"b\",\"parent_id\":\"a\"}\n\r\n\n");
  auto session = manager.Get(kId);
  ASSERT_TRUE(session) << session.error().message();
  ASSERT_EQ((*session)->Messages().size(), 2u);
  EXPECT_EQ((*session)->ActiveLeaf(), "b");
}

// Covers empty, too short, dot names, both path separators, a dot inside, spaces and a non-ASCII
// letter. Each public call must reject them with the same message, and the sessions folder must
// never be created.
TEST_F(Store, InvalidIdsNeverTouchTheDisk) {
  const char* bad[] = {"", "short", "..", ".", "../../../../etc/passwd", "paper-1772352000500/abcdef",
                       "paper-1772352000500\\abcdef", "paper-1772352000500.abcde", "paper 1772352000500 abc",
                       "paper-1772352000500-abcdéf"};
  for (const char* id : bad) {
    SCOPED_TRACE(id);
    std::string want = "agent: invalid session id " + runtime::quote(id);
    auto expect_invalid = [&](const runtime::Error& e) { EXPECT_EQ(e.message(), want); };
    if (auto r = manager.Get(id); !r) expect_invalid(r.error()); else ADD_FAILURE();
    if (auto r = manager.GetOrCreate(id, "t"); !r) expect_invalid(r.error()); else ADD_FAILURE();
    if (auto r = manager.Export(id); !r) expect_invalid(r.error()); else ADD_FAILURE();
    if (auto r = manager.SetBranch(id, "x"); !r) expect_invalid(r.error()); else ADD_FAILURE();
    if (auto r = manager.PatchTitle(id, "t"); !r) expect_invalid(r.error()); else ADD_FAILURE();
    if (auto r = manager.Delete(id); !r) expect_invalid(r.error()); else ADD_FAILURE();
    std::vector<Message> one{msg("user", "x")};
    if (auto r = manager.AppendMessages(id, one); !r) expect_invalid(r.error()); else ADD_FAILURE();
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "sessions"));
  // The length limit sits between 128 and 129 characters, and underscores are accepted.
  EXPECT_TRUE(valid_session_id(std::string(128, 'a')));
  EXPECT_FALSE(valid_session_id(std::string(129, 'a')));
  EXPECT_TRUE(valid_session_id("client_chosen-id_16"));
}

// loadMeta replaces the record's id with its folder name. The patch therefore lands in kId's
// folder, nothing is created outside, and List reports the folder's id.
TEST_F(Store, RecordNamingAnotherFolderIsKeptToItsOwn) {
  write_text(folder(kId) / "meta.json", R"({"id":"../../outside","title":"moved"})");
  auto patched = manager.Pin(kId, true);
  ASSERT_TRUE(patched) << patched.error().message();
  EXPECT_EQ(patched->id, kId);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "outside"));
  auto listed = manager.List();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, kId);
}

}  // namespace
}  // namespace quillary::session
