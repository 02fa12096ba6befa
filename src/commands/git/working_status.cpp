#include "commands/git/working_status.hpp"

#include "commands/git/checks.hpp"
#include "commands/git/runner.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const FileStatus& status) {
  Json j;
  j["path"] = status.path;
  j["status"] = status.status;
  j["staged"] = status.staged;
  return j;
}

Json to_json(const WorkingDirStatus& status) {
  Json staged = Json::array();
  for (const auto& s : status.staged) staged.push_back(to_json(s));
  Json unstaged = Json::array();
  for (const auto& s : status.unstaged) unstaged.push_back(to_json(s));
  Json j;
  j["staged"] = std::move(staged);
  j["unstaged"] = std::move(unstaged);
  j["untracked"] = status.untracked;
  return j;
}

namespace {

const char* staged_kind(char x) {
  switch (x) {
    case ' ':
    case '?':
      return nullptr;
    case 'A':
      return "added";
    case 'C':
      return "copied";
    case 'D':
      return "deleted";
    case 'R':
      return "renamed";
    default:
      return "modified";  // M, T and the unmerged U among others
  }
}

const char* unstaged_kind(char y) {
  switch (y) {
    case ' ':
    case '?':
      return nullptr;
    case 'D':
      return "deleted";
    default:
      return "modified";  // M, T, U and the intent-to-add A among others
  }
}

bool names_source(char c) { return c == 'R' || c == 'C'; }

}  // namespace

WorkingDirStatus parse_porcelain_status(std::string_view output) {
  WorkingDirStatus result;
  std::size_t pos = 0;
  auto next_field = [&](std::string_view& field) {
    if (pos >= output.size()) return false;
    std::size_t end = output.find('\0', pos);
    if (end == std::string_view::npos) end = output.size();
    field = output.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view entry;
  while (next_field(entry)) {
    if (entry.size() < 3) continue;
    char x = entry[0];
    char y = entry[1];
    std::string path(entry.substr(3));
    if (names_source(x) || names_source(y)) {
      std::string_view source;
      next_field(source);
    }
    if (x == '?' && y == '?') {
      result.untracked.push_back(std::move(path));
      continue;
    }
    if (const char* kind = staged_kind(x)) result.staged.push_back({path, kind, true});
    if (const char* kind = unstaged_kind(y)) result.unstaged.push_back({path, kind, false});
  }
  return result;
}

Result<WorkingDirStatus> read_working_dir_status(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // --no-optional-locks: status would otherwise rewrite the index as a side
  // effect and hold its lock, making a staging command that runs at the same
  // moment fail with "Unable to create ... index.lock".
  TW_TRY(std::string out, run_git(repo_path, {"--no-optional-locks", "status", "--porcelain", "-z", "-uall"}));
  return parse_porcelain_status(out);
}

}  // namespace tw
