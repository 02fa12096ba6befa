#include "commands/uasset/asset_side.hpp"

#include "commands/uasset/side_arrival.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "git/checks.hpp"
#include "git/file_at_revision.hpp"
#include "git/revision_files.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"
#include "core/repo_path_guards.hpp"
#include "core/process.hpp"
#include "core/repo_beneath.hpp"
#include "core/text.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/inline_bulk.hpp"

namespace tw {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr const char* kCompanionExtensions[] = {"ubulk", "uptnl"};

std::string too_large_message(const std::string& file_path, std::uint64_t size) {
  return "'" + bounded_prefix(file_path) + "' is too large to diff (" + std::to_string(size / 1'048'576) + " MB, max 512 MB)";
}

// Reads an open file in chunks, handing each to `sink`, never more than
// `bound` + 1 bytes (so a file that grew past the bound is noticed).
// Returns the bytes read or the errno of a failed read.
template <class Sink>
Result<std::uint64_t> read_chunks(int fd, std::uint64_t bound, Sink&& sink) {
  std::string buf(kChunk, '\0');
  std::uint64_t total = 0;
  while (total <= bound) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, bound + 1 - total));
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
  return total;
}

struct OpenFile {
  Fd fd;
  std::uint64_t size = 0;
};

// Resolves, opens and measures a working-tree file; none when it does not
// exist. The size is taken from the open file, so what is measured is what
// is read. Opened without blocking, so a FIFO cannot stall the command.
Result<std::optional<OpenFile>> open_worktree_file(const std::string& repo_path, const std::string& file_path) {
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  auto resolved = resolve_repo_file(tree, file_path);
  if (!resolved) {
    if (starts_with(resolved.error(), "File not found")) return std::optional<OpenFile>();
    return resolved.err();
  }
  // Beneath the root and following no link: a folder swapped for a link
  // since the guard resolved the path is not followed out of the tree.
  auto beneath = open_repo_root_for(tree, *resolved);
  if (!beneath) return beneath.err();
  auto opened = beneath->root.open_beneath(beneath->relative, O_RDONLY | O_NONBLOCK);
  if (!opened) {
    if (opened.error() == os_error_text(ENOENT)) return std::optional<OpenFile>();
    return fail("Failed to read '" + bounded_prefix(file_path) + "': " + opened.error());
  }
  const int raw = opened->get();
  OpenFile file{std::move(*opened), 0};
  struct stat st {};
  if (::fstat(raw, &st) != 0) return fail("Cannot stat '" + bounded_prefix(file_path) + "': " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Failed to read '" + bounded_prefix(file_path) + "': not a regular file");
  file.size = static_cast<std::uint64_t>(st.st_size);
  return std::optional<OpenFile>(std::move(file));
}

// A working-tree file appended to `out` within the bound; false when it
// does not exist. Failures as read_worktree_asset_file's; `out` is cut
// back on every one.
Result<bool> read_worktree_file_into(const std::string& repo_path, const std::string& file_path, std::string& out,
                                     LargePages* pages = nullptr) {
  TW_TRY(auto opened, open_worktree_file(repo_path, file_path));
  if (!opened) return false;
  OpenFile& file = *opened;
  if (file.size > kAssetSizeCap) return fail(too_large_message(file_path, file.size));
  const std::size_t start = out.size();
  if (pages) pages->engage_for(start + file.size);
  out.reserve(start + static_cast<std::size_t>(file.size));
  auto total = read_chunks(file.fd.get(), kAssetSizeCap, [&](std::string_view chunk) { out.append(chunk); });
  if (!total) {
    out.resize(start);
    return fail("Failed to read '" + bounded_prefix(file_path) + "': " + total.error());
  }
  // The file grew past the bound while it was read.
  if (*total > kAssetSizeCap) {
    out.resize(start);
    return fail(too_large_message(file_path, *total));
  }
  return true;
}

// A repository whose HEAD names a branch without any commit yet (a fresh
// `git init`): nothing is in "HEAD", which is not an unknown revision.
bool head_is_unborn(const std::string& repo_path) {
  auto commit = run_git_raw(repo_path, {"rev-parse", "--quiet", "--verify", "HEAD^{commit}"});
  if (!commit || commit->success()) return false;
  auto branch = run_git_raw(repo_path, {"symbolic-ref", "--quiet", "HEAD"});
  return branch && branch->success();
}

// A file at a revision within the bound, appended to `out`; false when
// absent; "over" set when the file is larger than the bound. Whatever
// the read did not keep is cut from `out` again.
// With `arrival`, the package file's bytes are parsed as they arrive (with
// `feeds`), or a companion's, which would move them, has it let go of them
// first.
Result<bool> read_at_revision_bounded(RevisionFiles& files, const std::string& repo_path, const std::string& revision,
                                      const std::string& file_path, bool& over, std::string& out,
                                      SideArrival* arrival, bool feeds, LargePages& pages) {
  over = false;
  const std::size_t start = out.size();
  SideArrival* const fed = feeds ? arrival : nullptr;
  SideArrival* const moved = feeds ? nullptr : arrival;
  // Sized once the size is known: a companion's bytes then follow the
  // package's in the one buffer (which moves once, before either is
  // parsed).
  const ByteSink sink{[&](std::string_view chunk) {
                        if (moved || (fed && out.size() + chunk.size() > out.capacity())) arrival->let_go();
                        // A read through a filter announces no size.
                        pages.engage_for(out.size() + chunk.size());
                        out.append(chunk);
                        if (fed) fed->added(out, chunk);
                      },
                      [&] {
                        if (fed) fed->let_go();
                        out.resize(start);
                      },
                      [&](std::uint64_t size) {
                        if (moved) moved->let_go();
                        pages.engage_for(start + size);
                        out.reserve(start + static_cast<std::size_t>(size));
                        if (fed) fed->expect(out, size);
                      }};
  auto read = files.read_to(revision, file_path, kAssetSizeCap, sink);
  if (fed && (!read || read->kind != FileAtRevision::Kind::present)) fed->let_go();
  if (!read) out.resize(start);
  if (!read && revision == "HEAD" && head_is_unborn(repo_path)) return false;
  TW_TRY(FileAtRevision file, std::move(read));
  switch (file.kind) {
    case FileAtRevision::Kind::present:
      return true;
    case FileAtRevision::Kind::over_bound:
      over = true;
      break;
    case FileAtRevision::Kind::absent:
      break;
  }
  out.resize(start);
  return false;
}

enum class SideFile { package, companion };

std::string lfs_unavailable_message(const std::string& shown, const std::string& at) {
  return shown + at + " is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or check your network "
         "connection, then try again.";
}

std::string lfs_pointer_message(const std::string& shown, const std::string& at, const char* what, bool at_revision) {
  return shown + at + " is a Git LFS pointer, not " + what + ": its content " +
         (at_revision ? "is not available" : "has not been downloaded") + ". Run 'git lfs pull' and try again.";
}

// A side's package file or its uexp companion, appended whole to `out`
// within the bound; false when it does not exist in that state (`out`
// unchanged). A Git LFS pointer in place of the content is refused, as is
// content Git LFS cannot supply. A companion's failure names the
// companion; the package file's names the side (`label`).
Result<bool> read_side_file(RevisionFiles& files, const std::string& repo_path, const std::string& path,
                            const std::optional<std::string>& revision, SideFile kind, const std::string& label,
                            std::string& out, SideArrival* arrival, LargePages& pages) {
  const std::string shown = "'" + bounded_prefix(path) + "'";
  const std::string at = revision ? " at '" + bounded_prefix(*revision) + "'" : std::string();
  const char* what = kind == SideFile::package ? "the asset" : "the asset's data";
  const std::size_t start = out.size();
  bool found = false;
  if (revision) {
    bool over = false;
    auto read = read_at_revision_bounded(files, repo_path, *revision, path, over, out, arrival,
                                         kind == SideFile::package, pages);
    if (!read && read.error() == kLfsContentMissing) {
      if (kind == SideFile::companion) return fail(lfs_unavailable_message(shown, at));
      return fail("The " + label + " version of this file is stored in Git LFS and could not be retrieved. Run 'git "
                  "lfs pull' or check your network connection, then try again.");
    }
    TW_TRY(found, std::move(read));
    if (over) return fail(shown + at + " is too large to diff (max 512 MB)");
  } else {
    TW_TRY(found, read_worktree_file_into(repo_path, path, out, &pages));
  }
  if (found && is_lfs_pointer(std::string_view(out).substr(start))) {
    if (arrival) arrival->let_go();
    out.resize(start);
    return fail(lfs_pointer_message(shown, at, what, revision.has_value()));
  }
  return found;
}

// Fingerprints bytes as they stream past, keeping only what could still be
// a Git LFS pointer.
struct CompanionHasher {
  uasset::Fnv1a64 hash;
  std::uint64_t size = 0;
  std::string head;
  void add(std::string_view chunk) {
    hash.update(chunk);
    size += chunk.size();
    if (head.size() < kLfsPointerMaxSize) head.append(chunk.substr(0, kLfsPointerMaxSize - head.size()));
  }
  bool is_pointer() const { return size == head.size() && is_lfs_pointer(head); }
};

// A bulk companion's fingerprint, hashed as it is read and never held; none
// when it does not exist in that state. Held to the uexp companion's
// truths: a pointer in place of its content, content Git LFS cannot supply
// and a failed read are refused with a message naming it, for a
// fingerprint of those would compare as a change of the data or hide one.
// Not bounded in size: only its hash is kept, and bulk data is the part of
// an asset that grows past any bound set for package files.
Result<std::optional<uasset::CompanionPayload>> hash_companion(RevisionFiles& files, const std::string& repo_path,
                                                               const std::string& path,
                                                               const std::optional<std::string>& revision,
                                                               const std::string& extension) {
  const std::string shown = "'" + bounded_prefix(path) + "'";
  const std::string at = revision ? " at '" + bounded_prefix(*revision) + "'" : std::string();
  CompanionHasher hasher;
  if (revision) {
    const ByteSink sink{[&](std::string_view chunk) { hasher.add(chunk); }, [&] { hasher = CompanionHasher{}; }};
    auto read = files.read_to(*revision, path, std::nullopt, sink);
    if (!read && read.error() == kLfsContentMissing) return fail(lfs_unavailable_message(shown, at));
    if (!read) return read.err();
    if (read->kind != FileAtRevision::Kind::present) return std::optional<uasset::CompanionPayload>();
  } else {
    TW_TRY(auto opened, open_worktree_file(repo_path, path));
    if (!opened) return std::optional<uasset::CompanionPayload>();
    auto total = read_chunks(opened->fd.get(), UINT64_MAX - 1, [&](std::string_view chunk) { hasher.add(chunk); });
    if (!total) return fail("Failed to read " + shown + ": " + total.error());
  }
  if (hasher.is_pointer()) return fail(lfs_pointer_message(shown, at, "the asset's data", revision.has_value()));
  return std::optional<uasset::CompanionPayload>(uasset::CompanionPayload{extension, hasher.size, hasher.hash.value()});
}

// A companion's failure, made to name the companion: most messages do; a
// guard's refusal or an unknown revision does not.
template <class T>
Result<T> named_companion_failure(const std::string& path, Result<T> read) {
  if (read) return read;
  const std::string shown = "'" + bounded_prefix(path) + "'";
  if (read.error().find(shown) != std::string::npos) return read;
  return fail("Cannot read the companion " + shown + " of this asset: " + read.error());
}

}  // namespace

std::string asset_repo_path(std::string_view file_path) {
  std::string out;
  out.reserve(file_path.size());
  for (char c : file_path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool is_asset_path(std::string_view path) {
  std::string lower(path);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ends_with(lower, ".uasset") || ends_with(lower, ".umap");
}

std::optional<std::string> asset_file_stem(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  if (name == ".") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::optional<std::string> companion_path(std::string_view path, std::string_view extension) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string out(path.substr(0, dot));
  out += '.';
  out += extension;
  return out;
}

bool is_lfs_pointer(std::string_view bytes) {
  return bytes.size() < kLfsPointerMaxSize && starts_with(bytes, "version https://git-lfs.github.com/spec/");
}

Result<std::optional<std::string>> read_worktree_asset_file(const std::string& repo_path,
                                                            const std::string& file_path) {
  std::string bytes;
  TW_TRY(const bool found, read_worktree_file_into(repo_path, file_path, bytes));
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

Result<std::optional<AssetSide>> load_asset_side(const std::string& repo_path, const std::string& file_path,
                                                 const std::optional<std::string>& revision, const std::string& label) {
  RevisionFiles files(repo_path);
  return load_asset_side(files, repo_path, file_path, revision, label);
}

Result<std::optional<AssetSide>> load_asset_side(RevisionFiles& files, const std::string& repo_path,
                                                 const std::string& file_path,
                                                 const std::optional<std::string>& revision, const std::string& label,
                                                 SideArrival* arrival) {
  if (revision) TW_CHECK(validate_revision(*revision));
  if (revision) {
    // The attributes of every file of the side are asked for at once.
    std::vector<std::string> paths{file_path};
    for (const char* ext : {"uexp", "ubulk", "uptnl"})
      if (auto path = companion_path(file_path, ext)) paths.push_back(std::move(*path));
    files.expect(paths);
  }
  AssetSide side;
  // A package parsed as it arrives reads these bytes: unless they are
  // handed on, it lets go of them before they go.
  struct LetGoUnlessKept {
    SideArrival* arrival;
    bool kept = false;
    ~LetGoUnlessKept() {
      if (arrival && !kept) arrival->let_go();
    }
  } let_go{revision ? arrival : nullptr};
  TW_TRY(const bool package, read_side_file(files, repo_path, file_path, revision, SideFile::package, label,
                                            side.bytes, let_go.arrival, side.large_pages));
  if (!package) return std::optional<AssetSide>();
  side.package_size = side.bytes.size();

  // The companion continues the package's data: what keeps it from being
  // read keeps the package from being read, and a missing one is left to
  // the reader, which notes the exports it held.
  if (const auto uexp_path = companion_path(file_path, "uexp")) {
    TW_TRY(side.has_uexp,
           named_companion_failure(*uexp_path, read_side_file(files, repo_path, *uexp_path, revision,
                                                              SideFile::companion, label, side.bytes, let_go.arrival,
                                                              side.large_pages)));
  }

  for (const char* ext : kCompanionExtensions) {
    const auto path = companion_path(file_path, ext);
    if (!path) continue;
    TW_TRY(auto payload, named_companion_failure(*path, hash_companion(files, repo_path, *path, revision, ext)));
    if (payload) side.payloads.push_back(std::move(*payload));
  }
  let_go.kept = true;
  return std::optional<AssetSide>(std::move(side));
}

Result<std::optional<uasset::UassetPackage>> parse_side(const std::string& label, const std::optional<AssetSide>& side,
                                                        std::size_t kept_rows, std::size_t threads,
                                                        SideArrival* arrival) {
  if (!side) {
    if (arrival) arrival->let_go();
    return std::optional<uasset::UassetPackage>();
  }
  const std::optional<std::string_view> uexp = side->uexp();
  std::optional<Result<uasset::UassetPackage>> arrived = arrival ? arrival->take(side->bytes) : std::nullopt;
  auto pkg = arrived ? std::move(*arrived) : uasset::read_joined_package(side->bytes, kept_rows, threads);
  if (!pkg && pkg.error() == uasset::kUnversionedPackage)
    return fail("The " + label +
                " version of this asset is an unversioned (cooked) package; only editor packages can be read.");
  if (!pkg) {
    const auto flags = uasset::package_flags(side->uasset());
    if (flags && (*flags & uasset::kPackageFilterEditorOnly))
      return fail("Could not parse the " + label + " version of this asset: " + pkg.error() +
                  ". It is a cooked package (saved with its editor data left out), which may be laid out by an "
                  "engine build this reader does not know.");
    return fail("Could not parse the " + label + " version of this asset: " + pkg.error() +
                ". The file may be corrupted or saved by an unsupported engine version.");
  }
  // Exports whose data lay past the package file were to come from the
  // companion: say that it was missing or empty.
  if (!uexp || uexp->empty()) {
    const char* why = uexp ? " (the .uexp companion is empty)" : " (the .uexp companion is missing)";
    for (std::size_t i = 0; i < pkg->export_infos.size() && i < pkg->exports.size(); ++i) {
      uasset::ExportInfo& info = pkg->export_infos[i];
      const std::int64_t offset = pkg->exports[i].serial_offset;
      if (info.data_unread && info.note == uasset::kSerialRangeOutOfFile && offset >= 0 &&
          static_cast<std::uint64_t>(offset) >= side->package_size)
        *info.note += why;
    }
  }
  pkg->payloads = side->payloads;
  pkg->inline_bulk = uasset::inline_bulk_payload(side->uasset(), uexp, pkg->exports);
  return std::optional<uasset::UassetPackage>(std::move(*pkg));
}

}  // namespace tw
