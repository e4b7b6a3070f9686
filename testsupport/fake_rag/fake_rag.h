#pragma once
// A fake retrieval service for tests: the routes the retrieval-service client uses, served by
// cpp-httplib on 127.0.0.1 with an ephemeral port, with failure injection and a record of the
// requests it saw. Also the core of the stand-alone `fake-rag-service` program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rag/records.h"
#include "runtime/error.h"

namespace quillary::fake_rag {

struct FakeChunk {
  rag::Chunk chunk;
  bool disabled = false;  // left out of the readable chunks and of search
};

struct FakePaper {
  rag::Paper paper;
  std::vector<FakeChunk> chunks;
  bool trashed = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, still percent-encoded, with the query
  std::string body;
  std::string content_type;
};

struct PageImage {
  int page = 0;
  std::string name;   // written to the manifest as given
  std::string bytes;  // file content; no file is written when `write_file` is false
  bool write_file = true;
};

class FakeRagService {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an ephemeral port
    // When set, the papers live in "papers.json" there: loaded at start, rewritten on change.
    // Its form: {"papers": [<paper record> + "trashed": bool + "chunks": [<chunk record> +
    // "disabled": bool]]}; a test may write it before starting the program.
    std::filesystem::path data_dir;
  };

  FakeRagService();
  explicit FakeRagService(Options options);
  ~FakeRagService();
  FakeRagService(const FakeRagService&) = delete;
  FakeRagService& operator=(const FakeRagService&) = delete;

  // Binds and serves on a thread of its own. After stop(), start() binds the same port again.
  runtime::Result<void> start();
  void stop();
  bool running() const;
  int port() const;
  std::string base_url() const;

  // Library content.
  void add_paper(const rag::Paper& paper, std::vector<FakeChunk> chunks = {});
  std::vector<FakePaper> papers() const;
  // A fixed answer for every search, in place of the built-in keyword match.
  void set_search_results(std::vector<rag::Result> results);

  // Failure injection. The next `count` requests whose path starts with `path_prefix` answer
  // `status` with a small JSON error body.
  void fail_next(int count, int status, std::string path_prefix = "");
  // Answers requests of this method and target (path and query, as sent) with `status` and
  // `body` as given, `count` times (-1: always).
  void set_raw_answer(std::string method, std::string target, int status, std::string body, int count = -1);
  // While warming, /health and every other route answer 503.
  void set_warming(bool warming);
  // Holds every request until release_stalled() or stop(): for time-outs and cancellation.
  void set_stalled(bool stalled);
  void release_stalled();
  // Number of requests currently held by set_stalled; the wait blocks until at least `count`.
  int stalled_count() const;
  void wait_until_stalled(int count) const;

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Writes `<images_root>/<paper_id>/manifest.json` listing `images`, and the image files.
  static runtime::Result<void> write_page_images(const std::filesystem::path& images_root,
                                                 const std::string& paper_id, const std::vector<PageImage>& images);

  struct State;

 private:
  Options options_;
  std::shared_ptr<State> state_;
};

}  // namespace quillary::fake_rag
