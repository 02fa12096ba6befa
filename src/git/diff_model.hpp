#pragma once
// The parsed form of a diff as every diff command replies with it: files,
// their hunks and numbered lines, and the totals of a whole diff. Records are
// plain values built once by the parser and then only read and serialized.
// JSON objects carry their keys in field order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tw {

enum class DiffLineType { add, remove, context };

// "add", "remove" or "context".
const char* to_string(DiffLineType type);

struct DiffLine {
  DiffLineType line_type = DiffLineType::context;
  std::string content;  // without the leading '+', '-' or blank, without the line break
  std::optional<std::uint32_t> old_line_no;  // none for an added line
  std::optional<std::uint32_t> new_line_no;  // none for a removed line
};

struct DiffHunk {
  std::uint32_t old_start = 1;
  std::uint32_t old_lines = 1;
  std::uint32_t new_start = 1;
  std::uint32_t new_lines = 1;
  std::vector<DiffLine> lines;
  // git's "@@ ... @@" line exactly as it stood in the text (without the line
  // break). Not serialized: it lets hunk operations compare against git's
  // current header without rebuilding it from the four numbers.
  std::string header;
};

struct FileDiff {
  std::string path;                 // the new path for a rename or copy; "unknown" when none is named
  // "modified", "added", "deleted", "renamed" or "copied"; "unmerged" for a
  // conflicted path git shows no patch for (one side deleted it)
  std::string status = "modified";
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  std::vector<DiffHunk> hunks;
  std::optional<std::string> old_path;  // set for a rename or copy
  bool is_binary = false;
};

struct DiffStats {
  std::uint32_t files_changed = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
};

struct DiffResult {
  std::vector<FileDiff> files;
  DiffStats stats;
};

// The totals of a list of files: their number and the sums of their counts
// (each held at the 32-bit maximum rather than wrapping).
DiffStats diff_stats(const std::vector<FileDiff>& files);

// The files together with their totals.
DiffResult make_diff_result(std::vector<FileDiff> files);

Json to_json(const DiffLine& line);
Json to_json(const DiffHunk& hunk);
Json to_json(const FileDiff& file);
Json to_json(const DiffStats& stats);
Json to_json(const DiffResult& result);

}  // namespace tw
