/*
 * Runs the fake retrieval service's HTTP server and the test controls that configure it. The
 * request handler and every control method share one State object under its mutex. The handler
 * records each request and may hold it; it then checks raw answers, injected failures and the
 * warming flag, in that order, before routing to State::route. start() loads persisted papers,
 * binds, and runs the accept loop on a thread of its own. stop() wakes held requests, then stops
 * and joins the server, but keeps State (papers, recorded requests, port), so a later start()
 * reuses it.
 */
#include "fake_rag/fake_rag.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "fake_rag/state.h"
#include "runtime/file.h"

namespace quillary::fake_rag {
namespace {

// Largest request body accepted: 8 << 20 = 8,388,608 bytes (8 MiB), set on the server in start().
constexpr size_t kMaxRequestBody = 8u << 20;

void reply(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, "application/json");
}

// Every request passes here: recorded, possibly held, possibly answered by an injected failure,
// then routed.
void serve(FakeRagService::State& s, const httplib::Request& req, httplib::Response& res) {
  // The lock is held for the whole request, routing included, so requests run one at a time
  // against the shared state; cv.wait releases it only while a request is held.
  std::unique_lock lock(s.mu);
  const std::string& target = req.target;
  // Recorded before any stall or injected answer, so held and failed requests also show up in
  // requests().
  s.requests.push_back({req.method, target, req.body, req.get_header_value("Content-Type")});

  if (s.stalled) {
    ++s.stalled_count;
    s.cv.notify_all();
    // Snapshot of the release counter: release_stalled() bumps it, so waiters wake even if a test
    // sets stalled again before they regain the lock.
    auto generation = s.release_generation;
    s.cv.wait(lock, [&] { return s.stopping || s.release_generation != generation; });
    --s.stalled_count;
    // A held request woken by stop() answers 503 instead of being routed.
    if (s.stopping) return reply(res, {503, R"({"detail":"stopping"})"});
  }

  // Injected failures match on the path without the query, while raw answers match the full target
  // as sent.
  std::string path = target.substr(0, target.find('?'));
  // Raw answers are tried first, in the order added. A count of -1 never reaches 0, so it matches
  // forever. An exhausted entry (0) stays in the list but is skipped.
  for (auto& raw : s.raw_answers) {
    if (raw.count == 0 || raw.method != req.method || raw.target != target) continue;
    if (raw.count > 0) --raw.count;
    return reply(res, {raw.status, raw.body});
  }
  for (auto& failure : s.failures) {
    // An empty prefix matches every path. The earliest added failure with count left wins.
    if (failure.count <= 0 || !path.starts_with(failure.path_prefix)) continue;
    --failure.count;
    return reply(res, {failure.status, R"({"detail":"injected failure"})"});
  }
  // Warming is checked after raw answers and failures, so a test can still script particular
  // replies while the service warms.
  if (s.warming) {
    if (path == "/health") return reply(res, {503, R"({"status":"warming"})"});
    return reply(res, {503, R"({"detail":"service warming up"})"});
  }
  reply(res, s.route(req.method, target, req.body));
}

}  // namespace

FakeRagService::FakeRagService() : FakeRagService(Options{}) {}

FakeRagService::FakeRagService(Options options) : options_(std::move(options)), state_(std::make_shared<State>()) {
  state_->data_dir = options_.data_dir;
  state_->port = options_.port;
}

FakeRagService::~FakeRagService() { stop(); }

runtime::Result<void> FakeRagService::start() {
  // A second start() while running does nothing.
  if (state_->server) return {};
  {
    std::lock_guard lock(state_->mu);
    // Papers are loaded only when none are present, so papers added before start() are kept and a
    // restart does not reread papers.json.
    if (state_->papers.empty()) {
      if (auto loaded = state_->load(); !loaded) return std::unexpected(loaded.error().wrap("fake rag"));
    }
  }
  auto server = std::make_unique<httplib::Server>();
  server->set_payload_max_length(kMaxRequestBody);
  // The handler holds a raw pointer to State; the destructor calls stop(), which joins the server
  // thread while state_ is still alive.
  auto handler = [state = state_.get()](const httplib::Request& req, httplib::Response& res) { serve(*state, req, res); };
  // Routing is done on the raw target, so every path reaches the one handler.
  const std::string any = R"([\s\S]*)";
  server->Get(any, handler);
  server->Post(any, handler);
  server->Patch(any, handler);
  server->Put(any, handler);
  server->Delete(any, handler);

  // state_->port keeps the port picked on the first start, so after stop() the same port is bound
  // again.
  int port = state_->port;
  if (port == 0) {
    port = server->bind_to_any_port(options_.host);
    if (port < 0) return runtime::fail("fake rag: cannot bind " + options_.host);
  } else if (!server->bind_to_port(options_.host, port)) {
    return runtime::fail("fake rag: cannot bind " + options_.host + ":" + std::to_string(port));
  }
  state_->port = port;
  // The socket already listens, so clients may connect before the accept loop runs; but a stop
  // that comes before the loop starts would be lost, so wait for it to run.
  auto loop_ended = std::make_shared<std::atomic<bool>>(false);
  state_->thread = std::jthread([srv = server.get(), loop_ended] {
    srv->listen_after_bind();
    loop_ended->store(true);
  });
  while (!server->is_running() && !loop_ended->load()) std::this_thread::yield();
  state_->server = std::move(server);
  return {};
}

void FakeRagService::stop() {
  if (!state_->server) return;
  {
    std::lock_guard lock(state_->mu);
    // Setting stopping wakes held requests and wait_until_stalled, so the server's handler threads
    // can finish and be joined.
    state_->stopping = true;
  }
  state_->cv.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
  state_->server.reset();
  std::lock_guard lock(state_->mu);
  // Cleared after the join so that a later start() serves normally.
  state_->stopping = false;
}

bool FakeRagService::running() const { return state_->server != nullptr; }
int FakeRagService::port() const { return state_->port; }
std::string FakeRagService::base_url() const {
  return "http://" + options_.host + ":" + std::to_string(state_->port);
}

void FakeRagService::add_paper(const rag::Paper& paper, std::vector<FakeChunk> chunks) {
  std::lock_guard lock(state_->mu);
  // A paper with an existing id replaces the old one, clears its trashed flag, and moves it to the
  // end of the list.
  std::erase_if(state_->papers, [&](const FakePaper& p) { return p.paper.paper_id == paper.paper_id; });
  state_->papers.push_back({paper, std::move(chunks), false});
  // Persisted at once when data_dir is set.
  state_->save();
}

std::vector<FakePaper> FakeRagService::papers() const {
  std::lock_guard lock(state_->mu);
  return state_->papers;
}

void FakeRagService::set_search_results(std::vector<rag::Result> results) {
  std::lock_guard lock(state_->mu);
  // Even an empty vector overrides the keyword search, until it is replaced.
  state_->search_results = std::move(results);
}

void FakeRagService::fail_next(int count, int status, std::string path_prefix) {
  std::lock_guard lock(state_->mu);
  state_->failures.push_back({count, status, std::move(path_prefix)});
}

void FakeRagService::set_raw_answer(std::string method, std::string target, int status, std::string body, int count) {
  std::lock_guard lock(state_->mu);
  state_->raw_answers.push_back({std::move(method), std::move(target), status, std::move(body), count});
}

void FakeRagService::set_warming(bool warming) {
  std::lock_guard lock(state_->mu);
  state_->warming = warming;
}

void FakeRagService::set_stalled(bool stalled) {
  std::lock_guard lock(state_->mu);
  state_->stalled = stalled;
}

void FakeRagService::release_stalled() {
  {
    std::lock_guard lock(state_->mu);
    state_->stalled = false;
    ++state_->release_generation;
  }
  state_->cv.notify_all();
}

int FakeRagService::stalled_count() const {
  std::lock_guard lock(state_->mu);
  return state_->stalled_count;
}

void FakeRagService::wait_until_stalled(int count) const {
  std::unique_lock lock(state_->mu);
  // Also returns once stop() begins, so the wait cannot outlast the server.
  state_->cv.wait(lock, [&] { return state_->stalled_count >= count || state_->stopping; });
}

std::vector<RecordedRequest> FakeRagService::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void FakeRagService::clear_requests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

runtime::Result<void> FakeRagService::write_page_images(const std::filesystem::path& images_root,
                                                        const std::string& paper_id,
                                                        const std::vector<PageImage>& images) {
  auto folder = images_root / paper_id;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return runtime::fail("fake rag: create " + folder.string() + ": " + ec.message());
  // The manifest lists every image in the given order, including those with write_file false, so a
  // test can describe pages whose files are absent.
  runtime::OrderedJson list = runtime::OrderedJson::array();
  for (const auto& image : images) {
    list.push_back({{"page", image.page}, {"name", image.name}});
    if (!image.write_file) continue;
    if (auto written = runtime::write_file_atomic(folder / image.name, image.bytes); !written) return written;
  }
  // The manifest is written last, after every image file. A failed image write returns early, and
  // no manifest is written.
  return runtime::write_file_atomic(folder / "manifest.json", runtime::to_api_json(runtime::OrderedJson{{"images", list}}));
}

}  // namespace quillary::fake_rag
