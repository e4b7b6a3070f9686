/*
 * Checks the request multiplexer against one fixed route table whose handlers echo their own
 * pattern, followed by each wildcard as " name=value". A response body therefore shows which
 * pattern won and what it captured. The cases cover specificity, HEAD answered by GET, 405 with
 * Allow, 404, 301 redirects for subtree roots and unclean paths, and refusal of a duplicate
 * registration.
 */
#include "httpd/mux.h"

#include <gtest/gtest.h>

namespace quillary::httpd {
namespace {

// Broader patterns are registered ahead of narrower ones, for example "/api/papers/" before
// "DELETE /api/papers/{id}". That lets the cases below show that the winner does not depend on
// registration order.
Mux tableMux() {
  Mux mux;
  for (const char* p : {"GET /api/health", "/api/papers", "/api/papers/", "/api/import/", "/api/maintenance/",
                        "GET /api/import/{paper_id}/progress", "DELETE /api/papers", "DELETE /api/papers/trash",
                        "DELETE /api/papers/{id}", "GET /api/sessions/archived", "GET /api/sessions/{id}",
                        "PATCH /api/sessions/{id}", "GET /wps-addon/", "GET /{$}"}) {
    std::string pattern = p;
    mux.must_handle(p, [pattern](Request& req, Response& res) {
      res.body = pattern;
      // For example, "DELETE /api/papers/abc" yields "DELETE /api/papers/{id} id=abc".
      for (const auto& [k, v] : req.path_values) res.body += " " + k + "=" + v;
    });
  }
  return mux;
}

// Splits the target at its first '?' the way a request target is split. Without a '?', the query
// is left as default.
Response serve(const Mux& mux, std::string method, std::string target) {
  Request req;
  req.method = std::move(method);
  auto q = target.find('?');
  req.raw_path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  Response res;
  mux.serve(req, res);
  return res;
}

TEST(Mux, RoutesByMostSpecificPatternWhateverTheOrder) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body_or_header;
  } cases[] = {
      {"GET", "/api/health", 200, "GET /api/health"},
      {"HEAD", "/api/health", 200, "GET /api/health"},
      {"PUT", "/api/health", 405, "GET, HEAD"},
      {"GET", "/api/papers/abc", 200, "/api/papers/"},
      {"DELETE", "/api/papers/abc", 200, "DELETE /api/papers/{id} id=abc"},
      {"DELETE", "/api/papers/trash", 200, "DELETE /api/papers/trash"},
      {"DELETE", "/api/papers", 200, "DELETE /api/papers"},
      {"POST", "/api/papers", 200, "/api/papers"},
      {"GET", "/api/sessions/archived", 200, "GET /api/sessions/archived"},
      {"GET", "/api/sessions/a%2Fb", 200, "GET /api/sessions/{id} id=a/b"},
      {"GET", "/api/import/p1/progress", 200, "GET /api/import/{paper_id}/progress paper_id=p1"},
      {"POST", "/api/import/p1/progress", 200, "/api/import/"},
      {"POST", "/api/sessions/x", 405, "GET, HEAD, PATCH"},
      {"GET", "/nothing", 404, ""},
      {"GET", "/", 200, "GET /{$}"},
      {"GET", "/wps-addon/x/y.js", 200, "GET /wps-addon/"},
  };
  // "PUT /api/health" matches only "GET /api/health", so Allow lists GET plus the HEAD it implies.
  // "POST /api/sessions/x" finds GET and PATCH on "{id}", giving "GET, HEAD, PATCH".
  Mux mux = tableMux();
  for (const auto& c : cases) {
    auto res = serve(mux, c.method, c.target);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    // Only 405 cases compare the Allow header and only 200 cases the body, so the 404 case's empty
    // string is never checked.
    if (c.status == 405) {
      EXPECT_EQ(res.header("Allow"), c.body_or_header) << c.target;
    } else if (c.status == 200) {
      EXPECT_EQ(res.body, c.body_or_header) << c.method << " " << c.target;
    }
  }
}

// A subtree root without its slash keeps its query, so "?x=1" is carried onto the Location.
// Unclean paths redirect to their cleaned form, as "/api/x/../health" becomes "/api/health".
TEST(Mux, RedirectsSubtreeRootsAndUncleanPaths) {
  Mux mux = tableMux();
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/api/import", "/api/import/"},
      {"/api/maintenance?x=1", "/api/maintenance/?x=1"},
      {"/wps-addon", "/wps-addon/"},
      {"/api//health", "/api/health"},
      {"/api/./health", "/api/health"},
      {"/api/x/../health", "/api/health"},
  };
  for (const auto& c : cases) {
    auto res = serve(mux, "GET", c.target);
    EXPECT_EQ(res.status, 301) << c.target;
    EXPECT_EQ(res.header("Location"), c.location) << c.target;
  }
}

// With no "GET /{$}" route, "/" matches nothing and gets 404. Registering the same pattern twice
// yields a result with no value.
TEST(Mux, WithoutARootPatternSlashIsNotFound) {
  Mux mux;
  mux.must_handle("GET /api/health", [](Request&, Response&) {});
  EXPECT_EQ(serve(mux, "GET", "/").status, 404);
  EXPECT_FALSE(mux.handle("GET /api/health", [](Request&, Response&) {}).has_value());
}

}  // namespace
}  // namespace quillary::httpd
