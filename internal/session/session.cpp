/*
 * Implements the Session methods. Accessors copy state out under mu_. meta_.active_leaf_id and
 * leaf_rewound_ together decide where Add attaches the next message. EditFork and RegenerateFork
 * first check their argument against the newest user message on the active path, then move the
 * leaf; Add makes its message the leaf and clears the rewound flag. Paths are rebuilt from
 * messages_ on each call with buildTree and pathToRoot.
 */
#include "session/session.h"

#include <fmt/format.h>

#include "citation/guard.h"
#include "rag/selected_papers.h"
#include "runtime/format.h"
#include "session/tree.h"

namespace quillary::session {

using provider::Message;

// Any env member left empty or null gets the real clock, the citation guard's anchors or the
// retrieval client's strip rule, so later code calls them without checks.
SessionEnv withDefaults(SessionEnv env) {
  if (!env.clock) env.clock = &runtime::real_clock();
  if (!env.anchorify) {
    env.anchorify = [](const std::string& text, const std::vector<rag::sources::Source>& sources) {
      return citation::Anchorify(text, sources);
    };
  }
  if (!env.strip_selected_papers) {
    env.strip_selected_papers = [](const std::string& text) { return rag::StripSelectedPapersBlock(text); };
  }
  return env;
}

// persisted_ reads messages_.size() after the move; this is correct only because messages_ is
// declared before persisted_ in the class. All given messages count as already stored.
Session::Session(SessionMeta meta, std::vector<Message> messages, std::vector<prompt::Section> sections,
                 SessionEnv env, bool disk_meta, std::optional<LogMark> mark)
    : sections_(std::move(sections)),
      meta_(std::move(meta)),
      messages_(std::move(messages)),
      persisted_(messages_.size()),
      disk_meta_(disk_meta),
      mark_(mark),
      env_(withDefaults(std::move(env))) {}

SessionMeta Session::Meta() const {
  std::lock_guard lock(mu_);
  return meta_;
}

std::string Session::ID() const {
  std::lock_guard lock(mu_);
  return meta_.id;
}

std::vector<Message> Session::Messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

size_t Session::Persisted() const {
  std::lock_guard lock(mu_);
  return persisted_;
}

std::string Session::ActiveLeaf() const {
  std::lock_guard lock(mu_);
  return activeLeafLocked();
}

// The stored leaf; else nothing right after an edit rewound past the first question; else the
// newest message that can be reached at all.
std::string Session::activeLeafLocked() const {
  if (!meta_.active_leaf_id.empty()) return meta_.active_leaf_id;
  if (leaf_rewound_) return {};
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (!it->id.empty()) return it->id;
  }
  return {};
}

std::string Session::Add(Message message) {
  std::lock_guard lock(mu_);
  // Without a stored leaf the message still continues the conversation the user sees (an older
  // record, or one written before its first turn finished): a new root would silently drop the
  // earlier messages from the next request. Only an edit of the very first question starts one.
  if (message.parent_id.empty()) message.parent_id = activeLeafLocked();
  // Any caller-supplied id, kind or timestamp is kept; only empty ones are filled.
  if (message.id.empty()) message.id = newEntryID(env_.random);
  if (message.kind.empty()) message.kind = provider::kKindMessage;
  if (message.timestamp == std::chrono::system_clock::time_point{}) {
    message.timestamp = env_.clock->now();
    message.timestamp_offset.reset();  // local time
  }
  std::string id = message.id;
  messages_.push_back(std::move(message));
  // The new message becomes the leaf even when it named another parent. Clearing leaf_rewound_
  // ends the new-root state left by EditFork.
  meta_.active_leaf_id = id;
  leaf_rewound_ = false;
  return id;
}

std::vector<Message> Session::ActivePath() const {
  std::lock_guard lock(mu_);
  auto tree = buildTree(messages_, false);
  std::vector<Message> out;
  for (size_t i : pathToRoot(tree, messages_, activeLeafLocked())) out.push_back(messages_[i]);
  return out;
}

runtime::Result<void> Session::checkNewestQuestionLocked(std::string_view id, std::string_view op) const {
  auto tree = buildTree(messages_, false);
  auto path = pathToRoot(tree, messages_, activeLeafLocked());
  // path runs from root to leaf, so reverse iteration meets the newest user message first. Only
  // that one may match `id`. A path with no user message at all gives the not-found error.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Message& m = messages_[*it];
    if (m.role != provider::kRoleUser) continue;
    if (m.id != id) {
      return runtime::fail(
          fmt::format("agent: {} {} is not the last user message on the active branch", op, runtime::quote(id)));
    }
    return {};
  }
  return runtime::fail(fmt::format("agent: {} {} not found on active branch", op, runtime::quote(id)));
}

runtime::Result<void> Session::EditFork(std::string_view edit_of) {
  std::lock_guard lock(mu_);
  if (auto ok = checkNewestQuestionLocked(edit_of, "edit_of"); !ok) return ok;
  auto tree = buildTree(messages_, false);
  const Message& question = messages_[tree.find(edit_of)];
  // For path q1 a1 q2 a2 with edit_of q2, the leaf becomes a1, and the next Add puts the edited
  // question beside q2. Editing q1, whose parent is empty, sets leaf_rewound_. activeLeafLocked
  // then returns nothing, so Add starts a new root instead of falling back to the newest message.
  meta_.active_leaf_id = question.parent_id;
  leaf_rewound_ = question.parent_id.empty();
  return {};
}

runtime::Result<void> Session::RegenerateFork(std::string_view regenerate_of) {
  std::lock_guard lock(mu_);
  if (auto ok = checkNewestQuestionLocked(regenerate_of, "regenerate_of"); !ok) return ok;
  // The leaf becomes the question itself, so the next answer added hangs under it beside the old
  // answer.
  meta_.active_leaf_id = std::string(regenerate_of);
  return {};
}

// Acts on the first message with this id. The text is stripped, then the context is appended after
// a blank line; an empty context only strips. persisted_ is not changed.
runtime::Result<void> Session::RebakeUserMessage(std::string_view id, std::string_view context) {
  std::lock_guard lock(mu_);
  for (Message& m : messages_) {
    if (m.id != id) continue;
    if (m.role != provider::kRoleUser) {
      return runtime::fail(fmt::format("agent: rebake {} is not a user message", runtime::quote(id)));
    }
    std::string text = env_.strip_selected_papers(m.content);
    if (!context.empty()) {
      text += "\n\n";
      text += context;
    }
    m.content = std::move(text);
    return {};
  }
  return runtime::fail(fmt::format("agent: rebake {} not found", runtime::quote(id)));
}

void Session::SetPromptTokens(std::int64_t n) {
  std::lock_guard lock(mu_);
  // Zero or negative reports are ignored, so the last positive count stays.
  if (n > 0) last_prompt_tokens_ = n;
}

std::int64_t Session::PromptTokens() const {
  std::lock_guard lock(mu_);
  return last_prompt_tokens_;
}

// No lock is taken; sections_ is never changed after construction.
const std::vector<prompt::Section>& Session::Sections() const { return sections_; }

std::string Session::systemContent() const { return prompt::joinSections(sections_); }

}  // namespace quillary::session
