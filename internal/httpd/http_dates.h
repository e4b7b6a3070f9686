#pragma once
// HTTP dates, written and read without the process locale (a desktop toolkit may set one whose
// day and month names are not the protocol's).

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quillary::httpd {

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t t);

// The moment a date field names, in any of the three forms a client may send: the one above,
// the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and the asctime "Sun Nov  6 08:49:37 1994".
// None for anything else, an impossible date included.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace quillary::httpd
