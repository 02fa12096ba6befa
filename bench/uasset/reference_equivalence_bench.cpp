// ReferenceMatcher::equivalent on two 16 MiB ranges that differ only in
// renumbered references (a name reference and an import index in every
// 21 bytes, all of them renumbered: far denser than real script data),
// against the bare baseline of one memcmp of two equal ranges and one
// FNV-1a pass (the hash every compared range already gets), and at 1 MiB
// to show that the cost grows with the length, not its square.
//
// Goal: linear in the length, and at most 10x the FNV-1a pass over the same
// bytes even when every reference differs (real ranges differ in a few
// references, and the walk skips equal bytes by memcmp).
//
// Measured (RelWithDebInfo, one core of the shared 16-core machine while
// other builds ran):
//   equivalent, 1 MiB, all renumbered     4.3 ms (232 MB/s)
//   equivalent, 16 MiB, all renumbered   66.6 ms (240 MB/s): linear
//   FNV-1a pass, 16 MiB                  19.2 ms, so 3.5x the hash
//   memcmp of equal ranges, 16 MiB        1.2 ms
// Each differing byte is explained once, by at most twelve candidate
// references looked up in tables built once per comparison.
#include <benchmark/benchmark.h>

#include <cstring>

#include "support/package_writer.hpp"
#include "uasset/diff/reference_equivalence.hpp"
#include "uasset/parser/fnv1a.hpp"

namespace {

using tw::test::ByteWriter;
using namespace tw::uasset;

struct Input {
  std::vector<std::string> old_names, new_names;
  std::vector<PackageImport> old_imports, new_imports;
  std::vector<PackageExport> exports;
  std::string old_bytes, new_bytes;
};

// Names and imports are the same sets in reversed order on the new side.
Input make_input(std::size_t bytes) {
  Input in;
  constexpr int kNames = 1000, kImports = 200;
  for (int i = 0; i < kNames; ++i) in.old_names.push_back("Name_" + std::to_string(i));
  in.new_names.assign(in.old_names.rbegin(), in.old_names.rend());
  for (int i = 0; i < kImports; ++i) in.old_imports.push_back({"Class", "Object_" + std::to_string(i)});
  in.new_imports.assign(in.old_imports.rbegin(), in.old_imports.rend());
  ByteWriter a, b;
  for (std::size_t i = 0; a.size() < bytes; ++i) {
    const auto name = static_cast<std::int32_t>(i % kNames);
    const auto import = static_cast<std::int32_t>(i % kImports);
    a.i32(name).i32(0).i32(-1 - import).raw("payload!!");
    b.i32(kNames - 1 - name).i32(0).i32(-1 - (kImports - 1 - import)).raw("payload!!");
  }
  in.old_bytes = a.bytes();
  in.new_bytes = b.bytes();
  return in;
}

void BM_Equivalent(benchmark::State& state) {
  const Input in = make_input(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    ReferenceMatcher m({&in.old_names, &in.old_imports, &in.exports}, {&in.new_names, &in.new_imports, &in.exports});
    const bool same = m.equivalent(in.old_bytes, in.new_bytes);
    if (!same) state.SkipWithError("the ranges should be equivalent");
    benchmark::DoNotOptimize(same);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.old_bytes.size()));
}
BENCHMARK(BM_Equivalent)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_Fnv1aBaseline(benchmark::State& state) {
  const Input in = make_input(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) benchmark::DoNotOptimize(fnv1a64(in.old_bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.old_bytes.size()));
}
BENCHMARK(BM_Fnv1aBaseline)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MemcmpBaseline(benchmark::State& state) {
  const Input in = make_input(static_cast<std::size_t>(state.range(0)) << 20);
  const std::string copy = in.old_bytes;
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(in.old_bytes.data(), copy.data(), copy.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.old_bytes.size()));
}
BENCHMARK(BM_MemcmpBaseline)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
