/*
 * Test helpers. rtf_markdown reads RTF text and renders it as Markdown, returning an "ERROR: "
 * string instead of failing. CapturedLog installs itself as the log sink, storing each record's
 * message under a mutex. The sink is registered with a deleter that does nothing, so the object
 * must outlive the registration; its destructor puts back the previous sink.
 */
#pragma once
// Converting RTF text in tests, and capturing the reader's log records.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/rtf/rtf.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

namespace ondrel::formats::rtf {

inline std::string rtf_markdown(std::string_view rtf) {
  auto document = read_rtf(as_bytes(rtf));
  if (!document) return "ERROR: " + document.error().message();
  return render::markdown::render_markdown(*document);
}

class CapturedLog : public log::Sink {
 public:
  CapturedLog() { previous_ = log::set_sink(std::shared_ptr<log::Sink>(this, [](log::Sink*) {})); }
  ~CapturedLog() override { log::set_sink(previous_); }
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record.message);
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  std::shared_ptr<log::Sink> previous_;
  std::mutex mutex_;
  std::vector<std::string> records_;
};

}  // namespace ondrel::formats::rtf
