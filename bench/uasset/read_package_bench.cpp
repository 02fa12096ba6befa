// read_package on a generated package of many exports with mixed
// properties, against the bare baseline of one FNV-1a pass over the same
// bytes (the least any reader must do: look at every byte once).
#include <benchmark/benchmark.h>

#include "support/package_writer.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/package_reader.hpp"

namespace {

using namespace tw::test;

// Built by the first caller and kept for the life of the process; both benchmarks here read this
// one string, so their times and byte rates compare directly.
const std::string& sample_package() {
  static const std::string bytes = [] {
    PackageBuilder b(PackageVersions::unreal5(1012));
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "K2Node_CallFunction");
    for (int e = 0; e < 2000; ++e) {
      auto s = b.stream();
      s.prop("NodePosX", type("IntProperty"), i32_bytes(e));
      s.prop("NodePosY", type("IntProperty"), i32_bytes(-e));
      s.prop("NodeComment", type("StrProperty"), s.value().fstring("A comment on node " + std::to_string(e)).bytes());
      s.prop("Location", struct_type("Vector"), s.value().f64(e).f64(2.5).f64(-1).bytes());
      ByteWriter items = s.value();
      items.i32(16);
      // The element count written above must equal this loop's bound. The largest value is 15 *
      // 1999 = 29985, well inside an int32.
      for (int i = 0; i < 16; ++i) items.i32(i * e);
      s.prop("Items", array_of(type("IntProperty")), items.bytes());
      ByteWriter map = s.value();
      // The 4 is the number of pairs the loop below writes, so the two change together; the
      // weights come out as 0, 0.25, 0.5 and 0.75.
      map.i32(0).i32(4);
      for (int i = 0; i < 4; ++i) map.fstring("key" + std::to_string(i)).f32(0.25f * i);
      s.prop("Weights", map_of(type("StrProperty"), type("FloatProperty")), map.bytes());
      s.none();
      // The 64 filler bytes come after the terminating none, so each export carries data beyond
      // its property list.
      b.add_export(cls, "K2Node_CallFunction_" + std::to_string(e), s.bytes() + std::string(64, '\x7f'));
    }
    return b.build().uasset;
  }();
  return bytes;
}

void BM_ReadPackage(benchmark::State& state) {
  // Fetched before the loop so that generating the package is not timed.
  const std::string& bytes = sample_package();
  for (auto _ : state) {
    // The result dies at the end of each iteration, so the measured time includes freeing it.
    auto pkg = tw::uasset::read_package(bytes, std::nullopt);
    benchmark::DoNotOptimize(pkg);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadPackage)->Unit(benchmark::kMillisecond);

void BM_BaselineHashPass(benchmark::State& state) {
  const std::string& bytes = sample_package();
  for (auto _ : state) benchmark::DoNotOptimize(tw::uasset::fnv1a64(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BaselineHashPass)->Unit(benchmark::kMillisecond);

}  // namespace
