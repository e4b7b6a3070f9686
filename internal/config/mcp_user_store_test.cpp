/*
 * Exercises the MCP user store on real files in a scratch folder, along with the server JSON
 * reader, the merge and filter helpers and transport normalisation. The store tests follow the
 * revision protocol: Load, then Save with the revision it returned, then check the file's bytes,
 * mode and revision. Broken, oversized and stale inputs are checked both for their error text and
 * for leaving the file untouched.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/mcp_json.h"
#include "config/mcp_user_store.h"
#include "config/test_files.h"

namespace quillary::config {
namespace {

using testing::read_text;
using testing::ScratchDir;

// Builds a version-1 document that holds one named server, the shape most store tests save.
MCPUserDocument one_server(std::string name, MCPServerConfig server) {
  MCPUserDocument doc{.version = 1};
  doc.servers[std::move(name)] = std::move(server);
  return doc;
}

// Walks a missing-file load, a first save, a reload and a stale second save, all against the same
// path.
TEST(MCPUserStore, RevisionsGuardEverySave) {
  ScratchDir dir;
  // The config subfolder does not exist yet, so the first Save must create it.
  auto store = NewMCPUserStore((dir.path() / "config" / "mcp.json").string());
  auto empty = store->Load();
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->document.version, 1);
  EXPECT_TRUE(empty->document.servers.empty());
  // The literal pins the revision a missing file reports, which the first Save below passes as its
  // expected value.
  EXPECT_EQ(empty->revision, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto doc = one_server("search", MCPServerConfig{.transport = "stdio", .command = "srv"});
  auto first = store->Save(empty->revision, doc);
  ASSERT_TRUE(first) << first.error().message();
  // The returned revision must match a hash of what actually landed on disk, so it stays valid for
  // the next Save.
  EXPECT_EQ(*first, revisionOf(read_text(store->Path())));
  auto reloaded = store->Load();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->revision, *first);
  // Decoding the written file must give an equal document, so no field is lost between writing and
  // reading.
  EXPECT_EQ(reloaded->document, doc);

  // A second writer that started from the old revision loses, and the file stays as it was.
  std::string before = read_text(store->Path());
  // empty->revision no longer matches the file, so this save must be refused.
  auto stale = store->Save(empty->revision, one_server("other", MCPServerConfig{.command = "x"}));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is(kMCPRevisionConflictCode));
  EXPECT_EQ(stale.error().message(), "mcp: revision conflict");
  EXPECT_EQ(read_text(store->Path()), before);

  struct stat st {};
  ASSERT_EQ(::stat(store->Path().c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write on the file, owner-only on the
  // folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder must hold only mcp.json, so no temporary file is left behind after the atomic
  // write.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "config")) {
    EXPECT_EQ(entry.path().filename(), "mcp.json") << "temporary file left behind";
  }
}

// Pins the exact bytes Save writes, so any change to key order, escaping or indentation shows up
// here.
TEST(MCPUserStore, WritesKeysInFixedOrder) {
  ScratchDir dir;
  auto store = NewMCPUserStore((dir.path() / "mcp.json").string());
  // Version 0 in the document must come out as 1 in the file.
  MCPUserDocument doc{.version = 0};
  // "b" is inserted before "a", yet the output lists "a" first and its headers come out sorted.
  // The false confirm and allowInsecurePrivateNetwork of "b" are still written, and so is enabled
  // because it is set. "a" omits enabled, url and headers.
  doc.servers["b"] = MCPServerConfig{.transport = "sse", .url = "https://x.test/sse?a=<b>",
                                     .headers = {{"X-Z", "1"}, {"Authorization", "Bearer t"}}, .enabled = false};
  doc.servers["a"] = MCPServerConfig{.transport = "stdio", .command = "run", .args = {"--x"}, .env = {{"K", "v"}},
                                     .confirm = true, .allow_insecure_private_network = true};
  // No file exists yet, so revisionOf("") is the current revision.
  ASSERT_TRUE(store->Save(revisionOf(""), doc));
  EXPECT_EQ(read_text(store->Path()), R"({
  "version": 1,
  "mcpServers": {
    "a": {
      "transport": "stdio",
      "command": "run",
      "args": [
        "--x"
      ],
      "env": {
        "K": "v"
      },
      "confirm": true,
      "allowInsecurePrivateNetwork": true
    },
    "b": {
      "transport": "sse",
      "url": "https://x.test/sse?a=\u003cb\u003e",
      "headers": {
        "Authorization": "Bearer t",
        "X-Z": "1"
      },
      "confirm": false,
      "enabled": false,
      "allowInsecurePrivateNetwork": false
    }
  }
}
)");
}

TEST(MCPUserStore, VersionZeroReadsAsOne) {
  ScratchDir dir;
  // Besides the version, this checks that a server with only a command decodes with transport
  // "stdio".
  auto path = dir.write("mcp.json", R"({"version":0,"mcpServers":{"s":{"command":"c"}}})");
  auto store = NewMCPUserStore(path);
  auto loaded = store->Load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->document.version, 1);
  EXPECT_EQ(loaded->document.servers.at("s").transport, "stdio");
}

TEST(MCPUserStore, BrokenOrOversizedFilesFailToLoad) {
  ScratchDir dir;
  // Each case overwrites the same file. The second and third cases are valid JSON with a member of
  // the wrong type. The last is one byte over kMCPUserConfigMaxBytes, all spaces, so only the size
  // check can reject it.
  struct Case {
    std::string text;
    std::string prefix;
  } cases[] = {
      {"{not json", "mcp: parse user config: "},
      {R"({"mcpServers":{"s":{"args":"not a list"}}})", "mcp: parse user config: "},
      {R"({"version":"1"})", "mcp: parse user config: "},
      {std::string(kMCPUserConfigMaxBytes + 1, ' '), "mcp: user config exceeds 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto store = NewMCPUserStore(dir.write("mcp.json", c.text));
    auto loaded = store->Load();
    ASSERT_FALSE(loaded) << c.text.substr(0, 40);
    EXPECT_TRUE(loaded.error().message().starts_with(c.prefix)) << loaded.error().message();
    // as<> finds the marker through the wrapping, and its path must be the store's own.
    const auto* unreadable = loaded.error().as<MCPUserConfigUnreadable>();
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->path, store->Path());
    // A broken file is never silently replaced.
    EXPECT_FALSE(store->Save(revisionOf(c.text), MCPUserDocument{}));
  }
  // An empty path fails before any locking or reading.
  EXPECT_EQ(MCPUserStore("").Save("", MCPUserDocument{}).error().message(), "mcp: user config path is empty");
}

// Pads one env value so the file hits the limit exactly, then goes one byte over.
TEST(MCPUserStore, SizeLimitCountsTheFinalLineFeed) {
  ScratchDir dir;
  auto store = NewMCPUserStore((dir.path() / "mcp.json").string());
  auto doc_with = [](size_t pad) {
    return one_server("s", MCPServerConfig{.transport = "stdio", .command = "c", .env = {{"P", std::string(pad, 'x')}}});
  };
  // Measure the encoding without padding, then pad to exactly the limit.
  ASSERT_TRUE(store->Save(revisionOf(""), doc_with(0)));
  // base already includes the final line feed. Each 'x' encodes as one byte, so padding by the
  // limit minus base makes the file exactly kMCPUserConfigMaxBytes long.
  size_t base = read_text(store->Path()).size();
  auto rev = store->Load()->revision;
  auto exact = store->Save(rev, doc_with(kMCPUserConfigMaxBytes - base));
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(read_text(store->Path()).size(), kMCPUserConfigMaxBytes);
  // One more byte pushes the encoding past the limit, so Save refuses it.
  auto over = store->Save(*exact, doc_with(kMCPUserConfigMaxBytes - base + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "mcp: user config exceeds 1048576 bytes");
  // The refused save leaves the file, and so its revision, unchanged.
  EXPECT_EQ(store->Load()->revision, *exact);
}

// "type" is read only when "transport" is empty, so the fourth case stays stdio although "type"
// says sse. Unknown names such as WebSocket are trimmed and lower-cased but otherwise kept.
TEST(MCPServerJSON, TransportSpellings) {
  struct Case {
    const char* json;
    const char* transport;
  } cases[] = {
      {R"({"type":"HTTP","url":"https://x"})", "streamable-http"},
      {R"({"transport":"  SSE "})", "sse"},
      {R"({"transport":"","type":"sse"})", "sse"},
      {R"({"transport":"stdio","type":"sse"})", "stdio"},
      {R"({"command":"c"})", "stdio"},
      {R"({"transport":"Streamable_HTTP"})", "streamable-http"},
      {R"({"transport":" WebSocket "})", "websocket"},
  };
  for (const auto& c : cases) {
    auto s = MCPServerFromJSONText(c.json);
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(s->transport, c.transport) << c.json;
  }
  // A member of the wrong type, even a value nested inside env, fails the whole server.
  EXPECT_FALSE(MCPServerFromJSONText(R"({"confirm":"yes"})"));
  EXPECT_FALSE(MCPServerFromJSONText(R"({"env":{"A":1}})"));
  // A null enabled stays unset rather than becoming false.
  auto absent = MCPServerFromJSONText(R"({"command":"c","enabled":null})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->enabled.has_value());
}

TEST(MCPMerge, UserReplacesSeedWholeAndFilterDropsDisabled) {
  std::map<std::string, MCPServerConfig> seed = {
      {"shared", MCPServerConfig{.transport = "stdio", .command = "seed", .env = {{"A", "1"}}, .confirm = true}},
      {"seed-only", MCPServerConfig{.command = "s", .enabled = false}},
  };
  std::map<std::string, MCPServerConfig> user = {
      {"shared", MCPServerConfig{.transport = "sse", .url = "https://u"}},
      {"user-only", MCPServerConfig{.command = "u", .enabled = true}},
  };
  // Three names result: "shared" from both maps, plus "seed-only" and "user-only".
  auto merged = MergeMCPServers(seed, user);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged.at("shared"), user.at("shared"));  // no key-by-key merge: env and confirm are gone
  // "shared" has enabled unset and still counts as enabled, so only "seed-only", which is set to
  // false, is dropped.
  auto enabled = FilterEnabledMCPServers(merged);
  EXPECT_EQ(enabled.size(), 2u);
  EXPECT_FALSE(enabled.contains("seed-only"));
  // Changing the merged copy must not reach the input maps.
  merged.at("shared").args.push_back("changed");
  EXPECT_TRUE(user.at("shared").args.empty());
}

// Unknown names such as grpc are trimmed and lower-cased and returned rather than rejected.
TEST(MCPTransportName, Normalisation) {
  EXPECT_EQ(NormalizeMCPTransport(""), "stdio");
  EXPECT_EQ(NormalizeMCPTransport(" Stdio\t"), "stdio");
  EXPECT_EQ(NormalizeMCPTransport("streamable"), "streamable-http");
  EXPECT_EQ(NormalizeMCPTransport("http"), "streamable-http");
  EXPECT_EQ(NormalizeMCPTransport(" GRPC "), "grpc");
}

}  // namespace
}  // namespace quillary::config
