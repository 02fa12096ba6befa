#pragma once
// `get_uasset_file_history`: the commits that changed one repository file,
// newest first, followed across moves, so that earlier revisions of an
// asset can be offered for comparison. It never reads the file itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr std::uint32_t kDefaultHistoryLimit = 50;
inline constexpr std::uint32_t kMaxHistoryLimit = 500;

struct UassetHistoryEntry {
  std::string hash;
  std::string short_hash;
  std::string author;
  std::string date;
  std::string subject;
};

// One line of `--format=%H%x00%h%x00%an%x00%aI%x00%s`: NUL-separated
// fields, the subject keeping any NUL after the fourth. None when the hash
// is blank or there are fewer than four fields.
std::optional<UassetHistoryEntry> parse_history_line(std::string_view line);

// git's standard output split into lines at LF (a CR before the LF goes
// with it, a last line without LF counts), each parsed; lines that do not
// parse are skipped.
std::vector<UassetHistoryEntry> parse_history_output(std::string_view output);

Json history_entry_json(const UassetHistoryEntry& entry);

// The whole command: repository check, path guard, then one `git log`.
Result<Json> get_uasset_file_history(const std::string& repo_path, const std::string& file_path,
                                     std::optional<std::uint32_t> limit);

}  // namespace tw
