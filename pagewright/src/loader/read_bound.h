#pragma once
// What a read refused by the bound on reading a file says, and the error its document gets.

#include <string_view>

#include "loader/error.h"

namespace pagewright::loader {

inline constexpr std::string_view kReadBoundText = "reading the file takes far more than its size allows";
PdfError read_bound_error();

}  // namespace pagewright::loader
