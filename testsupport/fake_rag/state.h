#pragma once
// Shared state of the fake retrieval service, guarded by one mutex.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_rag/fake_rag.h"
#include "runtime/json.h"

namespace httplib {
class Server;
}

namespace quillary::fake_rag {

struct Failure {
  int count = 0;
  int status = 0;
  std::string path_prefix;
};

struct RawAnswer {
  std::string method;
  std::string target;
  int status = 0;
  std::string body;
  int count = -1;
};

struct Answer {
  int status = 200;
  std::string body;
};

struct FakeRagService::State {
  mutable std::mutex mu;
  std::condition_variable cv;

  std::vector<FakePaper> papers;
  std::optional<std::vector<rag::Result>> search_results;
  std::vector<Failure> failures;
  std::vector<RawAnswer> raw_answers;
  std::vector<RecordedRequest> requests;
  bool warming = false;
  bool stalled = false;
  bool stopping = false;
  int stalled_count = 0;
  unsigned long release_generation = 0;
  std::filesystem::path data_dir;

  // Lifecycle, touched only by start() and stop().
  std::unique_ptr<httplib::Server> server;
  std::jthread thread;
  int port = 0;

  // The routes, under `mu`.
  Answer route(const std::string& method, const std::string& target, const std::string& body);
  // papers.json in data_dir, under `mu`.
  runtime::Result<void> load();
  void save() const;
};

// Percent-decoding of one path segment; a malformed escape stays as it is.
std::string decode_segment(std::string_view segment);

}  // namespace quillary::fake_rag
