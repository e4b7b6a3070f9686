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

struct LooseDictionary {
  QPDFObjectHandle dict;
  // Just past the closing ">>".
  size_t end = 0;
};

class LooseDictionaries {
 public:
  // `bytes` must outlive the reader; all its reads share one bound.
  explicit LooseDictionaries(std::string_view bytes);

  // The object at `offset`, when it is a dictionary.
  std::optional<LooseDictionary> at(size_t offset);
  // The stream behind a dictionary read here, as a stream of the scratch document with the
  // dictionary's filters: its data runs from the "stream" keyword's line end for /Length
  // bytes, or up to "endstream" when /Length is not a number that fits. None when no
  // "stream" keyword follows the dictionary.
  std::optional<QPDFObjectHandle> stream_after(const LooseDictionary& dictionary);
  // Whether the bound ended the reading: no later call finds anything.
  bool exhausted() const { return input_->exhausted(); }

 private:
  // The first "endstream" at or after `from`; remembered, so that streams read in file order
  // cost one pass however many lack a usable /Length.
  size_t next_endstream(size_t from);

  std::string_view bytes_;
  size_t searched_from_ = std::string_view::npos;
  size_t found_at_ = std::string_view::npos;
  QPDF scratch_;
  std::shared_ptr<BoundedInput> input_;
};

}  // namespace pagewright::loader
