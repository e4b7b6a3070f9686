#pragma once
// The drawn records of one page, picked out of a document's list.

#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright {

template <typename Record>
concept PageRecord = std::same_as<Record, PdfLine> || std::same_as<Record, PdfRect>;

// The records whose page is `page`, in list order; they point into `records`.
template <PageRecord Record>
std::vector<const Record*> lines_on_page(std::span<const Record> records, uint32_t page) {
  std::vector<const Record*> out;
  for (const Record& r : records) {
    if (r.page == page) out.push_back(&r);
  }
  return out;
}

template <PageRecord Record>
std::vector<const Record*> lines_on_page(const std::vector<Record>& records, uint32_t page) {
  return lines_on_page(std::span<const Record>(records), page);
}

}  // namespace pagewright
