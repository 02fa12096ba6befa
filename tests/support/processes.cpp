/*
 * Reads Linux's /proc, along with a signal-0 probe, to tell whether processes have ended and how
 * they are related. wait_until_gone polls process_gone, while ancestor_named and
 * own_children_named both build on parent_of and then compare the command name. An answer is a
 * snapshot, as a process may end between two reads.
 */
#include "processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tw::test {

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold a ')', so the last one is sought:
  // in "7 (a) b) Z 1" the state letter lies two characters past it.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool wait_until_gone(pid_t pid) {
  // 6000 sleeps of 10 ms make the bound at least 60 seconds.
  for (int i = 0; i < 6000; ++i) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

pid_t parent_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
  return -1;
}

pid_t ancestor_named(pid_t pid, const std::string& name) {
  // Parent 0 or 1 and a failed read (-1) all end the climb, so process 1 is never matched.
  for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
    std::ifstream comm("/proc/" + std::to_string(up) + "/comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen == name) return up;
  }
  return -1;
}

std::vector<pid_t> own_children_named(const std::string& name) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(id));
    if (parent_of(pid) != ::getpid()) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen == name) out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> pids_in_file(const std::string& path) {
  std::vector<pid_t> out;
  std::ifstream in(path);
  long pid = 0;
  while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  return out;
}

}  // namespace tw::test
