#pragma once
// Who may talk to the local API. A web page can reach 127.0.0.1 from the user's browser; what
// gives it away is the name it used (DNS rebinding: a page on attacker.example whose name
// later resolves to 127.0.0.1) and, for writes, the page's origin.

#include <string>
#include <string_view>

#include "httpd/http.h"

namespace quillary::httpd {

// Whether a Host header's value names this server: the listening host, "localhost", "[::1]" or
// an address of 127.0.0.0/8 written as four decimal octets, each with no port or exactly
// `port`. Names are compared as browsers send them: lower case, no trailing dot, no userinfo.
// A wildcard listening host (0.0.0.0, ::) also takes any IP literal, never a name.
bool is_own_authority(std::string_view authority, std::string_view listen_host, int port);

// Whether an Origin header names a page of this server: "http://" and an authority as above,
// whose port, absent meaning 80, is `port`.
bool is_own_origin(std::string_view origin, std::string_view listen_host, int port);

// Refuses requests that a web page on another site could have sent: a Host header that does
// not name this server, and a state-changing request whose Origin is not this server. The
// port is the one the request arrived on. Answers 403 and gives false when refused.
bool admit_request(const Request& req, const std::string& listen_host, Response& res);

}  // namespace quillary::httpd
