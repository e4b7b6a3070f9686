/*
 * Assembles the agent extensions from the settings. MCP servers come from the settings' list
 * merged with the user file's list, filtered to the enabled ones, then converted into the
 * manager's config together with the settings' timeouts. The skill loader and the two system-text
 * sections are built from the same settings.
 */
#include "cmd/quillary/extensions.h"

#include "runtime/log.h"
#include "skill/section_provider.h"

namespace quillary::cmd {

std::map<std::string, config::MCPServerConfig> loadMCPUserServers(const config::MCPUserStore& store,
                                                                   const config::Config& cfg) {
  // With the user layer off, the store is not read at all.
  if (!cfg.mcp.UserConfigIsEnabled()) return {};
  auto loaded = store.Load();
  if (!loaded) {
    runtime::logger().warn("MCP 用户配置读取失败，按种子层运行", {runtime::kv("err", loaded.error())});
    return {};
  }
  // The loaded document is a local, so its server map is moved out rather than copied.
  return std::move(loaded->document.servers);
}

std::map<std::string, mcp::ServerConfig> effectiveMCPServers(const config::MCPUserStore& store,
                                                             const config::Config& cfg) {
  // The filter runs after the merge, so a disabled user entry also removes the settings entry it
  // replaces.
  return mcp::FromConfigMap(
      config::FilterEnabledMCPServers(config::MergeMCPServers(cfg.mcp.servers, loadMCPUserServers(store, cfg))));
}

std::shared_ptr<mcp::Manager> newMCPManager(const config::Config& cfg, const config::MCPUserStore& store,
                                            std::string status_path) {
  mcp::Config mc;
  mc.servers = effectiveMCPServers(store, cfg);
  // The settings hold both timeouts as whole seconds.
  mc.connect_timeout = std::chrono::seconds(cfg.mcp.connect_timeout);
  mc.call_timeout = std::chrono::seconds(cfg.mcp.call_timeout);
  mc.status_path = std::move(status_path);
  return mcp::New(std::move(mc));
}

std::shared_ptr<skill::Loader> newSkillLoader(const config::Config& cfg, const std::filesystem::path& state_root) {
  // An empty state root falls back to the current folder.
  return skill::NewManagedLoader(cfg.skill.dir, state_root.empty() ? std::filesystem::path(".") : state_root,
                                 cfg.skill.max_write_bytes, cfg.skill.trash_retention_days);
}

std::vector<prompt::SectionProvider> sessionSections(const config::Config& cfg,
                                                     std::shared_ptr<const skill::Loader> skills) {
  return {prompt::PromptFileSection(cfg.chat.system_prompt_path), skill::SkillsSection(std::move(skills))};
}

}  // namespace quillary::cmd
