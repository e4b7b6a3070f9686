#include "platform/wps_office.h"

namespace quillary::platform {

runtime::Result<bool> WpsRunning() {
  return runtime::fail(runtime::Error::coded(std::string(kWpsNotAvailable), "platform: WPS Office is not available"));
}

runtime::Result<void> StartWps() {
  return runtime::fail(runtime::Error::coded(std::string(kWpsNotAvailable), "platform: WPS Office is not available"));
}

}  // namespace quillary::platform
