#pragma once
// Append-only state logs in the state folder's "logs" folder, rotated into numbered backups by
// size. Every writer opened here is registered so all can be closed and reopened together.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/log.h"

namespace quillary::logfile {

class RotatingLogWriter {
 public:
  // Opens (rotating first when the file is at or over the limit). 2 MiB and 1 backup.
  static runtime::Result<std::shared_ptr<RotatingLogWriter>> Open(std::filesystem::path path);
  ~RotatingLogWriter();

  // Positive values replace the current ones.
  void setLimits(std::int64_t max_bytes, int backups);
  runtime::Result<std::size_t> Write(std::string_view bytes);
  runtime::Result<void> Close();
  runtime::Result<void> Reopen();
  const std::filesystem::path& path() const { return path_; }
  // The open file's descriptor for handing to a child process; -1 when closed.
  int fd() const;

 private:
  explicit RotatingLogWriter(std::filesystem::path path) : path_(std::move(path)) {}
  runtime::Result<void> reopenLocked();

  mutable std::mutex mu_;
  int fd_ = -1;
  std::filesystem::path path_;
  std::int64_t maxBytes_ = 2 * 1024 * 1024;
  int backups_ = 1;
  std::int64_t size_ = 0;
};

// Removes `<path>.<n>`, shifts the numbered backups up by one and renames `path` to `<path>.1`.
// A missing file is skipped silently; other failures are logged and skipped.
void rotateLogFile(const std::filesystem::path& path, int backups);

// `<state_root>/logs/<name>`, registered.
runtime::Result<std::shared_ptr<RotatingLogWriter>> openStateLog(const std::filesystem::path& state_root,
                                                                 std::string_view name);
void closeAllStateLogs();
void reopenAllStateLogs();

// A log sink writing each line to the writer.
class RotatingSink : public runtime::LogSink {
 public:
  explicit RotatingSink(std::shared_ptr<RotatingLogWriter> writer) : writer_(std::move(writer)) {}
  void write(runtime::LogLevel level, std::string_view line) override;

 private:
  std::shared_ptr<RotatingLogWriter> writer_;
};

}  // namespace quillary::logfile
