#pragma once
// Console detection and the fatal message, which on this platform go to standard error.

#include <string>

namespace quillary::platform {

// True when standard error is a terminal (or QUILLARY_CONSOLE=1): logs then go there.
bool hasConsole();
// The stand-in for a modal error box: the title and text on standard error.
void fatalDialog(const std::string& title, const std::string& text);
// Shows a URL to the user: xdg-open when a desktop session exists, else a line on stderr.
// Returns at once; a failure to start the browser is not reported.
void openBrowser(const std::string& url);

}  // namespace quillary::platform
