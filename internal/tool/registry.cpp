#include "tool/tool.h"

namespace quillary::tool {

void Registry::Add(std::shared_ptr<Tool> tool) {
  if (!tool) return;
  std::string name = tool->Name();
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

std::shared_ptr<Tool> Registry::Get(std::string_view name) const {
  auto it = tools_.find(name);
  return it == tools_.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::Names() const {
  // std::map over std::string compares bytes as unsigned chars, the order callers expect.
  std::vector<std::string> names;
  names.reserve(tools_.size());
  for (const auto& [name, tool] : tools_) names.push_back(name);
  return names;
}

}  // namespace quillary::tool
