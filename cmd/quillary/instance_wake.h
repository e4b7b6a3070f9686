#pragma once
// Finding the running copy's web interface and waking it: a second start asks the first to show
// its launcher, and falls back to the browser.

#include <functional>
#include <optional>
#include <string>

#include "cmd/quillary/local_http.h"
#include "config/config.h"
#include "runtime/clock.h"

namespace quillary::cmd {

// The web interface's address: "http://<host>:<port>", 127.0.0.1 for an empty or wildcard host.
std::string uiURL(const config::Config& cfg);

// Returns once a TCP connection to host:port succeeds (500 ms per try, 200 ms between tries), or
// after 10 s without one.
void waitPort(const std::string& host, int port, runtime::Clock& clock);
void waitPort(const config::Config& cfg);

// How the second copy reaches the first.
struct WakeSteps {
  // POST with an empty JSON body; none when no answer came.
  std::function<std::optional<LocalAnswer>(const std::string& url)> post;
  std::function<void(const std::string& url)> openBrowser;
  // Tries the single-instance lock once more; true once it is ours.
  std::function<bool()> takeLock;
};

enum class Wake {
  Shown,     // the running copy showed its launcher
  Browser,   // the browser was sent to the interface
  TakeOver,  // the running copy ended meanwhile: this one runs in its place
};

// The second copy: waits for the first's port, asks it to show its launcher and, unless it
// answered 200, opens the web interface in the browser. A first copy on its way out (its port
// closed, or answering "quitting") is waited for: once the lock comes free, this copy takes over
// instead of leaving nothing running.
Wake waitPortThenWake(const config::Config& cfg, const WakeSteps& steps, runtime::Clock& clock);

}  // namespace quillary::cmd
