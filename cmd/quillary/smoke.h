#pragma once
// The unattended checks of a smoke run: our own server answers, and the bundled retrieval
// service's OCR channel is up.

#include <chrono>
#include <functional>
#include <string>

#include "runtime/clock.h"
#include "runtime/error.h"

namespace quillary::cmd {

// Until `limit` has passed, GET http://127.0.0.1:<port>/ (1 s per try, 200 ms between tries);
// any answer succeeds.
runtime::Result<void> waitSelfReady(int port, std::chrono::nanoseconds limit, runtime::Clock& clock);

// Until `timeout` has passed, GET <service URL>/health (3 s per try, 1 s between tries); succeeds
// on 200 with a JSON object whose "ocr" is true.
runtime::Result<void> waitRagOcrReady(const std::string& serviceURL, std::chrono::nanoseconds timeout,
                                      runtime::Clock& clock);

// The smoke run after start-up: our server answers within 10 s, the supervisor's start is done,
// and a managed retrieval service has its OCR channel within 90 s. Logs "SMOKE OK" and gives 0,
// or logs "smoke failed" and gives 1.
int runSmokeChecks(int port, const std::string& ragServiceURL, const std::function<void()>& waitSupervisorStarted,
                   const std::function<bool()>& ragManaged, runtime::Clock& clock = runtime::real_clock());

}  // namespace quillary::cmd
