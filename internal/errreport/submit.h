#pragma once
// The error-report endpoint of the maker's account service: one event per request, sent as a
// gzip-compressed batch. The account client's SubmitErrors is this call on its base URL.

#include <string>

#include "errreport/event.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::errreport {

inline constexpr std::string_view kBatchPath = "/api/v1/errors/batch";

// POST <baseURL>/api/v1/errors/batch; any answer under 400 is success.
runtime::Result<void> SubmitErrors(const runtime::Context& ctx, const std::string& baseURL, const std::string& token,
                                   const Event& event);

}  // namespace quillary::errreport
