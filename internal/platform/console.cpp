#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop_session.h"

namespace quillary::platform {

bool hasConsole() {
  if (const char* forced = std::getenv("QUILLARY_CONSOLE"); forced && *forced) return std::string(forced) == "1";
  return ::isatty(STDERR_FILENO) == 1;
}

void printFatal(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

void openBrowser(const std::string& url) {
  if (hasDesktopSession() && startProgram({"xdg-open", url})) return;
  // No desktop to hand it to: the address is told on standard error for the user to open.
  std::fprintf(stderr, "quillary: open %s\n", url.c_str());
  std::fflush(stderr);
}

}  // namespace quillary::platform
