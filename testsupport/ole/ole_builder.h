#pragma once
// Writes an OLE compound file in memory: streams by path ("WordDocument", "ObjectPool/_1/x").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

std::vector<std::uint8_t> build_ole(const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace testsupport
