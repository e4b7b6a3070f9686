/*
 * Routes requests by patterns made of an optional method, literal segments, {name} wildcards, a
 * trailing slash that makes a subtree, and {$} that anchors the end. handle parses a pattern and
 * refuses duplicates as it is registered. serve redirects paths that are not clean, splits the raw
 * path into still-encoded segments and asks find for the most specific route that matches both
 * path and method. While scanning, find also gathers the methods of routes whose path alone
 * matched, for a 405. Match.route points into routes_, and wildcard captures are filled only for
 * the winning route.
 */
#include "httpd/mux.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "runtime/log.h"

namespace quillary::httpd {
namespace {

// The leading slash is dropped, and a trailing slash is recorded and dropped. Examples: "/a/b/"
// gives ["a","b"] with trailing set; "/" gives [] with trailing unset; "/a//b" keeps its empty
// middle segment. Segments stay percent-encoded here.
std::vector<std::string> split_segments(std::string_view path, bool* trailing_slash) {
  std::vector<std::string> out;
  *trailing_slash = path.size() > 1 && path.back() == '/';
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (*trailing_slash) path.remove_suffix(1);
  if (path.empty()) return out;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

void write_plain(Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Content-Type", "text/plain; charset=utf-8");
  // Stops browsers from sniffing the plain-text body as something else.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.body = std::move(body);
}

}  // namespace

// Drops empty segments and ".", and lets ".." remove the previous segment, with no effect at the
// root. The trailing slash is kept when the path ended in "/", "/." or "/..". Examples:
// "/a/./b/../c/" gives "/a/c/", "/a/b/.." gives "/a/", "a" gives "/a". The loop runs while start
// equals the size so that the empty segment after a final slash is still visited.
std::string clean_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) return "/";
  bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  if (trailing) out += '/';
  return out;
}

runtime::Result<void> Mux::handle(std::string_view pattern, Handler handler) {
  Route route;
  route.pattern = std::string(pattern);
  route.handler = std::move(handler);
  std::string_view path = pattern;
  // Without a space the route takes any method.
  if (auto space = pattern.find(' '); space != std::string_view::npos) {
    route.method = std::string(pattern.substr(0, space));
    path = pattern.substr(space + 1);
  }
  if (path.empty() || path.front() != '/') return runtime::fail(fmt::format("mux: bad pattern {:?}", pattern));
  bool trailing = false;
  auto segs = split_segments(path, &trailing);
  // A trailing slash, or the root "/" alone, makes the pattern match the whole subtree below it.
  route.subtree = trailing || path == "/";
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const std::string& s = segs[i];
    if (s == "{$}") {
      // {$} must be the last segment, and no slash may follow it.
      if (i + 1 != segs.size() || trailing) return runtime::fail(fmt::format("mux: bad pattern {:?}", pattern));
      route.end_only = true;
      // "/a/{$}" means exactly "/a/"; "/{$}" exactly "/".
      route.subtree = false;
      break;
    }
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
      route.segments.push_back({Segment::Wildcard, s.substr(1, s.size() - 2)});
    } else if (s.find_first_of("{}") != std::string::npos || s.empty()) {
      return runtime::fail(fmt::format("mux: bad pattern {:?}", pattern));
    } else {
      // Literals are stored decoded and compared with decoded request segments, so "/a%20b" and
      // "/a b" name the same route.
      route.segments.push_back({Segment::Literal, percent_decode(s)});
    }
  }
  for (const Route& r : routes_) {
    // Two routes conflict when method, kind and segment count agree and their literals are equal
    // position by position; wildcards count as equal whatever their names.
    if (r.method == route.method && r.subtree == route.subtree && r.end_only == route.end_only &&
        r.segments.size() == route.segments.size() &&
        std::equal(r.segments.begin(), r.segments.end(), route.segments.begin(), [](const Segment& a, const Segment& b) {
          return a.kind == b.kind && (a.kind == Segment::Wildcard || a.text == b.text);
        })) {
      return runtime::fail(fmt::format("mux: pattern {:?} conflicts with {:?}", pattern, r.pattern));
    }
  }
  routes_.push_back(std::move(route));
  return {};
}

void Mux::must_handle(std::string_view pattern, Handler handler) {
  if (auto r = handle(pattern, std::move(handler)); !r) {
    runtime::logger().error("route table", {runtime::kv("err", r.error())});
    // A bad route table stops the process once the error is logged.
    std::abort();
  }
}

bool Mux::path_matches(const Route& route, const std::vector<std::string>& segs, bool trailing_slash,
                       std::map<std::string, std::string>* values) {
  const auto& pat = route.segments;
  if (route.subtree) {
    // "/a/" matches "/a/" and everything below, never "/a" itself.
    if (segs.size() < pat.size()) return false;
    // For pattern "/a/": "/a" is refused, while "/a/" and "/a/b" match. The root pattern has no
    // segments and takes every path.
    if (segs.size() == pat.size() && !trailing_slash && !pat.empty()) return false;
  } else if (route.end_only) {
    // "/a/{$}" is exactly "/a/"; "/{$}" exactly "/".
    if (segs.size() != pat.size()) return false;
    // "/a/{$}" keeps only the segment "a", so "/a/" matches and "/a" does not; "/{$}" matches "/"
    // only.
    if (!pat.empty() && !trailing_slash) return false;
    if (pat.empty() && trailing_slash) return false;
  } else {
    // A plain pattern "/a" matches "/a" and never "/a/".
    if (segs.size() != pat.size() || trailing_slash) return false;
  }
  for (std::size_t i = 0; i < pat.size(); ++i) {
    // Each segment is decoded only after splitting, so "%2F" stays inside its segment instead of
    // splitting it.
    std::string decoded = percent_decode(segs[i]);
    if (pat[i].kind == Segment::Literal) {
      if (decoded != pat[i].text) return false;
    } else if (values) {
      (*values)[pat[i].text] = std::move(decoded);
    }
  }
  return true;
}

bool Mux::method_matches(const Route& route, std::string_view method) {
  if (route.method.empty() || route.method == method) return true;
  // A GET route answers HEAD as well.
  return route.method == "GET" && method == "HEAD";
}

// True when `a` matches a narrower set of requests than `b`. The route table never registers
// two patterns that overlap without one being narrower, so a simple ordering suffices.
bool Mux::more_specific(const Route& a, const Route& b) {
  // The first position whose kinds differ decides, in favour of the literal: "/a/{x}" beats
  // "/{y}/b". After that, more segments win, then a non-subtree route, then a route with a method.
  std::size_t n = std::min(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.segments[i].kind != b.segments[i].kind) return a.segments[i].kind == Segment::Literal;
  }
  if (a.segments.size() != b.segments.size()) return a.segments.size() > b.segments.size();
  if (a.subtree != b.subtree) return !a.subtree;
  if (a.method.empty() != b.method.empty()) return !a.method.empty();
  // GET (which also answers HEAD) is wider than HEAD alone.
  return a.method == "HEAD" && b.method == "GET";
}

Mux::Match Mux::find(std::string_view method, const std::vector<std::string>& segs, bool trailing_slash,
                     std::vector<std::string>* allowed) const {
  Match best;
  std::set<std::string> allow;
  for (const Route& r : routes_) {
    if (!path_matches(r, segs, trailing_slash, nullptr)) continue;
    // A route whose path matches but whose method does not adds its method to the Allow set, plus
    // HEAD for GET; the set keeps the list sorted and without duplicates.
    if (!method_matches(r, method)) {
      if (!r.method.empty()) {
        allow.insert(r.method);
        if (r.method == "GET") allow.insert("HEAD");
      }
      continue;
    }
    // When neither route is more specific, the one registered first stays.
    if (!best.route || more_specific(r, *best.route)) best.route = &r;
  }
  // The captures are collected only for the winner, in a second pass.
  if (best.route) path_matches(*best.route, segs, trailing_slash, &best.values);
  if (allowed) allowed->assign(allow.begin(), allow.end());
  return best;
}

// Looks up the pattern without running its handler; empty when no route matches.
std::string Mux::match_pattern(std::string_view method, std::string_view raw_path) const {
  bool trailing = false;
  auto segs = split_segments(raw_path, &trailing);
  auto m = find(method, segs, trailing, nullptr);
  return m.route ? m.route->pattern : std::string();
}

void Mux::serve(Request& req, Response& res) const {
  // An empty raw path counts as "/".
  std::string path = req.raw_path.empty() ? "/" : req.raw_path;
  std::string cleaned = clean_path(path);
  // The query is kept on the redirect: "/a//b?x=1" goes to "/a/b?x=1". CONNECT is never
  // redirected.
  if (cleaned != path && req.method != "CONNECT") {
    res.status = 301;
    res.set_header("Location", req.query.empty() ? cleaned : cleaned + "?" + req.query);
    return;
  }
  bool trailing = false;
  auto segs = split_segments(path, &trailing);
  std::vector<std::string> allowed;
  Match m = find(req.method, segs, trailing, &allowed);
  if (m.route) {
    // The captures move into the request before the handler sees it.
    req.path_values = std::move(m.values);
    m.route->handler(req, res);
    return;
  }
  // Example: with a route "/docs/", a request for "/docs" gets a 301 to "/docs/". This check comes
  // before any 405, so the redirect wins.
  if (!trailing && path != "/") {
    // A subtree root asked for without its slash goes to the slash.
    std::vector<std::string> with_slash_allowed;
    if (find(req.method, segs, true, &with_slash_allowed).route) {
      res.status = 301;
      std::string target = path + "/";
      res.set_header("Location", req.query.empty() ? target : target + "?" + req.query);
      return;
    }
  }
  if (!allowed.empty()) {
    std::string allow;
    // Joined in sorted order, for example "GET, HEAD, POST".
    for (const auto& a : allowed) allow += (allow.empty() ? "" : ", ") + a;
    res.set_header("Allow", allow);
    write_plain(res, 405, "Method Not Allowed\n");
    return;
  }
  write_plain(res, 404, "404 page not found\n");
}

}  // namespace quillary::httpd
