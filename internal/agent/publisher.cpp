/*
 * Adds the turn's session id to each event's data when publishing and reads it back from received
 * events.
 */
#include "agent/publisher.h"

#include <nlohmann/json.hpp>

namespace quillary::agent {

void Publisher::operator()(std::string_view type, nlohmann::json data) const {
  if (!bus_) return;
  // Null becomes an empty object so it can carry the id; data of any other non-object kind is
  // published without it.
  if (data.is_null()) data = nlohmann::json::object();
  // An id already present in the data is overwritten.
  if (data.is_object()) data[std::string(kSessionIDKey)] = session_id_;
  bus_->Publish(type, std::move(data));
}

std::string EventSessionID(const event::Event& event) {
  if (!event.data || !event.data->is_object()) return {};
  auto it = event.data->find(kSessionIDKey);
  if (it == event.data->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace quillary::agent
