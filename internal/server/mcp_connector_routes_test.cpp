// The MCP connector routes over real HTTP: the user layer in mcp.json under revisions, the
// read-only seed layer, secret masking and keeping, imports, the manager kept in step, and the
// connection test against a fake MCP server.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_mcp/fake_mcp.h"
#include "server/mcp_mask.h"
#include "server/route_test_env.h"

namespace quillary::server {
namespace {

using runtime::Json;
using testing::RouteEnv;
using testing::RouteEnvOptions;

// Reads the whole file in binary mode, so the bytes can be compared with revisionOf input or
// searched for secrets.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

config::MCPServerConfig seedServer() {
  config::MCPServerConfig s;
  s.transport = "stdio";
  s.command = "seed-cmd";
  return s;
}

// Each test gets a fresh RouteEnv whose seed layer holds one server named seeded.
class MCPRoutes : public ::testing::Test {
 protected:
  MCPRoutes() : env(RouteEnvOptions{.seed = {{"seeded", seedServer()}}}) {}

  // Reads the current revision from the list route's X-MCP-Revision header.
  std::string revision() {
    auto r = env.client->Get("/api/mcp/servers");
    EXPECT_TRUE(r && r->status == 200);
    return r ? r->get_header_value("X-MCP-Revision") : "";
  }
  // The post and put helpers serialize the Json with to_api_json; patch takes a raw string so a
  // test can send a malformed body.
  httplib::Result post(const std::string& path, const Json& body, httplib::Headers headers = {}) {
    return env.client->Post(path, headers, runtime::to_api_json(body), "application/json");
  }
  httplib::Result put(const std::string& path, const Json& body, httplib::Headers headers = {}) {
    return env.client->Put(path, headers, runtime::to_api_json(body), "application/json");
  }
  httplib::Result patch(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    return env.client->Patch(path, headers, body, "application/json");
  }
  // Adds a stdio connector holding an API key in an argument, a header-free env secret and a flag value.
  std::string createSecretServer(const std::string& name) {
    // The key follows --api-key as a separate argument, the token sits inline after --token=, and
    // the env secret is under API_TOKEN. This covers both argument-masking shapes and env-name
    // listing.
    Json server = {{"command", "npx"},
                   {"args", {"-y", "pkg", "--api-key", "sk-live-123", "--token=abc", "plain"}},
                   {"env", {{"API_TOKEN", "envsecret"}}}};
    auto r = post("/api/mcp/servers", {{"name", name}, {"revision", revision()}, {"server", server}});
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
    return RouteEnv::body(r).value("revision", "");
  }

  RouteEnv env;
};

// mcp.json holds the secrets in plain form, and the returned revision equals revisionOf of the
// file's bytes. The read view hides them: status is untested because no test has run, and editable
// is true because the name is not a seed.
TEST_F(MCPRoutes, CreateStoresSecretsButShowsOnlyMaskedViewAndAppliesToManager) {
  std::string rev = createSecretServer("search");
  std::string stored = readFile(env.dir / "config" / "mcp.json");
  EXPECT_NE(stored.find("sk-live-123"), std::string::npos);
  EXPECT_NE(stored.find("envsecret"), std::string::npos);
  EXPECT_EQ(rev, config::revisionOf(stored));

  auto r = env.client->Get("/api/mcp/servers/search");
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_EQ(r->get_header_value("ETag"), "\"" + rev + "\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->body.find("sk-live-123"), std::string::npos);
  EXPECT_EQ(r->body.find("envsecret"), std::string::npos);
  Json view = RouteEnv::body(r)["server"];
  EXPECT_EQ(view["origin"], "user");
  EXPECT_EQ(view["transport"], "stdio");
  // The value after --api-key is replaced whole, the inline --token= form keeps its flag prefix,
  // and plain arguments pass through unchanged.
  EXPECT_EQ(view["args"], Json({"-y", "pkg", "--api-key", "__KEEP__", "--token=__KEEP__", "plain"}));
  EXPECT_EQ(view["env_names"], Json({"API_TOKEN"}));
  EXPECT_EQ(view["header_names"], Json::array());
  EXPECT_EQ(view["auth_type"], "none");
  EXPECT_EQ(view["secret_set"], true);
  EXPECT_EQ(view["status"], "untested");
  EXPECT_EQ(view["editable"], true);

  // Creating a server puts it into the manager at once, which lists its servers by name.
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"search", "seeded", "wps"}));

  // The list merges both layers in name order.
  auto list = RouteEnv::body(env.client->Get("/api/mcp/servers"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "search");
  EXPECT_EQ(list[1]["name"], "seeded");
  EXPECT_EQ(list[1]["origin"], "seed");
  EXPECT_EQ(list[1]["editable"], false);
}

// Sends the masked view back with __KEEP__ placeholders in the args and env. The stored args and
// env value come back unchanged.
TEST_F(MCPRoutes, UpdateSendingTheMaskedViewBackKeepsStoredSecrets) {
  std::string rev = createSecretServer("search");
  Json view = RouteEnv::body(env.client->Get("/api/mcp/servers/search"))["server"];
  Json server = {{"command", "npx"}, {"args", view["args"]}, {"env", {{"API_TOKEN", "__KEEP__"}}}};
  auto r = put("/api/mcp/servers/search", {{"revision", rev}, {"server", server}});
  ASSERT_TRUE(r && r->status == 200) << r->body;
  auto stored = env.mcpUser->Load();
  ASSERT_TRUE(stored);
  const auto& s = stored->document.servers.at("search");
  EXPECT_EQ(s.args, (std::vector<std::string>{"-y", "pkg", "--api-key", "sk-live-123", "--token=abc", "plain"}));
  EXPECT_EQ(s.env.at("API_TOKEN"), "envsecret");
}

// A kept secret cannot move to another command or to another argument position. Both cases answer
// 400 keep_not_found, and the file's revision shows nothing was written.
TEST_F(MCPRoutes, KeptSecretsRefusedWhenTheDestinationChangesOrTheMaskNoLongerMatches) {
  std::string rev = createSecretServer("search");
  struct Case {
    const char* what;
    Json server;
  };
  Case cases[] = {
      {"other program", {{"command", "evil"}, {"env", {{"API_TOKEN", "__KEEP__"}}}}},
      {"partly masked argument at another position",
       {{"command", "npx"}, {"args", {"--token=__KEEP__"}}}},
  };
  for (const auto& c : cases) {
    auto r = put("/api/mcp/servers/search", {{"revision", rev}, {"server", c.server}});
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_EQ(RouteEnv::body(r)["code"], "keep_not_found") << c.what;
  }
  EXPECT_EQ(config::revisionOf(readFile(env.dir / "config" / "mcp.json")), rev);
}

// The first create sends no revision. Although mcp.json does not exist yet, the empty expected
// revision conflicts, and no file is created.
TEST_F(MCPRoutes, RevisionComesFromHeadersBodyOrQueryAndStaleOnesConflict) {
  Json server = {{"command", "a"}};
  auto r = post("/api/mcp/servers", {{"name", "x"}, {"server", server}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(RouteEnv::body(r)["code"], "mcp_revision_conflict");
  EXPECT_FALSE(std::filesystem::exists(env.dir / "config" / "mcp.json"));

  std::string rev = revision();
  // If-Match in its weak quoted form wins over a stale body revision.
  r = post("/api/mcp/servers", {{"name", "x"}, {"revision", "stale"}, {"server", server}},
           {{"If-Match", " W/\"" + rev + "\" "}});
  ASSERT_TRUE(r && r->status == 201) << r->body;
  rev = RouteEnv::body(r)["revision"];

  r = post("/api/mcp/servers", {{"name", "y"}, {"server", server}}, {{"X-MCP-Revision", rev}});
  ASSERT_TRUE(r && r->status == 201) << r->body;
  std::string after_y = RouteEnv::body(r)["revision"];

  // The old revision is now stale.
  r = env.client->Delete("/api/mcp/servers/x?revision=" + rev);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  r = env.client->Delete("/api/mcp/servers/x?revision=" + after_y);
  ASSERT_TRUE(r && r->status == 200) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["ok"], true);
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"seeded", "wps", "y"}));
}

TEST_F(MCPRoutes, SeedConnectorsAreReadOnlyAndRenamesCannotTakeTakenNames) {
  std::string rev = createSecretServer("mine");
  // Chains the revision returned by the first create into the second.
  rev = RouteEnv::body(post("/api/mcp/servers", {{"name", "other"}, {"revision", rev}, {"server", {{"command", "b"}}}}))
            ["revision"];
  httplib::Headers h{{"If-Match", rev}};
  struct Case {
    const char* what;
    httplib::Result r;
    int status;
  };
  // Every request is sent while the array is built, in order, each with If-Match set to rev.
  // Because each one is refused, rev stays current for all of them and for the rename afterwards.
  Case cases[] = {
      {"create seed name", post("/api/mcp/servers", {{"name", "seeded"}, {"server", {{"command", "x"}}}}, h), 403},
      {"update seed", put("/api/mcp/servers/seeded", {{"server", {{"command", "x"}}}}, h), 403},
      {"delete seed", env.client->Delete("/api/mcp/servers/seeded", h), 403},
      {"toggle seed, malformed body", patch("/api/mcp/servers/seeded/enabled", "{oops", h), 403},
      {"rename onto seed", put("/api/mcp/servers/mine", {{"name", "seeded"}, {"server", {{"command", "x"}}}}, h), 403},
      {"rename onto user", put("/api/mcp/servers/mine", {{"name", "other"}, {"server", {{"command", "x"}}}}, h), 409},
      {"update unknown", put("/api/mcp/servers/nobody", {{"server", {{"command", "x"}}}}, h), 404},
      {"create duplicate", post("/api/mcp/servers", {{"name", "mine"}, {"server", {{"command", "x"}}}}, h), 409},
      {"create without name", post("/api/mcp/servers", {{"server", {{"command", "x"}}}}, h), 400},
      {"invalid server", post("/api/mcp/servers", {{"name", "bad name!"}, {"server", {{"command", "x"}}}}, h), 400},
      {"plain http to a public host",
       post("/api/mcp/servers", {{"name", "web"}, {"server", {{"type", "sse"}, {"url", "http://example.com/mcp"}}}}, h), 400},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.r) << c.what;
    EXPECT_EQ(c.r->status, c.status) << c.what << ": " << c.r->body;
  }
  EXPECT_EQ(RouteEnv::body(cases[0].r)["code"], "mcp_seed_readonly");
  EXPECT_EQ(RouteEnv::body(cases[4].r)["code"], "mcp_seed_readonly");
  EXPECT_EQ(RouteEnv::body(cases[9].r)["code"], "invalid_name");
  EXPECT_EQ(RouteEnv::body(cases[10].r)["code"], "insecure_http");
  EXPECT_EQ(RouteEnv::body(cases[10].r)["field"], "allowInsecurePrivateNetwork");
  // The revision is unchanged, so none of the refused requests wrote the file.
  EXPECT_EQ(config::revisionOf(readFile(env.dir / "config" / "mcp.json")), rev);

  // A rename to a free name moves the entry.
  auto r = put("/api/mcp/servers/mine", {{"name", "renamed"}, {"server", {{"command", "npx"}}}}, h);
  ASSERT_TRUE(r && r->status == 200) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["server"]["name"], "renamed");
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"other", "renamed", "seeded", "wps"}));
}

// A body without enabled answers 400. False stores the flag, shows disabled, removes the server
// from the manager and makes a test answer 409. True puts the server back.
TEST_F(MCPRoutes, ToggleStoresTheFlagAndTakesTheServerOutOfTheManager) {
  std::string rev = createSecretServer("search");
  auto r = patch("/api/mcp/servers/search/enabled", runtime::to_api_json(Json{{"revision", rev}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << "a body without enabled must not disable";
  r = patch("/api/mcp/servers/search/enabled", runtime::to_api_json(Json{{"revision", rev}, {"enabled", false}}));
  ASSERT_TRUE(r && r->status == 200) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["server"]["status"], "disabled");
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"seeded", "wps"}));
  rev = RouteEnv::body(r)["revision"];

  auto t = post("/api/mcp/servers/search/test", Json::object());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->status, 409);
  EXPECT_EQ(RouteEnv::body(t)["code"], "mcp_disabled");

  r = patch("/api/mcp/servers/search/enabled", runtime::to_api_json(Json{{"revision", rev}, {"enabled", true}}));
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"search", "seeded", "wps"}));
}

// Three import cases: text that is not JSON, text naming only seed servers, and a mix that adds,
// replaces and skips. The first two save nothing, so they need no revision.
TEST_F(MCPRoutes, ImportSortsServersIntoAddedUpdatedAndSkipped) {
  // Text that is not JSON: one issue, nothing written.
  auto r = post("/api/mcp/servers/import", {{"text", "{nope"}});
  ASSERT_TRUE(r && r->status == 200);
  Json out = RouteEnv::body(r);
  EXPECT_EQ(out["added"], Json::array());
  EXPECT_EQ(out["skipped"], Json::parse(R"([{"field":"text","reason":"JSON 语法错误","code":"invalid_json"}])"));
  EXPECT_FALSE(std::filesystem::exists(env.dir / "config" / "mcp.json"));

  // Only seed names: nothing written, no revision needed, the loaded revision answered.
  r = post("/api/mcp/servers/import", {{"text", R"({"mcpServers":{"seeded":{"command":"x"}}})"}});
  ASSERT_TRUE(r && r->status == 200);
  // No file exists yet, so the answered revision is revisionOf the empty string.
  EXPECT_EQ(RouteEnv::body(r)["revision"], config::revisionOf(""));
  EXPECT_EQ(RouteEnv::body(r)["skipped"][0]["code"], "mcp_seed_readonly");

  std::string rev = createSecretServer("old");
  // old replaces an existing entry and fresh is new. web is plain HTTP to a public host, and
  // broken has an empty command.
  std::string text = R"({"mcpServers":{"old":{"command":"new-cmd"},"fresh":{"command":"f"},)"
                     R"("web":{"type":"sse","url":"http://example.com/mcp"},"broken":{"command":""}}})";
  r = post("/api/mcp/servers/import", {{"revision", rev}, {"text", text}});
  ASSERT_TRUE(r && r->status == 200) << r->body;
  out = RouteEnv::body(r);
  EXPECT_EQ(out["added"], Json({"fresh"}));
  EXPECT_EQ(out["updated"], Json({"old"}));
  ASSERT_EQ(out["skipped"].size(), 2u);
  // broken comes first because parse issues head the skipped list, and web's security refusal is
  // appended later in the loop.
  EXPECT_EQ(out["skipped"][0]["name"], "broken");
  EXPECT_EQ(out["skipped"][0]["code"], "missing_command");
  EXPECT_EQ(out["skipped"][1]["name"], "web");
  EXPECT_EQ(out["skipped"][1]["code"], "insecure_http");
  auto stored = env.mcpUser->Load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->revision, out["revision"]);
  // An import replaces the entry whole: the old secrets are gone.
  EXPECT_TRUE(stored->document.servers.at("old").args.empty());
  EXPECT_EQ(env.mgr->Servers(), (std::vector<std::string>{"fresh", "old", "seeded", "wps"}));
}

// With the user layer off, the list shows only the seed and sends no revision headers. A create
// answers 409 with the disabled code. A delete answers 404, because the empty user layer fails
// before the save is attempted.
TEST(MCPRoutesUserLayerOff, OnlySeedConnectorsAndWritesRefused) {
  RouteEnv env(RouteEnvOptions{.seed = {{"seeded", seedServer()}}, .userConfigEnabled = false});
  auto r = env.client->Get("/api/mcp/servers");
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_FALSE(r->has_header("X-MCP-Revision"));
  EXPECT_FALSE(r->has_header("ETag"));
  EXPECT_EQ(RouteEnv::body(r).size(), 1u);

  r = env.client->Post("/api/mcp/servers", runtime::to_api_json(Json{{"name", "n"}, {"server", {{"command", "c"}}}}),
                       "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(RouteEnv::body(r)["code"], "mcp_user_config_disabled");
  r = env.client->Delete("/api/mcp/servers/n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

// A truncated mcp.json makes both reads and writes answer 500 with the unreadable code, the path
// and the parse detail. A write carrying the matching revision still leaves the bytes as they
// were, because the load fails before any save.
TEST_F(MCPRoutes, AnUnreadableUserFileIsNamedAndNeverWrittenOver) {
  const std::string path = env.mcpUser->Path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string broken = R"({"version":1,"mcpServers":{"mine":{"command":"np)";
  std::ofstream(path, std::ios::binary) << broken;

  auto r = env.client->Get("/api/mcp/servers");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  auto body = RouteEnv::body(r);
  EXPECT_EQ(body["code"], "mcp_user_config_unreadable");
  EXPECT_EQ(body["path"], path);
  EXPECT_NE(body["error"].get<std::string>().find(path), std::string::npos) << body.dump();
  EXPECT_TRUE(body["detail"].get<std::string>().starts_with("mcp: parse user config: ")) << body.dump();

  // Writes meet the same answer and leave the file as it was.
  r = post("/api/mcp/servers", {{"name", "n"}, {"revision", config::revisionOf(broken)}, {"server", {{"command", "c"}}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(RouteEnv::body(r)["code"], "mcp_user_config_unreadable");
  EXPECT_EQ(readFile(path), broken);
}

// Adds a connector to the fake HTTP server with allowInsecurePrivateNetwork, since it uses plain
// HTTP on loopback. Adds a second one on a dead port whose query token is masked in the view.
// Testing the first answers 200 with its tools and state ok. Testing the second answers 502 with
// state error and no token. Both results persist in mcp-status.json.
TEST(MCPRoutesTest, ConnectionTestListsToolsAndRecordsStatus) {
  testsupport::FakeMcpHttp fake;
  RouteEnv env;
  Json server = {{"transport", "streamable-http"}, {"url", fake.streamable_url()}, {"allowInsecurePrivateNetwork", true}};
  auto r = env.client->Post("/api/mcp/servers",
                            runtime::to_api_json(Json{{"name", "fake"}, {"revision", config::revisionOf("")}, {"server", server}}),
                            "application/json");
  ASSERT_TRUE(r && r->status == 201) << r->body;
  // A second connector on a loopback port where nothing listens, with a secret in its query.
  const int dead_port = 1;
  Json dead = {{"transport", "streamable-http"},
               {"url", "http://127.0.0.1:" + std::to_string(dead_port) + "/mcp?token=hunter2"},
               {"allowInsecurePrivateNetwork", true}};
  r = env.client->Post("/api/mcp/servers",
                       runtime::to_api_json(Json{{"name", "dead"}, {"revision", RouteEnv::body(r)["revision"]}, {"server", dead}}),
                       "application/json");
  ASSERT_TRUE(r && r->status == 201) << r->body;
  EXPECT_EQ(RouteEnv::body(r)["server"]["url"], "http://127.0.0.1:" + std::to_string(dead_port) + "/mcp?token=__KEEP__");

  r = env.client->Post("/api/mcp/servers/fake/test", "{}", "application/json");
  ASSERT_TRUE(r && r->status == 200) << r->body;
  Json out = RouteEnv::body(r);
  EXPECT_EQ(out["tool_names"][0], "echo");
  EXPECT_EQ(out["status"]["state"], "ok");
  EXPECT_TRUE(out["status"].contains("last_success_at"));

  r = env.client->Post("/api/mcp/servers/dead/test", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  out = RouteEnv::body(r);
  EXPECT_EQ(out["code"], "mcp_test_failed") << r->body;
  EXPECT_EQ(out["status"]["state"], "error");
  EXPECT_EQ(r->body.find("hunter2"), std::string::npos);

  // The view reports what the manager recorded, and the status file keeps it.
  auto list = RouteEnv::body(env.client->Get("/api/mcp/servers"));
  // dead sorts before fake, so list[0] is the failed connector and list[1] the working one.
  EXPECT_EQ(list[0]["name"], "dead");
  EXPECT_EQ(list[0]["status"], "error");
  EXPECT_EQ(list[1]["status"], "ok");
  std::string status_file = readFile(env.dir / "config" / "mcp-status.json");
  EXPECT_NE(status_file.find("\"fake\""), std::string::npos);
  EXPECT_EQ(status_file.find("hunter2"), std::string::npos);

  r = env.client->Post("/api/mcp/servers/nobody/test", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

// A seed server exists and is enabled, so the missing manager is what yields 503.
TEST(MCPRoutesTest, WithoutManagerTheTestIsUnavailable) {
  RouteEnv env(RouteEnvOptions{.seed = {{"seeded", seedServer()}}, .withManager = false});
  auto r = env.client->Post("/api/mcp/servers/seeded/test", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(RouteEnv::body(r)["error"], "MCP Manager 未启用");
}

// Masking cases: a value after a flag, an inline flag= value, a header value after -H, a bare
// Bearer value, an sk- prefixed argument, and the argument after one containing token. A URL with
// userinfo becomes redacted and its api_key parameter is masked, while plain arguments stay as
// they are.
TEST(MCPMask, ArgumentsAndURLs) {
  struct Case {
    std::vector<std::string> in, out;
  };
  Case cases[] = {
      {{"--api-key", "abc", "--verbose"}, {"--api-key", "__KEEP__", "--verbose"}},
      {{"--token=xyz"}, {"--token=__KEEP__"}},
      {{"-H", "Authorization: Bearer t"}, {"-H", "__KEEP__"}},
      {{"Bearer abc"}, {"__KEEP__"}},
      {{"sk-abcdef"}, {"__KEEP__"}},
      {{"mytoken", "value", "after"}, {"mytoken", "__KEEP__", "after"}},
      {{"https://u:p@h.example/x?api_key=s&q=1"}, {"https://redacted@h.example/x?api_key=__KEEP__&q=1"}},
      {{"plain", "-y"}, {"plain", "-y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(maskArgs(c.in), c.out) << c.in[0];
  // displayMCPURL sorts the query parameters and collapses the repeated token into one masked
  // value. Text that is not a URL gives an empty string.
  EXPECT_EQ(displayMCPURL("https://h.example/mcp?z=1&token=a&token=b&a=2"),
            "https://h.example/mcp?a=2&token=__KEEP__&z=1");
  EXPECT_EQ(displayMCPURL("not a url"), "");
}

}  // namespace
}  // namespace quillary::server
