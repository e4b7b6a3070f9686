#pragma once
// What the program and its launcher window's process say to each other: one line per message,
// "kind" or "kind argument…", at most kMaxLauncherMessage bytes with the line end. Anything else
// ends the window process.
//
// Program to window:   "open <width> <height> <url>"  the window, its client area in device pixels
//                      "raise"                         bring it to the front
//                      (its input closing)             close the window and end
// Window to program:   "ready <dpi>"                   up on the display, whose DPI (0: unknown)
//                      "log <level> <line>"            a record of its log, formatted
//                      "raised"                        answers "raise"
//                      "closed"                        the user closed the window
//                      "failed"                        the page cannot be shown in it

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "runtime/log.h"

namespace quillary::platform {

inline constexpr std::size_t kMaxLauncherMessage = 8192;

// Splits a byte stream into messages without their line ends. A line that grows past the limit
// makes the stream unusable.
class MessageLines {
 public:
  // Appends `bytes`; whole lines go to `out`. False once a line is too long.
  bool feed(std::string_view bytes, std::vector<std::string>& out);

 private:
  std::string partial_;
  bool broken_ = false;
};

struct LauncherOpen {
  ClientSize client;
  std::string url;
};

// The message for each kind, with its line end; texts too long for a message are cut.
std::string openMessage(const LauncherOpen& open);
std::string readyMessage(unsigned dpi);
std::string logMessage(runtime::LogLevel level, std::string_view line);
std::string plainMessage(std::string_view kind);

std::string_view messageKind(std::string_view message);
// None when the message is not of that kind or its arguments are out of range.
std::optional<LauncherOpen> parseOpen(std::string_view message);
std::optional<unsigned> parseReady(std::string_view message);
struct LoggedLine {
  runtime::LogLevel level;
  std::string line;
};
std::optional<LoggedLine> parseLog(std::string_view message);

}  // namespace quillary::platform
