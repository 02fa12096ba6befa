#include "git/file_at_revision.hpp"

#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

bool could_be_tree(std::string_view out) {
  std::size_t digits = 0;
  while (digits < out.size() && digits < 7 && out[digits] >= '0' && out[digits] <= '7') ++digits;
  return out.empty() || (digits >= 5 && digits < out.size() && out[digits] == ' ');
}

// The first bytes of the output, enough for could_be_tree.
constexpr std::size_t kTreeHead = 8;

// One `cat-file` of `tree_path` (the path as the tree holds it); messages
// name `file_path`, as the caller gave it. The sink is told to drop what it
// got whenever the result is not `present`.
Result<FileAtRevision> read_at(const std::string& root, const std::string& revision, const std::string& tree_path,
                               const std::string& file_path, std::optional<std::size_t> max_bytes,
                               const ByteSink& sink) {
  GitArgs args{"cat-file", "--filters", revision + ":" + tree_path};

  GitRunOptions plain;
  plain.safe_prefix = false;
  // Absence and an unknown revision are told by git's words: translated
  // (LANGUAGE=fr), they would match nothing and a file added since the
  // revision would read as a failure.
  plain.c_locale = true;
  // Set field by field rather than copied from `plain`: g++ 12 warns that a
  // copied empty optional may be read uninitialised.
  GitRunOptions options;
  options.safe_prefix = plain.safe_prefix;
  options.c_locale = plain.c_locale;
  std::string head;
  std::size_t total = 0;
  bool over_bound = false;
  options.on_stdout = [&](std::string_view chunk) {
    total += chunk.size();
    // Stopped by the bound: whatever git would have said, the file is
    // larger than the caller accepts.
    if (max_bytes && total > *max_bytes) {
      over_bound = true;
      return false;
    }
    if (head.size() < kTreeHead) head.append(chunk.substr(0, kTreeHead - head.size()));
    sink.add(chunk);
    return true;
  };
  auto run = run_git_process(root, args, options);
  const auto not_the_file = [&](Result<FileAtRevision> r) {
    sink.drop();
    return r;
  };
  if (!run) return not_the_file(fail("Failed to run git: " + run.error()));
  if (over_bound) return not_the_file(FileAtRevision{FileAtRevision::Kind::over_bound, {}});
  if (run->success()) {
    // cat-file prints a folder's (or any object's) raw bytes too: only a
    // blob is a file at the revision. A raw tree is empty or begins with an
    // entry's octal mode and a blank; only output that could be one is
    // asked about, so reading history costs no second git run per file.
    if (!could_be_tree(head)) return FileAtRevision{FileAtRevision::Kind::present, {}};
    auto type = run_git_process(root, {"cat-file", "-t", revision + ":" + tree_path}, plain);
    if (!type) return not_the_file(fail("Failed to run git: " + type.error()));
    if (!type->success() || trim(type->out) != "blob")
      return not_the_file(
          fail("'" + bounded_prefix(file_path) + "' is not a file at revision '" + bounded_prefix(revision) + "'"));
    return FileAtRevision{FileAtRevision::Kind::present, {}};
  }
  sink.drop();

  // The values as the texts quote them: a prefix of a long one.
  const std::string shown_rev = bounded_prefix(revision), shown_path = bounded_prefix(file_path);
  std::string err = lossy_utf8(run->err);
  // Only ASCII phrases are looked for, so an ASCII case-blind match suffices.
  const auto mentions = [&err](std::string_view phrase) { return contains_ascii_nocase(err, phrase); };
  if (mentions("does not exist in") || mentions("exists on disk, but not in")) {
    // git takes a full-length hash as an object name without looking it up,
    // and then reports the path as missing from it: make sure the revision
    // exists, so that an unknown commit is never read as "file absent".
    auto probe = run_git_process(root, {"cat-file", "-e", revision}, plain);
    if (probe && !probe->success()) return fail("Revision '" + shown_rev + "' was not found in this repository");
    return FileAtRevision{FileAtRevision::Kind::absent, {}};
  }
  if (mentions("invalid object name") || mentions("not a valid object name") ||
      mentions("unknown revision") || mentions("bad revision"))
    return fail("Revision '" + shown_rev + "' was not found in this repository");
  if (mentions("smudge") || mentions("lfs") || mentions("external filter"))
    return fail(kLfsContentMissing);
  return fail("Failed to read '" + shown_path + "' at revision '" + shown_rev + "': " + std::string(trim(err)));
}

}  // namespace

Result<FileAtRevision> read_file_at_revision_to(const std::string& root, const std::string& revision,
                                                const std::string& file_path, std::optional<std::size_t> max_bytes,
                                                const ByteSink& sink) {
  if (file_path.find('\\') == std::string::npos) return read_at(root, revision, file_path, file_path, max_bytes, sink);
  // "\" is a valid character of a file name here: a path that the tree
  // holds as written is that file; only otherwise is it a Windows separator.
  TW_TRY(FileAtRevision literal, read_at(root, revision, file_path, file_path, max_bytes, sink));
  if (literal.kind != FileAtRevision::Kind::absent) return literal;
  std::string normalised = file_path;
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  return read_at(root, revision, normalised, file_path, max_bytes, sink);
}

Result<FileAtRevision> read_file_at_revision(const std::string& root, const std::string& revision,
                                             const std::string& file_path, std::optional<std::size_t> max_bytes) {
  std::string bytes;
  const ByteSink collect{[&](std::string_view chunk) { bytes.append(chunk); }, [&] { bytes.clear(); }};
  TW_TRY(FileAtRevision file, read_file_at_revision_to(root, revision, file_path, max_bytes, collect));
  file.bytes = std::move(bytes);
  return file;
}

}  // namespace tw
