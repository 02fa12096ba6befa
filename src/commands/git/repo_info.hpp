#pragma once
// Repository information: the reply of opening a repository.

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct RepoInfo {
  std::string path;
  std::string name;
  std::string current_branch;
  bool is_dirty = false;
};

Json to_json(const RepoInfo& info);

// Name of the repository folder: the last normal component of the path
// (trailing separators and "." ignored), or "unknown".
std::string repo_display_name(const std::string& path);

Result<RepoInfo> read_repo_info(const std::string& path);

}  // namespace tw
