#pragma once
// The repository's tags: listing, creating, deleting and pushing them.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "dispatch/json_writer.hpp"
#include "core/result.hpp"

namespace tw {

struct TagInfo {
  std::string name;
  std::string hash;  // the tag ref's object: the commit, or an annotated tag's tag object
  std::optional<std::string> date;
  std::optional<std::string> message;
};
Json to_json(const TagInfo& tag);
// to_json's text.
void write_json(JsonWriter& w, const TagInfo& tag);

// Descending version order of the names (2.10.0 before 2.9.0).
Result<std::vector<TagInfo>> list_tags(const std::string& repo_path);

// Reads one line of `tag -l --format=%(refname:lstrip=2)%1f%(objectname:short)
// %1f%(creatordate:iso)%1f%(subject)` (fields split by the unit separator,
// U+001F); nullopt for a line of fewer than two fields.
std::optional<TagInfo> parse_tag_line(std::string_view line);

// Annotated when `message` is not blank, lightweight otherwise; the target is
// the trimmed `target`, or HEAD.
Status create_tag(const std::string& repo_path, const std::string& tag_name, const std::optional<std::string>& target,
                  const std::optional<std::string>& message);

// Deletes the local tag, then on origin when asked.
Status delete_tag(const std::string& repo_path, const std::string& tag_name, bool delete_remote);

Status push_tag(const std::string& repo_path, const std::string& tag_name, const std::optional<std::string>& remote);

}  // namespace tw
