#pragma once
// Starting the program at log-in: an XDG autostart entry (autostart/solvantis.desktop in the
// user's configuration folder) that runs the executable with --autostart.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::platform {

class AutostartEntry {
 public:
  // The entry in $XDG_CONFIG_HOME/autostart, else ~/.config/autostart. An error when no
  // configuration folder is known, the autostart path is not a folder, or `create` is set and
  // the folder cannot be created.
  static runtime::Result<AutostartEntry> Open(bool create);

  // Replaces the entry (written whole or not at all) so that it starts `exe --autostart`.
  runtime::Result<void> Set(const std::filesystem::path& exe) const;
  // Removes the entry; an entry that is not there counts as removed.
  runtime::Result<void> Remove() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  explicit AutostartEntry(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

// The entry's text for `exe`.
std::string autostartEntryText(const std::filesystem::path& exe);
// One argument of an Exec line, quoted so that any path stays one argument: double quotes with
// ", `, $ and \ escaped, % doubled, then the key-file escapes of a string value applied.
std::string quoteExecArgument(std::string_view arg);

}  // namespace quillary::platform
