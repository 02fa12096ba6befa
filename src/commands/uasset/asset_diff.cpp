#include "commands/uasset/asset_diff.hpp"

#include "git/checks.hpp"
#include "commands/uasset/asset_diff_json.hpp"
#include "commands/uasset/asset_rename.hpp"
#include "commands/uasset/asset_side.hpp"
#include "commands/uasset/asset_trail.hpp"
#include "core/repo_path_guards.hpp"
#include "core/side_by_side.hpp"
#include "git/revision_files.hpp"
#include "uasset/diff/asset_comparison.hpp"

namespace tw {

namespace {

// The side in the tree `lacking` (a revision, or the working tree when
// none) under the name git finds `path` moved or copied from; none when
// there is no such asset.
Result<std::optional<AssetSide>> load_moved_side(RevisionFiles& files, const std::string& repo, const std::string& path,
                                                 const std::optional<std::string>& lacking,
                                                 const std::optional<std::string>& having, bool copies,
                                                 const std::string& label) {
  const auto moved = path_moved_from(repo, path, lacking, having, copies);
  if (!moved || !is_asset_path(*moved)) return std::optional<AssetSide>();
  return load_asset_side(files, repo, *moved, lacking, label);
}

// The side at `revision`, which lacks `path`, under the name the asset's
// history gives it there; none when the history does not reach the
// revision or gives no other asset name.
Result<std::optional<AssetSide>> load_side_in_history(RevisionFiles& files, AssetTrail& trail,
                                                      const std::string& repo, const std::string& path,
                                                      const std::string& revision, const std::string& label) {
  const auto there = trail.path_at(revision);
  if (!there || *there == path || !is_asset_path(*there)) return std::optional<AssetSide>();
  return load_asset_side(files, repo, *there, revision, label);
}

// The new side: at `new_rev` (the working tree when none) under the path,
// else under the name the history or a move gives it there.
Result<std::optional<AssetSide>> load_new_side(RevisionFiles& files, AssetTrail& trail, const std::string& repo,
                                               const std::string& file_path, const std::string& old_revision,
                                               const std::optional<std::string>& new_rev, bool old_lacks_path) {
  TW_TRY(std::optional<AssetSide> new_side, load_asset_side(files, repo, file_path, new_rev, "new"));
  if (!new_side && new_rev) {
    TW_TRY(new_side, load_side_in_history(files, trail, repo, file_path, *new_rev, "new"));
  }
  if (!new_side && !old_lacks_path) {
    TW_TRY(new_side, load_moved_side(files, repo, file_path, new_rev, old_revision, new_rev.has_value(), "new"));
  }
  return new_side;
}

// What the diff is done with once its text is written: the comparison,
// whose many allocations take a while to free, and the reader, whose git
// may still be ending.
struct DiffLeftovers {
  explicit DiffLeftovers(const std::string& repo) : files(repo) {}
  RevisionFiles files;
  std::optional<uasset::UassetDiff> diff;
};

}  // namespace

Result<ByteBuffer> uasset_diff(const std::string& repo_path, const std::string& sent_path,
                               const std::optional<std::string>& old_rev, const std::optional<std::string>& new_rev,
                               bool include_editor_internal, const TextSink* sink,
                               std::shared_ptr<const void>* release_after) {
  TW_TRY(std::string repo, require_git_repo(repo_path));
  // Both sides are read by the path git knows the asset by.
  const std::string file_path = asset_repo_path(sent_path);
  TW_CHECK(validate_relative_repo_path(file_path));
  if (!is_asset_path(file_path)) return fail("Asset diff supports .uasset and .umap files only");
  const std::string old_revision = old_rev.value_or("HEAD");
  // The old side is parsed on a thread of its own while the new side is
  // loaded and parsed; each side's bytes are dropped once it is parsed.
  // Failures still come in the order of the steps: the new side's loading,
  // then the old side's parse, then the new side's.
  // Every read of both sides goes through one git.
  auto left = std::make_shared<DiffLeftovers>(repo);
  RevisionFiles& files = left->files;
  TW_TRY(std::optional<AssetSide> old_side, load_asset_side(files, repo, file_path, old_revision, "old"));
  // A side that lacks the path may hold the asset under another name: the
  // history follows moves and copies and offers revisions from before
  // them, and the two revisions may come in either order. A revision the
  // history lists holds the asset under the name the history gives it
  // there, found commit by commit (HEAD's history is read once, and only
  // when a side lacks the path). Elsewhere the name is the one git finds
  // the asset moved from between the two sides; copies are followed there
  // only into a revision the caller named, so that an asset newly added
  // beside its source still compares as added against HEAD.
  AssetTrail trail(repo, file_path);
  const bool old_lacks_path = !old_side;
  if (old_lacks_path) {
    TW_TRY(old_side, load_side_in_history(files, trail, repo, file_path, old_revision, "old"));
  }
  if (!old_side) {
    TW_TRY(old_side, load_moved_side(files, repo, file_path, old_revision, new_rev, old_rev.has_value(), "old"));
  }
  const bool old_present = old_side.has_value();
  using Parsed = Result<std::optional<uasset::UassetPackage>>;
  std::optional<Parsed> old_parsed, new_parsed;
  std::optional<Status> new_loaded;
  bool new_present = false;
  // Large pages, asked for while a side was read, stay on through the
  // comparison and its text, which build most of the memory.
  LargePages old_pages, new_pages;
  run_side_by_side(
      [&] {
        old_parsed.emplace(parse_side("old", old_side));
        if (old_side) old_pages = std::move(old_side->large_pages);
        old_side.reset();
      },
      [&] {
        auto new_side = load_new_side(files, trail, repo, file_path, old_revision, new_rev, old_lacks_path);
        // Both sides are read: git is not kept waiting through the
        // comparison, nor is the comparison kept waiting for git to end.
        files.finish();
        if (!new_side) {
          new_loaded.emplace(Err{std::move(new_side).error()});
          return;
        }
        new_loaded.emplace();
        new_present = new_side.value().has_value();
        if (!old_present && !new_present) return;
        new_parsed.emplace(parse_side("new", new_side.value()));
        if (new_side.value()) new_pages = std::move(new_side.value()->large_pages);
      });
  TW_CHECK(std::move(*new_loaded));
  if (!old_present && !new_present)
    return fail("'" + sent_path + "' was not found in the working tree or at revision '" + old_revision + "'");
  TW_TRY(std::optional<uasset::UassetPackage> old_package, std::move(*old_parsed));
  TW_TRY(std::optional<uasset::UassetPackage> new_package, std::move(*new_parsed));

  left->diff.emplace(uasset::diff_packages(std::move(old_package), std::move(new_package),
                                          asset_file_stem(file_path), include_editor_internal));
  ByteBuffer text = write_uasset_diff_json(*left->diff, sink);
  if (release_after) *release_after = std::move(left);
  return text;
}

}  // namespace tw
