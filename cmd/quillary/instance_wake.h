#pragma once
// Finding the running copy's web interface and waking it: a second start asks the first to show
// its launcher, and falls back to the browser.

#include <functional>
#include <string>

#include "config/config.h"
#include "runtime/clock.h"

namespace quillary::cmd {

// The web interface's address: "http://<host>:<port>", 127.0.0.1 for an empty or wildcard host.
std::string uiURL(const config::Config& cfg);

// Returns once a TCP connection to host:port succeeds (500 ms per try, 200 ms between tries), or
// after 10 s without one.
void waitPort(const std::string& host, int port, runtime::Clock& clock);
void waitPort(const config::Config& cfg);

// The second copy: waits for the first's port, asks it to show its launcher and, unless it
// answered 200, opens the web interface in the browser.
void waitPortThenWake(const config::Config& cfg, const std::function<int(const std::string&)>& post,
                      const std::function<void(const std::string&)>& openBrowser);

}  // namespace quillary::cmd
