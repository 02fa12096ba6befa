#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::uasset {

// A package's property rows, (path, value), each path once, ordered
// bytewise by path: one flat vector, read like a map. A package holds tens
// of thousands of rows; a vector of them takes two thirds of a map's room,
// is walked in order without chasing nodes, and hands its strings on to the
// comparison as they are.
class PropertyRows {
 public:
  using value_type = std::pair<std::string, std::string>;
  using container = std::vector<value_type>;
  using const_iterator = container::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  // Builds rows from runs made one after another (a package's exports):
  // each run's rows in rising path order, each path once in it. Runs whose
  // ranges do not overlap (an export's rows all start with its key) are
  // moved into key order whole; where they overlap (a forged name), all
  // rows are sorted together, and of two rows on one path the later run's
  // wins.
  class Builder {
   public:
    Builder() = default;
    // Keeps, of the rows, only the first `kept` in path order (for a reader
    // that shows no more): a run that cannot hold any of them is only
    // counted. That holds while the runs' ranges do not overlap, which
    // finish_first() checks.
    explicit Builder(std::size_t kept) : cap_(kept) {}

    // Room for `n` more rows in the run being made. Only a builder with a
    // cap, whose runs are vectors of their own, makes it: the one vector
    // of all rows keeps growing by doubling.
    void reserve(std::size_t n) {
      if (cap_ != std::numeric_limits<std::size_t>::max()) rows_.reserve(rows_.size() + n);
    }
    // For a builder without a cap: room for about `total` rows in all, told
    // once from the rows of the first runs, so that the one vector moves
    // its rows once rather than at every doubling. Room beyond what is
    // written is never touched, so a guess too high costs no memory.
    void expect(std::size_t total) {
      if (cap_ == std::numeric_limits<std::size_t>::max() && total > rows_.capacity()) rows_.reserve(total);
    }
    // Rows added so far (without a cap).
    std::size_t added() const { return rows_.size(); }
    // A row whose texts are handed over, moved once into place.
    void add(std::string&& path, std::string&& value) { rows_.emplace_back(std::move(path), std::move(value)); }
    // A row of copies.
    void add(std::string_view path, std::string_view value) { rows_.emplace_back(path, value); }
    // Closes the run of the rows added since the last call.
    void end_run();
    // Whether a run starting at `first` is to be added row by row: false
    // when as many rows as are kept already come before it.
    bool keeps(std::string_view first) const {
      return kept_rows_ < cap_ || kept_.empty() || !(kept_.front().front().first < first);
    }
    // A run not added: its first and last paths and its number of rows.
    void count_run(std::string_view first, std::string_view last, std::size_t rows);
    // For a builder without a cap.
    PropertyRows finish() &&;

    // One builder holding the runs of `shares` (builders of one cap or of
    // none, filled beside each other with consecutive shares of the
    // runs), as if they had all been added to it one share after another.
    // Each share's rows are let go once moved, so that no more than one
    // share's are held twice.
    static Builder join(std::vector<Builder>& shares);

    // The rows kept, with how many were only counted in `left_out`; none
    // when runs overlap (a forged name), for then the first rows cannot be
    // told without all of them.
    std::optional<PropertyRows> finish_first(std::uint64_t& left_out) &&;

   private:
    struct Run {
      std::size_t begin, end;
    };
    struct CountedRun {
      std::string first, last;
    };
    // Drops the kept runs that more than `cap_` kept rows come before.
    void drop_runs_past_cap();

    container rows_;
    std::vector<Run> runs_;
    std::size_t run_start_ = 0;
    // With a cap: rows_ holds the run being made; the runs kept are a heap
    // by first path, the largest on top.
    std::size_t cap_ = std::numeric_limits<std::size_t>::max();
    std::vector<container> kept_;
    std::size_t kept_rows_ = 0;
    std::vector<CountedRun> counted_;
    std::uint64_t counted_rows_ = 0;
  };

  PropertyRows() = default;
  // Of two rows on one path the later one is kept.
  PropertyRows(std::initializer_list<value_type> rows);

  bool empty() const { return rows_.empty(); }
  size_type size() const { return rows_.size(); }
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }

  const_iterator lower_bound(std::string_view path) const {
    return std::lower_bound(rows_.begin(), rows_.end(), path,
                            [](const value_type& row, std::string_view p) { return std::string_view(row.first) < p; });
  }
  const_iterator find(std::string_view path) const {
    const auto it = lower_bound(path);
    return it != rows_.end() && it->first == path ? it : rows_.end();
  }
  size_type count(std::string_view path) const { return find(path) == rows_.end() ? 0 : 1; }
  bool contains(std::string_view path) const { return find(path) != rows_.end(); }
  const std::string& at(std::string_view path) const {
    const auto it = find(path);
    if (it == rows_.end()) throw std::out_of_range("no property row at this path");
    return it->second;
  }

  // The value at `path`, a row made for it where there was none: placing a
  // row costs a shift of the rows after it, fine for building a few.
  std::string& operator[](std::string_view path);
  // A row for `path` unless one is there, as a map's emplace.
  std::pair<const_iterator, bool> emplace(std::string path, std::string value);
  const_iterator erase(const_iterator at) { return rows_.erase(at); }
  void clear() { rows_.clear(); }

  // The rows themselves, for a reader that takes their strings or drops
  // some: what is left must stay sorted, each path once.
  container take() && { return std::move(rows_); }
  container& mutable_rows() { return rows_; }

  friend bool operator==(const PropertyRows& a, const PropertyRows& b) { return a.rows_ == b.rows_; }
  friend bool operator!=(const PropertyRows& a, const PropertyRows& b) { return !(a == b); }

 private:
  explicit PropertyRows(container rows) : rows_(std::move(rows)) {}
  container rows_;
};

}  // namespace tw::uasset
