// Listing, patching, branching, exporting and removing sessions through the manager.
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

using Manager = StoreFixture;

// Reduces metadata to ids in list order, so a whole ordering can be checked with one EXPECT_EQ.
std::vector<std::string> ids(const std::vector<SessionMeta>& metas) {
  std::vector<std::string> out;
  for (const auto& m : metas) out.push_back(m.id);
  return out;
}

// With no sessions folder on disk, both listings succeed and come back empty; the missing
// directory is not an error.
TEST_F(Manager, ListsWithoutASessionsFolderAreEmpty) {
  auto list = manager.List();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto archived = manager.ListArchived();
  ASSERT_TRUE(archived);
  EXPECT_TRUE(archived->empty());
}

// B, C and D share the first timestamp and A is five seconds newer. Pinning puts B ahead of the
// newer A, recency puts A before C, and archiving keeps D out of the main list.
TEST_F(Manager, ListPutsPinnedFirstThenNewest) {
  const std::string a = "session-aaaaaaaaaaa", b = "session-bbbbbbbbbbb", c = "session-ccccccccccc",
                    d = "session-ddddddddddd";
  ASSERT_TRUE(manager.GetOrCreate(b, "B"));  // pinned, updated first
  ASSERT_TRUE(manager.GetOrCreate(c, "C"));  // same time as B
  ASSERT_TRUE(manager.GetOrCreate(d, "D"));  // same time, archived
  // Moving the fake clock is the only thing that separates A from the other three by recency.
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(manager.GetOrCreate(a, "A"));  // updated last
  ASSERT_TRUE(manager.Pin(b, true));
  ASSERT_TRUE(manager.Archive(d, true));
  // A folder named like no session is no session, whatever it holds.
  write_text(tmp.path() / "sessions" / "broken.session.xx" / "meta.json", "{");
  // A plain file lying directly in the sessions folder is likewise ignored, and it does not make
  // listing fail.
  write_text(tmp.path() / "sessions" / "stray-file.json", "{}");

  auto list = manager.List();
  ASSERT_TRUE(list);
  // The expected order is pinned B, then A as the newest, then C. D is missing because it is
  // archived.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{b, a, c}));
  auto archived = manager.ListArchived();
  ASSERT_TRUE(archived);
  EXPECT_EQ(ids(*archived), (std::vector<std::string>{d}));
}

// Archived order follows archived_at, not creation time. a is archived at t and b at t+1, so b
// comes first; archiving a again at t+2 restamps it and flips the order.
TEST_F(Manager, ArchivedListIsNewestFirstAndUnarchiveRemovesTheKey) {
  const std::string a = "session-aaaaaaaaaaa", b = "session-bbbbbbbbbbb";
  ASSERT_TRUE(manager.GetOrCreate(a, "A"));
  ASSERT_TRUE(manager.GetOrCreate(b, "B"));
  ASSERT_TRUE(manager.Archive(a, true));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(manager.Archive(b, true));
  EXPECT_EQ(ids(manager.ListArchived().value()), (std::vector<std::string>{b, a}));

  clock.advance(std::chrono::seconds(1));
  auto again = manager.Archive(a, true);
  ASSERT_TRUE(again);
  // Archiving an already archived session is not a no-op: archived_at moves to the current clock
  // reading.
  EXPECT_EQ(again->archived_at, clock.now());
  EXPECT_EQ(ids(manager.ListArchived().value()), (std::vector<std::string>{a, b}));

  // Unarchiving removes the archived_at key from meta.json entirely, which the raw-text search
  // checks.
  ASSERT_TRUE(manager.Archive(a, false));
  EXPECT_EQ(read_text(folder(a) / "meta.json").find("archived_at"), std::string::npos);
  // b is still archived, so only a comes back to the main list.
  EXPECT_EQ(ids(manager.List().value()), (std::vector<std::string>{a}));
}

TEST_F(Manager, PatchesChangeOnlyTheirFields) {
  const std::string id = "session-aaaaaaaaaaa";
  ASSERT_TRUE(manager.GetOrCreate(id, "A"));
  clock.advance(std::chrono::seconds(1));
  // The model patch writes model, channel and effort in that order, after version, while
  // updated_at keeps its creation value a second later.
  auto model = manager.PatchModel(id, "m", "c", "e");
  ASSERT_TRUE(model);
  EXPECT_NE(model->updated_at, clock.now());  // only a title change counts as an update
  EXPECT_EQ(read_text(folder(id) / "meta.json"),
            R"({"id":"session-aaaaaaaaaaa","title":"A","pinned":false,"created_at":"2026-03-01T08:00:00.5Z",)"
            R"("updated_at":"2026-03-01T08:00:00.5Z","version":2,"model":"m","channel":"c","effort":"e"})");
  // Patching with empty strings clears all three fields, and the next meta.json holds no model,
  // channel or effort keys.
  ASSERT_TRUE(manager.PatchModel(id, "", "", ""));
  // The title is stored exactly as given, spaces included, and this patch does move updated_at to
  // the clock's reading one second on.
  auto title = manager.PatchTitle(id, "  spaced  ");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->title, "  spaced  ");
  EXPECT_EQ(read_text(folder(id) / "meta.json"),
            R"({"id":"session-aaaaaaaaaaa","title":"  spaced  ","pinned":false,"created_at":"2026-03-01T08:00:00.5Z",)"
            R"("updated_at":"2026-03-01T08:00:01.5Z","version":2})");

  // Pin on an unknown id fails. starts_with fixes only the prefix naming the id and leaves the
  // rest of the wording open.
  auto missing = manager.Pin("session-zzzzzzzzzzz", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("agent: session session-zzzzzzzzzzz: "));
}

TEST_F(Manager, SetBranchAcceptsAnyStoredMessage) {
  const std::string id = "session-aaaaaaaaaaa";
  auto session = manager.GetOrCreate(id, "A");
  ASSERT_TRUE(session);
  (*session)->Add(msg("user", "q", "q1"));
  (*session)->Add(msg("assistant", "a", "a1"));
  // After RegenerateFork on q1, the next answer a2 gives q1 a second child, so a1 falls off the
  // active path until SetBranch picks it.
  ASSERT_TRUE((*session)->RegenerateFork("q1"));
  (*session)->Add(msg("assistant", "a again", "a2"));
  // Save writes the in-memory session, so SetBranch, which works by id through the manager, sees
  // all three messages.
  ASSERT_TRUE(manager.Save(**session));

  auto switched = manager.SetBranch(id, "a1");
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->active_leaf_id, "a1");
  EXPECT_EQ(manager.Get(id).value()->ActivePath().back().content, "a");
  // q1 has children, yet it is accepted: any stored message id can become the active leaf.
  ASSERT_TRUE(manager.SetBranch(id, "q1"));  // need not be a leaf

  // The snapshot shows that a failed SetBranch leaves meta.json byte for byte unchanged.
  std::string before = read_text(folder(id) / "meta.json");
  auto missing = manager.SetBranch(id, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(agent: session session-aaaaaaaaaaa: leaf "nope" not found)");
  EXPECT_EQ(read_text(folder(id) / "meta.json"), before);
}

TEST_F(Manager, ExportGivesRawBytes) {
  const std::string id = "session-aaaaaaaaaaa";
  ASSERT_TRUE(manager.GetOrCreate(id, "A"));
  // With no session.jsonl yet, Export returns an empty messages string; the meta bytes are the
  // file's verbatim.
  auto bare = manager.Export(id);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->messages, "");
  EXPECT_EQ(bare->meta, read_text(folder(id) / "meta.json"));

  // Overwriting the log with non-JSON shows that Export passes the bytes through without decoding
  // them.
  write_text(folder(id) / "session.jsonl", "not even json\n");
  auto raw = manager.Export(id);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->messages, "not even json\n");

  // A missing session gives an error whose prefix names the export and the id.
  auto missing = manager.Export("session-zzzzzzzzzzz");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("agent: export session session-zzzzzzzzzzz: "));
}

TEST_F(Manager, DeleteAndEmptyArchived) {
  const std::string a = "session-aaaaaaaaaaa", b = "session-bbbbbbbbbbb", c = "session-ccccccccccc";
  for (const auto& id : {a, b, c}) ASSERT_TRUE(manager.GetOrCreate(id, id));
  ASSERT_TRUE(manager.Archive(a, true));
  ASSERT_TRUE(manager.Archive(b, true));
  // An extra file under a's assets shows that removal takes the whole folder, not only the files
  // the store knows.
  write_text(folder(a) / "assets" / "x.png", "png");
  // An archived record in a folder whose name is no session id is never used to build a path.
  write_text(tmp.path() / "sessions" / "odd.name" / "meta.json",
             R"({"id":"odd.name","archived_at":"2026-01-01T00:00:00Z"})");

  // Only a and b go: c is not archived and odd.name is passed over, so removed is 2 and error
  // stays empty.
  auto emptied = manager.EmptyArchived();
  EXPECT_FALSE(emptied.error);
  EXPECT_EQ(emptied.removed, 2);
  EXPECT_FALSE(std::filesystem::exists(folder(a)));
  EXPECT_FALSE(std::filesystem::exists(folder(b)));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "sessions" / "odd.name"));

  ASSERT_TRUE(manager.Delete(c));
  EXPECT_FALSE(std::filesystem::exists(folder(c)));
  // Deleting a session that is already gone still succeeds, so Delete can be repeated.
  EXPECT_TRUE(manager.Delete(c));  // already gone
}

TEST_F(Manager, CreateDrawsDistinctIdsAndWritesNothing) {
  // Create builds sessions in memory only; no sessions folder appears until something is saved.
  auto one = manager.Create("a");
  auto two = manager.Create("b");
  ASSERT_TRUE(one && two);
  EXPECT_NE((*one)->ID(), (*two)->ID());
  // Bytes 0..5 map onto the alphabet by value modulo 36.
  EXPECT_EQ((*one)->ID(), "paper-1772352000500-abcdef");
  // New sessions start at metadata version 2, the same version written into meta.json above.
  EXPECT_EQ((*one)->Meta().version, 2);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "sessions"));

  // A random source that always fails makes Create fail; its message appears under the
  // id-generation prefix.
  SessionManager failing(SessionManagerOptions{
      .dir = tmp.path(),
      .providers = {},
      .env = SessionEnv{.clock = &clock,
                        .random = [](std::span<std::uint8_t>) -> runtime::Result<void> { return runtime::fail("no entropy"); },
                        .anchorify = {},
                        .strip_selected_papers = {}}});
  auto r = failing.Create("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "agent: gen session id: no entropy");
}

TEST_F(Manager, SectionsAreAssembledAfreshForEachSession) {
  int calls = 0;
  // Every Get or GetOrCreate calls the providers again. The counter makes the first session's
  // system content "prompt 1" and the second's "prompt 2".
  SessionManager with_sections(SessionManagerOptions{
      .dir = tmp.path() / "sessions",
      .providers = {[&] { return prompt::Section{"system", "系统提示词", "prompt " + std::to_string(++calls)}; },
                    [] { return prompt::Section{"skills", "技能", ""}; }},
      .env = SessionEnv{.clock = &clock, .random = counting_random(), .anchorify = {}, .strip_selected_papers = {}}});
  auto one = with_sections.GetOrCreate("session-aaaaaaaaaaa", "");
  auto two = with_sections.Get("session-aaaaaaaaaaa");
  ASSERT_TRUE(one && two);
  // Only one section remains: the skills provider returns empty content, and the count shows that
  // such a section is dropped.
  ASSERT_EQ((*one)->Sections().size(), 1u);
  EXPECT_EQ((*one)->systemContent(), "prompt 1");
  EXPECT_EQ((*two)->systemContent(), "prompt 2");
}

TEST(Ids, EntryAndSessionIdForms) {
  runtime::FakeClock clock(at("2026-03-01T08:00:00.5Z"));
  auto random = [](std::span<std::uint8_t> out) -> runtime::Result<void> {
    for (auto& b : out) b = 255;  // 255 % 36 == 3
    return {};
  };
  // With every byte 255, each of the six characters is index 3 of an alphabet that maps 0 to 'a',
  // so the suffix is dddddd.
  EXPECT_EQ(newSessionID(clock, random).value(), "paper-1772352000500-dddddd");
  // Sixteen 'f' characters from all-255 bytes fit two hex digits for each byte.
  EXPECT_EQ(newEntryID(random), "ffffffffffffffff");
  // A failing random source still yields an entry id of the same shape, not an error.
  std::string fallback = newEntryID([](std::span<std::uint8_t>) -> runtime::Result<void> { return runtime::fail("x"); });
  EXPECT_EQ(fallback.size(), 16u);
  EXPECT_EQ(fallback.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two ids drawn from the real system source are expected to differ.
  EXPECT_NE(newEntryID(system_random()), newEntryID(system_random()));
}

}  // namespace
}  // namespace quillary::session
