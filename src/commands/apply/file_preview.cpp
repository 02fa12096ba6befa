/*
 * Turns one repository file into a quoted base64 JSON string, from a revision or from the working
 * tree. read_file_base64 checks the repository and path, then picks the source. A revision is
 * encoded chunk by chunk into the reply buffer, while a working-tree file is read whole and then
 * encoded. Both paths hold to the same size limit.
 */
#include "commands/apply/file_preview.hpp"

#include "git/checks.hpp"
#include "git/file_at_revision.hpp"
#include "git/work_tree.hpp"
#include "core/repo_path_guards.hpp"
#include "core/base64.hpp"
#include "core/input_file.hpp"
#include "core/repo_beneath.hpp"
#include "core/text.hpp"

#include <optional>
#include <string_view>

namespace tw {
namespace {

constexpr const char* kTooLarge = "File is too large to preview (max 20 MB)";

// The file's base64 text appended to `out`, encoded as git writes the
// bytes: they are never held whole.
Status base64_at_revision(const std::string& repo_path, const std::string& file_path, const std::string& rev,
                          ByteBuffer& out) {
  TW_CHECK(validate_revision(rev));
  // The caller has already put the opening quote in the buffer, so a restart must cut back to this
  // length and not to zero.
  const std::size_t start = out.size();
  std::optional<Base64Appender> text(std::in_place, out);
  const ByteSink sink{[&](std::string_view bytes) { text->add(bytes); },
                      [&] {
                        // The second callback discards a partial attempt. The encoder is rebuilt
                        // too, so that no state from the dropped bytes runs into the new text.
                        out.truncate(start);
                        text.emplace(out);
                      }};
  TW_TRY(FileAtRevision file, read_file_at_revision_to(repo_path, rev, file_path, kPreviewLimitBytes, sink));
  switch (file.kind) {
    case FileAtRevision::Kind::absent:
      return fail("'" + bounded_prefix(file_path) + "' does not exist at revision '" + bounded_prefix(rev) + "'");
    case FileAtRevision::Kind::over_bound: return fail(kTooLarge);
    case FileAtRevision::Kind::present: break;
  }
  text->finish();
  return {};
}

Result<std::string> bytes_in_worktree(const std::string& repo_path, const std::string& file_path) {
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  TW_TRY(std::string path, resolve_repo_file_to_read(tree, file_path));
  TW_TRY(RepoFile file, open_repo_root_for(tree, path));
  auto opened = open_repo_file_to_read(file);
  if (!opened) return fail("Cannot read file: " + opened.error());
  auto info = opened->info();
  if (!info) return fail("Cannot stat file: " + info.error());
  // Refuses a large file before reading it; a file of exactly the limit passes.
  if (info->size > kPreviewLimitBytes) return fail(kTooLarge);
  auto bytes = opened->read_prefix(kPreviewLimitBytes);
  if (!bytes) return fail("Cannot read file: " + bytes.error());
  // The file grew after it was measured.
  if (bytes->more) return fail(kTooLarge);
  return std::move(bytes->bytes);
}

}  // namespace

Result<ByteBuffer> read_file_base64(const std::string& repo_path, const std::string& file_path,
                                    const std::optional<std::string>& rev) {
  TW_CHECK(require_git_repo(repo_path));
  TW_CHECK(validate_relative_repo_path(file_path));
  // Base64 needs no escaping: the JSON string is the text in quotes,
  // encoded straight into the reply.
  ByteBuffer json;
  json += '"';
  if (rev) {
    TW_CHECK(base64_at_revision(repo_path, file_path, *rev, json));
  } else {
    TW_TRY(std::string bytes, bytes_in_worktree(repo_path, file_path));
    // Room for the text and the closing quote: 10 bytes reserve 3 * 4 + 8 = 20, and need 16 + 1.
    json.reserve_more(bytes.size() / 3 * 4 + 8);
    append_base64(json, bytes);
  }
  json += '"';
  return json;
}

}  // namespace tw
