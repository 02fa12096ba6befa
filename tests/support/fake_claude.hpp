#pragma once
// The fake Claude Code tool installed for one test: a copy of the fake
// program named `claude` in a temporary folder, told what to do through the
// control file beside it, recording every run it makes.

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "temp_repo.hpp"

namespace tw::test {

class FakeClaude {
 public:
  // Installs the fake as `<temporary folder>/<subdir>/claude`.
  explicit FakeClaude(const std::string& subdir = "bin");
  FakeClaude(const FakeClaude&) = delete;
  FakeClaude& operator=(const FakeClaude&) = delete;

  // Absolute path of the installed `claude` and of its folder.
  std::string path() const { return (dir_ / "claude").string(); }
  std::string dir() const { return dir_.string(); }
  const std::filesystem::path& root() const { return tmp_.path(); }

  // Replaces the control file (see fake_claude.cpp for its keys).
  void control(const Json& settings) const;

  // Every run so far, in order: {"argv": [...], "stdin": ..., "cwd": ...,
  // "env": {"FORCE_COLOR": ..., "NO_COLOR": ...}}.
  std::vector<Json> runs() const;
  // The runs other than `--version` probes.
  std::vector<Json> print_runs() const;

 private:
  TempDir tmp_;
  std::filesystem::path dir_;
};

// Puts a folder first on PATH for the lifetime of the object.
class ScopedPathPrefix {
 public:
  explicit ScopedPathPrefix(const std::string& dir);
  ~ScopedPathPrefix();
  ScopedPathPrefix(const ScopedPathPrefix&) = delete;
  ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace tw::test
