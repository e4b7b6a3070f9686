#pragma once
// Helpers shared by the routes that talk to the account service.

#include "httpd/http.h"
#include "runtime/error.h"

namespace quillary::server {

// An account-service status error answers with its own status, message and code; any other
// failure with 502 and the error's text.
void writeCloudErr(httpd::Response& res, const runtime::Error& err);

}  // namespace quillary::server
