/*
 * Test helpers for the paper tools. They build search hits and stored chunks, and a fixture starts
 * the fake retrieval service with a real client set to a fake clock and a capturing logger. The
 * fixture also holds one collector and one names map, which every tool it builds shares. A
 * per-test temporary directory holds page images and is removed in TearDown.
 */
#pragma once
// Shared set-up of the paper tool tests: a fake retrieval service behind the real client.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "fake_rag/fake_rag.h"
#include "rag/client.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "tool/builtin/paper_read.h"
#include "tool/builtin/paper_search.h"

namespace quillary::tool::builtin {

inline rag::Result hit(std::string chunk_id, std::string paper_id, std::string content, int page = 1,
                       std::optional<double> rerank = std::nullopt) {
  rag::Result r;
  r.chunk_id = std::move(chunk_id);
  r.paper_id = std::move(paper_id);
  r.content = std::move(content);
  r.page = page;
  // A fixed score that tests compare against. Without a rerank value a hit never triggers the
  // relevance gate.
  r.score = 0.5;
  r.rerank_score = rerank;
  return r;
}

// A disabled chunk is stored but left out of the readable listing; the read tests count it in
// disabled_skipped.
inline fake_rag::FakeChunk stored_chunk(std::string id, std::string content, int page = 1, bool disabled = false) {
  rag::Chunk c;
  c.id = std::move(id);
  c.content = std::move(content);
  c.page = page;
  return {c, disabled};
}

class PaperToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed start stops the test here, before any client is built.
    ASSERT_TRUE(service.start());
    client = std::make_unique<rag::Client>(service.base_url(), std::make_shared<rag::HttpClient>());
    client->set_clock(clock);
    client->set_logger(runtime::Logger(std::make_shared<runtime::CaptureSink>()));
    names = std::make_shared<PaperNames>();
    std::random_device rd;
    // Two random numbers in the name keep concurrent test runs apart.
    dir = std::filesystem::temp_directory_path() / ("paper-tools-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir / "images");
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::shared_ptr<PaperSearch> search_tool(std::vector<std::string> papers, int snippet = 0, int max_sources = 0,
                                           double min_relevance = 0, std::vector<ToolOption> options = {}) {
    // Top-k is fixed at 10, and a snippet of 0 means 2000.
    return NewPaperSearch(ClientRetriever(*client), 10, std::move(papers), snippet, max_sources, collector,
                          min_relevance, names, std::move(options));
  }
  std::shared_ptr<PaperRead> read_tool(std::vector<std::string> papers, int page_size = 0, int max_sources = 0,
                                       std::vector<ToolOption> options = {}) {
    return NewPaperRead(ClientRetriever(*client), 10, std::move(papers), 0, max_sources, page_size, collector, names,
                        std::move(options));
  }

  static tool::Result run(Tool& tool, std::string_view args) {
    // If a tool ever returns an error value, the expectation fails and an empty Result lets the
    // test go on.
    auto result = tool.Run(runtime::Context(), args);
    EXPECT_TRUE(result.has_value()) << "tools never return an error value";
    return result ? *result : tool::Result{};
  }

  std::filesystem::path images_root() const { return dir / "images"; }

  fake_rag::FakeRagService service;
  runtime::FakeClock clock;
  std::unique_ptr<rag::Client> client;
  // Shared by all tools made in a test, so citation numbers continue across tools and calls.
  std::shared_ptr<Collector> collector = NewCollector();
  std::shared_ptr<PaperNames> names;
  std::filesystem::path dir;
};

}  // namespace quillary::tool::builtin
