#pragma once
// A line diff for showing a whole file with its changes: a minimal edit
// script (the O(NP) refinement of Myers' algorithm, run to the end), tidied
// the usual way: a run of removed or added lines is slid along equal
// neighbouring lines where that joins it to another change, and in every
// stretch of changes the removed lines come before the added ones.

#include <string_view>
#include <vector>

namespace tw {

enum class LineEdit { equal, remove, add };

struct LineChange {
  LineEdit kind;
  std::string_view line;  // a view into the caller's old (equal, remove) or new (add) lines
};

// Lines compare by exact text. The views must outlive the result.
std::vector<LineChange> diff_lines(const std::vector<std::string_view>& old_lines,
                                   const std::vector<std::string_view>& new_lines);

}  // namespace tw
