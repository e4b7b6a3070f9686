#pragma once
// The request multiplexer: routes "[METHOD ]/path" patterns where "{name}" matches one segment,
// "{$}" only the end of the path, and a trailing "/" the whole subtree below it. The most
// specific matching pattern wins whatever the registration order; GET also answers HEAD; a path
// matched only for other methods answers 405 with Allow; an unmatched one 404; a subtree root
// without its slash and an unclean path are redirected with 301.

#include <string>
#include <string_view>
#include <vector>

#include "httpd/http.h"
#include "runtime/error.h"

namespace quillary::httpd {

class Mux {
 public:
  // Fails on a malformed pattern or one registered twice.
  runtime::Result<void> handle(std::string_view pattern, Handler handler);
  // For fixed route tables: a bad pattern there is a programming error and aborts.
  void must_handle(std::string_view pattern, Handler handler);

  void serve(Request& req, Response& res) const;
  // The handler this request would reach and its wildcard values, for tests.
  std::string match_pattern(std::string_view method, std::string_view raw_path) const;

 private:
  struct Segment {
    enum Kind { Literal, Wildcard } kind;
    std::string text;  // literal text or wildcard name
  };
  struct Route {
    std::string pattern;
    std::string method;  // empty: any
    std::vector<Segment> segments;
    bool subtree = false;   // ends in "/": matches everything below
    bool end_only = false;  // ends in "{$}" (or a trailing "/" turned exact)
    Handler handler;
  };
  struct Match {
    const Route* route = nullptr;
    std::map<std::string, std::string> values;
  };

  static bool path_matches(const Route& route, const std::vector<std::string>& segs, bool trailing_slash,
                           std::map<std::string, std::string>* values);
  static bool more_specific(const Route& a, const Route& b);
  static bool method_matches(const Route& route, std::string_view method);
  Match find(std::string_view method, const std::vector<std::string>& segs, bool trailing_slash,
             std::vector<std::string>* allowed) const;

  std::vector<Route> routes_;
};

// The cleaned form of an absolute path: no empty, "." or ".." segments; a trailing slash kept.
std::string clean_path(std::string_view path);

}  // namespace quillary::httpd
