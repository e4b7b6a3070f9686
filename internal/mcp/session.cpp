/*
 * Runs the client half of JSON-RPC 2.0 for MCP on top of a Transport. Each outgoing request goes
 * through call, which gives it an integer id and a Pending slot in the shared State, sends it and
 * sleeps on the State's condition variable. The transport hands each incoming line to
 * State::handle, which fills the matching slot and wakes the waiters, or answers the server's own
 * requests. Connect must run first: it starts the transport and completes the initialize handshake
 * before any listing or call. Once State::closed is set, by Close or by the transport reporting
 * its end, every waiting and later request fails with that reason.
 */
#include "mcp/session.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "mcp/wait_ctx.h"
#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::mcp {

using runtime::Json;

// The first entry is the one Connect proposes; the server's answer is accepted if it equals any
// entry.
const std::vector<std::string> kSupportedProtocolVersions = {"2025-06-18", "2025-11-25", "2025-03-26", "2024-11-05"};

namespace {

// Caps how long a reply to a server-initiated request may block the thread that is delivering
// messages.
constexpr std::chrono::seconds kNotifyLimit{5};

// One request's outcome. done, result and error are written only while State::mu is held, and done
// flips once, either by a response or by fail_all.
struct Pending {
  bool done = false;
  Json result;
  std::optional<Error> error;
};

}  // namespace

// Shared between the session and the transport's handler closures. mu guards next_id, pending and
// closed, and cv is notified whenever a Pending becomes done.
struct ClientSession::State {
  std::mutex mu;
  std::condition_variable cv;
  std::int64_t next_id = 1;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending;
  std::optional<Error> closed;
  // Weak, so the State never keeps the transport alive; it is used only to answer server requests.
  std::weak_ptr<Transport> transport;

  // Ends every request still waiting with `why` and empties the table. Only the first reason is
  // kept in closed, so later calls fail with the original cause even after a Close.
  void fail_all(const Error& why) {
    {
      std::lock_guard lock(mu);
      if (!closed) closed = why;
      for (auto& [id, p] : pending) {
        if (!p->done) {
          p->done = true;
          p->error = why;
        }
      }
      pending.clear();
    }
    // Notified after the lock is released, so woken waiters can take mu at once.
    cv.notify_all();
  }

  void send_reply(const Json& message) {
    auto t = transport.lock();
    if (!t) return;
    // Uses a fresh background context because no caller's context exists on message delivery. The
    // send result is dropped because nothing waits on a reply to the server.
    Context ctx = Context::background().with_timeout(kNotifyLimit);
    (void)t->Send(ctx, message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  // Sorts one message. A method with an id is a request from the server, a method without an id is
  // a notification and is dropped, and an id without a method is a response to one of ours.
  void handle_one(const Json& msg) {
    if (!msg.is_object()) return;
    auto method = msg.find("method");
    auto id = msg.find("id");
    if (method != msg.end()) {
      if (id == msg.end() || id->is_null()) return;  // a notification: logging, progress, list changes
      // A request from the server. We offer no client features, so only ping is answered.
      Json reply = {{"jsonrpc", "2.0"}, {"id", *id}};
      if (method->is_string() && *method == "ping") {
        reply["result"] = Json::object();
      } else {
        reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
      }
      send_reply(reply);
      return;
    }
    // Only integer ids are looked up, because call issues only integers taken from next_id.
    if (id == msg.end() || !id->is_number_integer()) return;
    std::int64_t key = id->get<std::int64_t>();
    {
      std::lock_guard lock(mu);
      auto it = pending.find(key);
      if (it == pending.end()) return;  // cancelled or unknown
      // The shared_ptr is copied before erasing so the slot outlives its table entry; the waiter
      // in call holds its own copy too.
      auto p = it->second;
      pending.erase(it);
      p->done = true;
      // An error member wins over result. For example, code -32602 with message "bad" becomes
      // "jsonrpc error -32602: bad", and missing fields become 0 and empty text.
      if (auto err = msg.find("error"); err != msg.end() && !err->is_null()) {
        std::string text = runtime::value_or<std::string>(*err, "message", "");
        long long code = runtime::value_or<long long>(*err, "code", 0);
        p->error = Error(fmt::format("jsonrpc error {}: {}", code, text));
      } else if (auto res = msg.find("result"); res != msg.end()) {
        p->result = *res;
      } else {
        p->error = Error("jsonrpc: response without result");
      }
    }
    cv.notify_all();
  }

  // A JSON array is taken as a batch, and each element is handled on its own.
  void handle(const std::string& text) {
    auto parsed = runtime::parse_json(text);
    if (!parsed) return;  // a stray line is not worth ending the session for
    if (parsed->is_array()) {
      for (const auto& m : *parsed) handle_one(m);
    } else {
      handle_one(*parsed);
    }
  }
};

namespace {

// Sends one request and blocks until its response arrives, the session closes or ctx ends. The
// slot is registered before sending because a transport may deliver the answer from inside Send.
Result<Json> call(const std::shared_ptr<ClientSession::State>& state, const std::shared_ptr<Transport>& transport,
                  const Context& ctx, std::string_view method, Json params) {
  if (auto e = ctx.err()) return runtime::fail(*e);
  auto slot = std::make_shared<Pending>();
  std::int64_t id = 0;
  {
    std::lock_guard lock(state->mu);
    if (state->closed) return runtime::fail(*state->closed);
    // Ids start at 1 and only grow, so a late response to an abandoned id can never match a newer
    // request.
    id = state->next_id++;
    state->pending[id] = slot;
  }
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  auto sent = transport->Send(ctx, message.dump(-1, ' ', false, Json::error_handler_t::replace));

  ContextWaker waker(ctx, state->mu, state->cv);
  std::unique_lock lock(state->mu);
  // A failed send is ignored if the answer already arrived during it. Otherwise the slot is
  // withdrawn so that a late reply finds nothing.
  if (!sent && !slot->done) {
    state->pending.erase(id);
    return runtime::fail(sent.error());
  }
  // A true result means the slot completed, by a response or by fail_all; false is treated as ctx
  // having ended.
  if (waker.wait(lock, state->cv, [&] { return slot->done; })) {
    if (slot->error) return runtime::fail(*slot->error);
    return std::move(slot->result);
  }
  // Removing the slot under the lock makes any response that races in afterwards fall into the
  // unknown-id branch of handle_one.
  state->pending.erase(id);
  lock.unlock();
  // Tell the server to stop working on it; best effort.
  Json cancel = {{"jsonrpc", "2.0"},
                 {"method", "notifications/cancelled"},
                 {"params", {{"requestId", id}, {"reason", "client gave up"}}}};
  (void)transport->Send(Context::background().with_timeout(std::chrono::seconds(1)), cancel.dump());
  // Falls back to a generic error when ctx reports none, so this path always returns a failure.
  return runtime::fail(ctx.err().value_or(Error("context canceled")));
}

// A missing name or description becomes an empty string. An absent or null inputSchema leaves
// input_schema empty; any other schema is stored as compact JSON.
Result<ToolInfo> tool_from_json(const Json& t) {
  if (!t.is_object()) return runtime::fail("tools/list: tool is not an object");
  ToolInfo info;
  info.name = runtime::value_or<std::string>(t, "name", "");
  info.description = runtime::value_or<std::string>(t, "description", "");
  if (auto schema = t.find("inputSchema"); schema != t.end() && !schema->is_null()) {
    info.input_schema = schema->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return info;
}

}  // namespace

// For example, items text "a", an image, then text "b" give "a", a line feed, then "b". The wrote
// flag keeps a separator off the front even when non-text items come first.
std::string extractText(const std::vector<ContentItem>& content) {
  std::string out;
  bool wrote = false;
  for (const auto& item : content) {
    if (item.type != "text") continue;
    if (wrote) out += '\n';
    out += item.text;
    wrote = true;
  }
  return out;
}

Result<std::shared_ptr<ClientSession>> ClientSession::Connect(const Context& ctx, std::shared_ptr<Transport> transport,
                                                              const Implementation& client) {
  std::shared_ptr<ClientSession> session(new ClientSession());
  session->state_ = std::make_shared<State>();
  session->state_->transport = transport;
  session->transport_ = transport;
  // The handlers hold only a weak reference. Once the session releases its State, any messages or
  // close reports that still arrive are ignored.
  std::weak_ptr<State> weak = session->state_;
  Transport::Handlers handlers{
      .on_message = [weak](std::string text) {
        if (auto s = weak.lock()) s->handle(text);
      },
      .on_closed = [weak](Error why) {
        if (auto s = weak.lock()) s->fail_all(why);
      }};
  // The session has no requests yet, so a failed start only closes the transport.
  if (auto started = transport->Start(ctx, std::move(handlers)); !started) {
    (void)transport->Close();
    return std::unexpected(started.error());
  }
  Json params = {{"protocolVersion", kSupportedProtocolVersions.front()},
                 {"capabilities", Json::object()},
                 {"clientInfo", {{"name", client.name}, {"version", client.version}}}};
  // Any failure from here on goes through session->Close, which fails the request table and closes
  // the transport.
  auto result = call(session->state_, transport, ctx, "initialize", std::move(params));
  if (!result) {
    (void)session->Close();
    return runtime::fail(result.error().wrap("initialize"));
  }
  std::string version = runtime::value_or<std::string>(*result, "protocolVersion", "");
  if (std::find(kSupportedProtocolVersions.begin(), kSupportedProtocolVersions.end(), version) ==
      kSupportedProtocolVersions.end()) {
    (void)session->Close();
    return runtime::fail(fmt::format("initialize: unsupported protocol version {}", runtime::quote(version)));
  }
  session->protocol_version_ = version;
  // The version is handed to the transport only after the server's choice has been checked against
  // the supported list.
  transport->SetProtocolVersion(version);
  Json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  // This is a notification, so it has no id and is sent directly rather than through call.
  if (auto sent = transport->Send(ctx, initialized.dump()); !sent) {
    (void)session->Close();
    return runtime::fail(sent.error().wrap("initialized"));
  }
  return session;
}

ClientSession::~ClientSession() { (void)Close(); }

Result<ToolsPage> ClientSession::ListTools(const Context& ctx, std::string_view cursor) {
  Json params = Json::object();
  if (!cursor.empty()) params["cursor"] = cursor;
  // With no cursor the params member is left out entirely, because call skips null params.
  auto result = call(state_, transport_, ctx, "tools/list", cursor.empty() ? Json() : std::move(params));
  if (!result) return std::unexpected(result.error());
  ToolsPage page;
  // An absent or null tools member gives an empty page, but any tool that is not an object fails
  // the whole page.
  if (auto tools = result->find("tools"); tools != result->end() && tools->is_array()) {
    for (const auto& t : *tools) {
      auto info = tool_from_json(t);
      if (!info) return std::unexpected(info.error());
      page.tools.push_back(std::move(*info));
    }
  } else if (tools != result->end() && !tools->is_null()) {
    return runtime::fail("tools/list: tools is not a list");
  }
  page.next_cursor = runtime::value_or<std::string>(*result, "nextCursor", "");
  return page;
}

// Stops when a page has no next cursor or repeats the one just used. After max_pages pages it
// returns what it gathered without error; for example, max_pages 2 against three pages yields the
// tools of the first two.
Result<std::vector<ToolInfo>> ClientSession::ListAllTools(const Context& ctx, int max_pages) {
  std::vector<ToolInfo> all;
  std::string cursor;
  for (int i = 0; i < max_pages; ++i) {
    auto page = ListTools(ctx, cursor);
    if (!page) return std::unexpected(page.error());
    for (auto& t : page->tools) all.push_back(std::move(t));
    if (page->next_cursor.empty() || page->next_cursor == cursor) return all;
    cursor = page->next_cursor;
  }
  return all;
}

Result<CallToolResult> ClientSession::CallTool(const Context& ctx, std::string_view name,
                                               const std::optional<std::string>& arguments) {
  Json params = {{"name", name}};
  // Arguments that parse to JSON null are sent as no arguments. Text that is not JSON fails before
  // any request is made.
  if (arguments) {
    auto args = runtime::parse_json(*arguments);
    if (!args) return std::unexpected(args.error());
    if (!args->is_null()) params["arguments"] = std::move(*args);
  }
  auto result = call(state_, transport_, ctx, "tools/call", std::move(params));
  if (!result) return std::unexpected(result.error());
  CallToolResult out;
  // Items that are not objects are skipped, and an item without type or text gets empty strings.
  if (auto content = result->find("content"); content != result->end() && content->is_array()) {
    for (const auto& item : *content) {
      if (!item.is_object()) continue;
      out.content.push_back({runtime::value_or<std::string>(item, "type", ""),
                             runtime::value_or<std::string>(item, "text", "")});
    }
  }
  // isError marks a tool-level failure, which is returned as data rather than as an error Result.
  out.is_error = runtime::value_or<bool>(*result, "isError", false);
  return out;
}

bool ClientSession::closed() const {
  std::lock_guard lock(state_->mu);
  return state_->closed.has_value();
}

Result<void> ClientSession::Close() {
  // closing_ lets only the first call do the work; later calls, including the destructor's, return
  // success at once.
  if (!state_ || closing_.exchange(true)) return {};
  state_->fail_all(Error("mcp: session closed"));
  return transport_->Close();
}

}  // namespace quillary::mcp
