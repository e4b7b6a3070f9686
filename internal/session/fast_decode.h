#pragma once
// A fast reader for the message lines this program writes. Long sessions are opened on every
// request, and the general JSON reader is too slow for them. This reader only accepts the
// canonical form (every member of its expected type, no nulls) and declines everything else,
// which then goes to the general decoder: results never differ between the two.
// Internal to the session package.

#include <memory>
#include <optional>
#include <string_view>

#include "provider/message.h"

namespace quillary::session {

class FastMessageDecoder {
 public:
  FastMessageDecoder();
  ~FastMessageDecoder();
  FastMessageDecoder(const FastMessageDecoder&) = delete;
  FastMessageDecoder& operator=(const FastMessageDecoder&) = delete;

  // `text` is one JSON value; `readable_after` says how many bytes behind it may be read (the
  // parser looks ahead). Empty when the value is not a message in canonical form.
  std::optional<provider::Message> decode(std::string_view text, size_t readable_after);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::session
