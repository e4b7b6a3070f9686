#pragma once
// How the shell connects the automatic installations to the rest of the program: each ready
// line starts an installation on a task of the manager with the program's hooks.

#include <functional>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "update/manager.h"

namespace quillary::update {

struct ShellHooks {
  std::function<bool()> importActive;                    // a paper import is being proxied
  std::function<void()> hold;                            // stop the retrieval service
  std::function<runtime::Result<void>()> resume;         // start it again
  std::function<bool(const runtime::Context&)> healthy;  // one health probe
  // An error report: code, chain, retrieval-service version.
  std::function<void(const std::string&, const std::string&, const std::string&)> report;
  std::function<void(std::chrono::nanoseconds)> sleep;  // absent: real waits (tests inject)
};

// Sets onRagReady, onWebReady and onTuningReady of `m`.
void WireAutoApply(Manager& m, ShellHooks hooks);

}  // namespace quillary::update
