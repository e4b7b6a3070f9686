// The skill routes over real HTTP: the lifecycle of a local skill through revisions, the trash
// and its retention, the mapping of the store's errors, and a server without skills.

#include <gtest/gtest.h>

#include <fstream>

#include "server/route_test_env.h"

namespace quillary::server {
namespace {

using runtime::Json;
using testing::RouteEnv;
using testing::RouteEnvOptions;
namespace fs = std::filesystem;

// Creates the parent directories first, so a skill folder can be laid down directly under the
// skills directory. The stream is a temporary, so the file is closed and flushed before the
// function returns and before any request reads it.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// gtest builds a new fixture for each test, so every test starts with its own RouteEnv: a fresh
// skills folder, trash and fake clock.
class SkillRoutes : public ::testing::Test {
 protected:
  // Serialises the body with to_api_json and picks the client call by method name. Any method
  // other than POST, PUT or PATCH falls through to DELETE, which also carries the body; the delete
  // check below relies on this to show that a body revision is ignored there.
  httplib::Result send(const char* method, const std::string& path, const Json& body, httplib::Headers h = {}) {
    std::string text = runtime::to_api_json(body);
    std::string m = method;
    if (m == "POST") return env.client->Post(path, h, text, "application/json");
    if (m == "PUT") return env.client->Put(path, h, text, "application/json");
    if (m == "PATCH") return env.client->Patch(path, h, text, "application/json");
    return env.client->Delete(path, h, text, "application/json");
  }
  // Strips the first and last characters of the ETag header, its quotes, so a header "\"abc\""
  // gives abc. A failed request, or a header shorter than two characters, gives "".
  std::string etag(const httplib::Result& r) {
    std::string v = r ? r->get_header_value("ETag") : "";
    return v.size() >= 2 ? v.substr(1, v.size() - 2) : "";
  }
  // Collects the names in the order the list route returns them. Each call is a real GET of the
  // list, which the retention check uses to make the store sweep its trash.
  std::vector<std::string> listedNames() {
    std::vector<std::string> out;
    for (const auto& item : RouteEnv::body(env.client->Get("/api/skills"))) out.push_back(item["name"]);
    return out;
  }

  RouteEnv env;
};

TEST_F(SkillRoutes, LifecycleThroughRevisionsTrashRestoreAndRetention) {
  // The body has spaces around it so that the check on the created item can show the store trims
  // it to "Steps.".
  Json draft = {{"name", "digest"}, {"description", "Digest a paper"}, {"when_to_use", "a paper is named"},
                {"body", "  Steps.  "}};
  auto r = send("POST", "/api/skills", draft);
  ASSERT_TRUE(r && r->status == 201) << r->body;
  Json item = RouteEnv::body(r);
  // The ETag of the create answer is the same value as the item's "revision" field, and later
  // requests send it back.
  std::string rev = etag(r);
  EXPECT_EQ(item["revision"], rev);
  EXPECT_EQ(item["source"], "local");
  EXPECT_EQ(item["body"], "Steps.");
  EXPECT_EQ(item["editable"], true);
  EXPECT_EQ(item["read_only_reason"], "");
  EXPECT_EQ(item.size(), 14u);  // the thirteen item keys and the body

  // A stale revision conflicts; the weak quoted If-Match form of the current one is accepted.
  draft["body"] = "New steps.";
  r = send("PUT", "/api/skills/digest", draft, {{"If-Match", "\"0000\""}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(RouteEnv::body(r)["error"], "skill_revision_conflict");
  // Sending no If-Match at all is refused with 428 rather than applied unconditionally.
  r = send("PUT", "/api/skills/digest", draft);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 428);
  r = send("PUT", "/api/skills/digest", draft, {{"If-Match", "W/\"" + rev + "\""}});
  ASSERT_TRUE(r && r->status == 200) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["body"], "New steps.");
  // Each successful write gives a new revision, so rev is carried forward into the next request.
  EXPECT_NE(etag(r), rev);
  rev = etag(r);

  // Model invocation: "disabled" is required, the body revision serves when there is no header.
  r = send("PATCH", "/api/skills/digest/model-invocation", {{"disabled", nullptr}, {"revision", rev}});
  // A null "disabled" counts as missing and gets 400 with that exact message.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(RouteEnv::body(r)["message"], "disabled required");
  r = send("PATCH", "/api/skills/digest/model-invocation", {{"disabled", true}, {"revision", rev}});
  ASSERT_TRUE(r && r->status == 200) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["disable_model_invocation"], true);
  rev = etag(r);
  // A fresh GET reports the PATCH's revision and flag, which shows the change was stored and not
  // just echoed back.
  auto got = env.client->Get("/api/skills/digest");
  ASSERT_TRUE(got && got->status == 200);
  EXPECT_EQ(etag(got), rev);
  EXPECT_EQ(RouteEnv::body(got)["disable_model_invocation"], true);

  // Delete names its revision in If-Match only.
  r = send("DELETE", "/api/skills/digest", {{"revision", rev}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 428);
  // Here the revision goes unquoted in If-Match and is still accepted.
  r = env.client->Delete("/api/skills/digest", {{"If-Match", rev}});
  ASSERT_TRUE(r && r->status == 200) << r->body;
  // The answer names where the whole skill folder went, SKILL.md included: a subfolder of
  // data/skill-trash.
  fs::path trashed = RouteEnv::body(r)["trash_path"].get<std::string>();
  EXPECT_EQ(trashed.parent_path(), env.dir / "data" / "skill-trash");
  EXPECT_TRUE(fs::exists(trashed / "SKILL.md"));
  EXPECT_TRUE(listedNames().empty());

  // Putting the folder back restores the skill: the store keeps no index.
  fs::rename(trashed, env.dir / "skills" / "digest");
  // After the folder is moved back by hand, the next listing finds the skill again.
  EXPECT_EQ(listedNames(), std::vector<std::string>{"digest"});

  // Trash entries outlive a listing until the retention has passed.
  rev = etag(env.client->Get("/api/skills/digest"));
  r = env.client->Delete("/api/skills/digest", {{"If-Match", rev}});
  ASSERT_TRUE(r && r->status == 200);
  trashed = RouteEnv::body(r)["trash_path"].get<std::string>();
  // Twenty-nine days after the delete a listing leaves the entry in place; two more days,
  // thirty-one in all, and the next listing removes it. The retention therefore lies between those
  // two ages.
  env.clock.advance(std::chrono::hours(24 * 29));
  (void)listedNames();
  EXPECT_TRUE(fs::exists(trashed));
  env.clock.advance(std::chrono::hours(24 * 2));
  (void)listedNames();
  EXPECT_FALSE(fs::exists(trashed));
}

TEST_F(SkillRoutes, StoreErrorsBecomeStatusesWithTheFullMessage) {
  // Creates a local skill, whose ETag the rename case needs.
  ASSERT_TRUE(send("POST", "/api/skills", {{"name", "mine"}, {"description", "d"}, {"body", "b"}}));
  // A folder written by hand, without the store. The listing at the end reports it as marketplace
  // and read-only with reason "source_unmarked".
  writeFile(env.dir / "skills" / "market" / "SKILL.md", "---\nname: market\ndescription: from elsewhere\n---\nBody\n");
  std::string mine = etag(env.client->Get("/api/skills/mine"));
  std::string market = etag(env.client->Get("/api/skills/market"));
  // Every request runs while the array is being built, in initializer order, before any check. The
  // "exists" case therefore sees only "mine", and the "rename" case uses the revision read above.
  struct Case {
    const char* what;
    httplib::Result r;
    int status;
    const char* code;
  };
  Case cases[] = {
      {"unknown", env.client->Get("/api/skills/nope"), 404, "skill_not_found"},
      {"bad name", send("POST", "/api/skills", {{"name", "../up"}, {"description", "d"}}), 400, "skill_invalid"},
      {"exists", send("POST", "/api/skills", {{"name", "mine"}, {"description", "d"}}), 409, "skill_exists"},
      {"rename", send("PUT", "/api/skills/mine", {{"name", "other"}, {"description", "d"}}, {{"If-Match", mine}}), 400,
       "skill_invalid"},
      {"not local", send("PUT", "/api/skills/market", {{"description", "d"}}, {{"If-Match", market}}), 409,
       "skill_source_read_only"},
      {"bad json", env.client->Post("/api/skills", "{", "application/json"), 400, "invalid_json"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.r) << c.what;
    EXPECT_EQ(c.r->status, c.status) << c.what << ": " << c.r->body;
    EXPECT_EQ(RouteEnv::body(c.r)["error"], c.code) << c.what;
  }
  // The not-found message carries its prefix and the missing name, not only the code.
  EXPECT_EQ(RouteEnv::body(cases[0].r)["message"], "skill: not found: nope");
  // A PUT that changes the name is refused as invalid, with the rename reason in the message,
  // rather than moving the skill.
  EXPECT_NE(RouteEnv::body(cases[3].r)["message"].get<std::string>().find("rename is not supported"), std::string::npos);

  auto list = RouteEnv::body(env.client->Get("/api/skills"));
  // Only the two valid skills remain: none of the refused requests added or renamed anything.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "market");
  EXPECT_EQ(list[0]["source"], "marketplace");
  EXPECT_EQ(list[0]["editable"], false);
  EXPECT_EQ(list[0]["read_only_reason"], "source_unmarked");
}

TEST_F(SkillRoutes, RescanReportsSkippedFiles) {
  writeFile(env.dir / "skills" / "ok" / "SKILL.md", "---\nname: ok\ndescription: fine\n---\nBody\n");
  // The front matter is never closed, so this file cannot be parsed.
  writeFile(env.dir / "skills" / "broken" / "SKILL.md", "---\nname: broken\n");
  // Rescan still answers 200. The valid skill appears under "skills", and the broken file appears
  // under "diagnostics" with its path and a non-empty error.
  auto r = env.client->Post("/api/skills/rescan", "", "application/json");
  ASSERT_TRUE(r && r->status == 200) << r->body;
  Json out = RouteEnv::body(r);
  ASSERT_EQ(out["skills"].size(), 1u);
  EXPECT_EQ(out["skills"][0]["name"], "ok");
  ASSERT_EQ(out["diagnostics"].size(), 1u);
  EXPECT_NE(out["diagnostics"][0]["path"].get<std::string>().find("broken"), std::string::npos);
  EXPECT_FALSE(out["diagnostics"][0]["error"].get<std::string>().empty());
}

TEST(SkillRoutesDisabled, ListsAreEmptyAndEverythingElseIsUnavailable) {
  // With skills off, the list and rescan routes answer 200 with empty shapes, while per-skill
  // routes answer 503 "skills_disabled".
  RouteEnv env(RouteEnvOptions{.withSkills = false});
  auto r = env.client->Get("/api/skills");
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_EQ(RouteEnv::body(r), Json::array());
  r = env.client->Post("/api/skills/rescan", "", "application/json");
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_EQ(RouteEnv::body(r), Json::parse(R"({"skills":[],"diagnostics":[]})"));
  r = env.client->Get("/api/skills/any");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(RouteEnv::body(r)["error"], "skills_disabled");
}

}  // namespace
}  // namespace quillary::server
