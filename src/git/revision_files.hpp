#pragma once
// Files at revisions, as read_file_at_revision reads them, for a command
// that reads several: the objects come through one long-lived `git
// cat-file --batch` (object_batch.hpp), found by walking the revision's
// trees, and the attributes that decide whether git's filters would change
// a file's bytes through one `git check-attr` for all the paths the caller
// announced. A path the revision lacks is answered from its trees alone
// (no filter runs for it, so a companion missing from a Git LFS repository
// costs no git run). A file whose bytes a filter, an end-of-line
// conversion or an encoding could change, a path holding "\", an entry that is no regular
// file, a revision the batch cannot find and any failure of the batch are
// read by read_file_at_revision itself, so every answer (and every failure
// text) is the one it gives. Not shared between threads.
//
// The attribute check of the announced paths runs as soon as they are
// announced, beside the batch's start and the tree walk, instead of after
// them; one that turns out not to be needed is ended.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"
#include "git/file_at_revision.hpp"
#include "git/object_batch.hpp"

namespace tw {

class RevisionFiles {
 public:
  explicit RevisionFiles(std::string root);
  ~RevisionFiles();

  // Ends the batch's git, and an attribute check no read needed, and
  // waits for them (later reads take the single way).
  void close();
  // Ends the batch's input without waiting for its git to exit: git ends
  // while the caller goes on, and the destructor collects it (as it ends
  // an attribute check no read needed). Later reads take the single way.
  void finish();

  // Paths whose attributes are asked for together at the first read.
  void expect(const std::vector<std::string>& paths);

  // As read_file_at_revision and read_file_at_revision_to.
  Result<FileAtRevision> read(const std::string& revision, const std::string& file_path,
                              std::optional<std::size_t> max_bytes);
  Result<FileAtRevision> read_to(const std::string& revision, const std::string& file_path,
                                 std::optional<std::size_t> max_bytes, const ByteSink& sink);

 private:
  // A tree as git stores it, and the size of its raw object ids.
  struct Tree {
    std::string raw;
    std::size_t id_size = 20;
  };

  enum class Found { blob, absent, other };
  // The entry of `path` at `revision`; none when the batch cannot tell.
  std::optional<std::pair<Found, std::string>> find(const std::string& revision, const std::string& path);
  const Tree* tree(const std::string& name);
  // None: the attributes could not be read.
  std::optional<bool> raw_is_final_unless_text(const std::string& path, bool& needs_binary);

  void record_verdicts(const std::vector<std::string>& asked, const Result<ProcessOutcome>& run);

  class AttributeQuery;

  std::string root_;
  ObjectBatch batch_;
  std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees_;  // by object name asked
  std::vector<std::string> expected_;
  // Per path: whether the raw bytes are what a checkout writes (with
  // `binary_only`: only when they hold a NUL byte).
  struct Verdict {
    bool raw = false;
    bool binary_only = false;
  };
  std::map<std::string, std::optional<Verdict>> verdicts_;
  // The attribute check started for the expected paths, not yet asked.
  std::unique_ptr<AttributeQuery> pending_;
};

}  // namespace tw
