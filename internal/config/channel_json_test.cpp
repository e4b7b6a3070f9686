/*
 * Checks the JSON form of a channel both ways. Encoding must leave out entry keys that hold their
 * empty or default value, and decoding the encoded text must give back an equal record. Each
 * decode error must name the member it failed on and the type it expected.
 */
#include <gtest/gtest.h>

#include "config/channel_json.h"

namespace quillary::config {
namespace {

TEST(ChannelJSON, LeavesOutAbsentEntryKeysAndRoundTrips) {
  ChannelConfig ch{.name = "a",
                   .base_url = "https://a.test",
                   .api_key = "k",
                   .models = {{.id = "plain"},
                              {.id = "full",
                               .context_window = 9,
                               .vision = true,
                               .effort = false,
                               .efforts = {"low"},
                               .discovered_efforts = {"high"},
                               .effort_map = {{"low", "x"}}}}};
  auto j = ChannelToJSON(ch);
  // The "plain" entry sets only its id, so only id and context_window remain. context_window is
  // written even when it is zero, and keys appear in the order the encoder inserts them.
  EXPECT_EQ(j["models"][0].dump(), R"({"id":"plain","context_window":0})");
  EXPECT_EQ(j["models"][1].dump(),
            R"({"id":"full","context_window":9,"vision":true,"effort":false,"efforts":["low"],)"
            R"("discovered_efforts":["high"],"effort_map":{"low":"x"}})");
  // The record goes through dump and parse rather than the in-memory JSON, so the text form itself
  // is what gets decoded back.
  auto back = ChannelFromJSON(runtime::Json::parse(j.dump()));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, ch);
}

TEST(ChannelJSON, DecodeErrorsNameTheMember) {
  struct Case {
    const char* json;
    const char* want;  // empty: decodes
  } cases[] = {
      {R"({"name":"a","models":[{"id":"m","effort":null,"extra":1}]})", ""},
      {R"({"name":1})", "config: channel.name: expected string"},
      {R"({"name":"a","models":{}})", "config: channel.models: expected array"},
      {R"({"name":"a","models":[{"id":"m","context_window":"big"}]})",
       "config: model entry.context_window: expected integer"},
      {R"({"name":"a","models":[{"id":"m","efforts":["low",2]}]})", "config: model entry.efforts: expected array of strings"},
      {R"([1])", "config: channel: expected object"},
  };
  for (const auto& c : cases) {
    auto r = ChannelFromJSON(runtime::Json::parse(c.json));
    // An empty want marks the one case that must decode. Its effort is null and its unknown
    // "extra" member is ignored, so effort must stay unset.
    if (*c.want == 0) {
      ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().message();
      EXPECT_FALSE(r->models[0].effort.has_value());
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      // The whole message is compared, so the prefix, the dotted member path and the expected type
      // must all match exactly.
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

}  // namespace
}  // namespace quillary::config
