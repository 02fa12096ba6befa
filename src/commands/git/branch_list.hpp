#pragma once
// Where the repository's names point: the branch list and the labels that
// the history and the commit graph draw beside each commit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "dispatch/json_writer.hpp"
#include "core/result.hpp"

namespace tw {

struct BranchInfo {
  std::string name;  // without refs/heads/ or refs/remotes/
  bool is_remote = false;
  bool is_current = false;
};
Json to_json(const BranchInfo& branch);
// to_json's text.
void write_json(JsonWriter& w, const BranchInfo& branch);

// A branch as read from git's output (the name views it).
struct BranchView {
  std::string_view name;
  bool is_remote = false;
  bool is_current = false;
};
// write_json's text for a BranchInfo of the same values.
void write_json(JsonWriter& w, const BranchView& branch);

// Local branches, then remote-tracking branches, in git's order, each handed
// to `visit`. Symbolic heads (origin/HEAD, any name ending in "/HEAD") are
// left out. While HEAD is detached no entry is current. Fails with run_git's
// message, before any branch is visited.
Status for_each_branch(const std::string& repo_path, const std::function<void(const BranchView&)>& visit);
// The branches as records.
Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path);
// get_branches' reply: the branches as a JSON array of their write_json texts.
Result<ByteBuffer> branches_json(const std::string& repo_path);

// One label drawn beside a commit: its text is `prefix` + `name`. The views
// point into the git output it was read from.
struct RefLabel {
  std::string_view hash;
  std::string_view prefix;  // "", "tag:" or "remote:"
  std::string_view name;
};

// One line of `for-each-ref --format=%(objectname) %(*objectname) %(refname)`
// as the label it gives (an annotated tag under the commit it tags); nullopt
// for a line that gives no label.
std::optional<RefLabel> parse_ref_label_line(std::string_view line);

// The labels as one JSON object, hash -> its labels: the hashes in
// ascending byte order, each hash's labels in the order given.
void write_ref_labels(JsonWriter& w, const std::vector<RefLabel>& labels);

// get_branch_heads' reply: one JSON object, commit hash -> its labels, the
// hashes in ascending order. A commit's labels: its local branch names,
// "remote:<remote>/<branch>" and "tag:<name>" in git's reference order,
// then "HEAD", then "stash@{n}". Only the reference listing can fail; a
// missing HEAD or stash list just gives no labels.
Result<ByteBuffer> ref_labels_json(const std::string& repo_path);

}  // namespace tw
