/*
 * Serves one loopback POST route on its own thread. Each request becomes a batch record whose body
 * is gunzipped when it arrives compressed, and the answer carries the status chosen by
 * set_status(). Only answers below 400 keep their batch. Every answer wakes wait_for(), which
 * counts the kept batches under the same mutex.
 */
#include "fake_errreport/fake_errreport.h"

#include <httplib.h>
#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillary::testsupport {

// Inflates in 16 KiB steps for as long as inflate returns Z_OK. Anything other than a clean stream
// end, such as truncated or empty input, yields an empty string rather than partial output.
std::string gunzip(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return {};
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

struct FakeErrReport::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  int status = 200;
  // A value of -1 means status applies to every answer. Otherwise it is the number of 200 answers
  // given before status takes over, counted by answered since the last set_status().
  int fail_after = -1;
  int answered = 0;
  std::vector<ReceivedBatch> batches;
};

FakeErrReport::FakeErrReport() : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  impl->server.Post("/api/v1/errors/batch", [impl](const httplib::Request& req, httplib::Response& res) {
    ReceivedBatch b{req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                    req.get_header_value("Content-Encoding"), req.body};
    // The transport may already have inflated the body; a gzip magic means it did not.
    if (b.json.size() >= 2 && static_cast<unsigned char>(b.json[0]) == 0x1f &&
        static_cast<unsigned char>(b.json[1]) == 0x8b) {
      b.json = gunzip(b.json);
    }
    std::lock_guard lock(impl->mu);
    // With set_status(503, 2) the first two answers get 200 and the third onward get 503. With
    // set_status(500) every batch is refused and none is recorded.
    bool ok = impl->fail_after < 0 ? impl->status < 400 : impl->answered < impl->fail_after;
    res.status = impl->fail_after < 0 ? impl->status : (ok ? 200 : impl->status);
    ++impl->answered;
    if (res.status < 400) {
      impl->batches.push_back(std::move(b));
      res.set_content("{}", "application/json");
    } else {
      res.set_content(R"({"error":"rejected","code":"fake_reject"})", "application/json");
    }
    impl->cv.notify_all();
  });
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake_errreport: cannot bind 127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::yield();
}

FakeErrReport::~FakeErrReport() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeErrReport::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeErrReport::set_status(int status, int fail_after) {
  std::lock_guard lock(impl_->mu);
  impl_->status = status;
  impl_->fail_after = fail_after;
  // Restarting the count makes fail_after apply to the answers after this call, not to those since
  // construction.
  impl_->answered = 0;
}

std::vector<ReceivedBatch> FakeErrReport::batches() const {
  std::lock_guard lock(impl_->mu);
  return impl_->batches;
}

bool FakeErrReport::wait_for(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->batches.size() >= n; });
}

}  // namespace quillary::testsupport
