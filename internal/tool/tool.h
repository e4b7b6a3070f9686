#pragma once
// The contract every agent tool fulfils, and the registry of the tools of one turn.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::tool {

// What a run gives back to the model. Failures a tool expects are results with `is_error` set,
// not error values.
struct Result {
  std::string content;
  bool is_error = false;
  std::vector<std::string> images;  // page-image file paths shown to the model after the results

  bool operator==(const Result&) const = default;
};

// One call as the agent hands it to a CallTool.
struct Call {
  std::string id;         // the model's call id
  std::string anchor_id;  // entry id of the assistant message that requested the call
  std::string args;       // the arguments as raw JSON text

  bool operator==(const Call&) const = default;
};

// Tools of one turn may run concurrently, so Run must be safe to call from several tasks at once.
class Tool {
 public:
  virtual ~Tool() = default;
  virtual std::string Description() const = 0;  // the text shown to the model
  virtual std::string Name() const = 0;         // unique among the tools of a turn
  virtual std::string Parameters() const = 0;   // JSON schema of the arguments, as raw JSON
  virtual runtime::Result<Result> Run(const runtime::Context& ctx, std::string_view arguments) = 0;
};

// A tool that wants the whole call; the agent calls RunCall instead of Run.
class CallTool : public virtual Tool {
 public:
  virtual runtime::Result<Result> RunCall(const runtime::Context& ctx, const Call& call) = 0;
};

// A tool whose runs may need the user's confirmation.
class Confirmer : public virtual Tool {
 public:
  // Blocks until the user allows the run; an error (saying why) when the user refuses or the
  // context ends.
  virtual runtime::Result<void> AwaitConfirmation(const runtime::Context& ctx) = 0;
  virtual bool NeedsConfirmation() const = 0;
};

// A Confirmer that decides per call; asked instead of NeedsConfirmation.
class CallConfirmer : public Confirmer {
 public:
  virtual bool NeedsConfirmationFor(std::string_view arguments) const = 0;
};

// The tools of one turn by name. Built once per turn, then only read.
class Registry {
 public:
  // Registers `tool` under its Name(), replacing a tool of the same name.
  void Add(std::shared_ptr<Tool> tool);
  // The tool registered under `name`, or null.
  std::shared_ptr<Tool> Get(std::string_view name) const;
  // All registered names, sorted by byte order.
  std::vector<std::string> Names() const;
  bool empty() const { return tools_.empty(); }
  size_t size() const { return tools_.size(); }

 private:
  std::map<std::string, std::shared_ptr<Tool>, std::less<>> tools_;
};

inline std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace quillary::tool
