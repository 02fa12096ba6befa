// The asset commands as a user's call runs them (`tarnwell-invoke NAME
// ARGS`: start-up, every git run, parsing, the reply written to standard
// output) against the bare git command lines that read the same data, side
// by side, taking turns going first; medians over the iterations:
//   uasset_summary  against `git cat-file blob <rev>:<path>` of its side
//   uasset_diff     against the same for both sides, one after the other
//   get_uasset_file_history  against `git log --follow` of the path
// Counters: wall_ratio, cpu_ratio (user + system of the process and the
// children it waited for), ours_ms, git_ms, sides_MB (what git read),
// reply_MB, peak_MB (the largest single process of our side) and mem_ratio
// = peak_MB / (sides_MB + reply_MB).
//
// Input: Blueprint-shaped packages of 100 KB, 2 MB, 20 MB and 100 MB (the
// argument, in KB): an event graph of many node exports, each with
// positions, a GUID, a comment, an int array, a map and three pins wired
// node to node, and a script export of bytes every tenth node; a second
// revision changes a few of them, then the asset is moved beside a
// hundred commits of other files (history follows the move). Cached under
// build/bench-data. TARNWELL_BENCH_INVOKE names another tarnwell-invoke
// to measure (an earlier build, for before and after).
//
// Goals: uasset_summary and uasset_diff wall_ratio and cpu_ratio <= 1.5 at
// every size; get_uasset_file_history ours_ms <= 1.1 x git_ms + 10 ms;
// mem_ratio <= 3.
//
// Figures (RelWithDebInfo, the shared 16-core machine at a load of 4-10
// with other builds beside it; medians of 5 iterations for the summary, 3
// for the diff, 15 for the history). "before": the build that read each
// file of a side with `cat-file --filters` (and a failing read plus a
// `cat-file -e` per missing companion: seven git runs a side), measured in
// the same session with TARNWELL_BENCH_INVOKE; "now": one `cat-file --batch`
// and one `check-attr` per command.
//
//   size    command   ours_ms before -> now   git_ms   wall_ratio before -> now   cpu_ratio now  peak_MB  mem_ratio
//   100 KB  summary        45 ->     19          3.6      11.8 -> 3.4               4.5            5.9     25
//   2 MB    summary       140 ->     73           11       9.9 -> 7.2               7.8             17     6.3
//   20 MB   summary       780 ->    506           63      10.2 -> 7.9               8.4            117     5.6
//   100 MB  summary     3,467 ->  2,928          370       8.8 -> 7.8               8.8            563     5.5
//   100 KB  diff           77 ->     24          6.5      10.4 -> 4.0               3.2            6.7     21
//   2 MB    diff          282 ->    256           23      13.4 -> 11.1             13.2             31     4.9
//   20 MB   diff        2,639 ->  2,747          145      20.0 -> 19.0             23.9            245     3.9
//   100 MB  diff       15,222 -> 14,613          660      21.8 -> 22.3             26.0          1,177     3.7
//   history (3 commits of 113, one move)   6.8 -> 11.9 ms against git's 3.2 -> 7.3 ms
//
// Met: get_uasset_file_history (one `git log`; within 1.1 x git_ms + 10 ms).
// Not met: the summary's and the diff's 1.5x, and mem_ratio <= 3 (at
// 100 KB the process's own 5-6 MB outweigh the package). Reading is no
// longer what costs: the git process starts are gone (what made the small
// packages 10x), and reading the blobs is now a few percent of a call.
// What the profile (perf, the 20 MB summary) shows instead is the package
// model: parsing is 60% of the summary (tagged properties 21%, pins 15%),
// of which a third is the property map (std::map<std::string,
// std::string>: a node and a path string allocated per value, 15% to insert
// with long-prefix comparisons), and freeing the parsed package another 19%.
// In the diff (20 MB), parsing both sides is 27% and the comparison 60%
// (flattening the rows 20%, graph edges 10%, graph views 9%, pin rows 6%);
// writing the JSON is 3%. Meeting 1.5x needs a package model without an
// allocation per value (rows in flat vectors over one text arena, paths
// shared by prefix) through the parser and the whole comparison, which the
// flattening's node handles and the diff layer's map operations are built
// on. Tried and left out: the rows kept in one sorted flat vector of
// (path, value) strings instead of the map, built by one stable sort
// (callgrind, 2 MB: 209 M instructions for the summary against 206 M with
// the map, the sort costing what the inserts did; 790 M against 740 M for
// the diff, which then rebuilt the map its comparison works on).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/child_usage.hpp"
#include "support/git_bench_repos.hpp"
#include "support/package_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tw::test;
using tw::bench::Argv;
using tw::bench::Figures;
using tw::bench::median;
using tw::bench::run_one;

// One revision of the package; `edited` changes a few exports.
std::string generate(std::size_t kilobytes, bool edited) {
  PackageBuilder b(PackageVersions::unreal5(1012));
  const std::int32_t graph_cls = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t node_cls = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  const std::int32_t fn_cls = b.add_import("/Script/CoreUObject", "Class", "Function");
  auto empty = b.stream();
  empty.none();
  const std::int32_t graph = b.add_export(graph_cls, "EventGraph", empty.bytes());
  const std::size_t target = kilobytes << 10;
  const std::size_t every = std::max<std::size_t>(7, target / (1200 * 64));
  std::size_t total = 0;
  std::int32_t index = graph + 1;
  std::int32_t previous = 0;
  for (std::size_t e = 0; total < target; ++e) {
    const bool edit = edited && e % every == 3;
    const bool with_script = e % 10 == 0;
    const std::int32_t self = index;
    const std::int32_t next = self + (with_script ? 2 : 1);
    const auto seed = static_cast<std::uint32_t>(3 * e);
    auto s = b.stream();
    s.prop("NodePosX", type("IntProperty"), i32_bytes(static_cast<std::int32_t>(e % 4000)));
    s.prop("NodePosY", type("IntProperty"), i32_bytes(static_cast<std::int32_t>(e % 977) + (edit ? 16 : 0)));
    s.prop("NodeGuid", struct_type("Guid"), s.value().u32(static_cast<std::uint32_t>(e)).u32(1).u32(2).u32(3).bytes());
    s.prop("NodeComment", type("StrProperty"),
           s.value().fstring((edit ? "Edited note " : "Note ") + std::to_string(e) + std::string(60, '.')).bytes());
    ByteWriter items = s.value();
    items.i32(8);
    for (int i = 0; i < 8; ++i) items.i32(static_cast<std::int32_t>(i * e) + (edit && i == 3 ? 1 : 0));
    s.prop("Items", array_of(type("IntProperty")), items.bytes());
    ByteWriter map = s.value();
    map.i32(0).i32(3);
    for (int i = 0; i < 3; ++i) map.i32(i).f32(0.5f * static_cast<float>(i));
    s.prop("Weights", map_of(type("IntProperty"), type("FloatProperty")), map.bytes());
    s.none();
    PinDesc in;
    in.id = pin_id(seed);
    in.name = "execute";
    if (previous) in.linked_to = {PinRefDesc{previous, pin_id(seed - 2)}};
    PinDesc out;
    out.id = pin_id(seed + 1);
    out.name = "then";
    out.direction = 1;
    out.linked_to = {PinRefDesc{next, pin_id(seed + 3)}};
    PinDesc text;
    text.id = pin_id(seed + 2);
    text.name = "InString";
    text.category = "string";
    text.default_value = edit ? "World" : "Hello";
    // The pin layout of the package's engine, as a real one is saved.
    const std::string pins = PinBlockWriter(b.names(), self, PinLayoutDesc::ue5()).pin(in).pin(out).pin(text).bytes();
    const std::string serial = s.bytes() + pins;
    total += serial.size() + 64;
    b.add_export(node_cls, "K2Node_CallFunction_" + std::to_string(e), serial, graph);
    previous = self;
    ++index;
    if (with_script) {
      std::string script(1024, static_cast<char>(e % 251));
      if (edit) script[100] ^= 1;
      total += script.size() + 64;
      b.add_export(fn_cls, "Function_" + std::to_string(e), std::move(script));
      ++index;
    }
  }
  return b.build().uasset;
}

struct Fixture {
  std::string repo;
  std::size_t side_bytes = 0;
};

// Revisions: "first" (added), "second" (edited), then a hundred commits of
// other files, the move to Content/Maps and ten more.
const Fixture& fixture(std::size_t kilobytes) {
  static std::map<std::size_t, Fixture> made;
  auto it = made.find(kilobytes);
  if (it != made.end()) return it->second;
  Fixture fx;
  fx.repo = tw::bench::cached_repo("asset-commands-v2-" + std::to_string(kilobytes) + "kb", [&](const std::string& d) {
    std::string s;
    long when = 1600000000, mark = 0;
    tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "add\n");
    tw::bench::add_blob(s, "Content/Hero.uasset", generate(kilobytes, false));
    s += "reset refs/tags/first\nfrom :" + std::to_string(mark) + "\n\n";
    tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "edit\n");
    s += "from :" + std::to_string(mark - 1) + "\n";
    tw::bench::add_blob(s, "Content/Hero.uasset", generate(kilobytes, true));
    s += "reset refs/tags/second\nfrom :" + std::to_string(mark) + "\n\n";
    for (int i = 0; i < 110; ++i) {
      tw::bench::add_commit_header(s, "refs/heads/main", ++mark, ++when, "other " + std::to_string(i) + "\n");
      s += "from :" + std::to_string(mark - 1) + "\n";
      if (i == 100) s += "R Content/Hero.uasset Content/Maps/Hero.uasset\n";
      tw::bench::add_blob(s, "Source/f" + std::to_string(i % 13) + ".cpp", "int v = " + std::to_string(i) + ";\n");
    }
    tw::bench::fast_import(d, s);
  });
  fx.side_bytes = static_cast<std::size_t>(fs::file_size(fs::path(fx.repo) / "Content/Maps/Hero.uasset"));
  return made.emplace(kilobytes, fx).first->second;
}

Figures run_all(const std::vector<Argv>& lines, const std::vector<std::string>& extra) {
  Figures total;
  for (const auto& l : lines) {
    Figures f = run_one(l, extra);
    total.wall_ms += f.wall_ms;
    total.cpu_ms += f.cpu_ms;
    total.peak_mb = std::max(total.peak_mb, f.peak_mb);
    total.out_bytes += f.out_bytes;
  }
  return total;
}

void side_by_side(benchmark::State& state, const std::string& name, const std::string& args,
                  const std::vector<Argv>& bare, double sides_mb) {
  const char* other = std::getenv("TARNWELL_BENCH_INVOKE");
  const Argv ours = {other && *other ? other : TARNWELL_INVOKE_PATH, name, args};
  const std::vector<std::string> bare_env = {"LC_ALL=C", "LANG=C"};
  std::vector<double> wall, cpu, ours_ms, git_ms;
  Figures o, g;
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    if (ours_first) {
      o = run_one(ours);
      g = run_all(bare, bare_env);
    } else {
      g = run_all(bare, bare_env);
      o = run_one(ours);
    }
    wall.push_back(o.wall_ms / g.wall_ms);
    cpu.push_back(o.cpu_ms / std::max(g.cpu_ms, 0.5));
    ours_ms.push_back(o.wall_ms);
    git_ms.push_back(g.wall_ms);
    state.SetIterationTime(o.wall_ms / 1e3);
  }
  const double reply_mb = static_cast<double>(o.out_bytes) / (1 << 20);
  state.counters["wall_ratio"] = median(wall);
  state.counters["cpu_ratio"] = median(cpu);
  state.counters["ours_ms"] = median(ours_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["sides_MB"] = sides_mb;
  state.counters["reply_MB"] = reply_mb;
  state.counters["peak_MB"] = o.peak_mb;
  state.counters["mem_ratio"] = o.peak_mb / (sides_mb + reply_mb);
}

Argv cat_file(const std::string& repo, const std::string& object) {
  return {"git", "-C", repo, "cat-file", "blob", object};
}

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void BM_Summary(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "uasset_summary",
               "{\"repoPath\":\"" + fx.repo + "\",\"filePath\":\"Content/Hero.uasset\",\"rev\":\"second\"}",
               {cat_file(fx.repo, "second:Content/Hero.uasset")}, megabytes(fx.side_bytes));
}

void BM_Diff(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "uasset_diff",
               "{\"repoPath\":\"" + fx.repo +
                   "\",\"filePath\":\"Content/Hero.uasset\",\"oldRev\":\"first\",\"newRev\":\"second\"}",
               {cat_file(fx.repo, "first:Content/Hero.uasset"), cat_file(fx.repo, "second:Content/Hero.uasset")},
               megabytes(2 * fx.side_bytes));
}

void BM_History(benchmark::State& state) {
  const Fixture& fx = fixture(static_cast<std::size_t>(state.range(0)));
  side_by_side(state, "get_uasset_file_history",
               "{\"repoPath\":\"" + fx.repo + "\",\"filePath\":\"Content/Maps/Hero.uasset\"}",
               {{"git", "-C", fx.repo, "log", "--follow", "-z", "--name-only",
                 "--format=%H%x00%h%x00%an%x00%aI%x00%s", "-n", "50", "--", "Content/Maps/Hero.uasset"}},
               0);
}

#define SIZES Arg(100)->Arg(2048)->Arg(20480)->Arg(102400)
BENCHMARK(BM_Summary)->SIZES->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Diff)->SIZES->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_History)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
