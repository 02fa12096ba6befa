/*
 * Lists one page of commits from all references, as values or as JSON text. Both functions use the
 * same arguments and the same record reader; the JSON one writes each commit while git is still
 * printing.
 */
#include "commands/git/commit_list.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"

namespace tw {

namespace {

GitArgs commit_list_args(std::uint32_t limit, std::uint32_t skip) {
  GitArgs args = {"log", "-" + std::to_string(limit), "-z", "--no-color", kUtf8Messages, kCommitInfoFormat, "--all"};
  // A limit of 50 and a skip of 100 give "-50" and "--skip=100"; the first page leaves the skip
  // option out.
  if (skip > 0) args.push_back("--skip=" + std::to_string(skip));
  return args;
}

}  // namespace

Result<std::vector<CommitInfo>> list_commits(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string out, run_git(repo_path, commit_list_args(limit, skip)));
  return parse_commit_infos(out);
}

Result<ByteBuffer> list_commits_json(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  JsonWriter w;
  w.begin_array();
  CommitInfoReader records([&](const CommitInfoFields& c) { write_json(w, c); });
  // When git fails this returns its error, and the half-written array is dropped with the local
  // writer.
  TW_CHECK(run_git_streaming(repo_path, commit_list_args(limit, skip),
                             [&](std::string_view chunk) { records.feed(chunk); }));
  w.end_array();
  return w.take();
}

}  // namespace tw
