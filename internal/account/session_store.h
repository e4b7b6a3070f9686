#pragma once
// The signed-in account's token and user name, kept in memory and in a small owner-only file.
// Operations never fail toward the caller: file problems are logged and memory decides.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace quillary::account {

class SessionStore {
 public:
  explicit SessionStore(std::filesystem::path path) : path_(std::move(path)) {}

  // Called once at start-up, before the store is shared.
  void Load();
  void Save(const std::string& token, const std::string& username);
  void Clear();
  // Token and user name; both empty when signed out.
  std::pair<std::string, std::string> Token() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  mutable std::mutex mu_;
  std::filesystem::path path_;
  std::string token_;
  std::string username_;
};

}  // namespace quillary::account
