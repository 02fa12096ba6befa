#include "uasset/parser/property_rows.hpp"

#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

#include "uasset/parser/text_order.hpp"

namespace tw::uasset {
namespace {

// Sorts rows made in order by path, keeping of each path its last row.
void sort_keeping_last(PropertyRows::container& rows) {
  using Row = PropertyRows::value_type;
  // Stable: rows of one path stay in the order they were made.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.first < b.first; });
  std::size_t out = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k + 1 < rows.size() && rows[k + 1].first == rows[k].first) continue;
    if (out != k) rows[out] = std::move(rows[k]);
    ++out;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(out), rows.end());
}

// Runs (each non-empty) by their first paths.
bool first_path_less(const PropertyRows::container& a, const PropertyRows::container& b) {
  return a.front().first < b.front().first;
}

}  // namespace

void PropertyRows::Builder::end_run() {
  if (cap_ == std::numeric_limits<std::size_t>::max()) {
    if (rows_.size() > run_start_) runs_.push_back({run_start_, rows_.size()});
    run_start_ = rows_.size();
    return;
  }
  if (rows_.empty()) return;
  kept_rows_ += rows_.size();
  kept_.push_back(std::move(rows_));
  rows_ = container();
  std::push_heap(kept_.begin(), kept_.end(), first_path_less);
  drop_runs_past_cap();
}

void PropertyRows::Builder::drop_runs_past_cap() {
  // The top run's rows all come after the other kept runs' rows (while
  // no runs overlap, which finish_first checks): once those are enough,
  // it holds none of the first.
  while (!kept_.empty() && kept_rows_ - kept_.front().size() >= cap_) {
    std::pop_heap(kept_.begin(), kept_.end(), first_path_less);
    container& top = kept_.back();
    count_run(top.front().first, top.back().first, top.size());
    kept_rows_ -= top.size();
    kept_.pop_back();
  }
}

void PropertyRows::Builder::count_run(std::string_view first, std::string_view last, std::size_t rows) {
  if (rows == 0) return;
  counted_.push_back({std::string(first), std::string(last)});
  counted_rows_ += rows;
}

std::optional<PropertyRows> PropertyRows::Builder::finish_first(std::uint64_t& left_out) && {
  left_out = 0;
  if (cap_ == std::numeric_limits<std::size_t>::max()) return std::move(*this).finish();
  end_run();
  // Every run's range, kept or counted, by first path: they must follow
  // one another without overlapping.
  std::vector<std::pair<std::string_view, std::string_view>> ranges;
  ranges.reserve(kept_.size() + counted_.size());
  for (const container& run : kept_) ranges.emplace_back(run.front().first, run.back().first);
  for (const CountedRun& run : counted_) ranges.emplace_back(run.first, run.last);
  // By first path alone: two ranges of one first path overlap in any
  // order, and are found so side by side.
  sort_by_text(ranges, [](const std::pair<std::string_view, std::string_view>& r) { return r.first; });
  for (std::size_t j = 0; j + 1 < ranges.size(); ++j)
    if (!(ranges[j].second < ranges[j + 1].first)) return std::nullopt;
  std::sort(kept_.begin(), kept_.end(), first_path_less);
  container rows;
  rows.reserve(kept_rows_);
  for (container& run : kept_) {
    rows.insert(rows.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    run = container();
  }
  left_out = counted_rows_;
  return PropertyRows(std::move(rows));
}

PropertyRows PropertyRows::Builder::finish() && {
  end_run();
  if (runs_.size() < 2) return PropertyRows(std::move(rows_));
  // The runs by their first paths; they join into sorted rows when each
  // one's last path comes before the next one's first.
  std::vector<std::size_t> by_first(runs_.size());
  for (std::size_t r = 0; r < runs_.size(); ++r) by_first[r] = r;
  // Two runs of one first path overlap in any order, and are found so
  // side by side.
  sort_by_text(by_first, [&](std::size_t r) { return std::string_view(rows_[runs_[r].begin].first); });
  bool moved = false;
  for (std::size_t j = 0; j + 1 < by_first.size(); ++j) {
    if (!(rows_[runs_[by_first[j]].end - 1].first < rows_[runs_[by_first[j + 1]].begin].first)) {
      sort_keeping_last(rows_);
      return PropertyRows(std::move(rows_));
    }
    if (by_first[j] > by_first[j + 1]) moved = true;
  }
  if (!moved) return PropertyRows(std::move(rows_));
  // Where each place's row comes from once the runs are in order, then the
  // rows moved there in place, cycle by cycle: each row moved once, and no
  // second copy of the rows.
  // Places in 32 bits, half the room: more rows could not be held anyway.
  if (rows_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::vector<std::uint32_t> from(rows_.size());
  std::size_t next = 0;
  for (const std::size_t r : by_first)
    for (std::size_t k = runs_[r].begin; k < runs_[r].end; ++k) from[next++] = static_cast<std::uint32_t>(k);
  for (std::size_t start = 0; start < rows_.size(); ++start) {
    if (from[start] == start) continue;
    value_type held = std::move(rows_[start]);
    std::size_t to = start;
    while (from[to] != start) {
      const std::size_t source = from[to];
      rows_[to] = std::move(rows_[source]);
      from[to] = static_cast<std::uint32_t>(to);
      to = source;
    }
    rows_[to] = std::move(held);
    from[to] = static_cast<std::uint32_t>(to);
  }
  return PropertyRows(std::move(rows_));
}

PropertyRows::Builder PropertyRows::Builder::join(std::vector<Builder>& shares) {
  if (shares.empty()) return Builder();
  if (shares.size() == 1) return std::move(shares.front());
  Builder joined(shares.front().cap_);
  if (joined.cap_ == std::numeric_limits<std::size_t>::max()) {
    std::size_t total = 0;
    for (Builder& share : shares) {
      share.end_run();
      total += share.rows_.size();
    }
    joined.rows_.reserve(total);
    for (Builder& share : shares) {
      const std::size_t base = joined.rows_.size();
      joined.rows_.insert(joined.rows_.end(), std::make_move_iterator(share.rows_.begin()),
                          std::make_move_iterator(share.rows_.end()));
      for (const Run& run : share.runs_) joined.runs_.push_back({base + run.begin, base + run.end});
      share.rows_ = container();
      share.runs_ = {};
    }
    joined.run_start_ = joined.rows_.size();
    return joined;
  }
  for (Builder& share : shares) {
    share.end_run();
    for (container& run : share.kept_) {
      joined.kept_rows_ += run.size();
      joined.kept_.push_back(std::move(run));
      std::push_heap(joined.kept_.begin(), joined.kept_.end(), first_path_less);
      joined.drop_runs_past_cap();
    }
    joined.counted_.insert(joined.counted_.end(), std::make_move_iterator(share.counted_.begin()),
                           std::make_move_iterator(share.counted_.end()));
    joined.counted_rows_ += share.counted_rows_;
    share = Builder(joined.cap_);
  }
  return joined;
}

PropertyRows::PropertyRows(std::initializer_list<value_type> rows) : rows_(rows) { sort_keeping_last(rows_); }

std::string& PropertyRows::operator[](std::string_view path) {
  auto it = rows_.begin() + (lower_bound(path) - rows_.cbegin());
  if (it == rows_.end() || it->first != path) it = rows_.emplace(it, std::string(path), std::string());
  return it->second;
}

std::pair<PropertyRows::const_iterator, bool> PropertyRows::emplace(std::string path, std::string value) {
  const auto it = rows_.begin() + (lower_bound(path) - rows_.cbegin());
  if (it != rows_.end() && it->first == path) return {it, false};
  return {rows_.emplace(it, std::move(path), std::move(value)), true};
}

}  // namespace tw::uasset
