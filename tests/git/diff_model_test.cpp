/*
 * Fixes the JSON form of a diff result and the way per-file counts add up to its totals. The first
 * test compares the complete text, so a renamed, added or reordered key fails it; the second feeds
 * only counts to the summing function.
 */
#include "git/diff_model.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(DiffModel, JsonKeysInFieldOrder) {
  FileDiff f;
  f.path = "n.txt";
  f.status = "renamed";
  f.additions = 1;
  f.deletions = 1;
  f.old_path = "o.txt";
  DiffHunk h;
  h.old_start = 3;
  h.old_lines = 1;
  h.new_start = 3;
  h.new_lines = 1;
  // The header is kept in the model but does not appear in the expected JSON.
  h.header = "@@ -3 +3 @@";
  h.lines.push_back({DiffLineType::remove, "a", 3, std::nullopt});
  h.lines.push_back({DiffLineType::add, "b", std::nullopt, 3});
  h.lines.push_back({DiffLineType::context, "c", 4, 4});
  f.hunks.push_back(h);
  // Only the path is set, so the second file's JSON shows the defaults: status "modified", zero
  // counts, no hunks and a null old path.
  FileDiff plain;
  plain.path = "p";
  auto result = make_diff_result({f, plain});
  EXPECT_EQ(to_json(result).dump(),
            R"({"files":[{"path":"n.txt","status":"renamed","additions":1,"deletions":1,"hunks":[)"
            R"({"old_start":3,"old_lines":1,"new_start":3,"new_lines":1,"lines":[)"
            R"({"line_type":"remove","content":"a","old_line_no":3,"new_line_no":null},)"
            R"({"line_type":"add","content":"b","old_line_no":null,"new_line_no":3},)"
            R"({"line_type":"context","content":"c","old_line_no":4,"new_line_no":4}]}],)"
            R"("old_path":"o.txt","is_binary":false},)"
            R"({"path":"p","status":"modified","additions":0,"deletions":0,"hunks":[],"old_path":null,"is_binary":false}],)"
            R"("stats":{"files_changed":2,"insertions":1,"deletions":1}})");
}

TEST(DiffModel, TotalsOfFiles) {
  struct Row {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    DiffStats want;
  };
  // Sums stop at the 32-bit maximum: 4294967295 + 1 additions stay 4294967295 instead of wrapping
  // to 0, while the deletions of the same row still add up to 2.
  std::vector<Row> rows = {
      {{}, {0, 0, 0}},
      {{{2, 3}}, {1, 2, 3}},
      {{{2, 3}, {0, 0}, {5, 1}}, {3, 7, 4}},
      {{{4294967295u, 1}, {1, 1}}, {2, 4294967295u, 2}},
  };
  for (const auto& r : rows) {
    std::vector<FileDiff> files;
    for (auto [a, d] : r.counts) {
      FileDiff f;
      f.additions = a;
      f.deletions = d;
      files.push_back(f);
    }
    DiffStats s = diff_stats(files);
    EXPECT_EQ(s.files_changed, r.want.files_changed);
    EXPECT_EQ(s.insertions, r.want.insertions);
    EXPECT_EQ(s.deletions, r.want.deletions);
  }
}

}  // namespace
}  // namespace tw
