#pragma once
// The first steps of start-up, each with one job: the process logger, the settings file and
// its seed, and the provider dependencies that settings changes rebuild.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/quillary/command_line.h"
#include "config/config.h"
#include "runtime/error.h"

namespace quillary::logfile {
class RotatingLogWriter;
}
namespace quillary::logring {
class Ring;
}
namespace quillary::rag {
class HttpClient;
}
namespace quillary::server {
struct Deps;
}

namespace quillary::cmd {

// Makes the state folder and its config, logs and data folders (the papers under data/rag)
// owner-only, creating them when missing: they hold keys, logs and personal text. Folders an older version left open to others
// are closed too.
runtime::Result<void> secureStateFolders(const std::filesystem::path& state_root);

struct ProcessLogs {
  std::shared_ptr<logfile::RotatingLogWriter> appLog;  // absent when app.log could not be opened
  std::shared_ptr<logring::Ring> ring;                  // the newest lines, for error reports
};

// Console runs log to standard error, others to app.log in the state folder (standard error when
// it cannot be opened); every line also goes to the in-memory ring. Becomes the process logger.
ProcessLogs setupLogging(bool console, const std::filesystem::path& state_root);

struct StartSettings {
  std::shared_ptr<config::Config> cfg;
  // The settings come from the state folder (seeded beside the program) rather than a named file.
  bool state_mode = false;
  // Set when the settings file was rejected and the seed took its place: which file, why.
  std::string setAside;
};

using FatalDialog = std::function<void(const std::string& title, const std::string& text)>;

// Finds and loads the settings, seeding and recovering them in state-folder mode. None after the
// failure was logged and, outside a console, shown with `fatal`.
std::optional<StartSettings> loadStartSettings(const CommandLine& line, const std::filesystem::path& state_root,
                                               bool console, const FatalDialog& fatal);

// The chat provider over `channels` and the retrieval client. Without channels there is no
// provider, and a turn asks the user to log in.
runtime::Result<std::shared_ptr<server::Deps>> buildDeps(const config::Config& cfg,
                                                         const std::vector<config::ChannelConfig>& channels,
                                                         const std::shared_ptr<rag::HttpClient>& rag_http);

}  // namespace quillary::cmd
