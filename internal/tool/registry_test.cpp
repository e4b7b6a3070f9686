/*
 * Tests for the tool registry. Names come back sorted by byte order, and a later tool with the
 * same name replaces the earlier one. An unknown name gives null. Extra capabilities such as call
 * handling and confirmation are found by casting the registered tool.
 */
#include "tool/tool.h"

#include <gtest/gtest.h>

namespace quillary::tool {
namespace {

Result text(std::string content) {
  Result r;
  r.content = std::move(content);
  return r;
}

class NamedTool : public Tool {
 public:
  NamedTool(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}
  std::string Description() const override { return "d"; }
  std::string Name() const override { return name_; }
  std::string Parameters() const override { return R"({"type":"object"})"; }
  runtime::Result<Result> Run(const runtime::Context&, std::string_view) override { return text(text_); }

 private:
  std::string name_, text_;
};

// A tool with both call and confirmation capabilities. It asks for confirmation for any arguments
// except "{}".
class ProxyTool : public CallConfirmer, public CallTool {
 public:
  std::string Description() const override { return "proxy"; }
  std::string Name() const override { return "mcp"; }
  std::string Parameters() const override { return "{}"; }
  runtime::Result<Result> Run(const runtime::Context&, std::string_view) override { return text("run"); }
  runtime::Result<Result> RunCall(const runtime::Context&, const Call& call) override { return text(call.id); }
  runtime::Result<void> AwaitConfirmation(const runtime::Context&) override { return {}; }
  bool NeedsConfirmation() const override { return true; }
  bool NeedsConfirmationFor(std::string_view args) const override { return args != "{}"; }
};

TEST(Registry, NamesSortedByBytesAndLaterToolReplaces) {
  Registry r;
  r.Add(std::make_shared<NamedTool>("rag_search", "first"));
  r.Add(std::make_shared<NamedTool>("mcp", ""));
  r.Add(std::make_shared<NamedTool>("rag_read", ""));
  r.Add(std::make_shared<NamedTool>("Zed", ""));
  r.Add(std::make_shared<NamedTool>("rag_search", "second"));
  // Uppercase "Zed" sorts first because 'Z' precedes every lowercase letter in byte order.
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"Zed", "mcp", "rag_read", "rag_search"}));
  auto tool = r.Get("rag_search");
  ASSERT_NE(tool, nullptr);
  // The second "rag_search" replaced the first, so its text is returned.
  EXPECT_EQ(tool->Run(runtime::Context(), "{}")->content, "second");
  EXPECT_EQ(r.Get("missing"), nullptr);
}

TEST(Registry, CapabilitiesAreFoundFromTheTool) {
  Registry r;
  r.Add(std::make_shared<ProxyTool>());
  r.Add(std::make_shared<NamedTool>("plain", ""));
  auto proxy = r.Get("mcp");
  auto* call_tool = dynamic_cast<CallTool*>(proxy.get());
  auto* confirmer = dynamic_cast<CallConfirmer*>(proxy.get());
  ASSERT_NE(call_tool, nullptr);
  ASSERT_NE(confirmer, nullptr);
  // RunCall answers with the call id, proving the call went through the cast interface.
  EXPECT_EQ(call_tool->RunCall(runtime::Context(), Call{"c1", "a1", "{}"})->content, "c1");
  EXPECT_FALSE(confirmer->NeedsConfirmationFor("{}"));
  // A tool without the confirmation base casts to null.
  EXPECT_EQ(dynamic_cast<Confirmer*>(r.Get("plain").get()), nullptr);
}

}  // namespace
}  // namespace quillary::tool
