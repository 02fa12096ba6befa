#pragma once
// Where the repository's names point: the branch list and the labels that
// the history and the commit graph draw beside each commit.

#include <map>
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

// Local branches, then remote-tracking branches, in git's order. Symbolic
// heads (origin/HEAD, any name ending in "/HEAD") are left out. While HEAD is
// detached no entry is current. Fails with run_git's message.
Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path);

// Commit hash -> labels: local branch names, "remote:<remote>/<branch>",
// "tag:<name>" (an annotated tag under the commit it tags), "HEAD", and
// "stash@{n}". Only the reference listing can fail; a missing HEAD or stash
// list just gives no labels.
Result<std::map<std::string, std::vector<std::string>>> list_ref_labels(const std::string& repo_path);
// The labels as one JSON object, hash -> labels, in the map's order: the
// text the object's tree prints.
ByteBuffer ref_labels_json(const std::map<std::string, std::vector<std::string>>& labels);

// One line of `for-each-ref --format=%(objectname) %(*objectname) %(refname)`
// as (commit hash, label); nullopt for a line that gives no label.
std::optional<std::pair<std::string, std::string>> parse_ref_label_line(std::string_view line);

}  // namespace tw
