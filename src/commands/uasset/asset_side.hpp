#pragma once
// One state of an asset (at a git revision, or in the working tree): its
// package file with its uexp companion, and its bulk companions kept only as
// fingerprints. Every file is read against the asset size bound, so a huge
// file is refused without being held in memory.
//
// Blocking: git runs as a child process on the calling thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/large_pages.hpp"
#include "core/result.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw {

class RevisionFiles;
class SideArrival;

inline constexpr std::uint64_t kAssetSizeCap = 536'870'912;  // 512 MiB

struct AssetSide {
  // The package file's bytes directly followed by its uexp companion's,
  // read into one buffer as the reader takes them, so that the two are
  // not joined by a copy for the whole parse. (A plain string: its memory
  // goes back to the system when the side is dropped, where a large
  // ByteBuffer's would stay counted to the process as the next reply's.)
  std::string bytes;
  std::size_t package_size = 0;
  bool has_uexp = false;
  std::vector<uasset::CompanionPayload> payloads;  // "ubulk" then "uptnl"
  // Asked for once the side's bytes are many: on while the side lives.
  LargePages large_pages;

  std::string_view uasset() const { return std::string_view(bytes).substr(0, package_size); }
  std::optional<std::string_view> uexp() const {
    if (!has_uexp) return std::nullopt;
    return std::string_view(bytes).substr(package_size);
  }
};

// The path of an asset as git names it, so that one asset has one path in
// the working tree and at every revision: backslashes become "/", and a run
// of separators one "/". The path guard judges this path, not the one sent
// ("..\x" is refused as the traversal it becomes).
std::string asset_repo_path(std::string_view file_path);

// Ends in ".uasset" or ".umap", ASCII letters compared without case.
bool is_asset_path(std::string_view path);

// The stem of the last component (text before its last dot; a name without
// a dot, or whose only dot leads, is its own stem). None when the path ends
// in "..", is empty or is only a root.
std::optional<std::string> asset_file_stem(std::string_view path);

// The path up to its last "." followed by "." and the extension; none when
// the path has no dot.
std::optional<std::string> companion_path(std::string_view path, std::string_view extension);

// Git LFS pointer files are smaller than this.
inline constexpr std::size_t kLfsPointerMaxSize = 1024;

// True for a Git LFS pointer file rather than the content it stands for.
bool is_lfs_pointer(std::string_view bytes);

// A working-tree file, read within the bound. None when it does not exist.
// Failures: the path guard's messages, "Cannot stat '<filePath>': <error>",
// "'<filePath>' is too large to diff (<n> MB, max 512 MB)",
// "Failed to read '<filePath>': <error>".
Result<std::optional<std::string>> read_worktree_asset_file(const std::string& repo_path,
                                                            const std::string& file_path);

// Loads a side; none when the package file does not exist in that state.
// At a revision the files are read through git's filters, so Git LFS
// content is smudged (from the local store, or fetched) within the read's
// size and time bounds. Every file of the side is held to the package
// file's truths: a Git LFS pointer in place of the content (git-lfs not
// installed, a checkout that skipped smudging), content Git LFS cannot
// supply or a file that cannot be read is refused with a message naming
// that file (the package file's Git LFS message names the side by
// `label`, "old", "new" or "requested"), and so is a package file or uexp
// companion over the bound. Bulk companions are only fingerprinted, at any
// size. A missing uexp companion is no failure (the reader notes the
// exports whose data it held); missing bulk companions are left out.
// "HEAD" in a repository without any commit yet holds nothing: none, not
// an unknown revision.
Result<std::optional<AssetSide>> load_asset_side(const std::string& repo_path, const std::string& file_path,
                                                 const std::optional<std::string>& revision, const std::string& label);
// load_asset_side reading through `files`, which a command shares between
// its sides so that all their reads go through one git.
// With `arrival`, a package file the batch reads whole is parsed as it
// arrives (side_arrival.hpp), for parse_side to take.
Result<std::optional<AssetSide>> load_asset_side(RevisionFiles& files, const std::string& repo_path,
                                                 const std::string& file_path,
                                                 const std::optional<std::string>& revision, const std::string& label,
                                                 SideArrival* arrival = nullptr);

// Parses a loaded side; none for no side. The failure names the side:
// "Could not parse the <label> version of this asset: <error>. The file may
// be corrupted or saved by an unsupported engine version.", for a cooked
// package saved without versions "The <label> version of this asset is an
// unversioned (cooked) package; only editor packages can be read.", and for
// a versioned cooked package the first text saying that it is one. Exports
// whose data lay past the package file, read without its uexp companion
// or with an empty one, have their notes say so. The package carries the
// side's bulk companions and the fingerprint of its bytes that no export
// covers (inline_bulk.hpp). `kept_rows` and `threads` as for
// read_joined_package; with `arrival` (the side's, given the same), the
// package parsed as it arrived, where it was.
Result<std::optional<uasset::UassetPackage>> parse_side(const std::string& label, const std::optional<AssetSide>& side,
                                                        std::size_t kept_rows = uasset::kAllRows, std::size_t threads = 1,
                                                        SideArrival* arrival = nullptr);

}  // namespace tw
