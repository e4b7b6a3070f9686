/*
 * Error helpers: wrap and rewrap build a new error whose cause is a shared copy of this one. is()
 * then walks that chain to find codes.
 */
#include "runtime/error.h"

namespace quillary::runtime {

Error Error::coded(std::string code, std::string message) {
  Error e(std::move(message));
  e.code_ = std::move(code);
  return e;
}

Error Error::wrap(std::string_view context) const {
  std::string text(context);
  text += ": ";
  text += message_;
  return rewrap(std::move(text));
}

Error Error::rewrap(std::string message) const {
  Error e(std::move(message));
  // The copy is shared and const, so later wraps of the result share it too.
  e.cause_ = std::make_shared<const Error>(*this);
  return e;
}

Error Error::with_code(std::string code) const {
  Error e = *this;
  // Replaces whatever code this node had; codes deeper in the chain are untouched.
  e.code_ = std::move(code);
  return e;
}

bool Error::is(std::string_view code) const {
  for (const Error* e = this; e; e = e->cause()) {
    // Links without a code are skipped. A match anywhere in the chain counts, so is() sees through
    // any number of wraps.
    if (!e->code_.empty() && e->code_ == code) return true;
  }
  return false;
}

}  // namespace quillary::runtime
