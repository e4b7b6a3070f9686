/*
 * Checks the legacy-host matcher against a table of URLs. Also checks that endpoint normalization
 * replaces each legacy field with its own default and leaves a field on another host untouched.
 */
#include <gtest/gtest.h>

#include "config/legacy.h"

namespace quillary::config {
namespace {

TEST(HostIsLegacy, MatchesDomainAndSubdomainsOnly) {
  // Each case pairs an input with whether its host should count as legacy. The cases cover
  // upper-case hosts, ports, user info, scheme-relative URLs, lookalike domains, unparsable text
  // and the empty string.
  struct Case {
    const char* value;
    bool legacy;
  } cases[] = {
      {"https://quillary-legacy.example/ql/app.json", true},
      {"https://dl.quillary-legacy.example:8443/ql/app.json", true},
      {"http://a.b.paperdesk-classic.example", true},
      {"HTTPS://WWW.QUILLARY-LEGACY.EXAMPLE/", true},
      {"https://user:pw@quillary-legacy.example/", true},
      {"//quillary-legacy.example/x", true},
      {"https://notquillary-legacy.example/", false},    // contains the domain without the dot
      {"https://quillary-legacy.example.evil.test/", false},
      {"https://quillary.example/", false},
      {"quillary-legacy.example/ql/app.json", false},     // not absolute: no host
      {"quillary-legacy.example:8080/x", false},
      {"https://quillary-legacy.example:port/", false},   // does not parse
      {"https://quillary legacy.example/", false},        // does not parse
      {"https://quillary-legacy.example/a b", true},      // a blank in the path is no parse error
      {"https://quillary-legacy.example\x01/", false},
      {"https://[::1]:8080/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Streaming the input into the failure message names the failing row, since the loop has no
    // other case label.
    EXPECT_EQ(hostIsLegacy(c.value), c.legacy) << c.value;
  }
}

TEST(NormalizeLegacyEndpoints, ReplacesEachURLWithItsOwnDefault) {
  Config cfg;
  cfg.server.website = "https://www.paperdesk-classic.example/";
  cfg.update.app_manifest = "https://dl.quillary-legacy.example/a.json";
  cfg.update.rag_manifest = "https://dl.quillary-legacy.example/r.json";
  cfg.update.web_manifest = "https://dl.quillary-legacy.example/w.json";
  // This field points at a non-legacy host, so it shows that normalization leaves such fields
  // alone.
  cfg.update.tuning_manifest = "https://mirror.test/t.json";
  cfg.account.server_url = "https://api.quillary-legacy.example";
  normalizeLegacyEndpoints(cfg);
  EXPECT_EQ(cfg.server.website, "https://www.quillary.example/");
  // The old path /a.json is gone: a legacy URL is replaced whole by its default, not rewritten
  // host by host.
  EXPECT_EQ(cfg.update.app_manifest, "https://download.quillary.example/ql/app.json");
  EXPECT_EQ(cfg.update.rag_manifest, "https://download.quillary.example/ql/rag.json");
  EXPECT_EQ(cfg.update.web_manifest, "https://download.quillary.example/ql/web.json");
  EXPECT_EQ(cfg.update.tuning_manifest, "https://mirror.test/t.json");
  EXPECT_EQ(cfg.account.server_url, "https://account.quillary.example");
}

}  // namespace
}  // namespace quillary::config
