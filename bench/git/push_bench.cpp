// A push over HTTP, side by side with plain git: `tarnwell-invoke git_push`
// (whose git run is watched for life through curl's trace without its data
// lines and git's packet trace, read from a pipe of its own) against
// `git push -u <url> main`, each into a new bare repository served by
// `git http-backend` behind a loopback server in this process. Each
// iteration runs both, taking turns going first; the counters are medians
// over the iterations:
//   cpu_ratio, wall_ratio  ours / git (cpu: user + system of the client
//                          process and the children it waited for: git,
//                          its remote helper, pack-objects; the server's
//                          side is not counted)
//   ours_cpu_ms, git_cpu_ms
//   traced_cpu_ratio       plain git with curl's full trace (data lines
//                          included, written to a file) / git: what
//                          watching through the data lines cost
//   trace_MB               the size of that full trace
// Goal: cpu_ratio <= 1.10.
//
// The pushed commit holds one file of random (incompressible) bytes,
// 100 MB, generated once and cached under build/bench-data;
// TARNWELL_BENCH_PUSH_MB sets another size, TARNWELL_BENCH_INVOKE names
// another tarnwell-invoke (an earlier build, for before and after).
//
// Figures (RelWithDebInfo, the shared 8-core machine under other builds;
// 5 iterations of 100 MB, medians; two runs):
//   load 25-30: cpu_ratio 1.08 (ours 10.9 s, git 9.5 s of CPU), wall 1.05
//   load 12-25: cpu_ratio 0.90 (ours 7.4 s, git 8.0 s of CPU), wall 0.98
//   Within the goal; the spread is the load (git's own CPU moves by more
//   between runs). traced_cpu_ratio 1.40 / 1.56, trace_MB 192: the watch
//   through curl's data lines, as it was, cost git 40-56% more CPU and
//   traced 1.9 bytes per byte pushed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/child_usage.hpp"
#include "support/git_bench_repos.hpp"
#include "support/git_http_server.hpp"

namespace {

namespace fs = std::filesystem;
using tw::bench::Argv;
using tw::bench::Figures;
using tw::bench::median;
using tw::bench::run_one;

long megabytes() { return tw::bench::env_size("TARNWELL_BENCH_PUSH_MB", 100); }

const std::string& source_repo() {
  static const std::string dir = [] {
    const long mb = megabytes();
    return tw::bench::cached_repo("push-" + std::to_string(mb) + "MB", [mb](const std::string& d) {
      std::string content(static_cast<std::size_t>(mb) << 20, '\0');
      std::mt19937_64 random(45);
      for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(content.data() + i, &v, 8);
      }
      std::string s;
      tw::bench::add_commit_header(s, "refs/heads/main", 1, 1700000000, "random bytes");
      tw::bench::add_blob(s, "random.bin", content);
      tw::bench::fast_import(d, s);
    });
  }();
  return dir;
}

// A new bare repository below the server's root; removed by the caller.
std::string new_bare(const fs::path& root, const std::string& name) {
  const fs::path dir = root / (name + ".git");
  fs::remove_all(dir);
  tw::bench::run_git_or_throw({"git", "init", "-q", "--bare", dir.string()}, root.string());
  return dir.string();
}

void BM_PushOverHttp(benchmark::State& state) {
  const std::string src = source_repo();
  const fs::path root = fs::path(TARNWELL_BENCH_DATA_DIR) / "push-remotes";
  fs::create_directories(root);
  tw::test::GitHttpServer server(root.string());
  const char* other = std::getenv("TARNWELL_BENCH_INVOKE");
  const std::string invoke = other && *other ? other : TARNWELL_INVOKE_PATH;
  // What the program gives every git run that the bare line would lack.
  const std::vector<std::string> bare_env = {"GIT_FLUSH=0", "LC_ALL=C", "LANG=C"};

  std::vector<double> cpu, wall, ours_cpu, git_cpu, traced;
  double trace_mb = 0;
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    auto ours = [&] {
      new_bare(root, "ours");
      const std::string args = "{\"path\":\"" + src + "\",\"remote\":\"" + server.url("/ours.git") +
                               "\",\"branch\":\"main\"}";
      Figures f = run_one({invoke, "git_push", args});
      if (tw::bench::run_git_or_throw({"git", "rev-parse", "main"}, (root / "ours.git").string()).out.empty())
        state.SkipWithError("our push did not arrive");
      return f;
    };
    auto plain = [&](const std::string& name, std::vector<std::string> env) {
      new_bare(root, name);
      return run_one({"git", "-C", src, "push", "-q", "-u", server.url("/" + name + ".git"), "main"}, env);
    };
    Figures o, g;
    if (ours_first) {
      o = ours();
      g = plain("git", bare_env);
    } else {
      g = plain("git", bare_env);
      o = ours();
    }
    // The full trace into a file (as into the watch's pipe, every line is
    // written), measured and removed.
    const fs::path trace_file = root / "curl-trace";
    std::vector<std::string> traced_env = bare_env;
    traced_env.push_back("GIT_TRACE_CURL=" + trace_file.string());
    const Figures t = plain("traced", traced_env);
    trace_mb = static_cast<double>(fs::file_size(trace_file)) / (1 << 20);
    fs::remove(trace_file);
    cpu.push_back(o.cpu_ms / g.cpu_ms);
    wall.push_back(o.wall_ms / g.wall_ms);
    ours_cpu.push_back(o.cpu_ms);
    git_cpu.push_back(g.cpu_ms);
    traced.push_back(t.cpu_ms / g.cpu_ms);
    state.SetIterationTime(o.wall_ms / 1e3);
  }
  for (const char* name : {"ours", "git", "traced"}) fs::remove_all(root / (std::string(name) + ".git"));
  state.counters["cpu_ratio"] = median(cpu);
  state.counters["wall_ratio"] = median(wall);
  state.counters["ours_cpu_ms"] = median(ours_cpu);
  state.counters["git_cpu_ms"] = median(git_cpu);
  state.counters["traced_cpu_ratio"] = median(traced);
  state.counters["trace_MB"] = trace_mb;
}
BENCHMARK(BM_PushOverHttp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
