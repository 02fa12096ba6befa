/*
 * Installs the fake in a temporary folder, writes its control file and reads back its log, one
 * JSON document per line. ScopedPathPrefix changes PATH for the whole process until its destructor
 * runs.
 */
#include "fake_claude.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace tw::test {
namespace fs = std::filesystem;

FakeClaude::FakeClaude(const std::string& subdir) : dir_(tmp_.path() / subdir) {
  fs::create_directories(dir_);
  std::error_code ec;
  // The fake finds its control file beside the path it was started from.
  fs::create_hard_link(TARNWELL_FAKE_CLAUDE_PATH, dir_ / "claude", ec);
  // A hard link cannot cross file systems; ec keeps that failure from throwing, and a copy is made
  // instead.
  if (ec) fs::copy_file(TARNWELL_FAKE_CLAUDE_PATH, dir_ / "claude", fs::copy_options::overwrite_existing);
}

void FakeClaude::control(const Json& settings) const {
  std::ofstream(dir_ / "fake-claude.json", std::ios::trunc) << settings.dump();
}

std::vector<Json> FakeClaude::runs() const {
  std::vector<Json> out;
  // Before the first run there is no log: the open fails and the result is empty.
  std::ifstream in(dir_ / "fake-claude.log");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

std::vector<Json> FakeClaude::print_runs() const {
  std::vector<Json> out;
  for (auto& r : runs()) {
    bool probe = false;
    for (const auto& a : r["argv"]) probe = probe || a == "--version";
    if (!probe) out.push_back(r);
  }
  return out;
}

ScopedPathPrefix::ScopedPathPrefix(const std::string& dir) {
  const char* old = ::getenv("PATH");
  // Tells an unset PATH from an empty one, so the destructor restores either exactly.
  had_ = old != nullptr;
  if (old) saved_ = old;
  std::string now = dir + (had_ ? ":" + saved_ : std::string());
  ::setenv("PATH", now.c_str(), 1);
}

ScopedPathPrefix::~ScopedPathPrefix() {
  if (had_)
    ::setenv("PATH", saved_.c_str(), 1);
  else
    ::unsetenv("PATH");
}

}  // namespace tw::test
