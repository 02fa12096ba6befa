#include "commands/git/commit_files.hpp"

#include <unordered_map>

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const CommitFileChange& c) {
  Json j;
  j["path"] = c.path;
  j["status"] = c.status;
  j["additions"] = c.additions;
  j["deletions"] = c.deletions;
  j["is_binary"] = c.is_binary;
  return j;
}

namespace {
std::uint32_t count_field(std::string_view s) { return parse_u32(s).value_or(0); }

// The NUL-terminated fields of a -z answer, read in order.
class ZFields {
 public:
  explicit ZFields(std::string_view text) : rest_(text) {}
  bool next(std::string_view& field) {
    if (rest_.empty()) return false;
    std::size_t end = rest_.find('\0');
    field = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return true;
  }

 private:
  std::string_view rest_;
};
}  // namespace

std::vector<CommitFileChange> join_commit_file_answers(std::string_view name_status, std::string_view numstat) {
  // Each entry is the letter (with a score after R and C), then the path, or
  // the old and the new path of a rename or copy.
  std::unordered_map<std::string, std::string> status_of;
  ZFields statuses(name_status);
  std::string_view letter, path;
  while (statuses.next(letter)) {
    if (letter.empty()) continue;
    bool moved = letter.front() == 'R' || letter.front() == 'C';
    if (moved && !statuses.next(path)) break;
    if (!statuses.next(path)) break;
    status_of[std::string(path)] = std::string(1, letter.front());
  }
  // Each entry is "added<TAB>deleted<TAB>path", or "added<TAB>deleted<TAB>"
  // followed by the old and the new path of a rename or copy. The path is
  // everything after the second tab: a name may hold tabs itself.
  std::vector<CommitFileChange> out;
  ZFields counts(numstat);
  std::string_view entry;
  while (counts.next(entry)) {
    std::size_t t1 = entry.find('\t');
    std::size_t t2 = t1 == std::string_view::npos ? t1 : entry.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    CommitFileChange c;
    std::string_view added = entry.substr(0, t1), deleted = entry.substr(t1 + 1, t2 - t1 - 1);
    c.is_binary = added == "-" || deleted == "-";
    c.additions = count_field(added);
    c.deletions = count_field(deleted);
    std::string_view name = entry.substr(t2 + 1);
    if (name.empty()) {
      std::string_view old_path;
      if (!counts.next(old_path) || !counts.next(name)) break;
    }
    c.path = std::string(name);
    auto it = status_of.find(c.path);
    c.status = it == status_of.end() ? "M" : it->second;
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::size_t> count_parents(const std::string& repo_path, const std::string& commit) {
  // No "--" here: rev-parse would echo it as an output line.
  TW_TRY(std::string out, run_git(repo_path, {"rev-parse", commit + "^@"}));
  return split(out, '\n').size();
}

Result<std::vector<CommitFileChange>> list_commit_files(const std::string& repo_path, const std::string& commit) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_revision(commit));
  auto parents = count_parents(repo_path, commit);
  std::size_t n = parents ? *parents : 0;  // a failed query counts as no parent
  auto args_for = [&](const char* kind) {
    GitArgs a = {"diff-tree", "-z", "--no-commit-id", "-r"};
    if (n == 0) a.emplace_back("--root");
    a.emplace_back("-M");
    a.emplace_back(kind);
    if (n >= 2) a.push_back(commit + "^1");
    a.push_back(commit);
    a.emplace_back("--");
    return a;
  };
  TW_TRY(std::string status_out, run_git(repo_path, args_for("--name-status")));
  TW_TRY(std::string numstat_out, run_git(repo_path, args_for("--numstat")));
  return join_commit_file_answers(status_out, numstat_out);
}

}  // namespace tw
