/*
 * Pairs paths that a guard should refuse with the expected reason, and each reason with its
 * message. The list depends on the constructor's layout: "cfg", "out" and "docs" fit their reasons
 * only because HostileRepo creates the links and the folder.
 */
#include "support/hostile_paths.hpp"

#include <filesystem>
#include <fstream>

namespace tw::test {

namespace fs = std::filesystem;

HostileRepo::HostileRepo() {
  repo.write("docs/a.txt", "a\n");
  std::ofstream(outside.path() / "secret.txt") << "secret\n";
  fs::create_symlink(outside.path() / "secret.txt", repo.path() + "/out");
  // The link's own name does not mention `.git`, so only resolving it shows where it leads.
  fs::create_symlink(repo.path() + "/.git/config", repo.path() + "/cfg");
}

std::vector<HostilePath> hostile_paths() {
  return {
      {"/etc/passwd", Refusal::absolute},   {"\\etc\\passwd", Refusal::absolute}, {"C:/x", Refusal::absolute},
      {"../x", Refusal::traversal},         {"docs/../../x", Refusal::traversal}, {".git/config", Refusal::dot_git_text},
      {"sub/.GIT/HEAD", Refusal::dot_git_text}, {"cfg", Refusal::dot_git_link},   {"out", Refusal::escape},
      {"missing.txt", Refusal::missing},    {"docs", Refusal::directory},
  };
}

std::string guard_message(const HostilePath& p) {
  switch (p.refusal) {
    case Refusal::absolute: return "Only repository-relative paths are allowed";
    case Refusal::traversal: return "Path traversal ('..') is not allowed";
    case Refusal::dot_git_text: return "Reading .git internals is not allowed";
    case Refusal::dot_git_link: return "Accessing .git internals is not allowed";
    case Refusal::escape: return "Path escapes the repository";
    case Refusal::missing: return "File not found: " + p.path;
    case Refusal::directory: return "'" + p.path + "' is a directory";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an unhandled one.
  return {};
}

}  // namespace tw::test
