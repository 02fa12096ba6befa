#include "commands/git/local_diff.hpp"

#include "git/checks.hpp"
#include "commands/git/diff_json.hpp"
#include "git/diff_parser.hpp"
#include "git/patch_options.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

namespace {

// A conflicted binary file's ours-side patch is git's note alone: the work
// tree holds our version, so there is nothing to print against it. git's
// combined diff of the path tells a binary file ("Binary files differ");
// only such a file, shown without a patch, is asked about.
bool conflict_is_binary(const std::string& repo_path, const FileDiff& file) {
  if (file.status != "unmerged" || file.is_binary || file.additions != 0 || file.deletions != 0) return false;
  GitArgs args = {kLiteralPathspecs, "diff"};
  add_patch_options(args);
  args.emplace_back("--");
  args.push_back(file.path);
  auto out = run_git(repo_path, args);
  if (!out) return false;
  // Body lines of a combined hunk begin with one column per parent.
  for (std::string_view line : lines(*out))
    if (line.starts_with("Binary files ")) return true;
  return false;
}

// The writer's events, with each conflicted binary file marked so.
class ConflictBinaryMarker final : public DiffEvents {
 public:
  ConflictBinaryMarker(const std::string& repo_path, DiffEvents& next) : repo_path_(repo_path), next_(next) {}
  void hunk_begin(const DiffHunk& hunk) override { next_.hunk_begin(hunk); }
  void line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
            std::optional<std::uint32_t> new_no) override {
    next_.line(type, content, old_no, new_no);
  }
  void file_end(FileDiff& file) override {
    if (conflict_is_binary(repo_path_, file)) file.is_binary = true;
    next_.file_end(file);
  }
  std::size_t body_lines(std::string_view text, BodyRun& run) override { return next_.body_lines(text, run); }

 private:
  const std::string& repo_path_;
  DiffEvents& next_;
};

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
  DiffJsonWriter writer;
  ConflictBinaryMarker marker(repo_path, writer);
  DiffReader reader(marker);
  TW_CHECK(run_git_streaming(repo_path, args, [&](std::string_view chunk) { reader.feed(chunk); }));
  reader.finish();
  return writer.finish();
}

Result<DiffResult> local_file_diff(const std::string& repo_path, const std::string& file_path, bool staged) {
  TW_TRY(std::string out, local_file_patch(repo_path, file_path, staged));
  std::vector<FileDiff> files = parse_unified_diff(out);
  for (FileDiff& file : files)
    if (conflict_is_binary(repo_path, file)) file.is_binary = true;
  return make_diff_result(std::move(files));
}

}  // namespace tw
