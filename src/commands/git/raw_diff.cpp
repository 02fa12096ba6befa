/*
 * Builds a `git diff` command line for each kind of comparison and streams the output into one
 * JSON string. The public functions check the repository first, then any revisions, and pass
 * arguments from diff_args to diff_text, which runs git.
 */
#include "commands/git/raw_diff.hpp"

#include "dispatch/json_writer.hpp"
#include "git/checks.hpp"
#include "git/patch_options.hpp"
#include "git/runner.hpp"

namespace tw {
namespace {

// The shared options go in before `rest`, because `rest` may end in "--" and git would read
// anything after that as a path.
GitArgs diff_args(std::initializer_list<std::string> rest) {
  GitArgs args = {"diff"};
  add_patch_options(args);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// git's output as one JSON string, written while git prints it.
Result<ByteBuffer> diff_text(const std::string& repo_path, const GitArgs& args, const TextSink* sink) {
  ByteBuffer out;
  JsonStringWriter text(out, sink);
  // A failed run returns here, before the string is finished; a sink may by then have received
  // part of it.
  TW_CHECK(run_git_streaming(repo_path, args, [&](std::string_view chunk) { text.feed(chunk); }));
  text.finish();
  return out;
}

bool head_exists(const std::string& repo_path) {
  // Any failure of the run counts as no HEAD, not just a branch without commits.
  return run_git(repo_path, {"rev-parse", "--verify", "-q", "HEAD"}).ok();
}

}  // namespace

Result<ByteBuffer> staged_diff_raw(const std::string& repo_path, const TextSink* sink) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  return diff_text(repo_path, diff_args({"--cached"}), sink);
}

Result<ByteBuffer> local_changes_diff(const std::string& repo_path, const std::string& scope, const TextSink* sink) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (scope == "staged") return diff_text(repo_path, diff_args({"--cached"}), sink);
  if (scope == "unstaged") return diff_text(repo_path, diff_args({}), sink);
  // "--" after HEAD: a file named HEAD must not make the revision ambiguous.
  if (head_exists(repo_path)) return diff_text(repo_path, diff_args({"HEAD", "--"}), sink);
  // Before the first commit, git compares the index with an empty tree, so staged files show as
  // added.
  return diff_text(repo_path, diff_args({"--cached"}), sink);
}

Result<ByteBuffer> diff_range(const std::string& repo_path, const std::string& from_ref, const std::string& to_ref,
                              const TextSink* sink) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(from_ref));
  TW_CHECK(validate_revision(to_ref));
  // Each name was checked alone before joining. The closing "--" makes git take "v1..v2" as
  // revisions even if a file has that name.
  return diff_text(repo_path, diff_args({from_ref + ".." + to_ref, "--"}), sink);
}

Result<ByteBuffer> branch_diff(const std::string& repo_path, const std::string& branch, const std::string& base,
                               const TextSink* sink) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(base));
  TW_CHECK(validate_revision(branch));
  // Three dots start from the merge base, so commits made only on `base` since then do not show up
  // as reversed changes.
  return diff_text(repo_path, diff_args({base + "..." + branch, "--"}), sink);
}

}  // namespace tw
