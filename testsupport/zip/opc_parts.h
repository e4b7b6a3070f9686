#pragma once
// Relationship parts of Office Open XML packages, for tests that build packages by hand.

#include <string>

namespace testsupport {

inline std::string rel(const std::string& id, const std::string& type, const std::string& target,
                       bool external = false) {
  return R"(<Relationship Id=")" + id + R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" +
         type + R"(" Target=")" + target + (external ? R"(" TargetMode="External"/>)" : R"("/>)");
}

inline std::string rels(const std::string& body) {
  return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

}  // namespace testsupport
