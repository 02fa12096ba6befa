/*
 * Each call of the returned function runs one `git ls-files` on the index and judges by whether it
 * printed anything.
 */
#include "git/tracked_names.hpp"

#include "git/pathspec.hpp"
#include "git/runner.hpp"

namespace tw {

std::function<bool(const std::string& name)> tracked_names_in(std::string repo_path, std::string folder) {
  return [repo_path = std::move(repo_path), folder = std::move(folder)](const std::string& name) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    // Taken literally, a name like `a*` cannot match a tracked `ab`.
    auto listed = run_git(repo_path, {kLiteralPathspecs, "ls-files", "-z", "--cached", "--", path});
    // An untracked path still exits 0, with empty output.
    return !listed || !listed->empty();
  };
}

}  // namespace tw
