#include "commands/git/commit_files.hpp"

#include <unordered_map>

#include "git/checks.hpp"
#include "git/git_text.hpp"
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

std::string numstat_new_path(std::string_view p) {
  std::size_t o = p.find('{');
  std::size_t c = p.rfind('}');
  if (o != std::string_view::npos && c != std::string_view::npos && o < c) {
    std::string_view inside = p.substr(o + 1, c - o - 1);
    std::size_t arrow = inside.find(" => ");
    if (arrow != std::string_view::npos) {
      std::string joined = std::string(p.substr(0, o)) + std::string(inside.substr(arrow + 4)) +
                           std::string(p.substr(c + 1));
      std::string out;
      out.reserve(joined.size());
      for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '/' && i + 1 < joined.size() && joined[i + 1] == '/') {
          out += '/';
          ++i;
        } else {
          out += joined[i];
        }
      }
      return out;
    }
  }
  if (std::size_t arrow = p.find(" => "); arrow != std::string_view::npos) return std::string(p.substr(arrow + 4));
  return std::string(p);
}

namespace {
// Fields of a trimmed line split at every tab, empty fields kept.
std::vector<std::string_view> tab_fields(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t pos = 0;
  while (true) {
    std::size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      f.push_back(line.substr(pos));
      return f;
    }
    f.push_back(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
}

std::uint32_t count_field(std::string_view s) { return parse_u32(s).value_or(0); }
}  // namespace

std::vector<CommitFileChange> join_commit_file_answers(std::string_view name_status, std::string_view numstat) {
  std::unordered_map<std::string, std::string> status_of;
  for (std::string_view raw : output_lines(name_status)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    auto f = tab_fields(line);
    if (f.size() < 2 || f[0].empty()) continue;
    bool moved = f[0].front() == 'R' || f[0].front() == 'C';
    status_of[std::string(moved ? f.back() : f[1])] = std::string(1, f[0].front());
  }
  std::vector<CommitFileChange> out;
  for (std::string_view raw : output_lines(numstat)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    auto f = tab_fields(line);
    if (f.size() < 3) continue;
    CommitFileChange c;
    c.is_binary = f[0] == "-" || f[1] == "-";
    c.additions = count_field(f[0]);
    c.deletions = count_field(f[1]);
    c.path = f.size() == 3 ? numstat_new_path(f[2]) : std::string(f.back());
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
    GitArgs a = {"diff-tree", "--no-commit-id", "-r"};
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
