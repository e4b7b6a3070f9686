#include "loader/loose_dictionaries.h"

#include <qpdf/QPDFTokenizer.hh>

namespace pagewright::loader {

LooseDictionaries::LooseDictionaries(std::string_view bytes)
    : input_(std::make_shared<BoundedInput>(bytes, read_budget(bytes.size()))) {
  scratch_.setSuppressWarnings(true);
  scratch_.emptyPDF();
}

std::optional<QPDFObjectHandle> LooseDictionaries::at(size_t offset) {
  if (input_->exhausted()) return std::nullopt;
  try {
    input_->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    QPDFObjectHandle object = QPDFObjectHandle::parse(input_, "dictionary", tokenizer, empty, nullptr, &scratch_);
    if (object.isDictionary()) return object;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace pagewright::loader
