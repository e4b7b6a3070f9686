/*
 * Implements the accessors of Request and Response and the reading of request bodies. Header maps
 * order names by their lower-case bytes, so lookups find a header in any case, and every lookup
 * gives an empty string for a missing name. Query values are found by scanning the raw query and
 * decoding each pair as it is passed. read_body gathers the pieces that read_body_pieces hands
 * over; read_body_pieces checks the size limit, takes the request's share of the body budget and
 * pulls the pieces from the transport's reader.
 */
#include "httpd/http.h"

#include <algorithm>
#include <cctype>

#include "httpd/body_budget.h"
#include "runtime/format.h"

namespace quillary::httpd {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  // The lambda takes unsigned char, so bytes above 127 reach tolower as non-negative values;
  // "content-type" and "Content-Type" become one key, and find and equal_range match either
  // spelling.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

std::string Request::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::path_value(std::string_view name) const {
  auto it = path_values.find(std::string(name));
  return it == path_values.end() ? std::string() : it->second;
}

namespace {
// Pairs are tried in order and the first whose decoded key equals `name` wins, so "a=1&a=2" gives
// "1". A pair with no '=' yields an empty value, not none, so has_query is true for both "a" and
// "a=". Example: "x=1&a=b%20c" with "a" gives "b c".
std::optional<std::string> find_query(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    // Keys are decoded with '+' as a space, so "a+b=1" matches the name "a b".
    std::string key = percent_decode(pair.substr(0, eq), true);
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}
}  // namespace

std::string Request::query_value(std::string_view name) const { return find_query(query, name).value_or(""); }
bool Request::has_query(std::string_view name) const { return find_query(query, name).has_value(); }

std::optional<BodyError> Request::read_body_pieces(std::size_t limit, std::size_t hold,
                                                   const std::function<bool(std::string_view)>& take) const {
  // No reader means no body: success, and `take` is never called.
  if (!body) return std::nullopt;
  if (content_length && *content_length > limit) return BodyError::TooLarge;
  // Without a share every hold succeeds. Otherwise the bytes are multiplied by `hold`: a declared
  // length of 1000 with hold 3 takes 3000 from the share.
  auto held = [&](std::uint64_t bytes) { return !body_share || body_share->take(static_cast<std::size_t>(bytes * hold)); };
  // A client that went away while waiting for room cut its body short.
  auto refused = [&] { return ctx.done() ? BodyError::Broken : BodyError::Busy; };
  // A declared length is held whole before the first byte, so that bodies waiting for room
  // hold nothing meanwhile; a chunked one piece by piece.
  if (content_length && !held(*content_length)) return refused();
  std::size_t total = 0;
  std::optional<BodyError> failed;
  bool ok = body([&](const char* data, std::size_t n) {
    // The count of bytes actually delivered is checked too, so a body that sends more than it
    // declared still stops at the limit.
    if (total + n > limit) failed = BodyError::TooLarge;
    else if (!content_length && !held(n)) failed = refused();
    else if (!take(std::string_view(data, n))) failed = BodyError::Invalid;
    total += n;
    return !failed;
  });
  // The callback's own reason is checked first; stopping early presumably makes the reader report
  // failure, which would otherwise read as Broken.
  if (failed) return failed;
  if (!ok) return BodyError::Broken;
  return std::nullopt;
}

std::expected<std::string, BodyError> Request::read_body(std::size_t limit,
                                                         const std::function<bool(std::string_view)>& watch) const {
  std::string out;
  // The reservation is capped by `limit` because a declared length over the limit is refused only
  // inside read_body_pieces, after this line has run.
  if (content_length) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*content_length, limit)));
  // A hold of 1: the gathered string is the only thing built from the bytes.
  auto failed = read_body_pieces(limit, 1, [&](std::string_view piece) {
    if (watch && !watch(piece)) return false;
    out.append(piece);
    return true;
  });
  if (failed) return std::unexpected(*failed);
  return out;
}

void Response::set_header(std::string name, std::string value) {
  // Erasing first removes every value under the name in any case, so the map keeps exactly one
  // value for it.
  headers.erase(name);
  headers.emplace(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two more characters; a '%' followed by non-hex or too few characters is
    // copied as it stands, so "%zz" and "%4" survive unchanged. Decoded bytes may be anything, '/'
    // and NUL included.
    if (c == '%' && i + 2 < text.size()) {
      int hi = runtime::hex_digit_value(text[i + 1]), lo = runtime::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

}  // namespace quillary::httpd
