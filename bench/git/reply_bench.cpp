// Large replies against the bare git process that produces their input,
// side by side in one run (each iteration times both, taking turns going
// first). Goals, each printed as `ratio` (ours / git):
//  - BM_StagedDiffReply: `get_diff` of a staged diff of about 50 MB of patch
//    against the bare `git diff --cached` with the same options; goal: ratio
//    <= 1.10, and peak memory (`peak_MB`, the process's high-water mark over
//    the call) at most twice patch + reply (`mem_ratio` <= 1.0).
//  - BM_WorkingDirStatus: `get_working_dir_status` on a work tree of 100,000
//    files with 10,000 changed against bare `git status --porcelain -z
//    -uall`; goal: ratio <= 1.10.
//  - BM_CommitsPage, BM_GraphPage: `get_commits` and `get_commits_for_graph`,
//    pages of 1,000 at a deep skip in an 80,000-commit history, against bare
//    `git log` with the same arguments; goal: ratio <= 1.10.
// "Ours" is the whole command as the dispatcher runs it (arguments, checks,
// git, parsing, the reply's JSON text), on the calling thread. "Git" is the
// same git command line started by the same runner, its output read and
// dropped.
//
// Measured on the shared 8-core build machine (load average 6-9 from other
// builds), RelWithDebInfo, default sizes:
//   BM_StagedDiffReply   ratio 1.17-1.57 (git ~500-570 ms, ours ~620-770 ms),
//                        patch 51 MB, reply 116 MB, peak 117 MB, mem_ratio 0.35
//   BM_WorkingDirStatus  ratio 1.02-1.11
//   BM_CommitsPage       ratio 0.93-0.99
//   BM_GraphPage         ratio 0.97-1.05
// Goal NOT met: the staged diff's 1.10. The reply is read and written while
// git prints the patch (no copy of git's output, no records, one buffer), and
// that work alone costs ~100-160 ms of CPU for 51 MB of patch
// (BM_StagedDiffWriteOnly); on this loaded machine it does not overlap fully
// with git's own ~500 ms, so the call ends 10-50 % after git (it took 6.5x
// git's time when the reply was a document tree built after git's whole
// output). The other goals are met within the machine's noise (the status
// figure sits at the limit).
//
// Later, on an 8-core virtual machine at load 1-2, after the diff reply took
// a hunk's body lines in runs and escaped them in one scan (three runs each):
//   BM_StagedDiffReply      ratio 0.83-1.07 (git ~680-840 ms, ours ~630-730
//                           ms), peak 119 MB, mem_ratio 0.36: met
//   BM_StagedDiffWriteOnly  34-49 ms, against 78-124 ms for the build before
//                           it in the same session
// The other rows were not measured again.
//
// Sizes (environment, defaults in brackets): TARNWELL_BENCH_DIFF_MB [50],
// TARNWELL_BENCH_STATUS_FILES [100000], TARNWELL_BENCH_STATUS_CHANGED
// [10000], TARNWELL_BENCH_COMMITS [80000], TARNWELL_BENCH_SKIP [70000].
// Inputs are generated with `git fast-import` once and cached under the
// build folder (build/bench-data), one folder per size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "commands/registry.hpp"
#include "commands/git/commit_graph.hpp"
#include "commands/git/diff_json.hpp"
#include "commands/git/commit_info.hpp"
#include "git/runner.hpp"
#include "core/process.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/git_bench_repos.hpp"

namespace {

namespace fs = std::filesystem;
using tw::bench::Clock;

using tw::bench::add_blob;
using tw::bench::add_commit_header;
using tw::bench::cached_repo;
using tw::bench::env_size;
using tw::bench::git_request;
using tw::bench::ms;

tw::ProcessOutcome run(std::vector<std::string> argv, const std::string& cwd, std::optional<std::string> input = {}) {
  return tw::bench::run_git_or_throw(std::move(argv), cwd, std::move(input));
}

// The bare side: git's output read as it comes and dropped; its size.
std::size_t run_bare(std::vector<std::string> argv, const std::string& cwd) {
  auto req = git_request(std::move(argv), cwd);
  std::size_t bytes = 0;
  req.on_stdout = [&](std::string_view chunk) {
    bytes += chunk.size();
    return true;
  };
  auto r = tw::run_process(req);
  if (!r || !r->success()) throw std::runtime_error("bare git failed");
  return bytes;
}

// ---- memory ----

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

// Resets the high-water mark of resident memory to the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ---- commands ----

tw::ByteBuffer command_reply(const std::string& name, const tw::Json& args) {
  tw::install_commands(tw::register_all_commands);
  const tw::Command* command = tw::command_table().find(name);
  if (!command) throw std::runtime_error("no command " + name);
  tw::CommandMessage m;
  m.name = name;
  m.args = args;
  tw::Reply reply = tw::run_command(*command, m);
  if (!reply) throw std::runtime_error(name + ": " + reply.error());
  return reply->take_text();
}

using tw::bench::side_by_side;

// ---- staged diff ----

std::string source_line(int file, int line, unsigned value) {
  return "    value_" + std::to_string(file) + "_" + std::to_string(line) + " = compute(" + std::to_string(value) +
         ", \"text\\twith\\\"escapes\\\"\");\n";
}

// HEAD holds the base files, the index the changed ones (two of every
// three lines edited), so `git diff --cached` prints the big patch.
std::string staged_diff_repo() {
  long mb = env_size("TARNWELL_BENCH_DIFF_MB", 50);
  const int lines_per_file = 2000;
  // About 2 x 60 bytes of patch per edited line, 2/3 of the lines edited.
  const int files = static_cast<int>(std::max(1L, mb * 1000000 / (lines_per_file * 95L)));
  return cached_repo("staged-diff-" + std::to_string(mb) + "mb", [&](const std::string& dir) {
    std::mt19937 rng(1);
    std::string s;
    add_commit_header(s, "refs/heads/main", 1, 1600000000, "base\n");
    for (int f = 0; f < files; ++f) {
      std::string t;
      for (int l = 0; l < lines_per_file; ++l) t += source_line(f, l, static_cast<unsigned>(l));
      add_blob(s, "src/f" + std::to_string(f) + ".cpp", t);
    }
    add_commit_header(s, "refs/heads/changed", 2, 1600000001, "change\n");
    s += "from :1\n";
    for (int f = 0; f < files; ++f) {
      std::string t;
      for (int l = 0; l < lines_per_file; ++l)
        t += source_line(f, l, l % 3 != 0 ? static_cast<unsigned>(rng() % 100000) : static_cast<unsigned>(l));
      add_blob(s, "src/f" + std::to_string(f) + ".cpp", t);
    }
    run({"git", "fast-import", "--quiet"}, dir, s);
    run({"git", "reset", "-q", "--hard", "main"}, dir);
    run({"git", "read-tree", "changed"}, dir);
  });
}

void BM_StagedDiffReply(benchmark::State& state) {
  const std::string repo = staged_diff_repo();
  std::vector<std::string> bare = {"git",           "diff",           "--cached", "--no-color", "--no-ext-diff",
                                   "--src-prefix=a/", "--dst-prefix=b/"};
  tw::Json args = {{"path", repo}};
  std::size_t patch_bytes = run_bare(bare, repo);
  std::size_t reply_bytes = 0;
  long peak_kb = 0;
  side_by_side(
      state,
      [&] {
        long before = status_kb("VmRSS");
        reset_peak();
        tw::ByteBuffer reply = command_reply("get_diff", args);
        peak_kb = std::max(peak_kb, status_kb("VmHWM") - before);
        reply_bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
      },
      [&] { benchmark::DoNotOptimize(run_bare(bare, repo)); });
  double peak_mb = static_cast<double>(peak_kb) / 1024.0;
  double patch_mb = static_cast<double>(patch_bytes) / (1024.0 * 1024.0);
  double reply_mb = static_cast<double>(reply_bytes) / (1024.0 * 1024.0);
  state.counters["patch_MB"] = patch_mb;
  state.counters["reply_MB"] = reply_mb;
  state.counters["peak_MB"] = peak_mb;
  state.counters["mem_ratio"] = peak_mb / (2.0 * (patch_mb + reply_mb));
}
BENCHMARK(BM_StagedDiffReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The reading and writing alone, on the patch already in memory: what the
// command adds to git's own time when the two cannot overlap.
void BM_StagedDiffWriteOnly(benchmark::State& state) {
  const std::string repo = staged_diff_repo();
  std::string patch = run({"git", "diff", "--cached", "--no-color", "--no-ext-diff", "--src-prefix=a/",
                           "--dst-prefix=b/"},
                          repo)
                          .out;
  for (auto _ : state) {
    tw::DiffJsonWriter writer;
    tw::DiffReader reader(writer);
    for (std::size_t at = 0; at < patch.size(); at += 65536)
      reader.feed(std::string_view(patch).substr(at, 65536));
    reader.finish();
    tw::ByteBuffer text = writer.finish();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(patch.size()) * state.iterations());
}
BENCHMARK(BM_StagedDiffWriteOnly)->Unit(benchmark::kMillisecond)->Iterations(4);

// ---- work tree status ----

// A tree of many small files in nested folders; a tenth of them changed in
// the work tree afterwards (their contents, so git has to read them).
std::string status_repo() {
  long files = env_size("TARNWELL_BENCH_STATUS_FILES", 100000);
  long changed = std::min(files, env_size("TARNWELL_BENCH_STATUS_CHANGED", 10000));
  return cached_repo("status-" + std::to_string(files) + "-" + std::to_string(changed), [&](const std::string& dir) {
    std::string s;
    add_commit_header(s, "refs/heads/main", 1, 1600000000, "tree\n");
    auto path = [](long f) {
      return "d" + std::to_string(f % 97) + "/e" + std::to_string(f % 13) + "/file" + std::to_string(f) + ".txt";
    };
    for (long f = 0; f < files; ++f) add_blob(s, path(f), "content of file " + std::to_string(f) + "\n");
    run({"git", "fast-import", "--quiet"}, dir, s);
    run({"git", "reset", "-q", "--hard", "main"}, dir);
    long step = files / changed;
    for (long f = 0, n = 0; f < files && n < changed; f += step, ++n)
      std::ofstream(fs::path(dir) / path(f)) << "changed content of file " << f << "\n";
    run({"git", "update-index", "-q", "--refresh"}, dir);
  });
}

void BM_WorkingDirStatus(benchmark::State& state) {
  const std::string repo = status_repo();
  std::vector<std::string> bare = {"git", "status", "--porcelain", "-z", "-uall"};
  tw::Json args = {{"path", repo}};
  side_by_side(
      state, [&] { benchmark::DoNotOptimize(command_reply("get_working_dir_status", args).size()); },
      [&] { benchmark::DoNotOptimize(run_bare(bare, repo)); });
}
BENCHMARK(BM_WorkingDirStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// ---- history pages ----

// A long history on main with a side branch merged back every 500 commits
// and a tag every 1000, each commit changing one small file.
std::string history_repo() {
  long commits = env_size("TARNWELL_BENCH_COMMITS", 80000);
  return cached_repo("history-" + std::to_string(commits),
                     [&](const std::string& dir) { tw::bench::fast_import(dir, tw::bench::history_stream(commits)); });
}

std::uint32_t deep_skip() {
  long commits = env_size("TARNWELL_BENCH_COMMITS", 80000);
  return static_cast<std::uint32_t>(std::min(env_size("TARNWELL_BENCH_SKIP", 70000), std::max(0L, commits - 1000)));
}

void BM_CommitsPage(benchmark::State& state) {
  const std::string repo = history_repo();
  std::uint32_t skip = deep_skip();
  std::vector<std::string> bare = {"git", "log", "-1000", "-z", "--no-color", tw::kCommitInfoFormat, "--all",
                                   "--skip=" + std::to_string(skip)};
  tw::Json args = {{"path", repo}, {"limit", 1000}, {"skip", skip}};
  side_by_side(
      state, [&] { benchmark::DoNotOptimize(command_reply("get_commits", args).size()); },
      [&] { benchmark::DoNotOptimize(run_bare(bare, repo)); });
}
BENCHMARK(BM_CommitsPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_GraphPage(benchmark::State& state) {
  const std::string repo = history_repo();
  std::uint32_t skip = deep_skip();
  std::vector<std::string> bare = {"git"};
  auto graph_args = tw::commit_graph_args(1000, skip);
  bare.insert(bare.end(), graph_args.begin(), graph_args.end());
  tw::Json args = {{"path", repo}, {"limit", 1000}, {"skip", skip}};
  side_by_side(
      state, [&] { benchmark::DoNotOptimize(command_reply("get_commits_for_graph", args).size()); },
      [&] { benchmark::DoNotOptimize(run_bare(bare, repo)); });
}
BENCHMARK(BM_GraphPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
