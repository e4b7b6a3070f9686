#pragma once
// A fake error-report endpoint on 127.0.0.1 with an ephemeral port. It answers
// POST /api/v1/errors/batch with a chosen status and records each batch it got: the headers
// that matter and the batch's JSON text after gzip decoding.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillary::testsupport {

struct ReceivedBatch {
  std::string authorization;
  std::string content_type;
  std::string content_encoding;
  std::string json;  // the decompressed body
};

class FakeErrReport {
 public:
  FakeErrReport();
  ~FakeErrReport();
  FakeErrReport(const FakeErrReport&) = delete;
  FakeErrReport& operator=(const FakeErrReport&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Status of the next answers (200 at first); with `fail_after` >= 0 only that many answers
  // get 200 and the rest get `status`.
  void set_status(int status, int fail_after = -1);
  std::vector<ReceivedBatch> batches() const;
  // Waits until at least `n` batches arrived or `limit` passed; true when they did.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Inflates a gzip stream; empty on malformed input.
std::string gunzip(const std::string& data);

}  // namespace quillary::testsupport
