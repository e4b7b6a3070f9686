#pragma once
// Console detection, the fatal message on standard error and showing a URL to the user.

#include <string>

namespace quillary::platform {

// True when standard error is a terminal (or QUILLARY_CONSOLE=1): logs then go there.
bool hasConsole();
// A fatal start-up message on standard error: the title, then the text.
void printFatal(const std::string& title, const std::string& text);
// Shows a URL to the user: xdg-open when a desktop session exists, else a line on stderr.
// Returns at once; a failure to start the browser is not reported.
void openBrowser(const std::string& url);

}  // namespace quillary::platform
