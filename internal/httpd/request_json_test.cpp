// Request bodies read as one JSON object: the tree equals what the JSON library builds from the
// whole text, whatever pieces the body arrives in, and each way a body can fail has its error.

#include "httpd/request_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "httpd/body_budget.h"

namespace quillary::httpd {
namespace {

// A request whose body arrives in pieces of `piece` bytes; a declared length unless chunked.
Request requestWith(const std::string& body, std::size_t piece, bool chunked = false) {
  Request req;
  if (!chunked) req.content_length = body.size();
  req.body = [body, piece](const std::function<bool(const char*, std::size_t)>& take) {
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!take(body.data() + at, std::min(piece, body.size() - at))) return false;
    }
    return true;
  };
  return req;
}

TEST(RequestJson, TheTreeIsTheLibrarysWhateverThePieces) {
  const std::string bodies[] = {
      R"({})",
      R"( {"a":1,"b":-2,"c":18446744073709551615,"d":1.5e3,"e":true,"f":false,"g":null} )",
      R"({"text":"caf\u00e9 \ud83d\ude00 \"quoted\" \\ back","list":[[],[1,[2,{"k":"v"}]],{}]})",
      R"({"dup":1,"dup":"last","nested":{"dup":[1],"dup":[2,3]}})",
      "{\"long\":\"" + std::string(200'000, 'x') + "\",\"after\":[\"" + std::string(70'000, 'y') + "\"]}",
  };
  for (const auto& body : bodies) {
    const auto expected = nlohmann::json::parse(body);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65'536}, body.size()}) {
      for (bool chunked : {false, true}) {
        if (piece == 1 && body.size() > 10'000) continue;
        auto got = readJSONObject(requestWith(body, piece, chunked), 1 << 20);
        ASSERT_TRUE(got.has_value()) << body.substr(0, 40) << " in pieces of " << piece;
        EXPECT_EQ(*got, expected) << body.substr(0, 40) << " in pieces of " << piece;
      }
    }
  }
}

TEST(RequestJson, EachWayABodyFailsHasItsError) {
  struct Case {
    std::string body;
    bool empty_is_object;
    std::optional<BodyError> error;  // none: read as {}
  } cases[] = {
      {"", false, BodyError::Invalid},
      {"", true, std::nullopt},
      {"  \r\n", false, BodyError::Invalid},
      {"[1,2]", false, BodyError::Invalid},
      {"\"text\"", false, BodyError::Invalid},
      {"garbage", false, BodyError::Malformed},
      {R"({"title":)", true, BodyError::Malformed},
      {R"({"a":1} trailing)", false, BodyError::Malformed},
      {"{\"bad\":\"\xff\"}", false, BodyError::Malformed},
      {std::string(200, '[') + std::string(200, ']'), false, BodyError::TooComplex},
      {"{\"big\":\"" + std::string(2000, 'x') + "\"}", false, BodyError::TooLarge},
  };
  for (const auto& c : cases) {
    auto got = readJSONObject(requestWith(c.body, 3), 1024, c.empty_is_object);
    if (!c.error) {
      ASSERT_TRUE(got.has_value()) << c.body;
      EXPECT_EQ(*got, nlohmann::json::object());
    } else {
      ASSERT_FALSE(got.has_value()) << c.body.substr(0, 40);
      EXPECT_EQ(got.error(), *c.error) << c.body.substr(0, 40);
    }
  }
}

// The budget is taken before the bytes are read: twice a declared length at once, a chunked body
// piece by piece, and all of it given back with the request's share.
TEST(RequestJson, ABodyTakesTwiceItsBytesFromTheBudgetUntilItsShareGoes) {
  auto budget = std::make_shared<BodyBudget>(1000);
  const std::string body = R"({"k":")" + std::string(300, 'v') + R"("})";
  {
    auto req = requestWith(body, 10);
    req.body_share = std::make_shared<BodyShare>(budget, std::chrono::milliseconds(0), runtime::Context());
    ASSERT_TRUE(readJSONObject(req, 1 << 20).has_value());
    EXPECT_EQ(budget->in_use(), 2 * body.size());
    // A second body of the same size finds no room and waits no longer than its share allows.
    auto second = requestWith(body, 10, true);
    second.body_share = std::make_shared<BodyShare>(budget, std::chrono::milliseconds(0), runtime::Context());
    auto busy = readJSONObject(second, 1 << 20);
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), BodyError::Busy);
  }
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace quillary::httpd
