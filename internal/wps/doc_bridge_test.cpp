/*
 * Drives a document bridge from test threads, with a callback that receives the request id and
 * character limit instead of a bus, and checks which answers are accepted, the errors returned and
 * that no ids stay pending.
 */
#include "wps/doc_bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quillary::wps {
namespace {

// Builds a response with only the id, text, error and name set.
DocResponse answer(std::string id, std::string text, std::string error = "", std::string name = "") {
  DocResponse r;
  r.request_id = std::move(id);
  r.text = std::move(text);
  r.error = std::move(error);
  r.name = std::move(name);
  return r;
}

// The fetch runs on its own thread and passes its id out through a promise; a made-up id and a
// repeat answer are rejected, and only the first answer with the real id is taken.
TEST(DocBridgeTest, FirstAnswerToThePendingIdWins) {
  DocBridge bridge;
  std::promise<std::string> published;
  auto fetch = std::async(std::launch::async, [&] {
    return bridge.Fetch(runtime::Context(), 30000, [&](const std::string& id, std::int64_t max_chars) {
      EXPECT_EQ(max_chars, 30000);
      published.set_value(id);
      return true;
    });
  });
  std::string id = published.get_future().get();
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(bridge.Answer(answer("0000000000000000", "forged")));
  EXPECT_TRUE(bridge.Answer(answer(id, "body", "", "a.docx")));
  EXPECT_FALSE(bridge.Answer(answer(id, "second page")));
  auto got = fetch.get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->text, "body");
  EXPECT_EQ(got->name, "a.docx");
  EXPECT_EQ(bridge.pending(), 0u);
}

TEST(DocBridgeTest, PageErrorsAndEndsOfWaiting) {
  DocBridge bridge;
  // The callback answers from a joined thread before returning, so the answer is already stored
  // when waiting begins.
  auto answered_with_error = bridge.Fetch(runtime::Context(), 10, [&](const std::string& id, std::int64_t) {
    std::thread([&bridge, id] { bridge.Answer(answer(id, "", "no_active_document")); }).join();
    return true;
  });
  ASSERT_FALSE(answered_with_error);
  EXPECT_EQ(answered_with_error.error().message(), "wpsdoc bridge: no_active_document");

  auto no_bus = bridge.Fetch(runtime::Context(), 10, nullptr);
  ASSERT_FALSE(no_bus);
  EXPECT_EQ(no_bus.error().message(), "wpsdoc bridge: wps_api_unavailable");

  std::string late_id;
  // A zero timeout has already passed, so the fetch fails with the deadline code, and the answer
  // that comes later is refused.
  auto expired = bridge.Fetch(runtime::Context().with_timeout(std::chrono::nanoseconds(0)), 10,
                              [&](const std::string& id, std::int64_t) {
                                late_id = id;
                                return true;
                              });
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is(runtime::kDeadlineCode));
  EXPECT_FALSE(bridge.Answer(answer(late_id, "")));
  EXPECT_EQ(bridge.pending(), 0u);
}

}  // namespace
}  // namespace quillary::wps
