#pragma once
// `get_uasset_file_history`: the commits that changed one repository file,
// newest first, followed across moves, so that earlier revisions of an
// asset can be offered for comparison. It never reads the file itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

class JsonWriter;

inline constexpr std::uint32_t kDefaultHistoryLimit = 50;
inline constexpr std::uint32_t kMaxHistoryLimit = 500;

struct UassetHistoryEntry {
  std::string hash;
  std::string short_hash;
  std::string author;
  std::string date;
  std::string subject;
  // The file's path at this commit: the name to read it by there, which
  // differs from the one asked about for commits from before a move.
  std::string file_path;
  // git's status letter for the file in this commit ("M", "A", "D", "R",
  // "C", ...; the similarity score left out); empty for a commit shown
  // without a change of it (a merge).
  std::string status;
  // For a move or a copy ("R", "C"): the path the file had before this
  // commit, which the history follows from here on back.
  std::string moved_from;
};

// One line of `--format=%H%x00%h%x00%an%x00%aI%x00%s`: NUL-separated
// fields, the subject keeping any NUL after the fourth. None when the hash
// is blank or there are fewer than four fields.
std::optional<UassetHistoryEntry> parse_history_line(std::string_view line);

// The output of `log -z --name-status` with that format: per commit the
// five fields, each ended by NUL, then LF and the file's status (a score
// after R and C), and its path, or for R and C the path before and the path
// at the commit, each ended by NUL. A CR ending the subject is dropped (a
// message written with CR LF); commits whose fields do not parse are
// skipped; a commit without a status keeps an empty path.
std::vector<UassetHistoryEntry> parse_history_output(std::string_view output);

// The commits that changed the file at `git_path` (a path as git names it),
// newest first, at most `count`, followed across moves and copies from HEAD
// as `git log --follow` follows it, in one run of git whose output no
// setting of the user's shapes. Failure: run_git_raw's start failure, or
// "Failed to read the history of '<git_path>': <git's error>".
Result<std::vector<UassetHistoryEntry>> read_file_history(const std::string& repo_path, const std::string& git_path,
                                                          std::uint32_t count);

// The entry's JSON object: hash, shortHash, author, date, subject and
// filePath, each as text (bytes that are no UTF-8 replaced).
void write_history_entry(JsonWriter& w, const UassetHistoryEntry& entry);

// The whole command: repository check, path guard, then one `git log`.
Result<ByteBuffer> get_uasset_file_history(const std::string& repo_path, const std::string& file_path,
                                           std::optional<std::uint32_t> limit);

}  // namespace tw
