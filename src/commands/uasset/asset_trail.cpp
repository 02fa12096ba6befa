#include "commands/uasset/asset_trail.hpp"

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

std::optional<std::string> path_in_history(const std::vector<UassetHistoryEntry>& history, std::string_view path,
                                           std::string_view commit) {
  std::string followed(path);
  for (const UassetHistoryEntry& e : history) {
    const std::string here = e.file_path.empty() ? followed : e.file_path;
    if (e.hash == commit) return here;
    // Older commits hold the file under the name it had before a move.
    followed = e.moved_from.empty() ? here : e.moved_from;
  }
  return std::nullopt;
}

AssetTrail::AssetTrail(std::string repo_path, std::string path)
    : repo_path_(std::move(repo_path)), path_(std::move(path)) {}

std::optional<std::string> AssetTrail::path_at(const std::string& revision) {
  if (!validate_revision(revision)) return std::nullopt;
  auto commit = run_git(repo_path_, {"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"});
  if (!commit) return std::nullopt;
  if (!history_) {
    // As far as the history command lists it: those are the commits it offers.
    auto read = read_file_history(repo_path_, path_, kMaxHistoryLimit);
    history_ = read ? std::move(*read) : std::vector<UassetHistoryEntry>();
  }
  return path_in_history(*history_, path_, trim(*commit));
}

}  // namespace tw
