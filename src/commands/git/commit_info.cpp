#include "commands/git/commit_info.hpp"

#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const CommitInfo& commit) {
  Json j;
  j["hash"] = commit.hash;
  j["short_hash"] = commit.short_hash;
  j["message"] = commit.message;
  j["author"] = commit.author;
  j["author_email"] = commit.author_email;
  j["date"] = commit.date;
  Json parents = Json::array();
  for (const auto& p : commit.parents) parents.push_back(p);
  j["parents"] = std::move(parents);
  return j;
}

void write_json(JsonWriter& w, const CommitInfo& commit) {
  w.begin_object();
  w.key("hash");
  w.string(commit.hash);
  w.key("short_hash");
  w.string(commit.short_hash);
  w.key("message");
  w.string(commit.message);
  w.key("author");
  w.string(commit.author);
  w.key("author_email");
  w.string(commit.author_email);
  w.key("date");
  w.string(commit.date);
  w.key("parents");
  w.begin_array();
  for (const auto& p : commit.parents) w.string(p);
  w.end_array();
  w.end_object();
}

std::optional<CommitInfo> parse_commit_info_line(std::string_view line) {
  std::string_view fields[7];
  std::size_t n = 0;
  while (n < 6) {
    std::size_t sep = line.find('\x1f');
    if (sep == std::string_view::npos) break;
    fields[n++] = line.substr(0, sep);
    line.remove_prefix(sep + 1);
  }
  if (n < 6) return std::nullopt;
  fields[6] = line;
  CommitInfo c;
  c.hash = fields[0];
  c.short_hash = fields[1];
  c.author = fields[2];
  c.author_email = fields[3];
  c.date = fields[4];
  for (auto p : split_white_space(fields[5])) c.parents.emplace_back(p);
  c.message = fields[6];
  return c;
}

std::vector<CommitInfo> parse_commit_info_lines(std::string_view output) {
  std::vector<CommitInfo> out;
  for (auto line : output_lines(output))
    if (auto c = parse_commit_info_line(line)) out.push_back(std::move(*c));
  return out;
}

Result<CommitInfo> read_commit_info(const std::string& repo_path, const std::string& revision) {
  // "--" after the revision: a file of the same name must not make it ambiguous.
  TW_TRY(std::string out, run_git(repo_path, {"log", "-1", "--no-color", kUtf8Messages, kCommitInfoFormat, revision, "--"}));
  auto commits = parse_commit_info_lines(out);
  if (commits.empty()) return fail("Failed to read commit '" + revision + "'");
  return std::move(commits.front());
}

}  // namespace tw
