#pragma once
// Dictionaries read straight from a file's bytes at an offset, before or beside the reader's
// parse (a trailer, a stream's dictionary). References in them stay references, never
// followed: the scratch document they belong to has none of the file's objects.

#include <qpdf/QPDF.hh>

#include <memory>
#include <optional>
#include <string_view>

#include "loader/bounded_input.h"

namespace pagewright::loader {

class LooseDictionaries {
 public:
  // `bytes` must outlive the reader; all its reads share one bound.
  explicit LooseDictionaries(std::string_view bytes);

  // The object at `offset`, when it is a dictionary.
  std::optional<QPDFObjectHandle> at(size_t offset);
  // Whether the bound ended the reading: no later call finds anything.
  bool exhausted() const { return input_->exhausted(); }

 private:
  QPDF scratch_;
  std::shared_ptr<BoundedInput> input_;
};

}  // namespace pagewright::loader
