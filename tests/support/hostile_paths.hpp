#pragma once
// A repository laid out to try every refusal of the repository path guards
// through a command: an ordinary file, a folder, symbolic links leading out
// of the work tree and into `.git`, and textual attacks.

#include <string>
#include <vector>

#include "support/temp_repo.hpp"

namespace tw::test {

struct HostileRepo {
  TestRepo repo = TestRepo::init();
  TempDir outside;  // holds secret.txt, which the link "out" points to

  HostileRepo();
};

// Which refusal a path should meet.
enum class Refusal { absolute, traversal, dot_git_text, dot_git_link, escape, missing, directory };

struct HostilePath {
  std::string path;
  Refusal refusal;
};

// Paths inside HostileRepo, one or more per refusal.
std::vector<HostilePath> hostile_paths();

// The path guard's messages; a command with its own texts for the `.git`
// link and the folder overrides them.
std::string guard_message(const HostilePath& p);

}  // namespace tw::test
