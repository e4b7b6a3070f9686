#pragma once
// The short requests that must get through while chat streams and slow uploads hold every
// ordinary worker: the health check, the settings read, the quit route and the wake-up that a
// second start sends.

#include <string_view>

namespace quillary::server {

// `path` as sent, without the query.
bool isControlRequest(std::string_view method, std::string_view path);

}  // namespace quillary::server
