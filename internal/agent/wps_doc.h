#pragma once
// wps_word_text: the plain text of the document open in the WPS word processor. The program
// cannot read it itself; it asks the add-in page inside WPS through the server's fetcher.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "tool/tool.h"

namespace quillary::agent {

struct WPSDocSnapshot {
  std::string name;
  std::string path;
  std::string text;
  bool truncated = false;  // the add-in already cut the text
  std::int64_t chars = 0;  // as the add-in counted; not used here
};

class WPSDocFetcher {
 public:
  virtual ~WPSDocFetcher() = default;
  virtual runtime::Result<WPSDocSnapshot> FetchActiveDoc(const runtime::Context& ctx, std::int64_t max_chars) = 0;
};

class WPSDocTool : public tool::Tool {
 public:
  WPSDocTool(std::shared_ptr<WPSDocFetcher> fetcher, std::int64_t max_chars, std::int64_t timeout_sec)
      : fetcher_(std::move(fetcher)), max_chars_(max_chars), timeout_sec_(timeout_sec) {}

  std::string Description() const override;
  std::string Name() const override { return "word_text"; }
  std::string Parameters() const override { return R"({"type":"object"})"; }
  // Never an error value: failures are results marked as errors.
  runtime::Result<tool::Result> Run(const runtime::Context& ctx, std::string_view arguments) override;

  std::int64_t max_chars() const { return max_chars_; }
  std::int64_t timeout_sec() const { return timeout_sec_; }

 private:
  std::shared_ptr<WPSDocFetcher> fetcher_;
  std::int64_t max_chars_;
  std::int64_t timeout_sec_;
};

// A limit of 0 or less means 30000 characters, a time-out of 0 or less 60 seconds.
std::shared_ptr<WPSDocTool> NewWPSDoc(std::shared_ptr<WPSDocFetcher> fetcher, std::int64_t max_chars,
                                      std::int64_t timeout_sec);

// Line breaks of every kind become "\n", U+0007 a space; trimmed at both ends.
std::string normalizeWPSDocText(std::string_view text);
// The fetch error as the model should read it.
std::string friendlyWPSDocErr(const runtime::Error& err);

}  // namespace quillary::agent
