#include "httpd/http.h"

#include <algorithm>
#include <cctype>

#include "runtime/format.h"

namespace quillary::httpd {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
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
std::optional<std::string> find_query(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}
}  // namespace

std::string Request::query_value(std::string_view name) const { return find_query(query, name).value_or(""); }
bool Request::has_query(std::string_view name) const { return find_query(query, name).has_value(); }

std::expected<std::string, BodyError> Request::read_body(std::size_t limit,
                                                         const std::function<bool(std::string_view)>& watch) const {
  std::string out;
  if (!body) return out;
  if (content_length && *content_length > limit) return std::unexpected(BodyError::TooLarge);
  bool too_big = false;
  bool refused = false;
  bool ok = body([&](const char* data, std::size_t n) {
    if (out.size() + n > limit) {
      too_big = true;
      return false;
    }
    if (watch && !watch(std::string_view(data, n))) {
      refused = true;
      return false;
    }
    out.append(data, n);
    return true;
  });
  if (too_big) return std::unexpected(BodyError::TooLarge);
  if (refused) return std::unexpected(BodyError::Invalid);
  if (!ok) return std::unexpected(BodyError::Broken);
  return out;
}

void Response::set_header(std::string name, std::string value) {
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
