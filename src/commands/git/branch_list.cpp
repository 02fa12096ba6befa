#include "commands/git/branch_list.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

bool is_symbolic_head_name(std::string_view name) {
  return name == "HEAD" || (name.size() > 4 && ends_with(name, "/HEAD"));
}

void add_label(std::map<std::string, std::vector<std::string>>& labels, const std::string& key, std::string label) {
  labels[key].push_back(std::move(label));
}

}  // namespace

Json to_json(const BranchInfo& branch) {
  Json j;
  j["name"] = branch.name;
  j["is_remote"] = branch.is_remote;
  j["is_current"] = branch.is_current;
  return j;
}

void write_json(JsonWriter& w, const BranchInfo& branch) {
  w.begin_object();
  w.key("name");
  w.string(branch.name);
  w.key("is_remote");
  w.boolean(branch.is_remote);
  w.key("is_current");
  w.boolean(branch.is_current);
  w.end_object();
}

ByteBuffer ref_labels_json(const std::map<std::string, std::vector<std::string>>& labels) {
  // Written, not built: the tree's object keeps its keys in insertion order
  // and finds each by a linear search, which for the ~14,000 commits of a
  // repository with many branches costs more than git's whole listing.
  JsonWriter w;
  w.begin_object();
  for (const auto& [hash, names] : labels) {
    w.escaped_key(hash);
    w.begin_array();
    for (const auto& n : names) w.string(n);
    w.end_array();
  }
  w.end_object();
  return w.take();
}

Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string current_out, run_git(repo_path, {"branch", "--show-current"}));
  const std::string current(trim(current_out));
  TW_TRY(std::string refs, run_git(repo_path, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes"}));

  std::vector<BranchInfo> branches;
  for (std::string_view raw : lines(refs)) {
    std::string_view line = trim(raw);
    if (line.size() < 11) continue;
    BranchInfo info;
    if (starts_with(line, "refs/heads/")) {
      info.name = std::string(line.substr(11));
    } else if (line.size() >= 13 && starts_with(line, "refs/remotes/")) {
      info.name = std::string(line.substr(13));
      info.is_remote = true;
    } else {
      continue;
    }
    if (is_symbolic_head_name(info.name)) continue;
    info.is_current = !info.is_remote && info.name == current;
    branches.push_back(std::move(info));
  }
  return branches;
}

std::optional<std::pair<std::string, std::string>> parse_ref_label_line(std::string_view raw) {
  std::string_view line = trim(raw);
  if (line.empty()) return std::nullopt;
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view object = line.substr(0, first);
  std::string_view peeled = line.substr(first + 1, second - first - 1);
  std::string_view ref = line.substr(second + 1);

  const bool is_tag = starts_with(ref, "refs/tags/");
  // An annotated tag is drawn at the commit it tags, not at the tag object.
  std::string key(is_tag && !peeled.empty() ? peeled : object);
  if (ref.size() < 10) return std::nullopt;
  if (is_tag) return std::pair{key, "tag:" + std::string(ref.substr(10))};
  if (ref.size() >= 13 && starts_with(ref, "refs/remotes/")) {
    std::string_view rest = ref.substr(13);
    if (is_symbolic_head_name(rest)) return std::nullopt;
    return std::pair{key, "remote:" + std::string(rest)};
  }
  if (ref.size() >= 11 && starts_with(ref, "refs/heads/")) return std::pair{key, std::string(ref.substr(11))};
  return std::nullopt;
}

Result<std::map<std::string, std::vector<std::string>>> list_ref_labels(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  std::map<std::string, std::vector<std::string>> labels;
  TW_TRY(std::string refs, run_git(repo_path, {"for-each-ref", "--format=%(objectname) %(*objectname) %(refname)",
                                               "refs/heads", "refs/remotes", "refs/tags"}));
  for (std::string_view raw : lines(refs))
    if (auto label = parse_ref_label_line(raw)) add_label(labels, label->first, std::move(label->second));

  // A repository without commits has no HEAD; that is no failure.
  if (auto head = run_git(repo_path, {"rev-parse", "HEAD"})) {
    std::string hash(trim(*head));
    if (!hash.empty()) add_label(labels, hash, "HEAD");
  }
  if (auto stashes = run_git(repo_path, {"stash", "list", kUtf8Messages, "--format=%H %gd"})) {
    for (std::string_view raw : lines(*stashes)) {
      std::string_view line = trim(raw);
      if (line.empty()) continue;
      std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) continue;
      add_label(labels, std::string(line.substr(0, blank)), std::string(line.substr(blank + 1)));
    }
  }
  return labels;
}

}  // namespace tw
