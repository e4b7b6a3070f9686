#pragma once
// The agent extensions as start-up builds them: the user's MCP file merged over the settings'
// servers into the MCP manager, the skill store, and the sections of every session's system text.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/mcp_user_store.h"
#include "mcp/manager.h"
#include "prompt/section.h"
#include "skill/loader.h"

namespace quillary::cmd {

// The servers of the user's mcp.json; none when the settings switch the user layer off, and
// none (with a warning) when the file cannot be read, so a broken file leaves the settings'
// servers running.
std::map<std::string, config::MCPServerConfig> loadMCPUserServers(const config::MCPUserStore& store,
                                                                   const config::Config& cfg);

// The enabled servers of the settings and the user's file, a user entry replacing a settings
// entry of the same name.
std::map<std::string, mcp::ServerConfig> effectiveMCPServers(const config::MCPUserStore& store,
                                                             const config::Config& cfg);

std::shared_ptr<mcp::Manager> newMCPManager(const config::Config& cfg, const config::MCPUserStore& store,
                                            std::string status_path);

std::shared_ptr<skill::Loader> newSkillLoader(const config::Config& cfg, const std::filesystem::path& state_root);

// The system prompt file, then the skill catalogue.
std::vector<prompt::SectionProvider> sessionSections(const config::Config& cfg,
                                                     std::shared_ptr<const skill::Loader> skills);

}  // namespace quillary::cmd
