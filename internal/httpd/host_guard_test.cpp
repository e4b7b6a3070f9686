// Which Host and Origin values name this server: the names a DNS-rebinding page could use are
// refused, the ones a browser sends for this server pass.

#include "httpd/host_guard.h"

#include <gtest/gtest.h>

#include "httpd/json_writer.h"
#include "httpd/transport.h"
#include "loopback/raw_http.h"
#include "runtime/json.h"

namespace quillary::httpd {
namespace {

constexpr int kPort = 18180;

TEST(HostGuard, OnlyThisServersNamesPass) {
  struct Case {
    const char* authority;
    bool own;
  } cases[] = {
      {"127.0.0.1:18180", true},
      {"127.0.0.1", true},
      {"localhost:18180", true},
      {"localhost", true},
      {"[::1]:18180", true},
      {"[::1]", true},
      {"127.1.2.3:18180", true},
      {"127.255.255.255", true},
      // A name under the attacker's control that merely starts or ends like a loopback one.
      {"127.0.0.1.evil.com:18180", false},
      {"127.attacker.example:18180", false},
      {"localhost.attacker.example:18180", false},
      {"evil-localhost:18180", false},
      {"evil127.0.0.1:18180", false},
      {"x.localhost:18180", false},
      {"attacker.example", false},
      // Trailing dots, userinfo and case variants.
      {"127.0.0.1.:18180", false},
      {"localhost.:18180", false},
      {"user@127.0.0.1:18180", false},
      {"127.0.0.1:18180@evil.com", false},
      {"LOCALHOST:18180", false},
      {"LocalHost", false},
      // Other spellings of addresses that resolvers read in several ways.
      {"2130706433:18180", false},
      {"0x7f000001:18180", false},
      {"0177.0.0.1:18180", false},
      {"127.1:18180", false},
      {"127.0.1:18180", false},
      {"127.0.0.01:18180", false},
      {"127.0.0.256:18180", false},
      {"128.0.0.1:18180", false},
      {"0.0.0.0:18180", false},
      // IPv6 forms other than [::1].
      {"::1", false},
      {"[::ffff:127.0.0.1]:18180", false},
      {"[0:0:0:0:0:0:0:1]:18180", false},
      {"[::1%25lo]:18180", false},
      {"[::1", false},
      // Ports: exactly the listening one, written plainly.
      {"127.0.0.1:18181", false},
      {"127.0.0.1:018180", false},
      {"127.0.0.1:+18180", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:18180:18180", false},
      {"localhost:80", false},
      {"", false},
      {"127.0.0.1 :18180", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_authority(c.authority, "127.0.0.1", kPort), c.own) << c.authority;
  }
  // The configured listening host passes too, as a browser writes it.
  EXPECT_TRUE(is_own_authority("studio.lan:18180", "Studio.LAN", kPort));
  EXPECT_TRUE(is_own_authority("[fd00::5]:18180", "fd00::5", kPort));
  EXPECT_FALSE(is_own_authority("studio.lan.evil.com:18180", "studio.lan", kPort));
}

TEST(HostGuard, AWildcardListenerTakesAddressLiteralsButNoNames) {
  EXPECT_TRUE(is_own_authority("192.168.1.5:18180", "0.0.0.0", kPort));
  EXPECT_TRUE(is_own_authority("[fe80::1]:18180", "::", kPort));
  EXPECT_FALSE(is_own_authority("rebind.attacker.example:18180", "0.0.0.0", kPort));
  EXPECT_FALSE(is_own_authority("3232235781:18180", "0.0.0.0", kPort));
  EXPECT_FALSE(is_own_authority("192.168.1.5:18180", "127.0.0.1", kPort));
}

TEST(HostGuard, OriginsNameThisServersPagesOnly) {
  struct Case {
    const char* origin;
    bool own;
  } cases[] = {
      {"http://127.0.0.1:18180", true},
      {"http://localhost:18180", true},
      {"http://[::1]:18180", true},
      {"http://127.0.0.1.evil.com:18180", false},
      {"http://attacker.example", false},
      {"null", false},
      {"", false},
      // Without a port the page is on port 80: another server's page.
      {"http://127.0.0.1", false},
      {"http://localhost:3000", false},
      {"https://127.0.0.1:18180", false},
      {"HTTP://127.0.0.1:18180", false},
      {"http://127.0.0.1:18180/", false},
      {"http://user@127.0.0.1:18180", false},
      {"http://2130706433:18180", false},
      {"http://LOCALHOST:18180", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(c.origin, "127.0.0.1", kPort), c.own) << c.origin;
  EXPECT_TRUE(is_own_origin("http://127.0.0.1", "127.0.0.1", 80));
}

// The guard in front of a live listener: the port it checks is the one the request came in on.
TEST(HostGuard, RefusesForeignOrDoubledHostFieldsOverHttp) {
  auto bound = Listener::Bind({"127.0.0.1", 0});
  ASSERT_TRUE(bound.has_value());
  auto listener = std::move(*bound);
  listener->Serve([](Request& req, Response& res) {
    if (!admit_request(req, "127.0.0.1", res)) return;
    writeJSON(res, 200, runtime::Json{{"ok", true}});
  });
  const std::string port = std::to_string(listener->port());
  struct Case {
    std::string fields;
    int status;
    std::string version = "HTTP/1.1";
  } cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      // HTTP/1.1 requires the field; an HTTP/1.0 client may leave it out.
      {"", 400},
      {"", 200, "HTTP/1.0"},
      {"Host: 127.0.0.1.evil.com:" + port + "\r\n", 403},
      {"Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n", 400},
      {"Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", 400, "HTTP/1.0"},
      {"Host: 127.0.0.1:1\r\n", 403},
  };
  for (const auto& c : cases) {
    testsupport::RawHttp client(listener->port());
    ASSERT_TRUE(client.send("GET /api/config " + c.version + "\r\n" + c.fields + "\r\n"));
    EXPECT_EQ(testsupport::RawHttp::status(client.read_answer()), c.status) << c.version << " " << c.fields;
  }
  const std::string own = "Host: 127.0.0.1:" + port + "\r\n";
  for (auto [origin, status] : {std::pair{"http://127.0.0.1:" + port, 200}, std::pair{"http://127.0.0.1.evil.com:" + port, 403},
                                std::pair{std::string("null"), 403}}) {
    testsupport::RawHttp client(listener->port());
    ASSERT_TRUE(client.send("POST /api/sessions HTTP/1.1\r\n" + own + "Origin: " + origin + "\r\nContent-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(testsupport::RawHttp::status(client.read_answer()), status) << origin;
  }
  listener->Stop();
}

}  // namespace
}  // namespace quillary::httpd
