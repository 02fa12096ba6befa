#include "uasset/diff/shared_blocks.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/side_by_side.hpp"

namespace tw::uasset {
namespace {

std::string_view first_segment(std::string_view path) { return path.substr(0, path.find('/')); }

// Rows of one first segment that come one after another. A block is
// mostly one run; it is two where a row on the bare segment ("S") is kept
// apart from the rows below it ("S/...") by another block's ("S.x/...").
struct Run {
  std::string_view segment;
  std::uint32_t begin, end;
};

// A side's runs, and the runs of each block in path order (the block's
// first run, each run's next): false when some first segment holds a "[".
struct SideBlocks {
  std::vector<Run> runs;
  std::vector<std::uint32_t> next;  // by run; kNone after a block's last run
  std::vector<bool> first;          // by run: whether it is its block's first
  std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> blocks;  // first, last run
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  bool read(const PropertyRows& rows) {
    // A row of the run's block has its segment, then its end or a "/".
    const auto in_block = [](std::string_view path, std::string_view segment) {
      return path.starts_with(segment) && (path.size() == segment.size() || path[segment.size()] == '/');
    };
    std::uint32_t i = 0;
    auto it = rows.begin();
    while (it != rows.end()) {
      const std::string_view segment = first_segment(it->first);
      if (segment.find('[') != std::string_view::npos) return false;
      const std::uint32_t begin = i;
      do {
        ++it;
        ++i;
      } while (it != rows.end() && in_block(it->first, segment));
      runs.push_back({segment, begin, i});
    }
    next.assign(runs.size(), kNone);
    first.assign(runs.size(), false);
    blocks.reserve(runs.size());
    for (std::uint32_t r = 0; r < runs.size(); ++r) {
      const auto [at, added] = blocks.try_emplace(runs[r].segment, r, r);
      first[r] = added;
      if (!added) {
        next[at->second.second] = r;
        at->second.second = r;
      }
    }
    return true;
  }
};

}  // namespace

SharedBlocks find_shared_blocks(const PropertyRows& old_rows, const PropertyRows& new_rows) {
  SharedBlocks out;
  if (old_rows.size() >= FlatRows::kBorrowed || new_rows.size() >= FlatRows::kBorrowed) return out;
  SideBlocks a, b;
  bool read_a = false, read_b = false;
  const bool beside = old_rows.size() + new_rows.size() >= kRowsWorthAThread;
  run_side_by_side_if(beside, [&] { read_a = a.read(old_rows); }, [&] { read_b = b.read(new_rows); });
  if (!read_a || !read_b) return out;
  const auto old_row = [&](std::uint32_t i) { return old_rows.begin() + i; };
  const auto new_row = [&](std::uint32_t i) { return new_rows.begin() + i; };
  // The blocks of one segment on both sides, in the new side's path order
  // (the rows are then read in the order they lie), found and compared in
  // pieces at once.
  struct Pair {
    std::uint32_t old_run, new_run;
    std::size_t rows = 0;
    bool same = false;
  };
  const std::size_t pieces = beside ? pieces_for(old_rows.size() + new_rows.size(), kRowsWorthAThread) : 1;
  // Each piece's list on a cache line of its own: pieces add to theirs
  // side by side.
  struct alignas(64) Found {
    std::vector<Pair> pairs;
  };
  std::vector<Found> found(pieces);
  run_pieces(pieces, [&](std::size_t p) {
    for (std::size_t r = b.runs.size() * p / pieces, end = b.runs.size() * (p + 1) / pieces; r < end; ++r) {
      if (!b.first[r]) continue;
      if (const auto there = a.blocks.find(b.runs[r].segment); there != a.blocks.end())
        found[p].pairs.push_back({there->second.first, static_cast<std::uint32_t>(r)});
    }
  });
  std::vector<Pair> pairs;
  if (pieces == 1) {
    pairs = std::move(found.front().pairs);
  } else {
    std::size_t count = 0;
    for (const auto& f : found) count += f.pairs.size();
    pairs.reserve(count);
    for (auto& f : found) {
      pairs.insert(pairs.end(), f.pairs.begin(), f.pairs.end());
      f = {};
    }
  }
  // The two blocks' rows one after the other, run by run on each side.
  const auto compare = [&](Pair& p) {
    std::uint32_t ra = p.old_run, rb = p.new_run;
    std::uint32_t ia = a.runs[ra].begin, ib = b.runs[rb].begin;
    while (true) {
      if (ia == a.runs[ra].end) {
        ra = a.next[ra];
        if (ra != SideBlocks::kNone) ia = a.runs[ra].begin;
      }
      if (ib == b.runs[rb].end) {
        rb = b.next[rb];
        if (rb != SideBlocks::kNone) ib = b.runs[rb].begin;
      }
      if (ra == SideBlocks::kNone || rb == SideBlocks::kNone) {
        p.same = ra == rb;
        return;
      }
      if (old_row(ia)->first != new_row(ib)->first || old_row(ia)->second != new_row(ib)->second) return;
      ++ia;
      ++ib;
      ++p.rows;
    }
  };
  run_pieces(pieces, [&](std::size_t p) {
    const auto at = [&](std::size_t q) { return pairs.begin() + static_cast<std::ptrdiff_t>(pairs.size() * q / pieces); };
    std::for_each(at(p), at(p + 1), compare);
  });
  std::vector<Pair> alike;
  std::size_t shared_rows = 0;
  for (const Pair& p : pairs)
    if (p.same) {
      alike.push_back(p);
      shared_rows += p.rows;
    }
  if (alike.empty()) return out;
  // Each side flattens its own rows; a block alike goes to the side with
  // fewer rows to flatten so far.
  std::size_t old_load = old_rows.size() - shared_rows, new_load = new_rows.size() - shared_rows;
  out.old_lent.assign(old_rows.size(), false);
  out.old_left_out.assign(old_rows.size(), false);
  out.new_lent.assign(new_rows.size(), false);
  out.new_left_out.assign(new_rows.size(), false);
  const auto mark = [](const SideBlocks& side, std::uint32_t first_run, std::vector<bool>& marks) {
    for (std::uint32_t r = first_run; r != SideBlocks::kNone; r = side.next[r])
      for (std::uint32_t i = side.runs[r].begin; i < side.runs[r].end; ++i) marks[i] = true;
  };
  // The runs of each block alike, paired where both sides split it alike.
  bool runs_alike = true;
  for (const Pair& block : alike) {
    std::uint32_t ra = block.old_run, rb = block.new_run;
    for (; ra != SideBlocks::kNone && rb != SideBlocks::kNone; ra = a.next[ra], rb = b.next[rb])
      if (a.runs[ra].end - a.runs[ra].begin != b.runs[rb].end - b.runs[rb].begin) break;
    if (ra != SideBlocks::kNone || rb != SideBlocks::kNone) {
      runs_alike = false;
      break;
    }
  }
  if (runs_alike) {
    for (const Run& r : a.runs) out.old_runs.push_back(r.begin);
    for (const Run& r : b.runs) out.new_runs.push_back(r.begin);
    out.old_twins.assign(a.runs.size(), SharedBlocks::kNoRun);
    out.new_twins.assign(b.runs.size(), SharedBlocks::kNoRun);
    for (const Pair& block : alike)
      for (std::uint32_t ra = block.old_run, rb = block.new_run; ra != SideBlocks::kNone;
           ra = a.next[ra], rb = b.next[rb]) {
        out.old_twins[ra] = rb;
        out.new_twins[rb] = ra;
      }
  }
  for (const Pair& block : alike) {
    if (old_load <= new_load) {
      old_load += block.rows;
      mark(a, block.old_run, out.old_lent);
      mark(b, block.new_run, out.new_left_out);
    } else {
      new_load += block.rows;
      mark(a, block.old_run, out.old_left_out);
      mark(b, block.new_run, out.new_lent);
    }
  }
  return out;
}

std::vector<FlatRows::Row> with_borrowed_rows(const FlatRows& side, const FlatRows& from, const SharedBlocks& shared,
                                              bool side_is_old) {
  const std::vector<bool>& from_lent = side_is_old ? shared.new_lent : shared.old_lent;
  std::vector<FlatRows::Row> merged;
  std::size_t lent = 0;
  for (const FlatRows::Row& r : from.rows) lent += from_lent[r.path] ? 1 : 0;
  merged.reserve(side.rows.size() + lent);
  auto own = side.rows.begin();
  const auto borrow = [&](const FlatRows::Row& r) {
    merged.push_back({r.path | FlatRows::kBorrowed, r.value | FlatRows::kBorrowed});
  };
  if (shared.old_twins.empty()) {
    // Both row lists are in path order, and no path is in both (the blocks
    // are apart, and flattening keeps a path's first segment).
    for (const FlatRows::Row& r : from.rows) {
      if (!from_lent[r.path]) continue;
      const std::string_view path = from.path_of(r);
      while (own != side.rows.end() && side.path_of(*own) < path) merged.push_back(*own++);
      borrow(r);
    }
  } else {
    // A run's flat rows keep to the run's place among the others (they
    // keep its first segment): the rows go by the side's runs, told by
    // their row positions, with no text read.
    const std::vector<std::uint32_t>& side_runs = side_is_old ? shared.old_runs : shared.new_runs;
    const std::vector<std::uint32_t>& from_runs = side_is_old ? shared.new_runs : shared.old_runs;
    const std::vector<std::uint32_t>& twins = side_is_old ? shared.new_twins : shared.old_twins;
    // Rows come run by run, in run order: each list's run is found by a
    // cursor that only moves on.
    struct RunCursor {
      const std::vector<std::uint32_t>& runs;
      std::uint32_t at = 0;
      std::uint32_t of(std::uint32_t row) {
        while (at + 1 < runs.size() && runs[at + 1] <= row) ++at;
        return at;
      }
    };
    RunCursor side_run{side_runs}, from_run{from_runs};
    for (const FlatRows::Row& r : from.rows) {
      if (!from_lent[r.path]) continue;
      const std::uint32_t run = twins[from_run.of(r.path)];
      while (own != side.rows.end() && side_run.of(own->path) < run) merged.push_back(*own++);
      borrow(r);
    }
  }
  merged.insert(merged.end(), own, side.rows.end());
  return merged;
}

}  // namespace tw::uasset
