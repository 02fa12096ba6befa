#pragma once
// The bytes of one file as a checkout of a revision would write them (git's
// filters for the path applied: end-of-line conversion, Git LFS smudge).
// Shared by the file preview and the asset loader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

struct FileAtRevision {
  enum class Kind {
    present,     // `bytes` holds the file, byte for byte (possibly empty)
    absent,      // the path names no file at the revision (not a failure)
    over_bound,  // the file is larger than the caller's bound; `bytes` is empty
  };
  Kind kind = Kind::absent;
  std::string bytes;
};

// Runs `git -C <root> cat-file --filters <revision>:<path>` without the
// runner's `-c` options, in the C locale (its words are tested, so its
// own failure texts come in English). The caller has checked `revision`
// (validate_revision) and `file_path` (its own path rule). A
// path holding "\" names the file of that name where the revision has one,
// and otherwise the path with each "\" read as "/". With `max_bytes`, git
// is stopped as soon as its output passes the bound and the result is
// over_bound, so a huge file is never held in memory. There is no deadline:
// a Git LFS download of a large object on a slow link runs to its end, and a
// dead LFS server ends at the transport (transport_bounds.hpp).
//
// Failures, each a message fit for the user:
//  - git cannot start: "Failed to run git: <error>"
//  - unknown revision (a full-length hash of no object included):
//    "Revision '<revision>' was not found in this repository"
//  - the path names a folder (or a submodule) at the revision:
//    "'<file_path>' is not a file at revision '<revision>'"
//  - a filter failed (Git LFS content missing, its server not answering):
//    the Git LFS message
//  - anything else: "Failed to read '<file_path>' at revision '<revision>': <git's error>"
// Blocks the calling thread while git runs; shares no state.
Result<FileAtRevision> read_file_at_revision(const std::string& root, const std::string& revision,
                                             const std::string& file_path,
                                             std::optional<std::size_t> max_bytes = std::nullopt);

// Where read_file_at_revision_to hands a file's bytes.
struct ByteSink {
  // The next bytes, as git writes them.
  std::function<void(std::string_view)> add;
  // What was added so far is no file's (an attempt that found none, a run
  // that failed or passed the bound): forget it.
  std::function<void()> drop;
  // When known, the size of the file about to be added (a buffer sized once).
  std::function<void(std::uint64_t)> expect = nullptr;
};

// read_file_at_revision with the bytes handed to `sink` as git writes them
// instead of collected, so that they are never held whole (the result's
// `bytes` stays empty). When the result is `present`, what the sink kept
// since its last drop is the file; after any other outcome, failures
// included, the sink has been told to drop.
Result<FileAtRevision> read_file_at_revision_to(const std::string& root, const std::string& revision,
                                                const std::string& file_path, std::optional<std::size_t> max_bytes,
                                                const ByteSink& sink);

inline constexpr const char* kLfsContentMissing =
    "The old version of this file is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or check "
    "your network connection, then try again.";

}  // namespace tw
