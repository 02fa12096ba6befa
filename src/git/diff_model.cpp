/*
 * Totals the parsed files and turns the records into JSON. A result is written from the outside
 * in: its files, their hunks and their lines each pass through list_json, and the totals are added
 * last. Keys are assigned in the order in which the reply shows them.
 */
#include "git/diff_model.hpp"

#include <limits>

namespace tw {

const char* to_string(DiffLineType type) {
  switch (type) {
    case DiffLineType::add: return "add";
    case DiffLineType::remove: return "remove";
    case DiffLineType::context: return "context";
  }
  // Reached only by a value outside the enumerators, which then reads as context.
  return "context";
}

namespace {
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // Compared by subtraction because a + b could already have wrapped: for a = max - 1 and b = 2, a
  // > max - 2 holds and the result is max.
  return a > max - b ? max : a + b;
}
}  // namespace

DiffStats diff_stats(const std::vector<FileDiff>& files) {
  DiffStats s;
  s.files_changed = files.size() > std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(files.size());
  for (const auto& f : files) {
    s.insertions = saturating_add(s.insertions, f.additions);
    s.deletions = saturating_add(s.deletions, f.deletions);
  }
  return s;
}

DiffResult make_diff_result(std::vector<FileDiff> files) {
  DiffResult r;
  // The totals must be taken before the next line moves the list away.
  r.stats = diff_stats(files);
  r.files = std::move(files);
  return r;
}

namespace {
// A missing number becomes null, so the key is still there: a line added as number 12 has
// old_line_no null and new_line_no 12.
Json optional_number(const std::optional<std::uint32_t>& n) { return n ? Json(*n) : Json(nullptr); }
}  // namespace

Json to_json(const DiffLine& line) {
  Json j;
  j["line_type"] = to_string(line.line_type);
  j["content"] = line.content;
  j["old_line_no"] = optional_number(line.old_line_no);
  j["new_line_no"] = optional_number(line.new_line_no);
  return j;
}

Json to_json(const DiffHunk& hunk) {
  Json j;
  j["old_start"] = hunk.old_start;
  j["old_lines"] = hunk.old_lines;
  j["new_start"] = hunk.new_start;
  j["new_lines"] = hunk.new_lines;
  j["lines"] = list_json(hunk.lines);
  return j;
}

Json to_json(const FileDiff& file) {
  Json j;
  j["path"] = file.path;
  j["status"] = file.status;
  j["additions"] = file.additions;
  j["deletions"] = file.deletions;
  j["hunks"] = list_json(file.hunks);
  j["old_path"] = file.old_path ? Json(*file.old_path) : Json(nullptr);
  j["is_binary"] = file.is_binary;
  return j;
}

Json to_json(const DiffStats& stats) {
  Json j;
  j["files_changed"] = stats.files_changed;
  j["insertions"] = stats.insertions;
  j["deletions"] = stats.deletions;
  return j;
}

Json to_json(const DiffResult& result) {
  Json j;
  j["files"] = list_json(result.files);
  j["stats"] = to_json(result.stats);
  return j;
}

}  // namespace tw
