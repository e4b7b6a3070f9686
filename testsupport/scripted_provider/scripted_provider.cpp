/*
 * Serves scripted chat answers in place of a real backend. Each ScriptedAnswer builder appends one
 * typed Chunk and returns the answer, so calls chain. ScriptedProvider keeps a queue of answers
 * guarded by mu_. Each Stream call counts itself, records the request if recording is on, and
 * takes the next answer. A refusal is returned as the error; otherwise a detached thread feeds the
 * chunks into a fresh ChunkQueue and closes it.
 */
#include "scripted_provider/scripted_provider.h"

#include <thread>

namespace quillary::testsupport {

using provider::Chunk;

ScriptedAnswer& ScriptedAnswer::content(std::string text) {
  Chunk c;
  c.type = provider::ChunkContent;
  c.content = std::move(text);
  chunks.push_back(std::move(c));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::thinking(std::string text) {
  Chunk c;
  c.type = provider::ChunkThinking;
  c.thinking = std::move(text);
  chunks.push_back(std::move(c));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::tool_calls(std::vector<provider::ToolCall> calls) {
  Chunk c;
  c.type = provider::ChunkToolCalls;
  c.tool_calls = std::move(calls);
  chunks.push_back(std::move(c));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::usage(long long prompt, long long completion, long long cache_hit) {
  Chunk c;
  c.type = provider::ChunkUsage;
  // The fourth Usage field is always 0 here.
  c.usage = provider::Usage{prompt, completion, cache_hit, 0};
  chunks.push_back(std::move(c));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::error(runtime::Error err) {
  Chunk c;
  c.type = provider::ChunkError;
  c.err = std::move(err);
  chunks.push_back(std::move(c));
  return *this;
}

// Answers are served in the given order, the first to the first Stream call.
ScriptedProvider::ScriptedProvider(std::vector<ScriptedAnswer> answers) : answers_(answers.begin(), answers.end()) {}

void ScriptedProvider::enqueue(ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

void ScriptedProvider::set_repeat(bool repeat) {
  std::lock_guard lock(mu_);
  repeat_ = repeat;
}

void ScriptedProvider::set_record(bool record) {
  std::lock_guard lock(mu_);
  record_ = record;
}

std::vector<provider::Request> ScriptedProvider::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int ScriptedProvider::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

runtime::Result<std::shared_ptr<provider::ChunkQueue>> ScriptedProvider::Stream(const runtime::Context& ctx,
                                                                                const provider::Request& request) const {
  ScriptedAnswer answer;
  {
    std::lock_guard lock(mu_);
    // The call is counted and recorded before the queue is checked, so a call that fails for lack
    // of answers still shows in calls() and requests().
    ++calls_;
    if (record_) requests_.push_back(request);
    if (answers_.empty()) return runtime::fail("scripted: no answer left");
    // Only the last remaining answer is copied instead of taken, so with A and B queued and repeat
    // set, calls get A, B, B, B...
    if (repeat_ && answers_.size() == 1) {
      answer = answers_.front();
    } else {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  // A refusal returns before any queue is made; its chunks are never sent.
  if (answer.refuse) return std::unexpected(*answer.refuse);
  auto queue = provider::ChunkQueue::make();
  // The thread holds its own queue pointer, context and chunks, so it can keep feeding after
  // Stream returns. It stops at the first chunk Send does not accept and still closes the queue,
  // so the reader always sees the end.
  std::thread([queue, ctx, chunks = std::move(answer.chunks)]() mutable {
    for (auto& c : chunks) {
      if (!queue->Send(ctx, std::move(c))) break;
    }
    queue->Close();
  }).detach();
  return queue;
}

}  // namespace quillary::testsupport
