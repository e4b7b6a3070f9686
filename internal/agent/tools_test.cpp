/*
 * Tests execToolCalls end to end with fake tools and a Recorder that captures published events and
 * added messages, plus BuildTools and toolDefsOf. Turnstile forces calls to finish in a chosen
 * order, which shows both that the calls run at the same time and that their results still follow
 * call order.
 */
#include "agent/tools.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quillary::agent {
namespace {

// Finishes only when allowed to, so a test can pick the order in which calls end.
struct Turnstile {
  std::mutex mu;
  std::condition_variable cv;
  int next = 0;
  std::vector<int> order;
  // Blocks until every earlier turn has passed, then records this one and wakes the rest. Calls
  // run one after another would hang here, since the first call holds turn 1 and waits for turn 0.
  void pass(int turn) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return next == turn; });
    order.push_back(turn);
    ++next;
    cv.notify_all();
  }
};

// A plain tool with no confirmation; its result is whatever fn returns for the arguments.
class FakeTool : public tool::Tool {
 public:
  FakeTool(std::string name, std::function<runtime::Result<tool::Result>(std::string_view)> fn)
      : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string Description() const override { return "d:" + name_; }
  std::string Name() const override { return name_; }
  std::string Parameters() const override { return R"({"type":"object"})"; }
  runtime::Result<tool::Result> Run(const runtime::Context&, std::string_view args) override { return fn_(args); }

 private:
  std::string name_;
  std::function<runtime::Result<tool::Result>(std::string_view)> fn_;
};

// Always asks for confirmation; the answer comes from the callback and runs counts how many times
// Run was reached.
class AskingTool : public tool::Confirmer {
 public:
  AskingTool(std::string name, std::function<runtime::Result<void>()> answer) : name_(std::move(name)), answer_(answer) {}
  std::string Description() const override { return ""; }
  std::string Name() const override { return name_; }
  std::string Parameters() const override { return "{}"; }
  bool NeedsConfirmation() const override { return true; }
  runtime::Result<void> AwaitConfirmation(const runtime::Context&) override { return answer_(); }
  runtime::Result<tool::Result> Run(const runtime::Context&, std::string_view args) override {
    ++runs;
    // The result echoes the arguments, so a test can see which call ran.
    return tool::Result{name_ + " ran " + std::string(args), false, {}};
  }
  int runs = 0;

 private:
  std::string name_;
  std::function<runtime::Result<void>()> answer_;
};

// Keeps events and messages in the order they arrive; the ids handed back by add are 1-based
// positions.
struct Recorder {
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<provider::Message> added;
  PublishFn publish() {
    return [this](std::string_view type, nlohmann::json data) { events.emplace_back(std::string(type), data); };
  }
  AddMessageFn add() {
    return [this](provider::Message m) {
      added.push_back(m);
      return std::to_string(added.size());
    };
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }
};

// Arguments default to "{}" so the JSON check passes unless a test sets others.
provider::ToolCall call(std::string id, std::string name, std::string args = "{}") { return {id, name, args}; }

TEST(ExecToolCalls, ResultsFollowCallOrderWhateverOrderTheyFinishIn) {
  Turnstile gate;
  tool::Registry reg;
  // Calls finish in the order 3, 1, 2.
  reg.Add(std::make_shared<FakeTool>("t", [&](std::string_view args) -> runtime::Result<tool::Result> {
    // Arguments are "1", "2", "3"; call 3 takes turn 0, call 1 turn 1 and call 2 turn 2.
    int n = std::stoi(std::string(args));
    gate.pass(n == 3 ? 0 : n == 1 ? 1 : 2);
    return tool::Result{"r" + std::string(args), false, {}};
  }));
  Recorder rec;
  auto flags = execToolCalls(runtime::Context::background(), reg, rec.publish(), "anchor",
                             {call("a", "t", "1"), call("b", "t", "2"), call("c", "t", "3")}, rec.add());
  EXPECT_EQ(flags, (std::vector<bool>{false, false, false}));
  // Turns passed 0, 1, 2 means the calls finished as 3, 1, 2.
  EXPECT_EQ(gate.order, (std::vector<int>{0, 1, 2}));
  // All three announcements come before any result.
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"chat.tool_call", "chat.tool_call", "chat.tool_call",
                                                   "chat.tool_result", "chat.tool_result", "chat.tool_result"}));
  ASSERT_EQ(rec.added.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rec.added[i].role, "tool");
    EXPECT_EQ(rec.added[i].content, "r" + std::to_string(i + 1));
    // Stored messages follow call order, ids a, b, c, despite the finishing order.
    EXPECT_EQ(rec.added[i].tool_call_id, std::string(1, static_cast<char>('a' + i)));
  }
}

TEST(ExecToolCalls, UnknownToolAndToolErrorsBecomeErrorResults) {
  tool::Registry reg;
  // Each registered tool fails, so the registered call yields a tool error.
  for (std::string name : {"mcp", "rag_read", "rag_search"}) {
    reg.Add(std::make_shared<FakeTool>(name, [](std::string_view) -> runtime::Result<tool::Result> {
      return runtime::fail("timeout");
    }));
  }
  Recorder rec;
  auto flags = execToolCalls(runtime::Context::background(), reg, rec.publish(), "x",
                             {call("1", "web_search"), call("2", "rag_read")}, rec.add());
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));
  // The name is quoted and the registered names are listed in sorted order inside brackets.
  EXPECT_EQ(rec.added[0].content, R"(unknown tool "web_search"; available: [mcp rag_read rag_search])");
  EXPECT_EQ(rec.added[1].content, "tool error: timeout");
  EXPECT_EQ(rec.types().front(), "chat.tool_call");
  // Events 0 and 1 are the two announcements; event 2 is the first result, flagged as an error.
  EXPECT_EQ(rec.events[2].second["is_error"], true);
}

TEST(ExecToolCalls, ConfirmationsOneByOneAndOnlyAllowedCallsRun) {
  std::vector<std::string> log;
  auto refused = std::make_shared<AskingTool>("mcp", [&]() -> runtime::Result<void> {
    log.push_back("ask mcp");
    return runtime::fail("denied");
  });
  auto allowed = std::make_shared<AskingTool>("other", [&]() -> runtime::Result<void> {
    log.push_back("ask other");
    return {};
  });
  tool::Registry reg;
  reg.Add(refused);
  reg.Add(allowed);
  Recorder rec;
  // Confirmation events are logged next to the answers so their interleaving can be checked.
  auto publish = [&](std::string_view type, nlohmann::json data) {
    if (type == "chat.confirm_needed") log.push_back("needed " + data["tool"].get<std::string>());
    rec.events.emplace_back(std::string(type), data);
  };
  auto flags = execToolCalls(runtime::Context::background(), reg, publish, "x",
                             {call("1", "mcp"), call("2", "other", R"({"a":1})")}, rec.add());
  // Each request is followed by its own answer before the next call is announced for confirmation.
  EXPECT_EQ(log, (std::vector<std::string>{"needed mcp", "ask mcp", "needed other", "ask other"}));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  // The refused tool never ran; only the allowed one did.
  EXPECT_EQ(refused->runs, 0);
  EXPECT_EQ(allowed->runs, 1);
  EXPECT_EQ(rec.added[0].content, "mcp: 用户未放行本次执行(denied),命令未运行;请改用其他方式或向用户说明");
}

// Arguments that are no JSON fail the call before anyone is asked, and only their head is
// echoed; blank arguments are the tool's to judge.
TEST(ExecToolCalls, ArgumentsThatAreNoJsonFailWithoutAskingOrRunning) {
  struct Case {
    std::string args;
    // The reason is looked for in the stored result.
    const char* reason;  // in the result; empty: the call is asked for and runs
  } cases[] = {
      {std::string(5000, 'x'), "syntax error"},
      {std::string(1000, '[') + std::string(1000, ']'), "json nested deeper than 128 levels"},
      {R"({"action":"list)", "syntax error"},
      {"", ""},
      {R"({"a":1})", ""},
  };
  for (const auto& c : cases) {
    int asked = 0;
    auto tool = std::make_shared<AskingTool>("mcp", [&]() -> runtime::Result<void> {
      ++asked;
      return {};
    });
    tool::Registry reg;
    reg.Add(tool);
    Recorder rec;
    auto flags = execToolCalls(runtime::Context::background(), reg, rec.publish(), "x", {call("1", "mcp", c.args)}, rec.add());
    // An empty reason means the call is expected to succeed.
    const bool fails = *c.reason != '\0';
    EXPECT_EQ(flags, std::vector<bool>{fails}) << c.args.substr(0, 20);
    EXPECT_EQ(asked, fails ? 0 : 1) << c.args.substr(0, 20);
    EXPECT_EQ(tool->runs, fails ? 0 : 1) << c.args.substr(0, 20);
    if (fails) EXPECT_NE(rec.added[0].content.find(c.reason), std::string::npos) << rec.added[0].content;
    // 4200 bytes leaves room for 1024 characters of up to 4 bytes each plus the byte-count note.
    EXPECT_LE(rec.events[0].second["args"].get<std::string>().size(), 4200u);
  }
}

TEST(ExecToolCalls, PageImagesOfSuccessfulCallsFollowInOneMessage) {
  tool::Registry reg;
  reg.Add(std::make_shared<FakeTool>("img", [](std::string_view args) -> runtime::Result<tool::Result> {
    // An error result with an image: its image is not passed on.
    if (args == R"("bad")") return tool::Result{"no", true, {"z.png"}};
    if (args == R"("two")") return tool::Result{"ok", false, {"a.png", "b.png"}};
    return tool::Result{"ok", false, {"c.png"}};
  }));
  Recorder rec;
  execToolCalls(runtime::Context::background(), reg, rec.publish(), "x",
                {call("1", "img", R"("two")"), call("2", "img", R"("bad")"), call("3", "img", R"("one")")}, rec.add());
  // Three tool messages, then one message carrying the images.
  ASSERT_EQ(rec.added.size(), 4u);
  EXPECT_EQ(rec.added[3].role, "user");
  EXPECT_EQ(rec.added[3].content, "[附图] 上方工具结果命中片段所在页含图,共 3 张随本消息附上,可直接读取图中内容。");
  // Images in call order: a and b from call 1, c from call 3, none from the failed call 2.
  EXPECT_EQ(rec.added[3].image_refs, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST(BuildTools, LaterToolReplacesEarlierAndDefinitionsAreSorted) {
  auto ok = [](std::string_view) -> runtime::Result<tool::Result> { return tool::Result{}; };
  // With no tools given the registry is empty and yields no definitions.
  EXPECT_TRUE(BuildTools(nullptr, {}) ->empty());
  EXPECT_TRUE(toolDefsOf(*BuildTools(nullptr, {})).empty());
  // The null entry is skipped and the second "mcp" replaces the first, leaving two tools.
  auto reg = BuildTools(std::make_shared<FakeTool>("mcp", ok),
                        {std::make_shared<FakeTool>("rag_search", ok), nullptr, std::make_shared<FakeTool>("mcp", ok)});
  auto defs = toolDefsOf(*reg);
  ASSERT_EQ(defs.size(), 2u);
  // Definitions come out sorted by name.
  EXPECT_EQ(defs[0].function.name, "mcp");
  EXPECT_EQ(defs[1].function.name, "rag_search");
  EXPECT_EQ(defs[1].function.description, "d:rag_search");
  // The definition's type field is "function".
  EXPECT_EQ(defs[0].type, "function");
}

}  // namespace
}  // namespace quillary::agent
