#pragma once
// A failed write told to the user in words they can act on.

#include <string>

#include "runtime/error.h"

namespace quillary::runtime {

// The cause of a failed write: what the user can do about it when a system call failed for a
// reason they can act on (a full disk, missing permissions), else the error's own text.
std::string write_failure_cause(const Error& error);

}  // namespace quillary::runtime
