#pragma once
// The short requests that must get through while chat streams and slow uploads hold every
// ordinary worker: the health check, the settings read, the quit route and the wake-up that a
// second start sends.

#include <string>
#include <string_view>

#include "httpd/transport.h"

namespace quillary::server {

// `path` as sent, without the query.
bool isControlRequest(std::string_view method, std::string_view path);

// How the local API listens: its control requests keep workers of their own.
httpd::ListenerOptions apiListenerOptions(std::string host, int port);

}  // namespace quillary::server
