// History and diff figures against the bare git process, side by side in one
// run:
//  - a page of 1000 commits of the commit graph (parsed into records and
//    JSON) against `git log` with the same arguments, on a generated history
//    of 50,000 commits; goal: command time <= 1.10 x git's;
//  - parsing a diff text of more than 50 MB against the time git takes to
//    print it; goal: parsing >= 10 x faster.
// Each benchmark times both sides within one iteration and reports them as
// counters ("git_ms", "ours_ms") and their ratio.
//
// The repositories are generated once with `git fast-import` and cached under
// the build folder (build/bench-data).
//
// Parsing a 73 MB diff builds a few hundred MB of small records. glibc hands
// freed memory back to the system between iterations, so each parse pays for
// first touches of fresh pages, which on a loaded virtual machine can cost
// more than the parse itself. To see the figure of a long-running process
// whose allocator keeps its memory, run with
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=2147483648:glibc.malloc.mmap_threshold=1073741824

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "commands/git/commit_graph.hpp"
#include "git/diff_parser.hpp"
#include "git/runner.hpp"
#include "core/process.hpp"
#include "support/git_bench_repos.hpp"

namespace {

namespace fs = std::filesystem;
using tw::bench::Clock;

constexpr int kCommits = 50000;
constexpr int kDiffFiles = 400;
constexpr int kDiffLinesPerFile = 3000;

using tw::bench::add_blob;
using tw::bench::add_commit_header;
using tw::bench::ms;

tw::ProcessOutcome run(std::vector<std::string> argv, const std::string& cwd, std::optional<std::string> input = {}) {
  return tw::bench::run_git_or_throw(std::move(argv), cwd, std::move(input));
}

// A repository made from a fast-import stream unless the cache holds it.
std::string cached_repo(const std::string& name, const std::function<std::string()>& stream) {
  return tw::bench::cached_repo(name, [&](const std::string& dir) { tw::bench::fast_import(dir, stream()); });
}

std::string diff_file_text(std::mt19937& rng, int file, bool changed) {
  std::string t;
  for (int l = 0; l < kDiffLinesPerFile; ++l) {
    bool edit = changed && (l % 3 != 0);
    t += "    value_" + std::to_string(file) + "_" + std::to_string(l) + " = compute(" +
         std::to_string(edit ? rng() % 100000 : static_cast<unsigned>(l)) + ");\n";
  }
  return t;
}

// Two commits whose diff is a little over 50 MB.
std::string big_diff_stream() {
  std::mt19937 rng(1);
  std::string s;
  add_commit_header(s, "refs/heads/main", 1, 1600000000, "base\n");
  for (int f = 0; f < kDiffFiles; ++f) add_blob(s, "src/f" + std::to_string(f) + ".cpp", diff_file_text(rng, f, false));
  add_commit_header(s, "refs/heads/main", 2, 1600000001, "change\n");
  s += "from :1\n";
  for (int f = 0; f < kDiffFiles; ++f) add_blob(s, "src/f" + std::to_string(f) + ".cpp", diff_file_text(rng, f, true));
  return s;
}

const std::string& history_repo() {
  static const std::string repo = cached_repo("history-50k", [] { return tw::bench::history_stream(kCommits); });
  return repo;
}

const std::string& diff_repo() {
  static const std::string repo = cached_repo("diff-50mb", big_diff_stream);
  return repo;
}

void BM_CommitGraphPage(benchmark::State& state) {
  const std::string& repo = history_repo();
  auto skip = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::string> bare = {"git"};
  auto args = tw::commit_graph_args(1000, skip);
  bare.insert(bare.end(), args.begin(), args.end());
  std::size_t commits = 0;
  tw::bench::side_by_side(
      state,
      [&] {
        auto page = tw::read_commit_graph(repo, 1000, skip);
        if (!page) throw std::runtime_error(page.error());
        std::string reply = tw::commit_graph_reply(*page).dump();
        benchmark::DoNotOptimize(reply.data());
        commits = page->size();
      },
      [&] {
        auto out = run(bare, repo);
        benchmark::DoNotOptimize(out.out.data());
      });
  state.counters["commits"] = static_cast<double>(commits);
}
BENCHMARK(BM_CommitGraphPage)->Arg(0)->Arg(10000)->Arg(25000)->Arg(49000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_ParseBigDiff(benchmark::State& state) {
  const std::string& repo = diff_repo();
  std::vector<std::string> bare = {"git", "diff", "--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/",
                                   "main~1", "main", "--"};
  double git_total = 0, ours_total = 0;
  std::size_t bytes = 0, files = 0;
  // Untimed warm-up: the application is a long-running process whose
  // allocator already holds memory; the first touch of fresh pages would
  // otherwise dominate.
  for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(tw::parse_unified_diff(run(bare, repo).out).size());
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto out = run(bare, repo);
    auto t1 = Clock::now();
    auto parsed = tw::parse_unified_diff(out.out);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(parsed.data());
    bytes = out.out.size();
    files = parsed.size();
    git_total += ms(t1 - t0);
    ours_total += ms(t2 - t1);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["diff_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["files"] = static_cast<double>(files);
  state.counters["git_ms"] = git_total / n;
  state.counters["ours_ms"] = ours_total / n;
  state.counters["git_over_ours"] = git_total / ours_total;
}
BENCHMARK(BM_ParseBigDiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

