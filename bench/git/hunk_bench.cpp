// A hunk action against the one diff and the one apply it needs, side by
// side: `stage_hunk` on a 50 MB text file with one changed line (in
// process: the diff, the attribute lookup that decides whether a text
// conversion needs a second diff, the checks and the apply) against the
// same diff command line and `git apply --cached` of its patch. Before each
// side the index entry is reset, so both hash the whole file. The sides
// take turns going first; the counters are medians over the iterations:
//   ours_ms, git_ms   wall time
//   ratio             ours / git; goal <= 1.10
// BM_DiscardHunk does the same for `discard_hunk` (which also has git hash
// the file's own bytes once and writes the file) against the diff and
// `git apply -R`.
//
// The repository is generated once and cached under the build folder
// (build/bench-data/hunk-50mb). TARNWELL_BENCH_HUNK_MB sets the size.
//
// Figures (RelWithDebInfo, an 8-core virtual machine, 5 iterations each,
// 50 MB):
//   BM_StageHunk    (load 14-23, other builds running) ours 5,824 ms,
//                   git 5,680 ms (medians), ratio 0.85 (median of the pair
//                   ratios): goal met. Before, two diffs ran one after the
//                   other (about 2x).
//   BM_DiscardHunk  ours 1,492 ms, git 1,629 ms, ratio 0.92 (load 4-6);
//                   ours 3,295 ms, git 3,414 ms, ratio 0.95 (load 8): goal
//                   met. Before, at load 4-6: ours 4,310 ms, git 2,254 ms,
//                   ratio 1.68 (2.2 at load 14-23). A profile (perf) put
//                   the extra in our own process and the hashing git: the
//                   file's 50 MB went through `git hash-object --stdin` on
//                   a pipe after two whole copies on the way into the
//                   runner's request, git gathered them in a growing buffer,
//                   and the spliced content was built in a second buffer of
//                   the file's size; each fresh buffer costs a page fault
//                   every 4 KiB, expensive on a virtual machine. Now git
//                   hashes the open file itself (its descriptor as standard
//                   input: git maps it) and the hunk is spliced in the
//                   buffer read, so the file is read once, copied once and
//                   written once (with its fsync).

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commands/git/hunk_staging.hpp"
#include "commands/git/local_diff.hpp"
#include "support/git_bench_repos.hpp"

namespace tw::bench {
namespace {

std::string big_text(long megabytes, long changed_line) {
  std::string s;
  s.reserve(static_cast<std::size_t>(megabytes) << 20);
  for (long i = 0; static_cast<long>(s.size()) < (megabytes << 20); ++i) {
    s += (i == changed_line ? "changed line " : "line number ") + std::to_string(i) +
         " of a large generated text file, padded to a typical width\n";
  }
  return s;
}

const std::string& hunk_repo() {
  static const std::string dir = [] {
    const long mb = env_size("TARNWELL_BENCH_HUNK_MB", 50);
    return cached_repo("hunk-" + std::to_string(mb) + "mb", [&](const std::string& d) {
      std::string stream;
      add_commit_header(stream, "refs/heads/main", 1, 1700000000, "base\n");
      add_blob(stream, "big.txt", big_text(mb, -1));
      fast_import(d, stream);
      std::ofstream(d + "/big.txt", std::ios::binary) << big_text(mb, 400000);
    });
  }();
  return dir;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class Ours, class Bare, class Reset>
void paired(benchmark::State& state, Ours ours, Bare bare, Reset reset) {
  std::vector<double> ours_ms, git_ms;
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    auto timed = [&](auto& f) {
      reset();
      auto t0 = Clock::now();
      f();
      return ms(Clock::now() - t0);
    };
    double o = 0, g = 0;
    if (ours_first) {
      o = timed(ours);
      g = timed(bare);
    } else {
      g = timed(bare);
      o = timed(ours);
    }
    ours_ms.push_back(o);
    git_ms.push_back(g);
    state.SetIterationTime(o / 1000);
  }
  state.counters["ours_ms"] = median(ours_ms);
  state.counters["git_ms"] = median(git_ms);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours_ms.size(); ++i) ratios.push_back(ours_ms[i] / git_ms[i]);
  state.counters["ratio"] = median(ratios);
}

std::vector<std::string> with_git(GitArgs args) {
  args.insert(args.begin(), "git");
  return args;
}

void BM_StageHunk(benchmark::State& state) {
  const std::string& dir = hunk_repo();
  auto ours = [&] {
    if (auto r = stage_hunk(dir, "big.txt", 0, std::nullopt); !r) state.SkipWithError(r.error().c_str());
  };
  auto bare = [&] {
    auto diff = run_git_or_throw(with_git(local_diff_args("big.txt", false)), dir);
    run_git_or_throw({"git", "apply", "--cached", "--whitespace=nowarn", "-"}, dir, diff.out);
  };
  auto reset = [&] { run_git_or_throw({"git", "reset", "-q", "--", "big.txt"}, dir); };
  paired(state, ours, bare, reset);
  reset();
}

void BM_DiscardHunk(benchmark::State& state) {
  const std::string& dir = hunk_repo();
  const long mb = env_size("TARNWELL_BENCH_HUNK_MB", 50);
  const std::string changed = big_text(mb, 400000);
  auto ours = [&] {
    if (auto r = discard_hunk(dir, "big.txt", 0, std::nullopt); !r) state.SkipWithError(r.error().c_str());
  };
  auto bare = [&] {
    auto diff = run_git_or_throw(with_git(local_diff_args("big.txt", false)), dir);
    run_git_or_throw({"git", "apply", "-R", "--whitespace=nowarn", "-"}, dir, diff.out);
  };
  auto reset = [&] {
    run_git_or_throw({"git", "reset", "-q", "--", "big.txt"}, dir);
    std::ofstream(dir + "/big.txt", std::ios::binary | std::ios::trunc) << changed;
  };
  paired(state, ours, bare, reset);
  reset();
}

BENCHMARK(BM_StageHunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DiscardHunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tw::bench
