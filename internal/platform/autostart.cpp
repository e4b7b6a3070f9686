/*
 * Finds, writes and removes the XDG autostart entry. Open resolves the user configuration folder,
 * creates its autostart subfolder only when asked, and rejects anything there that is not a
 * folder. Set writes the text from autostartEntryText through runtime::write_file_atomic, and
 * Remove unlinks the file. quoteExecArgument quotes the executable path in two passes: first the
 * quoting an Exec argument needs, then the escapes of a key-file string value.
 */
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/user_config.h"
#include "runtime/file.h"

namespace quillary::platform {
namespace fs = std::filesystem;

runtime::Result<AutostartEntry> AutostartEntry::Open(bool create) {
  auto config = userConfigDir();
  if (!config) return std::unexpected(config.error().wrap("autostart"));
  fs::path dir = *config / "autostart";
  std::error_code ec;
  // ec stays clear when create is false, so the check below can only fail on a creation error.
  if (create) fs::create_directories(dir, ec);
  if (ec) return runtime::fail("autostart: create " + dir.string() + ": " + ec.message());
  // A missing folder is not an error here: Open(false) still returns an entry, and its Remove
  // succeeds through ENOENT.
  auto status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return runtime::fail("autostart: not a folder: " + dir.string());
  return AutostartEntry(dir / "solvantis.desktop");
}

runtime::Result<void> AutostartEntry::Set(const fs::path& exe) const {
  return runtime::wrap_error(runtime::write_file_atomic(file_, autostartEntryText(exe)), "autostart");
}

runtime::Result<void> AutostartEntry::Remove() const {
  // errno is read straight after unlink, before any other call can change it.
  if (::unlink(file_.c_str()) == 0 || errno == ENOENT) return {};
  return runtime::fail("autostart: remove " + file_.string() + ": " + std::strerror(errno));
}

std::string quoteExecArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    // Traced through both passes, `/a"b` becomes `"/a\"b"` here, and the second pass doubles the
    // backslash to `"/a\\"b"`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The key file unescapes the value before the Exec line is split into arguments.
  std::string value;
  // A backslash added above is doubled again, so `/a\b` ends as `"/a\\\\b"`; a newline becomes the
  // two characters `\n`.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string autostartEntryText(const fs::path& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Solvantis\n"
         "Exec=" +
         quoteExecArgument(exe.string()) +
         " --autostart\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace quillary::platform
