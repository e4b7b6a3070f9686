// The fake service keeps its library in its data folder, as the stand-alone program relies on.

#include <random>

#include <nlohmann/json.hpp>

#include "rag/test_fixture.h"

namespace quillary::rag {
namespace {

// Runs FakeRagService behind a real Client and HttpClient. A first instance stores a paper with
// one disabled chunk and applies an update, then goes out of scope. A second instance opened on
// the same data_dir must then serve the title, the year and the disabled count. A second test
// checks that warming mode makes /health answer 503 until it is switched off, then 200 with the ok
// body. The temporary folder name joins two random numbers.
TEST(FakeRagService, LibraryPersistsInTheDataFolder) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("fake-rag-" + std::to_string(rd()) + std::to_string(rd()));
  runtime::Context ctx;
  {
    fake_rag::FakeRagService first({.data_dir = dir});
    ASSERT_TRUE(first.start());
    Paper p;
    p.paper_id = "p1";
    p.title = "Kept";
    first.add_paper(p, {{Chunk{.id = "p1:0", .content = "body", .page = 1}, true}});
    Client client(first.base_url(), std::make_shared<HttpClient>());
    ASSERT_TRUE(client.UpdatePaper(ctx, "p1", nlohmann::json{{"year", 2001}}));
  }
  // The first instance was destroyed at the closing brace, so anything this one serves must come
  // from the folder.
  fake_rag::FakeRagService second({.data_dir = dir});
  ASSERT_TRUE(second.start());
  Client client(second.base_url(), std::make_shared<HttpClient>());
  auto paper = client.GetPaper(ctx, "p1");
  ASSERT_TRUE(paper) << paper.error().message();
  EXPECT_EQ(paper->title, "Kept");
  EXPECT_EQ(paper->year, 2001);
  auto page = client.GetReadableChunksByPaper(ctx, "p1");
  ASSERT_TRUE(page);
  // The disabled flag given when the chunk was added survived the restart.
  EXPECT_EQ(page->disabled_total, 1);
  second.stop();
  std::filesystem::remove_all(dir);
}

TEST(FakeRagService, WarmingAnswers503) {
  fake_rag::FakeRagService service;
  ASSERT_TRUE(service.start());
  service.set_warming(true);
  HttpClient http;
  // A 503 is still a successful send. Only a transport failure would make health empty.
  auto health = http.send(runtime::Context(), {"GET", service.base_url() + "/health", std::nullopt, {}});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 503);
  service.set_warming(false);
  health = http.send(runtime::Context(), {"GET", service.base_url() + "/health", std::nullopt, {}});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"status":"ok","ocr":true})");
}

}  // namespace
}  // namespace quillary::rag
