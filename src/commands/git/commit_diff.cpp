/*
 * Builds the git command for a commit's patch, or for the staged one, and parses what git prints.
 * commit_diff and commit_diff_json share one argument builder, so both run the same command; the
 * first collects the output before parsing, the second passes the arguments to read_diff_json,
 * which parses while git runs. commit_file_diff builds its own arguments, because it asks git for
 * the parent count and limits the patch to one path.
 */
#include "commands/git/commit_diff.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "commands/git/commit_files.hpp"
#include "commands/git/diff_json.hpp"
#include "git/diff_parser.hpp"
#include "git/patch_options.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"

namespace tw {

namespace {

Result<GitArgs> commit_diff_args(const std::string& repo_path, const std::optional<std::string>& commit,
                                 bool is_merge) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  GitArgs args;
  if (!commit) {
    args = {"diff", "--cached"};
    add_patch_options(args);
  } else {
    // Checked before the text goes among git's arguments, because it stands ahead of the "--",
    // where git still looks for options.
    TW_CHECK(validate_revision(*commit));
    if (is_merge) {
      args = {"diff"};
      add_patch_options(args);
      args.push_back(*commit + "^1");
      args.push_back(*commit);
    } else {
      // --root: with log.showRoot=false, show prints no diff for a root commit.
      args = {"show", kUtf8Messages, "--format=", "--root"};
      add_patch_options(args);
      args.push_back(*commit);
    }
    // Ends the revisions, so that a file named like the commit cannot make the command ambiguous.
    // The staged diff names no revision and goes without it.
    args.emplace_back("--");
  }
  return args;
}

}  // namespace

Result<DiffResult> commit_diff(const std::string& repo_path, const std::optional<std::string>& commit, bool is_merge) {
  TW_TRY(GitArgs args, commit_diff_args(repo_path, commit, is_merge));
  TW_TRY(std::string out, run_git(repo_path, args));
  return make_diff_result(parse_unified_diff(out));
}

Result<ByteBuffer> commit_diff_json(const std::string& repo_path, const std::optional<std::string>& commit,
                                     bool is_merge, const TextSink* sink) {
  TW_TRY(GitArgs args, commit_diff_args(repo_path, commit, is_merge));
  return read_diff_json(repo_path, args, sink);
}

Result<FileDiff> commit_file_diff(const std::string& repo_path, const std::string& commit,
                                  const std::string& file_path, bool is_merge) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(commit));
  TW_TRY(std::size_t parents, count_parents(repo_path, commit));
  GitArgs args;
  // A root commit has no "^" to compare with, so diff-tree --root sets it against the empty tree.
  if (parents == 0) {
    args = {kLiteralPathspecs, "diff-tree", "--root", "-p", "--no-commit-id", "-M"};
    add_patch_options(args);
    args.push_back(commit);
  } else {
    args = {kLiteralPathspecs, "diff"};
    add_patch_options(args);
    // Both suffixes name the first parent: "abc^" and "abc^1" are the same commit, so a merge
    // gives a plain two-way patch here too.
    args.push_back(commit + (parents == 1 && !is_merge ? "^" : "^1"));
    args.push_back(commit);
  }
  args.emplace_back("--");
  args.push_back(file_path);
  TW_TRY(std::string out, run_git(repo_path, args));
  auto files = parse_unified_diff(out);
  // No patch is not a failure: a path the commit left alone gives a record with the path set and
  // the other members at their defaults.
  if (files.empty()) {
    FileDiff empty;
    empty.path = file_path;
    return empty;
  }
  return std::move(files.front());
}

}  // namespace tw
