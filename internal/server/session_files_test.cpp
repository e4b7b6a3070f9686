// The stored files of a session over real HTTP: what is served from where, and how (ranges,
// conditional requests, content types).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "server/route_test_env.h"

// A file system that cannot tell a file's status: fstat fails for any file named "unstattable".
extern "C" int fstat(int fd, struct stat* st) {
  using Real = int (*)(int, struct stat*);
  // The real fstat is looked up once through RTLD_NEXT, meaning the next definition after this one
  // in symbol search order.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fstat"));
  // /proc/self/fd/N is a link to whatever is open on that descriptor. readlink writes no
  // terminating NUL, so n is used as the length.
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target);
  // Only a path ending in "/unstattable" fails, with EIO; every other descriptor, including those
  // of the test and its libraries, reaches the real fstat.
  if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("/unstattable")) {
    errno = EIO;
    return -1;
  }
  return real(fd, st);
}

namespace quillary::server {
namespace {
namespace fs = std::filesystem;
using testing::RouteEnv;
using testing::RouteEnvOptions;

// RouteEnv builds the server and its HTTP client. Tests put files in the session's assets and
// artifacts folders and fetch them through the route.
class SessionFilesTest : public ::testing::Test {
 protected:
  // env_ is built in the initializer list, and its adjust callback writes sessions_; sessions_ is
  // declared before env_, so it already exists when that write happens.
  SessionFilesTest() : env_(options()) {}

  RouteEnvOptions options() {
    RouteEnvOptions o;
    o.withManager = false;
    o.withSkills = false;
    o.adjust = [this](ServerOptions& server, const fs::path&) { sessions_ = server.sessions; };
    return o;
  }

  void SetUp() override {
    // The session is saved first so its folder exists on disk before the stored-files folders are
    // made inside it.
    storeSession(sid_);
    fs::create_directories(sessionDir() / "assets");
    fs::create_directories(sessionDir() / "artifacts");
  }

  // The message gives Save something to write; a failed save stops the test.
  void storeSession(const std::string& id) {
    auto s = *sessions_->GetOrCreate(id, "t");
    provider::Message m;
    m.role = provider::kRoleUser;
    m.content = "问题";
    s->Add(m);
    ASSERT_TRUE(sessions_->Save(*s).has_value());
  }
  // The default id must match sid_, since store() and the SetUp folders use it.
  fs::path sessionDir(const std::string& id = "session_files_000001") const { return env_.dir / "sessions" / id; }
  void store(const std::string& path, std::string_view content) {
    // Binary mode writes bytes such as NUL and \r\n unchanged, which the content-type cases depend
    // on.
    std::ofstream(sessionDir() / path, std::ios::binary) << content;
  }
  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    return env_.client->Get("/api/sessions/" + sid_ + "/" + path, headers);
  }

  // Set while env_ is built.
  std::shared_ptr<session::SessionManager> sessions_;
  RouteEnv env_;
  std::string sid_ = "session_files_000001";
};

// Regular files inside the folder only, whatever a link or a special file in it points at.
TEST_F(SessionFilesTest, OnlyRegularFilesInsideTheFolderAreServed) {
  store("assets/fig.png", "PNGDATA");
  store("artifacts/out.md", "# 结果");
  // A file outside the session folders; no answer below may carry its content.
  std::ofstream(env_.dir / "secret.toml") << "api_key = \"sk-secret\"";
  // These links leave the folder: to a file in the test folder, to a system file, and to the
  // session's own meta.json one level up.
  fs::create_symlink(env_.dir / "secret.toml", sessionDir() / "assets" / "leak.txt");
  fs::create_symlink("/etc/passwd", sessionDir() / "artifacts" / "passwd");
  fs::create_symlink(sessionDir() / "meta.json", sessionDir() / "assets" / "meta.json");
  fs::create_symlink("fig.png", sessionDir() / "assets" / "same.png");  // a link that stays inside
  fs::create_directories(sessionDir() / "assets" / "sub");
  // The FIFO would block a plain open; the route opens it non-blocking and then refuses it as not
  // a regular file.
  ASSERT_EQ(::mkfifo((sessionDir() / "assets" / "pipe").c_str(), 0600), 0);

  auto ok = get("assets/fig.png");
  ASSERT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "PNGDATA");
  EXPECT_EQ(ok->get_header_value("Content-Type"), "image/png");
  // The link that stays inside resolves to fig.png and is served.
  EXPECT_EQ(get("assets/same.png")->body, "PNGDATA");
  auto artifact = get("artifacts/out.md");
  ASSERT_EQ(artifact->status, 200);
  EXPECT_EQ(artifact->body, "# 结果");

  struct Case {
    std::string path;
    int status;
    std::string error;
  } refused[] = {
      {"assets/leak.txt", 404, "asset not found"},  {"artifacts/passwd", 404, "artifact not found"},
      {"assets/meta.json", 404, "asset not found"}, {"assets/sub", 404, "asset not found"},
      {"assets/pipe", 404, "asset not found"},      {"assets/none.png", 404, "asset not found"},
      {"assets/..%2Fmeta.json", 400, "invalid asset name"},
  };
  // Every refused path must answer with the folder's own texts, and none may include the outside
  // file's content.
  for (const auto& c : refused) {
    auto r = get(c.path);
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(RouteEnv::body(r)["error"], c.error) << c.path;
    EXPECT_EQ(r->body.find("sk-secret"), std::string::npos) << c.path;
  }
  // An unknown session is answered "session not found" before any file is looked up.
  auto missing = env_.client->Get("/api/sessions/session_missing_000001/assets/fig.png");
  EXPECT_EQ(RouteEnv::body(missing)["error"], "session not found");
}

// The folder itself is checked too: a stored-files folder, or the whole session folder, that is
// a link to elsewhere serves nothing from there.
TEST_F(SessionFilesTest, AFolderThatIsALinkServesNothing) {
  const fs::path outside = env_.dir / "outside";
  fs::create_directories(outside / "assets");
  std::ofstream(outside / "hostname") << "secret-host";
  std::ofstream(outside / "assets" / "fig.png") << "secret-figure";
  fs::remove(sessionDir() / "artifacts");
  // The resolved artifacts folder is no longer the expected path below the sessions folder, so
  // nothing in it is served.
  fs::create_symlink(outside, sessionDir() / "artifacts");
  auto artifact = get("artifacts/hostname");
  EXPECT_EQ(artifact->status, 404);
  EXPECT_EQ(RouteEnv::body(artifact)["error"], "artifact not found");

  // A session folder that is a link: the session reads, its files stay unserved.
  const std::string linked = "session_files_000002";
  storeSession(linked);
  fs::rename(sessionDir(linked), outside / "session");
  fs::create_directories(outside / "session" / "assets");
  std::ofstream(outside / "session" / "assets" / "fig.png") << "secret-figure";
  fs::create_symlink(outside / "session", sessionDir(linked));
  auto asset = env_.client->Get("/api/sessions/" + linked + "/assets/fig.png");
  EXPECT_EQ(asset->status, 404);
  EXPECT_EQ(asset->body.find("secret"), std::string::npos);
}

// A file that opens but whose status cannot be read is a server fault, not a missing file.
TEST_F(SessionFilesTest, AFileWhoseStatusCannotBeReadAnswers500) {
  // The name makes the fstat above fail. Opening still succeeded, so the answer is 500 with the
  // folder's stat text, not a 404.
  store("assets/unstattable", "x");
  store("artifacts/unstattable", "x");
  struct Case {
    std::string path, error;
  } cases[] = {{"assets/unstattable", "asset stat failed"}, {"artifacts/unstattable", "artifact stat failed"}};
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r->status, 500) << c.path;
    EXPECT_EQ(RouteEnv::body(r)["error"], c.error) << c.path;
  }
}

TEST_F(SessionFilesTest, RangeRequestsGetThePartsAsked) {
  // A ten-byte file keeps the offsets easy to check. For example, "bytes=8-20" is clipped to 8-9,
  // and "bytes=-20" asks for more than the file, so it gets 0-9.
  store("artifacts/digits.txt", "0123456789");
  struct Case {
    std::string range;
    int status;
    std::string body;          // for 206 and 200
    std::string content_range;
  } cases[] = {
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-20", 206, "89", "bytes 8-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=5-2", 416, "", "bytes */10"},
      {"bytes=x-1", 416, "", "bytes */10"},
      {"items=0-1", 200, "0123456789", ""},         // a unit we do not know is ignored
      {"bytes=0-5,3-9", 200, "0123456789", ""},     // more than the file: the file
  };
  for (const auto& c : cases) {
    auto r = get("artifacts/digits.txt", {{"Range", c.range}});
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->status, c.status) << c.range;
    // A 416 body is not checked, only its Content-Range.
    if (c.status != 416) {
      EXPECT_EQ(r->body, c.body) << c.range;
    }
    EXPECT_EQ(r->get_header_value("Content-Range"), c.content_range) << c.range;
    // Accept-Ranges is sent on every answer: 206, 416 and 200 alike.
    EXPECT_EQ(r->get_header_value("Accept-Ranges"), "bytes") << c.range;
  }

  // Two ranges that together ask for less than the file come back as multipart/byteranges. Each
  // part has its own type and Content-Range, and a final boundary ending in "--" closes the body.
  auto parts = get("artifacts/digits.txt", {{"Range", "bytes=0-1,8-9"}});
  ASSERT_EQ(parts->status, 206);
  const std::string type = parts->get_header_value("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(parts->body, "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n" +
                             "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n" +
                             "--" + boundary + "--\r\n");

  // If-Range: the parts of this version only; another date gets the whole file.
  const std::string modified = get("artifacts/digits.txt")->get_header_value("Last-Modified");
  // An If-Range equal to the file's Last-Modified keeps the range; any other date drops it and
  // sends the whole file.
  EXPECT_EQ(get("artifacts/digits.txt", {{"Range", "bytes=0-0"}, {"If-Range", modified}})->body, "0");
  EXPECT_EQ(get("artifacts/digits.txt", {{"Range", "bytes=0-0"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}})->body,
            "0123456789");
}

// Dates are compared as moments, in each form a client may write them.
TEST_F(SessionFilesTest, ConditionalRequestsCompareDates) {
  store("assets/fig.png", "PNGDATA");
  // UTIME_OMIT leaves the access time as it is; only the modification time is set, which makes
  // Last-Modified predictable.
  const timespec times[2] = {{0, UTIME_OMIT}, {1709294400, 0}};  // 2024-03-01 12:00:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (sessionDir() / "assets" / "fig.png").c_str(), times, 0), 0);
  ASSERT_EQ(get("assets/fig.png")->get_header_value("Last-Modified"), "Fri, 01 Mar 2024 12:00:00 GMT");

  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"If-Modified-Since", "Fri, 01 Mar 2024 12:00:00 GMT"}}, 304},
      {{{"If-Modified-Since", "Fri, 01 Mar 2024 13:00:00 GMT"}}, 304},  // later than the file
      {{{"If-Modified-Since", "Friday, 01-Mar-24 12:00:00 GMT"}}, 304},
      {{{"If-Modified-Since", "Fri Mar  1 12:00:00 2024"}}, 304},
      {{{"If-Modified-Since", "Fri, 01 Mar 2024 11:59:59 GMT"}}, 200},  // earlier
      {{{"If-Modified-Since", "Sat, 31 Feb 2024 12:00:00 GMT"}}, 200},  // no such day
      {{{"If-Modified-Since", "yesterday"}}, 200},
      {{{"If-Modified-Since", "Fri, 01 Mar 2024 13:00:00 GMT"}, {"If-None-Match", "\"v1\""}}, 200},
      {{{"If-Unmodified-Since", "Fri, 01 Mar 2024 11:00:00 GMT"}}, 412},
      {{{"If-Unmodified-Since", "Fri, 01 Mar 2024 12:00:00 GMT"}}, 200},
  };
  // The HTTP date forms are all accepted: RFC 1123, RFC 850 and asctime. An impossible or
  // unparsable date is ignored, giving 200. An If-None-Match present makes If-Modified-Since be
  // ignored. If-Unmodified-Since earlier than the file gives 412.
  for (const auto& c : cases) {
    auto r = get("assets/fig.png", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.headers.begin()->second;
    // Only a 200 carries the file; a 304 or 412 must have an empty body.
    EXPECT_EQ(r->body, c.status == 200 ? "PNGDATA" : "") << c.headers.begin()->second;
  }
}

// A name without a known extension is typed from its first bytes; a known one wins.
TEST_F(SessionFilesTest, TheContentTypeComesFromTheNameElseTheFirstBytes) {
  // An empty file is typed as text. Bytes with control characters fall back to octet-stream.
  // Leading whitespace before the doctype still counts as HTML. The ".json" name wins over PNG
  // bytes, while an unknown extension is sniffed like no extension.
  struct Case {
    std::string name, content, type;
  } cases[] = {
      {"chart", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"photo", "\xFF\xD8\xFF\xE0JFIF", "image/jpeg"},
      {"paper", "%PDF-1.7\n", "application/pdf"},
      {"page", "\n <!DOCTYPE html><p>hi", "text/html; charset=utf-8"},
      {"notes", "结果: 42\n", "text/plain; charset=utf-8"},
      {"blob", std::string("\x01\x02\x00\x03", 4), "application/octet-stream"},
      {"empty", "", "text/plain; charset=utf-8"},
      {"figure.unknownext", "GIF89a....", "image/gif"},
      {"data.json", "\x89PNG\r\n\x1a\n", "application/json"},
  };
  // The stored bytes must come back unchanged, whatever type the answer declares.
  for (const auto& c : cases) {
    store("artifacts/" + c.name, c.content);
    auto r = get("artifacts/" + c.name);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r->body, c.content) << c.name;
  }
}

}  // namespace
}  // namespace quillary::server
