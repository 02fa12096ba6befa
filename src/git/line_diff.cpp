#include "git/line_diff.hpp"

#include <dtl/dtl.hpp>

namespace tw {
namespace {

struct Segment {
  LineEdit kind;
  std::vector<std::string_view> lines;
};

// Joins neighbouring segments of one kind and puts, in every stretch between
// two equal segments, all removals before all additions.
std::vector<Segment> normalize(std::vector<Segment> in) {
  std::vector<Segment> out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i].lines.empty()) {
      ++i;
      continue;
    }
    if (in[i].kind == LineEdit::equal) {
      if (!out.empty() && out.back().kind == LineEdit::equal)
        out.back().lines.insert(out.back().lines.end(), in[i].lines.begin(), in[i].lines.end());
      else
        out.push_back(std::move(in[i]));
      ++i;
      continue;
    }
    Segment removed{LineEdit::remove, {}}, added{LineEdit::add, {}};
    // An equal segment emptied by a slide no longer separates two changes.
    while (i < in.size() && (in[i].kind != LineEdit::equal || in[i].lines.empty())) {
      auto& dst = in[i].kind == LineEdit::remove ? removed : added;
      dst.lines.insert(dst.lines.end(), in[i].lines.begin(), in[i].lines.end());
      ++i;
    }
    if (!removed.lines.empty()) out.push_back(std::move(removed));
    if (!added.lines.empty()) out.push_back(std::move(added));
  }
  return out;
}

bool ends_with(const std::vector<std::string_view>& x, const std::vector<std::string_view>& suffix) {
  return suffix.size() <= x.size() && std::equal(suffix.begin(), suffix.end(), x.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

bool starts_with(const std::vector<std::string_view>& x, const std::vector<std::string_view>& prefix) {
  return prefix.size() <= x.size() && std::equal(prefix.begin(), prefix.end(), x.begin());
}

// A pass of sliding single changes (one run between two equal segments)
// over a whole neighbouring equal segment, which merges that segment's
// other neighbour with the change. True when something moved.
bool slide(std::vector<Segment>& segs) {
  bool moved = false;
  for (std::size_t i = 1; i + 1 < segs.size(); ++i) {
    Segment& prev = segs[i - 1];
    Segment& cur = segs[i];
    Segment& next = segs[i + 1];
    if (prev.kind != LineEdit::equal || next.kind != LineEdit::equal || cur.kind == LineEdit::equal) continue;
    if (prev.lines.empty() || next.lines.empty() || cur.lines.empty()) continue;
    // Only where the move joins the change to the change beyond the equal
    // segment; every move therefore lowers the number of segments.
    if (i >= 2 && ends_with(cur.lines, prev.lines)) {
      // A(BA)C -> (AB)AC: the change moves up in front of the equal lines.
      std::vector<std::string_view> shifted = prev.lines;
      shifted.insert(shifted.end(), cur.lines.begin(),
                     cur.lines.end() - static_cast<std::ptrdiff_t>(prev.lines.size()));
      std::vector<std::string_view> eq = prev.lines;
      eq.insert(eq.end(), next.lines.begin(), next.lines.end());
      cur.lines = std::move(shifted);
      next.lines = std::move(eq);
      prev.lines.clear();
      moved = true;
    } else if (i + 2 < segs.size() && starts_with(cur.lines, next.lines)) {
      // A(BC)B -> AB(CB): the change moves down behind the equal lines.
      std::vector<std::string_view> shifted(cur.lines.begin() + static_cast<std::ptrdiff_t>(next.lines.size()),
                                            cur.lines.end());
      shifted.insert(shifted.end(), next.lines.begin(), next.lines.end());
      prev.lines.insert(prev.lines.end(), next.lines.begin(), next.lines.end());
      cur.lines = std::move(shifted);
      next.lines.clear();
      moved = true;
    }
  }
  return moved;
}

}  // namespace

std::vector<LineChange> diff_lines(const std::vector<std::string_view>& old_lines,
                                   const std::vector<std::string_view>& new_lines) {
  std::vector<Segment> segs;
  {
    dtl::Diff<std::string_view, std::vector<std::string_view>> d(old_lines, new_lines, true);
    d.compose();
    for (const auto& [line, info] : d.getSes().getSequence()) {
      LineEdit kind = info.type == dtl::SES_COMMON ? LineEdit::equal
                      : info.type == dtl::SES_DELETE ? LineEdit::remove
                                                     : LineEdit::add;
      if (segs.empty() || segs.back().kind != kind) segs.push_back({kind, {}});
      segs.back().lines.push_back(line);
    }
  }
  segs = normalize(std::move(segs));
  while (slide(segs)) segs = normalize(std::move(segs));

  std::vector<LineChange> out;
  out.reserve(old_lines.size() + new_lines.size());
  for (const auto& s : segs)
    for (auto l : s.lines) out.push_back({s.kind, l});
  return out;
}

}  // namespace tw
