/*
 * Fills a paper's stored metadata from its chunks in the retrieval service. For each paper it
 * reads the chunks, builds heading-aware blocks from the first ones and text from all of them, and
 * runs the rules. If a provider exists it also asks the model about the page-0 text, merges both,
 * and applies in-text and file-name signals. It then writes the permitted fields through
 * UpdatePaper and runs the year step on the updated paper. attempts retries extraction up to three
 * times with clock-paced waits. Stream runs the same per-paper path on worker threads that are
 * capped by Slots and share one CircuitState, and emits one JSON record per paper into a
 * RecordQueue.
 */
#include "rag/metadata/orchestrator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "rag/metadata/llm.h"
#include "rag/metadata/patterns.h"
#include "rag/metadata/text.h"

namespace quillary::rag::metadata {

namespace {

// Extraction tries per paper; attempts waits the attempt number in seconds between tries (1 s,
// then 2 s) and not after the last one.
constexpr int kMaxAttempts = 3;
// Consecutive failures that open a Stream's circuit; the "5" in the circuit_open reason text
// matches it.
constexpr int kCircuitThreshold = 5;
// Blocks handed to Page0Text to form the model's input.
constexpr size_t kPage0Blocks = 48;
// Leading chunks searched for an in-text year by applySignals.
constexpr size_t kSignalChunks = 3;

// A coded error, so isNoChunks can tell it from other failures and attempts can stop without
// retrying.
runtime::Error noChunksError() { return runtime::Error::coded(std::string(kNoChunksCode), std::string(kNoChunksText)); }

// Error records share the "result" type with successes and differ by their "error" key.
nlohmann::json errorRecord(const std::string& id, const runtime::Error& err) {
  return {{"type", "result"}, {"paper_id", id}, {"error", err.message()}};
}

nlohmann::json skipRecord(const std::string& id, const char* reason) {
  return {{"type", "skipped"}, {"paper_id", id}, {"reason", reason}};
}

}  // namespace

// One extraction try. After a model failure, err is set while e still holds the rule extraction,
// so a fallback can still be written.
struct Orchestrator::ExtractOutcome {
  Extraction e;
  std::optional<runtime::Error> err;
  bool chunksFailed = false;  // the chunk read failed, so `e` holds nothing worth writing
};

// The outcome of the retry loop: fields from the last try, plus flags telling why the loop
// stopped.
struct Orchestrator::Attempt {
  Extraction e;
  std::optional<runtime::Error> err;  // of the last attempt
  bool chunksFailed = false;
  bool noChunks = false;
  bool canceled = false;
};

// searchFailed is true only when the web year lookup returned an error; it feeds the circuit count
// and year_status.
struct Orchestrator::YearStep {
  bool searchFailed = false;
  Paper paper;
};

// Shared by every worker of one Stream run. failures counts failures in a row and is reset by a
// successful extraction. open changes once, from 0 to 1.
struct CircuitState {
  std::atomic<int> failures{0};
  std::atomic<int> open{0};
};

bool isNoChunks(const runtime::Error& err) { return err.is(kNoChunksCode); }

// Only title and abstract decide completion; authors and keywords do not count.
std::string Completion(const Extraction& e) {
  return !e.Title.empty() && !e.Abstract.empty() ? "complete" : "incomplete";
}

// Any positive year counts as filled. "unresolved" also covers the case where no lookup ran at
// all.
std::string yearStatus(int year, bool searchFailed) {
  if (year >= 1) return "filled";
  return searchFailed ? "search_error" : "unresolved";
}

// Each heading-marker match starts a block with text_level 1 that runs to the next match. Text
// before the first match becomes a plain block, and a chunk with no match becomes one block, level
// 1 only when the chunk was a heading. Every block gets page_idx 0. Example: "intro\n#
// One\nbody\n## Two" gives "intro", "# One\nbody" and "## Two".
std::vector<Block> chunkToBlocks(std::string_view content, bool isHeading) {
  std::vector<Block> blocks;
  if (trim(content).empty()) return blocks;
  std::vector<size_t> starts;
  re2::StringPiece input(content.data(), content.size());
  re2::StringPiece m;
  size_t pos = 0;
  // An unanchored match from pos finds the next marker at or after pos; its offset is recovered
  // from the match pointer.
  while (pos < content.size() &&
         patterns::chunkHeading().Match(input, pos, content.size(), RE2::UNANCHORED, &m, 1)) {
    size_t at = static_cast<size_t>(m.data() - content.data());
    starts.push_back(at);
    // Moves forward at least one byte, so an empty match cannot repeat at the same position.
    pos = at + std::max<size_t>(m.size(), 1);
  }
  if (starts.empty()) {
    Block b = {{"type", "text"}, {"text", trim(content)}, {"page_idx", 0}};
    if (isHeading) b["text_level"] = 1;
    blocks.push_back(std::move(b));
    return blocks;
  }
  // Blank text before the first marker is dropped instead of becoming an empty block.
  if (std::string before = trim(content.substr(0, starts.front())); !before.empty())
    blocks.push_back({{"type", "text"}, {"text", before}, {"page_idx", 0}});
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : content.size();
    blocks.push_back(
        {{"type", "text"}, {"text", trim(content.substr(starts[i], end - starts[i]))}, {"text_level", 1}, {"page_idx", 0}});
  }
  return blocks;
}

// Only the first max(16, 15% of the chunk count) chunks become blocks, while the text covers every
// chunk, each passed through collapseRepetitionLines and joined with newlines. Example: 200 chunks
// give a limit of 30; 50 chunks give 7 by integer division, which is raised to 16.
std::pair<std::vector<Block>, std::string> blocksFromChunks(const std::vector<Chunk>& chunks) {
  size_t limit = std::max<size_t>(16, chunks.size() * 15 / 100);
  std::vector<Block> blocks;
  std::string text;
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::string c = collapseRepetitionLines(chunks[i].content);
    if (i < limit) {
      auto more = chunkToBlocks(c, chunks[i].block_type == "heading");
      blocks.insert(blocks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    if (i > 0) text += '\n';
    text += c;
  }
  return {std::move(blocks), std::move(text)};
}

// Takes the raw, uncollapsed content of at most n chunks, each followed by a newline.
std::string firstChunksText(const std::vector<Chunk>& chunks, size_t n) {
  std::string out;
  for (size_t i = 0; i < std::min(n, chunks.size()); ++i) {
    out += chunks[i].content;
    out += '\n';
  }
  return out;
}

namespace {

// The year found in the first three chunks replaces whatever year the rules or the model gave,
// even when it is 0. An author parsed from the upload file name corrects the authors. The
// file-name year is used only when the text gave none, and only when a file-name author was found
// too.
Extraction applySignals(const std::vector<Chunk>& chunks, const std::string& filePath, Extraction e) {
  e.Year = ExtractYearInText(firstChunksText(chunks, kSignalChunks));
  auto [author, fileYear] = parseUploadFilename(filePath);
  if (!author.empty()) {
    e.Authors = CorrectAuthors(e.Authors, author);
    if (e.Year == 0 && validYear(fileYear)) e.Year = fileYear;
  }
  return e;
}

}  // namespace

// Stream copies the orchestrator into its dispatcher, so those copies share the client, provider
// and clock pointers.
Orchestrator::Orchestrator(std::shared_ptr<const Client> rt, std::shared_ptr<const provider::Provider> p,
                           int concurrency, std::optional<YearFiller> year, runtime::Clock& clock,
                           runtime::Logger logger)
    : rt_(std::move(rt)),
      p_(std::move(p)),
      concurrency_(concurrency > 0 ? concurrency : 3),
      year_(std::move(year)),
      clock_(&clock),
      logger_(std::move(logger)) {}

// A failed chunk read sets chunksFailed, and an empty chunk list gives the no-chunks error.
// Without a provider the rules plus signals are the result. A model failure returns the bare rule
// extraction, without the signals, along with the error.
Orchestrator::ExtractOutcome Orchestrator::extract(const runtime::Context& ctx, const Paper& paper) const {
  auto chunks = rt_->GetChunksByPaper(ctx, paper.paper_id);
  if (!chunks) return {Extraction{}, chunks.error(), true};
  if (chunks->empty()) return {Extraction{}, noChunksError(), false};
  auto [blocks, text] = blocksFromChunks(*chunks);
  Extraction rule = Extract(text, blocks);
  if (!p_) return {applySignals(*chunks, paper.file_path, rule), std::nullopt, false};
  ProviderAdapter caller(p_);
  // The rule's detected language is passed to the model call along with the page-0 text.
  auto model = ExtractWithLLM(ctx, rule.Lang, Page0Text(blocks, kPage0Blocks), &caller);
  if (!model) return {rule, model.error(), false};
  return {applySignals(*chunks, paper.file_path, Merge(*model, rule)), std::nullopt, false};
}

// Calls extract until it succeeds or reports no chunks. Other failures, chunk-read errors
// included, are retried up to kMaxAttempts. If the clock's wait returns false, the context ended
// and the loop stops as canceled. logEach is true for FillExisting; runWorker logs only once,
// after the loop.
Orchestrator::Attempt Orchestrator::attempts(const runtime::Context& ctx, const Paper& paper, bool logEach) const {
  Attempt a;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    ExtractOutcome out = extract(ctx, paper);
    a.e = std::move(out.e);
    a.err = std::move(out.err);
    a.chunksFailed = out.chunksFailed;
    if (!a.err) return a;
    if (isNoChunks(*a.err)) {
      a.noChunks = true;
      return a;
    }
    if (logEach)
      logger_.warn("元数据 LLM 提取失败(回退规则)",
                   {runtime::kv("paper_id", paper.paper_id), runtime::kv("attempt", attempt), runtime::kv("err", *a.err)});
    // The attempt check comes first, so no wait follows the last failure.
    if (attempt < kMaxAttempts && !clock_->sleep(ctx, std::chrono::seconds(attempt))) {
      a.canceled = true;
      return a;
    }
  }
  return a;
}

// The source, confidence (0 becomes 0.6) and completion are always sent. Each field is sent only
// when the extracted value is non-empty and either force is set or the stored value is empty. For
// example, a stored title with force unset keeps the title, and an empty extracted abstract is
// never sent, even with force. The paper that UpdatePaper returns is passed on.
runtime::Result<Paper> Orchestrator::apply(const runtime::Context& ctx, bool force, const Paper& paper,
                                           const Extraction& e) const {
  nlohmann::json update = {{"metadata_source", "ai-rag"},
                           {"metadata_confidence", e.Confidence != 0 ? e.Confidence : 0.6},
                           {"metadata_completion", Completion(e)}};
  auto allowed = [&](bool extractedEmpty, bool storedEmpty) { return !extractedEmpty && (force || storedEmpty); };
  if (allowed(e.Title.empty(), paper.title.empty())) update["title"] = e.Title;
  if (allowed(e.Authors.empty(), paper.authors.empty())) update["authors"] = e.Authors;
  if (allowed(e.Abstract.empty(), paper.abstract.empty())) update["abstract"] = e.Abstract;
  if (allowed(e.Keywords.empty(), paper.keywords.empty())) update["keywords"] = e.Keywords;
  return rt_->UpdatePaper(ctx, paper.paper_id, update);
}

runtime::Result<Orchestrator::YearStep> Orchestrator::fillYear(const runtime::Context& ctx, int candidate,
                                                               const Paper& paper) const {
  // A stored positive year is never replaced, and no lookup runs.
  if (paper.year > 0) return YearStep{false, paper};
  // A strong candidate from the text or the file name is written without any web lookup.
  if (candidate > 0 && validYear(candidate)) {
    auto updated = rt_->UpdatePaper(ctx, paper.paper_id, nlohmann::json{{"year", candidate}});
    if (!updated) return runtime::fail(updated.error());
    logger_.info("year 采用文内/文件名强信号", {runtime::kv("paper_id", paper.paper_id), runtime::kv("year", candidate)});
    return YearStep{false, *updated};
  }
  // Without a title or a YearFiller there is nothing to look up. The provider is optional: a null
  // caller is passed when none is set.
  if (paper.title.empty() || !year_) return YearStep{false, paper};
  std::optional<ProviderAdapter> caller;
  if (p_) caller.emplace(p_);
  auto y = LookupYear(ctx, paper.title, paper.authors, DetectLang(paper.title), &*year_,
                      caller ? &*caller : nullptr, *clock_);
  // A lookup error does not fail the paper: it is logged, the paper is kept, and searchFailed is
  // set.
  if (!y) {
    logger_.warn("year 联网查证失败(留空)", {runtime::kv("paper_id", paper.paper_id), runtime::kv("err", y.error())});
    return YearStep{true, paper};
  }
  if (*y == 0) return YearStep{false, paper};
  auto updated = rt_->UpdatePaper(ctx, paper.paper_id, nlohmann::json{{"year", *y}});
  if (!updated) return runtime::fail(updated.error());
  return YearStep{false, *updated};
}

// Manual papers come back untouched. Papers already complete with a title, when not forced, get
// only the year step; candidate 0 there means only the stored year or a web lookup can fill it.
// Otherwise extraction runs with retries. apply writes the fields, then fillYear runs on the
// written paper, so it sees the values just stored.
runtime::Result<Paper> Orchestrator::FillExisting(const runtime::Context& ctx, bool force, const Paper& paper) const {
  if (paper.metadata_source == "manual") return paper;
  if (!force && paper.metadata_completion == "complete" && !paper.title.empty()) {
    auto step = fillYear(ctx, 0, paper);
    if (!step) return runtime::fail(step.error());
    return step->paper;
  }
  Attempt a = attempts(ctx, paper, /*logEach=*/true);
  if (a.noChunks) return runtime::fail(*a.err);
  // The context may carry no error even though the wait was cut short, hence the default error.
  if (a.canceled) return runtime::fail(ctx.err().value_or(runtime::Error("context canceled")));
  // Without the chunks there is nothing to write; an empty "ai-rag" record would only hide the failure.
  if (a.chunksFailed) return runtime::fail(*a.err);
  auto p2 = apply(ctx, force, paper, a.e);
  if (!p2) return runtime::fail(p2.error());
  auto step = fillYear(ctx, a.e.Year, *p2);
  if (!step) return runtime::fail(step.error());
  return step->paper;
}

// Emits at most one record per paper, and none when a retry wait was cancelled. A final extraction
// error (chunk-read errors included) and a failed year lookup each count toward the circuit. Only
// a successful extraction resets the count; a no-chunks paper neither counts nor resets.
void Orchestrator::runWorker(const runtime::Context& ctx, const std::string& id, bool force, RecordQueue& queue,
                             CircuitState& circuit) const {
  auto noteFailure = [&] {
    // fetch_add returns the old value, so n is the new count. The compare-exchange from 0 to 1
    // lets only one worker send circuit_open, even if several reach the threshold together.
    int n = circuit.failures.fetch_add(1) + 1;
    int closed = 0;
    if (n >= kCircuitThreshold && circuit.open.compare_exchange_strong(closed, 1))
      queue.Send(ctx, {{"type", "circuit_open"}, {"reason", "连续 5 次失败"}});
  };
  auto emit = [&](nlohmann::json record) { queue.Send(ctx, std::move(record)); };

  auto paper = rt_->GetPaper(ctx, id);
  if (!paper) return emit(errorRecord(id, paper.error()));
  if (paper->metadata_source == "manual") return emit(skipRecord(id, "manual_edited"));

  if (!force && paper->metadata_completion == "complete" && !paper->title.empty()) {
    auto step = fillYear(ctx, 0, *paper);
    if (!step) return emit(errorRecord(id, step.error()));
    if (step->searchFailed) noteFailure();
    return emit({{"type", "result"},
                 {"paper_id", id},
                 {"completion", paper->metadata_completion},
                 {"year", step->paper.year},
                 {"year_status", yearStatus(step->paper.year, step->searchFailed)}});
  }

  Attempt a = attempts(ctx, *paper, /*logEach=*/false);
  if (a.noChunks) return emit(errorRecord(id, *a.err));
  if (a.canceled) return;
  if (a.err) {
    logger_.warn("元数据 LLM 提取失败", {runtime::kv("paper_id", id), runtime::kv("err", *a.err)});
    noteFailure();
  } else {
    circuit.failures.exchange(0);
  }
  if (a.chunksFailed) return emit(errorRecord(id, *a.err));

  auto p2 = apply(ctx, force, *paper, a.e);
  if (!p2) return emit(errorRecord(id, p2.error()));
  auto step = fillYear(ctx, a.e.Year, *p2);
  if (!step) return emit(errorRecord(id, step.error()));
  if (step->searchFailed) noteFailure();
  // completion describes the extraction, not the stored paper; had_llm_error reports whether the
  // last attempt failed.
  emit({{"type", "result"},
        {"paper_id", id},
        {"completion", Completion(a.e)},
        {"had_llm_error", a.err.has_value()},
        {"year", step->paper.year},
        {"year_status", yearStatus(step->paper.year, step->searchFailed)}});
}

namespace {

// At most `n` workers at once.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  void acquire() {
    std::unique_lock lock(mu_);
    // The predicate wait re-checks free_ after each wake-up, spurious ones included.
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void release() {
    std::lock_guard lock(mu_);
    ++free_;
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

}  // namespace

// Cancels the run context first, so the dispatcher stops taking new ids before the join waits for
// it; the dispatcher itself joins its workers.
FillStream::~FillStream() {
  ctx_.cancel();
  if (dispatcher_.joinable()) dispatcher_.join();
}

std::unique_ptr<FillStream> Orchestrator::Stream(const runtime::Context& ctx, std::vector<std::string> paperIDs,
                                                 bool force) const {
  // Plain new is needed because FillStream's constructor is private, and Orchestrator reaches it
  // only as a friend.
  std::unique_ptr<FillStream> run(new FillStream());
  run->ctx_ = ctx.with_cancel();
  // The dispatcher captures a copy of the orchestrator, the run's cancellable context and the
  // shared queue. It does not hold the FillStream object itself.
  run->dispatcher_ = std::jthread([self = *this, ctx = run->ctx_, queue = run->queue_, ids = std::move(paperIDs),
                                   force] {
    CircuitState circuit;
    Slots slots(self.concurrency_);
    std::vector<std::jthread> workers;
    auto skipOpen = [&](const std::string& id) { queue->Send(ctx, skipRecord(id, "circuit_open")); };
    for (const auto& id : ids) {
      if (ctx.done()) break;  // nobody can receive what would follow
      // Skips without waiting for a slot once the circuit is open.
      if (circuit.open.load()) {
        skipOpen(id);
        continue;
      }
      slots.acquire();
      // The circuit may have opened while this id waited for a slot, so the slot is handed back
      // and the id skipped.
      if (circuit.open.load()) {
        slots.release();
        skipOpen(id);
        continue;
      }
      // Workers refer to the dispatcher's locals by reference; these stay valid because every
      // worker is joined before the dispatcher returns. The id is copied.
      workers.emplace_back([&self, &ctx, &queue, &circuit, &slots, id, force] {
        self.runWorker(ctx, id, force, *queue, circuit);
        slots.release();
      });
    }
    // Close comes only after every worker has joined, so each record is queued before receivers
    // see the end of the stream.
    for (auto& w : workers) w.join();
    queue->Close();
  });
  return run;
}

}  // namespace quillary::rag::metadata
