#include "commands/git/local_diff.hpp"

#include "git/checks.hpp"
#include "commands/git/diff_json.hpp"
#include "git/diff_parser.hpp"
#include "git/patch_options.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"

namespace tw {

namespace {

Result<GitArgs> local_patch_args(const std::string& repo_path, const std::string& file_path, bool staged) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  GitArgs args = local_diff_args(file_path, staged);
  // A conflicted file is shown against the current branch's version (the
  // ours stage): its conflict markers read as added lines. Without -2 git
  // prints a combined diff, which the parser does not read, and the file
  // would read as unchanged. Files without conflicts are not affected. The
  // hunk actions keep the plain form, in which a conflicted file has no
  // hunk: like git's own, they leave unmerged files alone.
  if (!staged) args.insert(args.begin() + 2, "-2");
  return args;
}

}  // namespace

GitArgs local_diff_args(const std::string& file_path, bool staged) {
  GitArgs args = {kLiteralPathspecs, "diff"};
  if (staged) args.emplace_back("--cached");
  add_patch_options(args);
  args.emplace_back("--");
  args.push_back(file_path);
  return args;
}

Result<std::string> local_file_patch(const std::string& repo_path, const std::string& file_path, bool staged) {
  TW_TRY(GitArgs args, local_patch_args(repo_path, file_path, staged));
  return run_git(repo_path, args);
}

Result<ByteBuffer> local_file_diff_json(const std::string& repo_path, const std::string& file_path, bool staged) {
  TW_TRY(GitArgs args, local_patch_args(repo_path, file_path, staged));
  return read_diff_json(repo_path, args);
}

Result<DiffResult> local_file_diff(const std::string& repo_path, const std::string& file_path, bool staged) {
  TW_TRY(std::string out, local_file_patch(repo_path, file_path, staged));
  return make_diff_result(parse_unified_diff(out));
}

}  // namespace tw
