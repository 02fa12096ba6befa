// `uasset_diff` of two revisions of one generated package, against reading
// both sides (git's filtered read of each revision and read_package) in the
// same run.
//
// Input: a Blueprint-like package of many graph-node exports (positions,
// GUIDs, comments, an array, a map, and three pins wired node to node) and
// script-data exports read only as bytes; the second revision changes a
// few of them.
// Its size is TARNWELL_BENCH_DIFF_MB megabytes (default 100); both
// revisions are committed to a repository cached under build/bench-data.
//
// Goals (the counters show them):
//  - time: ours_ms <= 2 x read_ms, where read_ms is loading and parsing both
//    sides with read_package (ratio "time_ratio");
//  - memory: the peak resident set of one uasset_diff call (VmHWM, reset
//    before the call) <= 2 x (both sides' bytes + the reply's bytes), shown
//    as "mem_ratio" beside "peak_mb", "sides_mb" and "reply_mb";
//  - the reply stays bounded: at most 5000 change rows whatever the input.
//
// Measured at 100 MB on the shared 8-core build machine (under load, so
// +-20%): mem_ratio about 1.75 (peak ~520 MB for 202 MB of sides and a
// 97 MB reply), within the goal; time_ratio about 2.7, over it. Without
// pins (no graph views) the same input gave 1.8 to 2.0: the rest is the
// graph views, which hold every node three times (merged view, and both
// per-side views with every pin), and building them as JSON objects took
// about 3 s of the ~10 s the comparison adds to the ~6 s of reading.
// With the reply written as JSON text (no document tree), at 30 MB under
// load ~10: time_ratio 2.0-2.1 (it was 2.9-3.0 with the tree in the same
// runs), mem_ratio about 2.05 both ways (peak ~185 MB for 61 MB of sides
// and a 29 MB reply; at this size the fixed part of the peak weighs more).
//
// With the pins' texts in one arena per read (no heap allocation per pin)
// and the pin keys counted without a table per node, at 100 MB, old and new
// builds interleaved, 5 rounds of 2 iterations each, at a load of 35 to 45
// with the whole suite running beside it for the last two rounds. Wall
// times moved by 3x between rounds (reading both sides took 13 s to 55 s),
// so only medians mean anything:
//                 ours_ms   read_ms   time_ratio (per round)          peak_mb  mem_ratio
//   before         77,000    24,800   1.88 (3.28 2.50 1.88 1.42 1.40)  518-646  1.73-2.16
//   now            38,000    18,000   1.60 (1.28 1.58 1.60 2.65 1.62)  480      1.61
// Counted in instructions (callgrind at 10 MB, which the load does not
// disturb; git's own work is in child processes and not counted, so the
// ratio is that of our code alone): uasset_diff 3.80 G before and 3.71 G now
// per call, against 2.44 G and 2.38 G for reading both sides: 1.56x both
// times. The arena's gain here is in the heap's work (fewer and smaller
// allocations to make and free: malloc_consolidate fell out of the top of
// the profile), which instruction counts barely show.
// Goal (<= 2x) met by the median; single rounds on this loaded machine still
// reach 2.65x. What bounds the ratio is the comparison itself, 36% of
// uasset_diff's instructions (1.33 G of 3.71 G per call): flattening the
// property rows 0.59 G (locating index segments, grouping and rewriting
// element paths of every row), pin rows 0.21 G, graph views and edges
// 0.31 G, freeing both packages and the reply tree the rest; reading both
// sides again inside uasset_diff is 2.22 G, and writing the JSON 0.08 G.
//
// With the bytes compared by what their references name (each side keeps
// the bytes of its exports that are compared by their data, at most 64 MiB,
// here the script exports: about a third of the package) and each array's
// element order recorded, at 100 MB, one run of each build back to back:
//                 ours_ms   read_ms   time_ratio   peak_mb  mem_ratio
//   before         10,230     4,926   2.08         476      1.59
//   now            10,355     4,471   2.32         525      1.76
// The comparison itself takes no longer; the peak grows by the kept bytes
// (the orders first held a text per element and a map entry per array:
// 688 MB, 2.30; now one record per array and one text per side).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "git/runner.hpp"
#include "commands/uasset/asset_diff.hpp"
#include "commands/uasset/asset_side.hpp"
#include "core/process.hpp"
#include "support/graph_package.hpp"
#include "support/package_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tw::test;

std::size_t target_megabytes() {
  if (const char* v = std::getenv("TARNWELL_BENCH_DIFF_MB")) {
    const long n = std::strtol(v, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 100;
}

void run(std::vector<std::string> argv, const std::string& cwd) {
  tw::ProcessRequest req;
  req.argv = std::move(argv);
  req.cwd = cwd;
  auto env = tw::git_environment(false);
  req.env_set = env.set;
  req.env_unset = env.unset;
  req.env_set.emplace_back("GIT_AUTHOR_NAME", "Bench");
  req.env_set.emplace_back("GIT_AUTHOR_EMAIL", "bench@example.com");
  req.env_set.emplace_back("GIT_COMMITTER_NAME", "Bench");
  req.env_set.emplace_back("GIT_COMMITTER_EMAIL", "bench@example.com");
  auto r = tw::run_process(req);
  if (!r) throw std::runtime_error(r.error());
  if (!r->success()) throw std::runtime_error(req.argv[1] + " failed: " + r->err);
}

// One revision of the package; `edited` changes a few exports.
std::string generate(std::size_t megabytes, bool edited) {
  tw::test::GraphPackageShape shape;
  shape.target_bytes = megabytes << 20;
  shape.edit_every = 20011;
  shape.edit_at = 7;
  shape.x_shift_when_edited = 16;
  shape.comment_dots = 120;
  shape.script_bytes = 4096;
  return tw::test::graph_package(shape, edited);
}

struct Fixture {
  std::string repo;
  std::string first;
  std::string second;
  std::size_t sides_bytes = 0;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    const std::size_t mb = target_megabytes();
    Fixture fx;
    const fs::path dir = fs::path(TARNWELL_BENCH_DATA_DIR) / ("uasset_diff_v2_" + std::to_string(mb) + "mb");
    fx.repo = dir.string();
    if (!fs::exists(dir / "ready")) {
      fs::remove_all(dir);
      fs::create_directories(dir / "Content");
      run({"git", "init", "-q", "-b", "main", fx.repo}, {});
      for (bool edited : {false, true}) {
        { std::ofstream(dir / "Content/Hero.uasset", std::ios::binary) << generate(mb, edited); }
        run({"git", "add", "-A"}, fx.repo);
        run({"git", "commit", "-q", "-m", edited ? "edit" : "add"}, fx.repo);
        run({"git", "tag", edited ? "second" : "first"}, fx.repo);
      }
      std::ofstream(dir / "ready") << "ok\n";
    }
    fx.first = "first";
    fx.second = "second";
    fx.sides_bytes = 2 * static_cast<std::size_t>(fs::file_size(dir / "Content/Hero.uasset"));
    return fx;
  }();
  return f;
}

// Peak resident set since the last reset, in bytes.
std::size_t peak_rss() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double read_both_sides_ms(const Fixture& fx) {
  const auto t0 = Clock::now();
  for (const std::string& rev : {fx.first, fx.second}) {
    auto side = tw::load_asset_side(fx.repo, "Content/Hero.uasset", rev, "old");
    if (!side || !*side) throw std::runtime_error("side did not load");
    auto pkg = tw::parse_side("old", *side);
    if (!pkg) throw std::runtime_error(pkg.error());
    benchmark::DoNotOptimize(pkg);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Only change rows have a "path" key; inside strings the quotes are escaped.
std::size_t count_change_rows(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("{\"path\":"); at != std::string_view::npos; at = text.find("{\"path\":", at + 1))
    ++n;
  return n;
}

void BM_UassetDiffTwoRevisions(benchmark::State& state) {
  const Fixture& fx = fixture();
  double ours = 0, read = 0, peak = 0, reply = 0, rows = 0;
  for (auto _ : state) {
    read += read_both_sides_ms(fx);
    reset_peak_rss();
    const std::size_t base = peak_rss();
    const auto t0 = Clock::now();
    auto r = tw::uasset_diff(fx.repo, "Content/Hero.uasset", fx.first, fx.second, false);
    if (!r) throw std::runtime_error(r.error());
    const std::string_view text = r->view();
    ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    peak = std::max(peak, static_cast<double>(peak_rss() - std::min(base, peak_rss())));
    reply = static_cast<double>(text.size());
    rows = static_cast<double>(count_change_rows(text));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["read_ms"] = read / n;
  state.counters["time_ratio"] = ours / read;
  state.counters["peak_mb"] = peak / 1048576.0;
  state.counters["sides_mb"] = static_cast<double>(fx.sides_bytes) / 1048576.0;
  state.counters["reply_mb"] = reply / 1048576.0;
  state.counters["mem_ratio"] = peak / (static_cast<double>(fx.sides_bytes) + reply);
  state.counters["change_rows"] = rows;
}
BENCHMARK(BM_UassetDiffTwoRevisions)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
