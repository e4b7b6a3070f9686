// Start-up's assembly of the agent extensions: which MCP servers the manager starts with, and the
// sections of the system text.

#include "cmd/quillary/extensions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace quillary::cmd {
namespace {

namespace fs = std::filesystem;

// The store is bound to config/mcp.json inside the test folder; each test writes that file itself.
class Extensions : public ::testing::Test {
 protected:
  Extensions() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("extensions-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir / "config");
    store = config::NewMCPUserStore((dir / "config" / "mcp.json").string());
  }
  ~Extensions() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Builds a settings-layer stdio server whose enabled flag stays unset unless given.
  static config::MCPServerConfig stdio(std::string command, std::optional<bool> enabled = std::nullopt) {
    config::MCPServerConfig s;
    s.transport = "stdio";
    s.command = std::move(command);
    s.enabled = enabled;
    return s;
  }

  fs::path dir;
  std::shared_ptr<config::MCPUserStore> store;
};

TEST_F(Extensions, UserServersOverrideSeedAndDisabledOnesStayOff) {
  config::Config cfg;
  // One name shared with the user file, one settings-only entry, one disabled entry.
  cfg.mcp.servers = {{"shared", stdio("seed-cmd")}, {"seed-only", stdio("s")}, {"seed-off", stdio("x", false)}};
  write(dir / "config" / "mcp.json",
        R"({"version":1,"mcpServers":{"shared":{"command":"user-cmd"},"mine":{"command":"m"},)"
        R"("user-off":{"command":"u","enabled":false}}})");

  auto servers = effectiveMCPServers(*store, cfg);
  std::vector<std::string> names;
  for (const auto& [name, s] : servers) names.push_back(name);
  // The map yields sorted names. Both disabled entries, one from each layer, are absent.
  EXPECT_EQ(names, (std::vector<std::string>{"mine", "seed-only", "shared"}));
  EXPECT_EQ(servers.at("shared").command, "user-cmd");

  // The user layer switched off, or a file that cannot be read, leaves the settings' servers.
  cfg.mcp.user_config_enabled = false;
  EXPECT_EQ(effectiveMCPServers(*store, cfg).at("shared").command, "seed-cmd");
  cfg.mcp.user_config_enabled = true;
  // Malformed JSON makes the load fail, leaving the two enabled settings servers.
  write(dir / "config" / "mcp.json", "{not json");
  auto fallback = effectiveMCPServers(*store, cfg);
  EXPECT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback.at("shared").command, "seed-cmd");

  // The file is still malformed here, so the manager starts with the settings' servers only.
  auto mgr = newMCPManager(cfg, *store, (dir / "status.json").string());
  EXPECT_EQ(mgr->Servers(), (std::vector<std::string>{"seed-only", "shared"}));
}

TEST_F(Extensions, SystemTextHoldsThePromptFileThenTheSkillCatalogue) {
  config::Config cfg;
  cfg.chat.system_prompt_path = (dir / "system.md").string();
  cfg.skill.dir = (dir / "skills").string();
  write(dir / "system.md", "  你是助手。 \n");
  auto skills = newSkillLoader(cfg, dir);
  auto sections = sessionSections(cfg, skills);
  ASSERT_EQ(sections.size(), 2u);
  // The prompt file's surrounding whitespace is trimmed.
  EXPECT_EQ(sections[0]().content, "你是助手。");
  EXPECT_EQ(sections[1]().content, "");  // no skills yet

  // Providers read on every call, so a skill written after the sections were built shows up in the
  // next call.
  write(dir / "skills" / "digest" / "SKILL.md", "---\nname: digest\ndescription: Digest a paper\n---\nSteps.\n");
  auto section = sections[1]();
  EXPECT_EQ(section.key, "skills");
  EXPECT_EQ(section.label, "技能");
  EXPECT_NE(section.content.find("- digest: Digest a paper"), std::string::npos) << section.content;
  // The trash folder sits under the state root passed to newSkillLoader.
  EXPECT_EQ(skills->trash_dir(), dir / "data" / "skill-trash");
}

}  // namespace
}  // namespace quillary::cmd
