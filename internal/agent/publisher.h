#pragma once
// Where the events of one chat turn go. Every event carries the turn's session id in its data
// ("session_id"), so a chat stream can show only the events of its own session even though all
// sessions share the program's one bus.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "event/bus.h"

namespace quillary::agent {

inline constexpr std::string_view kSessionIDKey = "session_id";

class Publisher {
 public:
  Publisher() = default;
  Publisher(std::shared_ptr<event::Bus> bus, std::string session_id)
      : bus_(std::move(bus)), session_id_(std::move(session_id)) {}

  // Publishes `data` (a JSON object, or null for an empty one) with the session id added. Does
  // nothing without a bus.
  void operator()(std::string_view type, nlohmann::json data) const;

  bool has_bus() const { return bus_ != nullptr; }
  const std::shared_ptr<event::Bus>& bus() const { return bus_; }
  const std::string& session_id() const { return session_id_; }

 private:
  std::shared_ptr<event::Bus> bus_;
  std::string session_id_;
};

// The session id an event carries; empty when it carries none.
std::string EventSessionID(const event::Event& event);

}  // namespace quillary::agent
