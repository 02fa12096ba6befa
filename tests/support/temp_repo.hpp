#pragma once
// Temporary folders, repositories and bare remotes for tests. Every git run
// uses the isolated configuration of test_env (fixed identity, main as the
// default branch, file:// transport allowed) and fixed, increasing dates.

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "dispatch/command.hpp"

namespace tw::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& o) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Runs a program to completion (no deadline) and returns its outcome.
ProcessOutcome run(const std::vector<std::string>& argv, const std::string& cwd = {},
                   std::optional<std::string> stdin_data = std::nullopt);

class TestRepo {
 public:
  // `git init` in a new temporary folder (branch main).
  static TestRepo init();
  // A bare repository (for remotes).
  static TestRepo init_bare();
  // A clone of another repository (usually a bare remote) by file:// URL.
  static TestRepo clone(const TestRepo& origin);
  // Branches main (checked out) and side that change the one line of a.txt
  // since their common commit: merging one into the other conflicts.
  static TestRepo diverged();

  const std::string& path() const { return path_; }
  std::string url() const { return "file://" + path_; }

  // Runs git in the repository; throws with git's output when it fails.
  std::string git(const std::vector<std::string>& args) const;
  // Runs git and returns the outcome whatever it is.
  ProcessOutcome git_outcome(const std::vector<std::string>& args,
                             std::optional<std::string> stdin_data = std::nullopt) const;

  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;

  // `git add -A` and a commit with a fixed, increasing date; returns the hash.
  std::string commit_all(const std::string& message) const;
  // Writes one file, stages it and commits; returns the hash.
  std::string commit_file(const std::string& rel, const std::string& content, const std::string& message) const;
  std::string head() const;

 private:
  explicit TestRepo(TempDir dir);
  TempDir dir_;
  std::string path_;
};

// Runs a command through the dispatcher as the window would, and waits for
// its one reply. Channel messages are appended to `events` when given.
Result<Json> invoke(const std::string& name, const Json& args, std::vector<Json>* events = nullptr);

}  // namespace tw::test
