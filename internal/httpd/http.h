#pragma once
// The server's own view of one HTTP exchange, kept free of the transport library so handlers
// and tests never see it. The transport adapter fills a Request and turns a Response into bytes.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"

namespace quillary::httpd {

// Header names compare without regard to case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderLess>;

// Hands the request body over piece by piece; the callback returns false to stop early.
// Returns false when the body could not be read whole.
using BodyReader = std::function<bool(const std::function<bool(const char*, std::size_t)>&)>;

// Why a body was not taken. Only Invalid leaves the body's meaning to the route; the others
// mean it never arrived whole, was refused before it was read or is not JSON at all, and nothing
// may act on it.
enum class BodyError {
  TooLarge,    // more than the route takes (413)
  Broken,      // the transport could not deliver it: cut off, badly framed or too slow (400)
  TooComplex,  // JSON nested too deeply or holding too many values for the route (400)
  Malformed,   // arrived whole but is not JSON (400)
  Invalid,     // empty, or JSON that is not what the route wants, for example not an object (400)
  Busy,        // the bodies held at once left no room for it in time (503)
};

class BodyShare;

struct Request {
  std::string method;
  std::string path;    // percent-decoded by the transport, as the multiplexer routes it
  std::string raw_path;  // as sent, still encoded, without the query
  std::string query;   // without "?", as sent
  Headers headers;
  std::string remote_addr;
  int local_port = 0;  // the port the request arrived on
  // Empty for a request without a body.
  BodyReader body;
  // The declared length; none for a chunked body or none at all.
  std::optional<std::uint64_t> content_length;
  // Ends when the client goes away (checked while streaming) or the server stops.
  runtime::Context ctx;
  // Path wildcards matched by the multiplexer, percent-decoded.
  std::map<std::string, std::string> path_values;
  // This request's part of the memory budget for bodies; none: no budget.
  std::shared_ptr<BodyShare> body_share;

  std::string header(std::string_view name) const;
  std::string path_value(std::string_view name) const;
  // First value of a query parameter, percent-decoded; empty when absent.
  std::string query_value(std::string_view name) const;
  bool has_query(std::string_view name) const;
  // Reads the whole body, refusing more than `limit` bytes: a declared length over the limit
  // is refused before anything is read, a chunked body once it passes the limit. `watch`, when
  // given, sees each piece as it arrives and stops the reading (Invalid) by returning false.
  std::expected<std::string, BodyError> read_body(std::size_t limit,
                                                  const std::function<bool(std::string_view)>& watch = {}) const;
  // The same, handing each piece to `take` instead of gathering them. Before the bytes are read
  // their share of the body budget is taken, `hold` times their number (what the route builds
  // from them counts too); no room in time: Busy.
  std::optional<BodyError> read_body_pieces(std::size_t limit, std::size_t hold,
                                            const std::function<bool(std::string_view)>& take) const;
};

// Writes a streamed answer; each write goes to the client at once. False once the client is gone.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual bool write(std::string_view data) = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is produced by this function after the handler returns.
  std::function<void(StreamWriter&)> stream;
  // Called once the exchange is over, whether or not the stream ran.
  std::function<void()> on_finish;

  void set_header(std::string name, std::string value);
  std::string header(std::string_view name) const;
};

using Handler = std::function<void(Request&, Response&)>;

std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace quillary::httpd
