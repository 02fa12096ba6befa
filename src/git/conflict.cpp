#include "git/conflict.hpp"

#include "core/text.hpp"

namespace tw {

bool names_conflict(std::string_view text) {
  static constexpr std::string_view kNeedles[] = {"CONFLICT",       "Automatic merge failed", "could not apply",
                                                  "could not revert", "Merge conflict",       "needs merge"};
  for (std::string_view needle : kNeedles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

std::string mark_conflict(std::string message) {
  if (!names_conflict(message)) return message;
  return kConflictMarker + message;
}

Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              const GitRunOptions& options) {
  return run_git_marking_conflicts(repo_path, args, &names_conflict, options);
}

Result<std::string> run_git_marking_conflicts(const std::string& repo_path, const GitArgs& args,
                                              ConflictTest names, const GitRunOptions& options) {
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to execute git: " + run.error());
  if (run->success()) return lossy_utf8(run->out);
  std::string message = git_failure_message(*run, args);
  if (names(run->err) || names(run->out)) return fail(kConflictMarker + message);
  return fail(std::move(message));
}

}  // namespace tw
